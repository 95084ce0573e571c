#pragma once
// The database file in the user's data folder: the three commands behind the page's native storage.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/answer.h"

namespace vexilor::storage {

inline constexpr const char* DB_FILE_NAME = "vexilor.db";
inline constexpr const char* DB_TEMP_FILE_NAME = "vexilor.db.tmp";

// The largest image the page can be handed back: the bridge carries it in one message, which at somewhat
// more than this no longer arrives, and at three times this stops the web engine and the program with it.
// A larger file is not the page's database; a larger image is not written, as it could never be read back.
inline constexpr std::uintmax_t MAX_DATABASE_BYTES = std::uintmax_t{512} << 20;

// Serialises db_write and db_remove; db_read never takes it (the rename keeps its view whole). Never destroyed,
// so a command still running while the process ends cannot meet a dead lock.
extern std::mutex& STORAGE_LOCK;

// The folder, or the resolver's error text.
struct FolderResult {
  std::filesystem::path folder;
  std::string error;
};
using FolderResolver = std::function<FolderResult()>;

// The image from a db_write body: a raw body as it is, or a JSON array of integers 0..255 written without
// fraction or exponent. Anything else gives nullopt.
std::optional<Bytes> database_bytes_from_body(const Body& body);
std::optional<Bytes> collect_database_bytes(const nlohmann::json& array);

struct NoFile {};
std::variant<NoFile, Bytes, std::error_code> read_database_file(const std::filesystem::path& folder);
std::error_code write_database_file(const std::filesystem::path& folder, std::span<const std::uint8_t> bytes);
std::error_code remove_database_files(const std::filesystem::path& folder);

// The command bodies; they block and belong on a worker thread.
Answer db_read(const FolderResolver& resolve);
Answer db_write(const FolderResolver& resolve, const Body& body);
Answer db_remove(const FolderResolver& resolve);

// The error category of "vexilor.db is empty".
const std::error_category& storage_category();

}  // namespace vexilor::storage
