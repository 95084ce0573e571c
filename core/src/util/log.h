#pragma once
// Log lines collected per call and handed to the page, since the core does no I/O.

#include <string>
#include <vector>

#include "util/json.h"

namespace vexilor {

// The core does no I/O: log lines are collected per call and handed to the page, which prints them.
class LogSink {
 public:
  void log(std::string message, Json detail = nullptr) { add("log", std::move(message), std::move(detail)); }
  void warn(std::string message, Json detail = nullptr) { add("warn", std::move(message), std::move(detail)); }
  void error(std::string message, Json detail = nullptr) { add("error", std::move(message), std::move(detail)); }

  Json take() {
    Json out = std::move(entries_);
    entries_ = Json::array();
    return out;
  }
  const Json& entries() const { return entries_; }

 private:
  void add(const char* level, std::string message, Json detail) {
    Json entry = {{"level", level}, {"message", std::move(message)}};
    if (!detail.is_null()) entry["detail"] = std::move(detail);
    entries_.push_back(std::move(entry));
  }
  Json entries_ = Json::array();
};

}  // namespace vexilor
