// The SQLite connection: one in-memory database, statements with bound values, image in and out.
#include "sqlite/connection.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "sqlite/image_buffer.h"
#include "util/error.h"

namespace vexilor::sqlite {
namespace {

[[noreturn]] void fail(sqlite3* db, int rc) {
  std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  throw CoreError(error_code::kSqlite, message, Json{{"sqliteCode", rc}});
}

sqlite3* openMemory() {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw CoreError(error_code::kSqlite, message, Json{{"sqliteCode", rc}});
  }
  // References are declared but never enforced.
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FKEY, 0, nullptr);
  return db;
}

// The database file header: its magic text, and the file-format write and read versions, which
// are 1 for a rollback journal and 2 for WAL.
constexpr std::size_t kHeaderSize = 100;
constexpr char kHeaderMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
constexpr std::size_t kPageSizeOffset = 16;
constexpr std::size_t kWriteVersionOffset = 18;
constexpr std::size_t kReadVersionOffset = 19;
constexpr unsigned char kRollbackVersion = 1;
constexpr unsigned char kWalVersion = 2;

}  // namespace

void check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) fail(db, rc);
}

Connection::Connection(sqlite3* db) : db_(db), writes_(std::make_unique<WriteCounts>()) {
  sqlite3_preupdate_hook(
      db_,
      [](void* counts, sqlite3*, int op, const char* database, const char* table, sqlite3_int64 before,
         sqlite3_int64 after) {
        // Kept reads are of the main database; a temporary table's rows are nobody's content.
        if (std::strcmp(database, "main") != 0) return;
        TableWrites& writes = static_cast<WriteCounts*>(counts)->of(table);
        // The row id before the change is the deleted or changed row's, the one after the inserted
        // or changed row's; a change that moves a row lists both.
        if (op != SQLITE_INSERT) writes.add(before);
        if (op != SQLITE_DELETE && (op == SQLITE_INSERT || after != before)) writes.add(after);
      },
      writes_.get());
}

void Connection::TableWrites::add(std::int64_t rowid) {
  // A few thousand ids at most: past that (a table emptied or filled whole) a read is made afresh
  // anyway.
  constexpr std::size_t kListed = 4096;
  ++count;
  if (rowids.size() == kListed) {
    rowids.clear();
    listedFrom = count;
    return;
  }
  rowids.emplace_back(count, rowid);
}

Connection::TableWrites& Connection::WriteCounts::of(std::string_view table) {
  if (last < tables.size() && sameName(tables[last].name, table)) return tables[last];
  for (last = 0; last < tables.size(); ++last)
    if (sameName(tables[last].name, table)) return tables[last];
  tables.push_back({std::string(table)});
  return tables.back();
}

Connection::~Connection() {
  finalizeKept();
  if (db_) sqlite3_close_v2(db_);
}

Connection::Connection(Connection&& other) noexcept
    : db_(other.db_),
      kept_(std::move(other.kept_)),
      writes_(std::move(other.writes_)),
      memos_(std::move(other.memos_)) {
  other.db_ = nullptr;
  other.kept_.clear();
  other.memos_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    finalizeKept();
    if (db_) sqlite3_close_v2(db_);
    db_ = other.db_;
    kept_ = std::move(other.kept_);
    writes_ = std::move(other.writes_);
    memos_ = std::move(other.memos_);
    other.db_ = nullptr;
    other.kept_.clear();
    other.memos_.clear();
  }
  return *this;
}

std::optional<Connection::TablesVersion> Connection::tablesVersion(
    std::initializer_list<std::string_view> tables) const {
  if (!db_ || !writes_ || !sqlite3_get_autocommit(db_)) return std::nullopt;
  TablesVersion version{0, {}};
  {
    Statement schema(*this, "PRAGMA schema_version", kKept);
    if (!schema.step()) return std::nullopt;
    Json value = schema.column(0);
    if (!value.is_number_integer()) return std::nullopt;
    version.schema = value.get<std::int64_t>();
  }
  version.writes.reserve(tables.size());
  for (std::string_view table : tables) version.writes.push_back(writes_->of(table).count);
  return version;
}

Connection::Memo* Connection::findMemo(std::string_view key, const std::type_info& type) const {
  for (auto& memo : memos_)
    if (memo.key == key && *memo.type == type) return &memo;
  return nullptr;
}

