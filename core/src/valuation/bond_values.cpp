// Values bond assets per account through the bond valuation, for the net-worth engines.
#include "valuation/bond_values.h"

#include <unordered_map>

#include "bonds/bonds_ops.h"
#include "text/unicode.h"
#include "util/error.h"

namespace vexilor::valuation {

namespace {

// Tickers are nearly always ASCII, whose upper case needs no Unicode tables.
std::string upperTicker(const std::string& ticker) {
  // Any byte at or above 0x80 sends the whole ticker through the Unicode upper case; otherwise
  // only the ASCII letters a to z are shifted.
  for (char c : ticker)
    if (static_cast<unsigned char>(c) >= 0x80) return text::toUpperCase(std::string_view(ticker));
  std::string out = ticker;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

BondValues calculateBondValues(const sqlite::Connection&, const std::vector<const Transaction*>& transactions,
                               const std::vector<const Asset*>& bondAssets, const std::string& today, LogSink& log) {
  BondValues out;
  // With no bond assets the result is empty and the date is never checked, so an invalid date only
  // throws when there is something to value.
  if (bondAssets.empty()) return out;
  auto day = bonds::parseDay(today);
  if (!day) throw CoreError(error_code::kInvalidArgument, "Invalid date " + today);
  // When no bond data is active, every series below is null and dataAsOf stays empty.
  auto data = bonds::activeBondData(&log);
  if (data) out.dataAsOf = data->asOf;

  // Keys are views into the assets' ids; transactions of any other asset are ignored, and each
  // asset's transactions keep their given order.
  std::unordered_map<std::string_view, std::vector<const Transaction*>> byAsset;
  for (const Asset* asset : bondAssets) byAsset[asset->id];
  for (const Transaction* tx : transactions)
    if (auto it = byAsset.find(tx->assetId); it != byAsset.end()) it->second.push_back(tx);

  for (const Asset* asset : bondAssets) {
    const bonds::BondSeries* series = data ? data->find(upperTicker(asset->ticker)) : nullptr;
    std::vector<bonds::PlacedBondTransaction> placed;
    std::vector<bonds::Day> interestDays;
    for (const Transaction* tx : byAsset[asset->id]) {
      // Interest days are collected before the quantity check, so an INTEREST row whose quantity
      // Decimal cannot take still counts as a payout day.
      if (tx->type == "INTEREST") interestDays.push_back(bonds::dayOfInstant(tx->date));
      Decimal quantity;
      if (Decimal::fromDouble(tx->quantity, quantity) != Decimal::Parsed::Ok) continue;
      placed.push_back({{bonds::bondTransactionType(tx->type), bonds::dayOfInstant(tx->date), quantity},
                        tx->accountId,
                        tx->subPortfolioId});
    }
    bonds::BondAssetValuation valuation = bonds::valueBondAsset(series, placed, asset->granular(), interestDays, *day);
    for (auto& [accountId, holding] : valuation.byAccount) {
      BondHoldingValue value;
      value.net = Money::fromDecimal(holding.netValue, "PLN");
      value.quantity = holding.quantity;
      value.holding = holding;
      // insert_or_assign lets a repeated asset id replace the earlier value rather than fail.
      out.byAccount[accountId].insert_or_assign(asset->id, std::move(value));
    }
    out.details.insert_or_assign(asset->id, std::move(valuation));
  }
  return out;
}

}  // namespace vexilor::valuation
