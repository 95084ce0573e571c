// Helpers the core's tests share: engines with fixed ids, calls that must succeed or fail.
#include "test_support.h"

#include "sqlite/connection.h"

namespace vexilor::testing {

// The seed 42 makes generated ids repeat from run to run. Opening with no image gives an empty
// database; a failed open fails the test, but the engine is still returned.
std::unique_ptr<Engine> makeEngine(bool open) {
  auto engine = std::make_unique<Engine>(makeSeededRandom(42));
  if (open) {
    Json opened = engine->open(nullptr, 0);
    EXPECT_FALSE(opened.contains("error")) << opened.dump();
  }
  return engine;
}

// Answers null when there is no result, so the test records the failure and goes on.
Json ok(Engine& engine, const std::string& op, const Json& args) {
  Json envelope = engine.call(op, args);
  EXPECT_TRUE(envelope.contains("result")) << op << ": " << envelope.dump();
  return envelope.value("result", Json());
}

Json err(Engine& engine, const std::string& op, const Json& args) {
  Json envelope = engine.call(op, args);
  EXPECT_TRUE(envelope.contains("error")) << op << ": " << envelope.dump();
  return envelope.value("error", Json());
}

// Migration comes first; StartedEngine passes false to skip the seed assets.
void startUp(Engine& engine, bool seed) {
  ok(engine, "db.migrate");
  if (seed) ok(engine, "db.seedAssets", {{"now", kNow}});
  ok(engine, "db.ensureDefaultAccount", {{"now", kNow}});
}

sqlite::Connection openCopy(Engine& engine) {
  std::vector<std::uint8_t> image;
  engine.exportImage(image);
  return sqlite::Connection::openImage(image.data(), image.size());
}

// Answers "<no row>" when the query gives no row. A text value comes back bare, and any other
// value as JSON text.
std::string scalar(Engine& engine, const std::string& sql) {
  // Reads through an exported copy so the test never reaches into the engine's handle.
  auto conn = openCopy(engine);
  sqlite::Statement stmt(conn, sql);
  if (!stmt.step()) return "<no row>";
  Json v = stmt.column(0);
  return v.is_string() ? v.get<std::string>() : v.dump();
}

// The SQL runs on a copy whose serialized image then reopens the engine, replacing its database
// whole.
void storeDirectly(Engine& engine, const std::string& sql) {
  auto conn = openCopy(engine);
  conn.exec(sql);
  std::vector<std::uint8_t> changed = conn.serialize();
  Json opened = engine.open(changed.data(), changed.size());
  ASSERT_FALSE(opened.contains("error")) << opened.dump();
}

std::string setting(Engine& engine, const std::string& key) {
  return scalar(engine, "SELECT value FROM app_settings WHERE key = '" + key + "'");
}

}  // namespace vexilor::testing
