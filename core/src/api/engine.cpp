// The engine behind the boundary: the operation registry, the JSON envelope that never throws, the
// savepoint around every write and the change span of the page's write entry point.
#include "api/engine.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "api/arguments.h"
#include "db/savepoint.h"
#include "util/error.h"
#include "util/numbers.h"

namespace vexilor {
namespace {

constexpr const char* kSpanLostMessage =
    "The database undid the change in progress after a failure; it ends only as failed";

}  // namespace

void Registry::add(std::string name, Access access, Handler handler) {
  // Two areas claiming one name is a fault of the build, never of input: the page's typed list
  // would hold only one of them.
  if (entries_.contains(name)) throw std::logic_error("Operation registered twice: " + name);
  entries_[std::move(name)] = Entry{access, std::move(handler), {}};
}

void Registry::addText(std::string name, Access access, TextHandler handler) {
  Handler parsed = [handler](Context& ctx, const Json& args) {
    std::string text = handler(ctx, args);
    return Json::parse(text);
  };
  std::string key = name;
  add(std::move(name), access, std::move(parsed));
  entries_.find(key)->second.textHandler = std::move(handler);
}

const Registry::Entry* Registry::find(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

const char* accessName(Access access) {
  switch (access) {
    case Access::Read:
      return "read";
    case Access::Write:
      return "write";
    case Access::Plain:
      return "plain";
    case Access::WriteIfOpen:
      return "writeIfOpen";
  }
  return "write";
}

Json Registry::describe() const {
  Json operations = Json::object();
  for (const auto& [name, entry] : entries_) operations[name] = accessName(entry.access);
  return operations;
}

std::vector<std::string> Registry::names() const {
  std::vector<std::string> out;
  for (const auto& [name, entry] : entries_) out.push_back(name);
  return out;
}

sqlite::Connection& Context::db() {
  if (!connection) throw CoreError(error_code::kNotInitialized, "Database not initialized");
  return *connection;
}

db::Rows& Context::rows() {
  if (!rowAccess) throw CoreError(error_code::kNotInitialized, "Database not initialized");
  return *rowAccess;
}

std::int64_t argInt(const Json& args, const char* name) {
  const Json& v = argValue(args, name);
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() <= static_cast<std::uint64_t>(numbers::kMaxInt64)) return v.get<std::int64_t>();
  } else if (v.is_number_integer()) {
    return v.get<std::int64_t>();
  } else if (v.is_number_float()) {
    // A whole number the type can hold (1e300 is whole but is not one).
    if (auto whole = numbers::wholeInt64(v.get<double>())) return *whole;
  }
  throw CoreError(error_code::kInvalidArgument, std::string("Argument ") + name + " must be an integer",
                  Json{{name, "must be an integer"}});
}

std::string argString(const Json& args, const char* name) {
  const Json& v = argValue(args, name);
  if (!v.is_string())
    throw CoreError(error_code::kInvalidArgument, std::string("Argument ") + name + " must be a string",
                    Json{{name, "must be a string"}});
  return v.get<std::string>();
}

const Json& argValue(const Json& args, const char* name) {
  if (!args.is_object() || !args.contains(name))
    throw CoreError(error_code::kInvalidArgument, std::string("Missing argument ") + name, Json{{name, "missing"}});
  return args.at(name);
}

Json argOptional(const Json& args, const char* name) {
  return args.is_object() && args.contains(name) ? args.at(name) : Json(nullptr);
}

bool argFlag(const Json& args, const char* name) {
  Json v = argOptional(args, name);
  if (v.is_null()) return false;
  if (!v.is_boolean())
    throw CoreError(error_code::kInvalidArgument, std::string("Argument ") + name + " must be a boolean",
                    Json{{name, "must be a boolean"}});
  return v.get<bool>();
}

std::vector<dates::OffsetChange> argOffsetChanges(const Json& args, const char* name) {
  std::vector<dates::OffsetChange> out;
  Json offsets = argOptional(args, name);
  if (offsets.is_null()) return out;
  if (!offsets.is_array())
    throw CoreError(error_code::kInvalidArgument, std::string("Argument ") + name + " must be a list",
                    Json{{name, "not a list"}});
  for (const auto& change : offsets) out.push_back({argInt(change, "from"), argInt(change, "offsetMinutes")});
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.from < b.from; });
  return out;
}