std::optional<std::vector<std::int64_t>> Connection::rowidsWrittenSince(std::string_view table,
                                                                        std::uint64_t count) const {
  const TableWrites& writes = writes_->of(table);
  if (count < writes.listedFrom) return std::nullopt;
  std::vector<std::int64_t> out;
  for (auto it = writes.rowids.rbegin(); it != writes.rowids.rend() && it->first > count; ++it)
    out.push_back(it->second);
  std::sort(out.begin(), out.end(), std::greater<>());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void Connection::keepMemo(std::string_view key, const std::type_info& type, TablesVersion version,
                          std::shared_ptr<const void> value) const {
  if (Memo* memo = findMemo(key, type)) {
    memo->version = std::move(version);
    memo->value = std::move(value);
    return;
  }
  memos_.push_back({std::string(key), &type, std::move(version), std::move(value)});
}

void Connection::finalizeKept() {
  for (auto& kept : kept_) sqlite3_finalize(kept.stmt);
  kept_.clear();
}

sqlite3_stmt* Connection::takeKept(const char* sql) const {
  for (auto& kept : kept_)
    if (kept.sql == sql) {
      if (kept.busy) return nullptr;
      kept.busy = true;
      return kept.stmt;
    }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    fail(db_, rc);
  }
  kept_.push_back({sql, stmt, true});
  return stmt;
}

void Connection::giveBack(sqlite3_stmt* stmt) const {
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  for (auto& kept : kept_)
    if (kept.stmt == stmt) kept.busy = false;
}

Connection Connection::openEmpty() {
  Connection conn(openMemory());
  // An empty image of SQLite's in-memory file kind, as an opened image is: its export then lends the
  // file's own bytes. A plain in-memory database is read out page by page at every save, which for a
  // database of some megabytes held the page's thread for hundreds of milliseconds.
  int rc = sqlite3_deserialize(conn.db_, "main", nullptr, 0, 0,
                               SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
  if (rc != SQLITE_OK) fail(conn.db_, rc);
  return conn;
}

namespace {

// The buffer of allocImageInPlace not opened yet.
std::uint8_t* inPlace = nullptr;

}  // namespace

std::uint8_t* allocImageInPlace(std::size_t size) {
  sqlite3_free(inPlace);
  inPlace = static_cast<std::uint8_t*>(sqlite3_malloc64(size > 0 ? size : 1));
  return inPlace;
}

Connection Connection::openImage(const std::uint8_t* data, std::size_t size, bool checkPages) {
  // From here SQLite's own buffer of the image: freed on any failure before SQLite takes it over, and by
  // SQLite on close (also when deserialising fails).
  std::unique_ptr<std::uint8_t, decltype(&sqlite3_free)> owned(nullptr, &sqlite3_free);
  if (data && data == inPlace) {
    owned.reset(inPlace);
    inPlace = nullptr;
  }
  Connection conn(openMemory());
  if (size == 0) return conn;
  if (!owned) {
    owned.reset(static_cast<std::uint8_t*>(sqlite3_malloc64(size)));
    if (!owned) throw CoreError(error_code::kSqlite, "out of memory", Json{{"sqliteCode", SQLITE_NOMEM}});
    std::memcpy(owned.get(), data, size);
  }
  std::uint8_t* buffer = owned.get();
  const bool hasHeader = size >= kHeaderSize && std::memcmp(buffer, kHeaderMagic, sizeof kHeaderMagic) == 0;
  // A database file is whole pages. SQLite reads the missing end of a file cut short inside its last
  // page as zeros and does not call that damage, and neither does the page check: the image would open
  // with the tail of a record turned into zero bytes, and the next save would store it so.
  if (hasHeader) {
    std::size_t pageSize = (std::size_t{buffer[kPageSizeOffset]} << 8) | buffer[kPageSizeOffset + 1];
    if (pageSize == 1) pageSize = 65536;  // how the header writes the largest page size
    if (pageSize >= 512 && (pageSize & (pageSize - 1)) == 0 && size % pageSize != 0)
      throw CoreError(error_code::kSqlite, sqlite3_errstr(SQLITE_CORRUPT), Json{{"sqliteCode", SQLITE_CORRUPT}});
  }
  // A file switched to WAL mode (by SQLite's own tool, say) says so in its header, and an in-memory
  // database cannot run WAL: SQLite would refuse it as "unable to open database file". Its data sits
  // in the main file once the tool has closed it, so the copy is marked as a rollback-journal
  // database again; every image exported from it is then in the program's own mode.
  if (hasHeader && buffer[kWriteVersionOffset] == kWalVersion && buffer[kReadVersionOffset] == kWalVersion) {
    buffer[kWriteVersionOffset] = kRollbackVersion;
    buffer[kReadVersionOffset] = kRollbackVersion;
  }
  int rc = sqlite3_deserialize(conn.db_, "main", owned.release(), static_cast<sqlite3_int64>(size),
                               static_cast<sqlite3_int64>(size),
                               SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
  if (rc != SQLITE_OK) fail(conn.db_, rc);
  // Deserialising does not look at the bytes; reading the schema does, and fails on an image that is
  // not a database ("file is not a database").
  conn.exec("SELECT count(*) FROM sqlite_schema");
  // Damaged pages elsewhere surface only when a query reaches them, or never: an image that opened
  // would later fail half way or be saved back damaged. Checked once here, so it is refused whole.
  if (checkPages) conn.quickCheck();
  return conn;
}

void Connection::quickCheck() const {
  Statement stmt(*this, "PRAGMA quick_check");
  std::string problems;
  while (stmt.step()) {
    Json line = stmt.column(0);
    std::string text = line.is_string() ? line.get<std::string>() : line.dump();
    if (text == "ok") continue;
    if (!problems.empty()) problems += '\n';
    problems += text;
  }
  if (!problems.empty()) throw CoreError(error_code::kSqlite, problems, Json{{"sqliteCode", SQLITE_CORRUPT}});
}

std::vector<std::uint8_t> Connection::serialize() const {
  sqlite3_int64 size = 0;
  unsigned char* bytes = sqlite3_serialize(db_, "main", &size, 0);
  if (!bytes) {
    if (size == 0) {
      // An empty database that has never been written serialises to nothing; that is a valid image.
      int rc = sqlite3_errcode(db_);
      if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return {};
    }
    fail(db_, SQLITE_NOMEM);
  }
  std::vector<std::uint8_t> out(bytes, bytes + size);
  sqlite3_free(bytes);
  return out;
}

std::optional<std::span<const std::uint8_t>> Connection::lend() const {
  sqlite3_int64 size = 0;
  const unsigned char* bytes = sqlite3_serialize(db_, "main", &size, SQLITE_SERIALIZE_NOCOPY);
  if (!bytes || size < 0) return std::nullopt;
  return std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(size));
}

void Connection::exec(const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string message = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw CoreError(error_code::kSqlite, message, Json{{"sqliteCode", rc}});
  }
}

