// Portfolio records to and from JSON, with the stored field names; only the operations read and
// write JSON, so the domain code keeps its typed structs.
#pragma once

#include "api/json_writer.h"
#include "util/json.h"
#include "valuation/records.h"

namespace vexilor {

// Portfolio records across the boundary, with the field names of the stored records.
Json toJson(const valuation::Account& account);
Json toJson(const valuation::SubPortfolio& subPortfolio);
Json toJson(const valuation::Asset& asset);
Json toJson(const valuation::Transaction& tx);
// The same transaction record written straight as text, for answers too long to build as a tree first.
void writeJson(JsonWriter& w, const valuation::Transaction& tx);

// A transaction record from the page. Missing fields take the stored defaults (currency PLN, rate 1,
// fee 0); a mistyped field is an invalid_argument error naming it.
valuation::Transaction transactionFromJson(const Json& record);
valuation::Account accountFromJson(const Json& record);
valuation::Asset assetFromJson(const Json& record);

}  // namespace vexilor
