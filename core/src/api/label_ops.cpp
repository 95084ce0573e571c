#include "api/engine.h"
#include "db/labels.h"

namespace vexilor {

void registerLabelOperations(Registry& registry) {
  // The asset-type labels as {code: label}, in the order of the schema's list.
  registry.add("labels.assetTypes", Access::Plain, [](Context&, const Json&) {
    Json labels = Json::object();
    for (const auto& [code, label] : db::assetTypeLabels()) labels[std::string(code)] = std::string(label);
    return labels;
  });
}

}  // namespace vexilor