bool Connection::inTransaction() const { return db_ && !sqlite3_get_autocommit(db_); }

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

Statement::Statement(const Connection& db, const std::string& sql) : db_(db.handle()) {
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) fail(db_, rc);
}

Statement::Statement(const Connection& db, const char* sql, Kept) : db_(db.handle()) {
  stmt_ = db.takeKept(sql);
  if (stmt_) {
    keptBy_ = &db;
    return;
  }
  int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr);
  if (rc != SQLITE_OK) fail(db_, rc);
}

Statement::~Statement() {
  if (keptBy_)
    keptBy_->giveBack(stmt_);
  else
    sqlite3_finalize(stmt_);
}

void Statement::bind(int index, const Json& value) {
  int rc = SQLITE_OK;
  switch (value.type()) {
    case Json::value_t::null:
      rc = sqlite3_bind_null(stmt_, index);
      break;
    case Json::value_t::boolean:
      rc = sqlite3_bind_int(stmt_, index, value.get<bool>() ? 1 : 0);
      break;
    case Json::value_t::number_integer:
      rc = sqlite3_bind_int64(stmt_, index, value.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned:
      rc = sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(value.get<std::uint64_t>()));
      break;
    case Json::value_t::number_float:
      rc = sqlite3_bind_double(stmt_, index, value.get<double>());
      break;
    case Json::value_t::string: {
      const auto& s = value.get_ref<const std::string&>();
      rc = sqlite3_bind_text64(stmt_, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    default:
      throw CoreError(error_code::kInvalidArgument, "Cannot bind a " + std::string(value.type_name()) + " value");
  }
  if (rc != SQLITE_OK) fail(db_, rc);
}

void Statement::bindAll(const std::vector<Json>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) bind(static_cast<int>(i + 1), values[i]);
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, rc);
}

std::int64_t Statement::run() {
  while (step()) {
  }
  return sqlite3_changes64(db_);
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }

std::string Statement::columnName(int i) const { return sqlite3_column_name(stmt_, i); }

Json Statement::column(int i) const {
  switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, i));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt_, i);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
      return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
    }
    case SQLITE_BLOB: {
      const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, i));
      int n = sqlite3_column_bytes(stmt_, i);
      return Json::binary_t(std::vector<std::uint8_t>(blob, blob + n));
    }
    default:
      return nullptr;
  }
}

Json Statement::rowAsObject() const {
  Json row = Json::object();
  for (int i = 0; i < columnCount(); ++i) row[columnName(i)] = column(i);
  return row;
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sqlite3_strnicmp(a.data(), b.data(), static_cast<int>(a.size())) == 0;
}

}  // namespace vexilor::sqlite
