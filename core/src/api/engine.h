#pragma once
// The one boundary between the page and the core: the operation registry with each operation's access,
// and the engine that answers every call with a JSON envelope.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/staging.h"
#include "dates/dates.h"
#include "rows/rows.h"
#include "sqlite/connection.h"
#include "util/ids.h"
#include "util/json.h"
#include "util/log.h"

namespace vexilor {

// What an operation gets to work with.
struct Context {
  sqlite::Connection* connection;  // none for operations that need no database
  db::Rows* rowAccess;
  RandomSource& random;
  LogSink& log;
  Staging& staging;

  sqlite::Connection& db();
  db::Rows& rows();
};

enum class Access {
  Read,   // reads the open database
  Write,  // changes it: runs in its own savepoint and rolls back whole on any error
  Plain,  // needs no database (pure computation)
  // Changes the open database like Write; with none open it still runs, without a connection (a
  // flow whose writes are only a cache it may do without).
  WriteIfOpen,
};

// The access's name on the page ("read", "write", "plain", "writeIfOpen").
const char* accessName(Access access);

using Handler = std::function<Json(Context&, const Json& args)>;
// An operation whose answer is written straight as JSON text: the text dispatch (the page's) takes
// it into the envelope as it is, without a tree of values in between; `call` reads it back.
using TextHandler = std::function<std::string(Context&, const Json& args)>;

class Registry {
 public:
  void add(std::string name, Access access, Handler handler);
  void addText(std::string name, Access access, TextHandler handler);
  struct Entry {
    Access access;
    Handler handler;
    TextHandler textHandler;  // set for the operations that answer JSON text
  };
  const Entry* find(std::string_view name) const;
  std::vector<std::string> names() const;
  // {name: "read" | "write" | "plain"} for every operation.
  Json describe() const;

 private:
  std::map<std::string, Entry, std::less<>> entries_;
};

// The one engine of a page (or a test): holds the database and answers every operation.
// Every entry point answers a JSON envelope and never throws:
//   {"result": ..., "logs": [...]}  or  {"error": {"code", "message", "fields"}, "logs": [...]}
class Engine {
 public:
  explicit Engine(std::unique_ptr<RandomSource> random = makeSystemRandom());
  ~Engine();

  // Opens the database from an image; no image (nullptr) or zero bytes open an empty database.
  // Replaces a database that is open.
  // `checkPages` false skips the page check, for an image this engine exported (see Connection::openImage).
  Json open(const std::uint8_t* data, std::size_t size, bool checkPages = true);
  Json exportImage(std::vector<std::uint8_t>& out);
  // The image for a save, copied as little as possible: `view` points into the database itself where
  // SQLite can lend its buffer (valid until the next change), otherwise at a copy kept in `held`.
  Json exportImageView(std::span<const std::uint8_t>& view, std::vector<std::uint8_t>& held);
  Json close();
  bool isOpen() const { return conn_.has_value(); }

  Json call(std::string_view operation, const Json& args);
  // Same, from and to JSON text, as the WebAssembly boundary uses it.
  std::string callText(std::string_view operation, std::string_view argsText);

  const Registry& registry() const { return registry_; }
  // Texts the caller writes straight into the engine's memory, and values operations keep.
  Staging& staging() { return staging_; }

 private:
  Json run(const std::function<Json()>& body);
  // Runs the entry's handler (or `handler` in its place) with the checks, the context and the
  // savepoint of its access.
  template <typename Result, typename Fn>
  Result dispatch(const Registry::Entry& entry, const Fn& handler);
  // A change span whose transaction SQLite has ended by itself (see Connection::inTransaction): what
  // the change wrote is gone, and a write now would land on its own while the change fails.
  bool spanLost() const;

  std::unique_ptr<RandomSource> random_;
  std::optional<sqlite::Connection> conn_;
  std::unique_ptr<db::Rows> rows_;
  LogSink log_;
  Staging staging_;
  Registry registry_;
  int mutateDepth_ = 0;
};

// Argument helpers: a missing or mistyped argument is an invalid_argument error naming the field.
std::int64_t argInt(const Json& args, const char* name);
std::string argString(const Json& args, const char* name);
const Json& argValue(const Json& args, const char* name);
// An optional argument: null when missing.
Json argOptional(const Json& args, const char* name);
// An optional flag: false when missing; anything but a boolean is an invalid_argument error.
bool argFlag(const Json& args, const char* name);
// Optional local offsets over a span, [{from, offsetMinutes}] (none when missing), in time order.
std::vector<dates::OffsetChange> argOffsetChanges(const Json& args, const char* name);
// A text argument: the text itself, or {"input": id} naming a text the caller staged (read in place,
// so a whole file crosses the boundary once). Valid while the call runs.
std::string_view argText(Context& ctx, const Json& args, const char* name);

// Each area registers its operations.
void registerDatabaseOperations(Registry& registry);
void registerRowOperations(Registry& registry);
void registerSettingsOperations(Registry& registry);
void registerMoneyOperations(Registry& registry);
void registerDimensionsOperations(Registry& registry);
void registerDatesOperations(Registry& registry);
void registerNetworkLogOperations(Registry& registry);
void registerNbpOperations(Registry& registry);
void registerPriceOperations(Registry& registry);
void registerOwnSourceOperations(Registry& registry);
void registerSheetOperations(Registry& registry);
void registerMarketOperations(Registry& registry);
void registerPriceImportOperations(Registry& registry);
void registerValuationOperations(Registry& registry);
void registerAccountsOperations(Registry& registry);
void registerFundingOperations(Registry& registry);
void registerReturnsOperations(Registry& registry);
void registerPriceStatusOperations(Registry& registry);
void registerQuickAddOperations(Registry& registry);
void registerBondOperations(Registry& registry);
void registerBackupOperations(Registry& registry);
void registerAssetHubOperations(Registry& registry);
void registerCashOperations(Registry& registry);
void registerUsageOperations(Registry& registry);
void registerDemoOperations(Registry& registry);
void registerTransactionsCsvOperations(Registry& registry);
void registerHistoryOperations(Registry& registry);
void registerDividendOperations(Registry& registry);
void registerRebalancingOperations(Registry& registry);
void registerOnboardingOperations(Registry& registry);
void registerStructureOperations(Registry& registry);

}  // namespace vexilor
