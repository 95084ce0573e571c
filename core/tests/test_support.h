#pragma once
// Helpers the core's tests share.

#include <gtest/gtest.h>

#include <string>

#include "api/engine.h"
#include "sqlite/connection.h"

namespace vexilor::testing {

inline constexpr std::int64_t kNow = 1765000000000;  // a fixed instant in December 2025

// An engine with a deterministic id source, opened on an empty database.
std::unique_ptr<Engine> makeEngine(bool open = true);

// Calls an operation and fails the test unless it answers a result.
Json ok(Engine& engine, const std::string& op, const Json& args = Json::object());
// Calls an operation and answers its error object, failing the test when it succeeded.
Json err(Engine& engine, const std::string& op, const Json& args = Json::object());
// Runs the start-up steps the page runs after opening: migration, seed, default account.
void startUp(Engine& engine, bool seed = true);

// The engine's database exported and opened on its own: what a test reads or writes there never
// reaches the engine.
sqlite::Connection openCopy(Engine& engine);
std::string scalar(Engine& engine, const std::string& sql);
// Runs SQL straight on the engine's database (through an image, reopened), as an older image or
// another program may have stored rows that today's writes refuse.
void storeDirectly(Engine& engine, const std::string& sql);

// A started engine (no seed assets) for tests that work on stored records.
class StartedEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = makeEngine();
    startUp(*engine, false);
  }
  // Inserts a record into a table object (assets, priceSources, marketCache, ...).
  void insert(const char* table, const Json& values) {
    ok(*engine, "rows.insert", {{"table", table}, {"now", kNow}, {"values", values}});
  }
  std::unique_ptr<Engine> engine;
};
std::string setting(Engine& engine, const std::string& key);

}  // namespace vexilor::testing