std::string_view argText(Context& ctx, const Json& args, const char* name) {
  const Json& v = argValue(args, name);
  if (v.is_string()) return v.get_ref<const std::string&>();
  if (v.is_object() && v.size() == 1 && v.contains("input"))
    if (auto id = intOf(v["input"]); id && *id > 0 && *id <= 0xFFFFFFFF)
      if (auto text = ctx.staging.input(static_cast<std::uint32_t>(*id))) return *text;
  throw CoreError(error_code::kInvalidArgument, std::string("Argument ") + name + " must be a string or a staged input",
                  Json{{name, "must be a string or a staged input"}});
}

Engine::Engine(std::unique_ptr<RandomSource> random) : random_(std::move(random)) {
  registerDatabaseOperations(registry_);
  registerRowOperations(registry_);
  registerSettingsOperations(registry_);
  registerMoneyOperations(registry_);
  registerDimensionsOperations(registry_);
  registerDatesOperations(registry_);
  registerNetworkLogOperations(registry_);
  registerNbpOperations(registry_);
  registerPriceOperations(registry_);
  registerOwnSourceOperations(registry_);
  registerSheetOperations(registry_);
  registerMarketOperations(registry_);
  registerPriceImportOperations(registry_);
  registerValuationOperations(registry_);
  registerAccountsOperations(registry_);
  registerFundingOperations(registry_);
  registerReturnsOperations(registry_);
  registerPriceStatusOperations(registry_);
  registerQuickAddOperations(registry_);
  registerBondOperations(registry_);
  registerBackupOperations(registry_);
  registerAssetHubOperations(registry_);
  registerCashOperations(registry_);
  registerUsageOperations(registry_);
  registerDemoOperations(registry_);
  registerTransactionsCsvOperations(registry_);
  registerHistoryOperations(registry_);
  registerDividendOperations(registry_);
  registerRebalancingOperations(registry_);
  registerOnboardingOperations(registry_);
  registerStructureOperations(registry_);

  // A change made of several operations lands whole or not at all: the page's write entry point opens
  // this span around its change and rolls it back when the change fails.
  registry_.add("core.begin", Access::Read, [this](Context& ctx, const Json&) {
    if (spanLost()) throw CoreError(error_code::kSqlite, kSpanLostMessage);
    ctx.db().exec("SAVEPOINT relata_mutate");
    ++mutateDepth_;
    return Json(mutateDepth_);
  });
  registry_.add("core.commit", Access::Read, [this](Context& ctx, const Json&) {
    if (mutateDepth_ == 0) throw CoreError(error_code::kInvalidArgument, "No change is open");
    if (spanLost()) {
      // Nothing of it is left to keep: the change ends, as failed.
      --mutateDepth_;
      throw CoreError(error_code::kSqlite, kSpanLostMessage);
    }
    ctx.db().exec("RELEASE relata_mutate");
    --mutateDepth_;
    return Json(mutateDepth_);
  });
  // The boundary's own description: every operation with its access, and every error code. The page's
  // typed operation list is generated from this answer and checked against it.
  registry_.add("core.vocabulary", Access::Plain, [this](Context&, const Json&) {
    Json codes = Json::array();
    for (ErrorCode code : kErrorCodes) codes.push_back(std::string(errorCodeName(code)));
    return Json{{"operations", registry_.describe()}, {"errorCodes", std::move(codes)}};
  });
  registry_.add("core.rollback", Access::Read, [this](Context& ctx, const Json&) {
    if (mutateDepth_ == 0) throw CoreError(error_code::kInvalidArgument, "No change is open");
    // A change SQLite has rolled back already is undone as asked: failing here would hide the error
    // that ended it from the page, which passes on the first failure it meets.
    if (!spanLost()) {
      ctx.db().exec("ROLLBACK TO relata_mutate");
      ctx.db().exec("RELEASE relata_mutate");
    }
    --mutateDepth_;
    return Json(mutateDepth_);
  });
}

Engine::~Engine() = default;

bool Engine::spanLost() const { return mutateDepth_ > 0 && conn_ && !conn_->inTransaction(); }

Json Engine::run(const std::function<Json()>& body) {
  Json envelope = Json::object();
  // Room for the result and the logs up front: growing the object's storage when the logs are added
  // would copy the whole result, since its entries' constant keys make a move unsafe.
  envelope.get_ref<Json::object_t&>().reserve(2);
  try {
    envelope["result"] = body();
  } catch (const CoreError& e) {
    envelope["error"] = {{"code", std::string(e.codeName())}, {"message", e.what()}, {"fields", e.fields()}};
  } catch (const Json::exception& e) {
    envelope["error"] = {{"code", std::string(errorCodeName(ErrorCode::InvalidArgument))},
                         {"message", e.what()},
                         {"fields", Json::object()}};
  } catch (const std::bad_alloc&) {
    envelope["error"] = {{"code", std::string(errorCodeName(ErrorCode::Internal))},
                         {"message", "out of memory"},
                         {"fields", Json::object()}};
  } catch (const std::exception& e) {
    envelope["error"] = {
        {"code", std::string(errorCodeName(ErrorCode::Internal))}, {"message", e.what()}, {"fields", Json::object()}};
  }
  envelope["logs"] = log_.take();
  return envelope;
}

