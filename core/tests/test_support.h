#pragma once

#include <gtest/gtest.h>

#include <string>

#include "api/engine.h"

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

std::string scalar(Engine& engine, const std::string& sql);
std::string setting(Engine& engine, const std::string& key);

}  // namespace vexilor::testing