Json Engine::open(const std::uint8_t* data, std::size_t size, bool checkPages) {
  return run([&]() -> Json {
    auto conn =
        data && size > 0 ? sqlite::Connection::openImage(data, size, checkPages) : sqlite::Connection::openEmpty();
    rows_.reset();
    conn_.emplace(std::move(conn));
    rows_ = std::make_unique<db::Rows>(*conn_, *random_);
    mutateDepth_ = 0;
    return nullptr;
  });
}

Json Engine::exportImage(std::vector<std::uint8_t>& out) {
  return run([&]() -> Json {
    if (!conn_) throw CoreError(error_code::kNotInitialized, "Database not initialized");
    out = conn_->serialize();
    return static_cast<std::int64_t>(out.size());
  });
}

Json Engine::exportImageView(std::span<const std::uint8_t>& view, std::vector<std::uint8_t>& held) {
  view = {};
  std::vector<std::uint8_t>().swap(held);
  return run([&]() -> Json {
    if (!conn_) throw CoreError(error_code::kNotInitialized, "Database not initialized");
    if (auto lent = conn_->lend()) {
      view = *lent;
    } else {
      held = conn_->serialize();
      view = held;
    }
    return static_cast<std::int64_t>(view.size());
  });
}

Json Engine::close() {
  return run([&]() -> Json {
    rows_.reset();
    conn_.reset();
    mutateDepth_ = 0;
    return nullptr;
  });
}

template <typename Result, typename Fn>
Result Engine::dispatch(const Registry::Entry& entry, const Fn& handler) {
  if (!conn_) {
    if (entry.access != Access::Plain && entry.access != Access::WriteIfOpen)
      throw CoreError(error_code::kNotInitialized, "Database not initialized");
    Context ctx{nullptr, nullptr, *random_, log_, staging_};
    return handler(ctx);
  }
  Context ctx{&*conn_, rows_.get(), *random_, log_, staging_};
  if (entry.access != Access::Write && entry.access != Access::WriteIfOpen) return handler(ctx);
  // Outside any transaction, the write would land at once, on its own, and the change it belongs to
  // would still fail at its end.
  if (spanLost()) throw CoreError(error_code::kSqlite, kSpanLostMessage);
  db::Savepoint sp(*conn_, "operation");
  Result result = handler(ctx);
  sp.release();
  return result;
}

Json Engine::call(std::string_view operation, const Json& args) {
  return run([&]() -> Json {
    const Registry::Entry* entry = registry_.find(operation);
    if (!entry) throw CoreError(error_code::kUnknownOperation, "Unknown operation " + std::string(operation));
    return dispatch<Json>(*entry, [&](Context& ctx) { return entry->handler(ctx, args); });
  });
}

std::string Engine::callText(std::string_view operation, std::string_view argsText) {
  auto refuse = [](const std::string& message) {
    return Json{{"error",
                 {{"code", std::string(errorCodeName(ErrorCode::InvalidArgument))},
                  {"message", message},
                  {"fields", Json::object()}}},
                {"logs", Json::array()}}
        .dump(-1, ' ', false, Json::error_handler_t::replace);
  };
  // Depth is checked while the arguments are read: deeper values would overflow the stack later.
  bool tooDeep = false;
  Json args = parseArguments(argsText, &tooDeep);
  if (tooDeep)
    return refuse("Arguments are nested more than " + std::to_string(kMaxArgumentJsonDepth) + " levels deep");
  if (args.is_discarded()) return refuse("Arguments are not valid JSON");
  const Registry::Entry* entry = registry_.find(operation);
  if (entry && entry->textHandler) {
    // The answer's text goes into the envelope as it is; the envelope is the same as `call` gives.
    std::string text;
    Json envelope = run([&]() -> Json {
      text = dispatch<std::string>(*entry, [&](Context& ctx) { return entry->textHandler(ctx, args); });
      return nullptr;
    });
    if (envelope.contains("error")) return envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
    return "{\"result\":" + text +
           ",\"logs\":" + envelope["logs"].dump(-1, ' ', false, Json::error_handler_t::replace) + "}";
  }
  return call(operation, args).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vexilor
