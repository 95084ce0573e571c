// The database file in the user's data folder: read, written whole and safely, removed.
#include "storage/database_file.h"

#include "platform/files.h"

namespace vexilor::storage {

std::mutex& STORAGE_LOCK = *new std::mutex;

namespace {

class StorageCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "vexilor-storage"; }
  std::string message(int) const override { return "vexilor.db is empty"; }
};

std::error_code empty_database_error() { return {1, storage_category()}; }

std::error_code without_missing(std::error_code error) {
  return error == std::errc::no_such_file_or_directory ? std::error_code() : error;
}

// Whether the way to a missing file passes a link whose target is not there (a data folder linked to a drive that
// is not mounted yet). Such a file is not "nothing stored yet": an empty database started on that answer would
// land over the real one with its first save once the drive is back.
bool dangling_link_on_the_way(const std::filesystem::path& file) {
  for (auto path = file; !path.empty(); path = path.parent_path()) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (status.type() == std::filesystem::file_type::symlink) {
      return !std::filesystem::exists(path, error);  // a link that leads somewhere leaves the file simply missing
    }
    // The nearest thing on the way that is there decides; the root is always there.
    if (std::filesystem::exists(status) || path == path.parent_path()) return false;
  }
  return false;
}

}  // namespace

const std::error_category& storage_category() {
  static const StorageCategory category;
  return category;
}

std::optional<Bytes> collect_database_bytes(const nlohmann::json& array) {
  Bytes bytes;
  bytes.reserve(array.size());
  for (const auto& element : array) {
    // nlohmann keeps the lexical kind: "1.0" and "1e0" are floats, "-1" is a signed integer.
    if (element.is_number_unsigned()) {
      const auto value = element.get<std::uint64_t>();
      if (value > 255) return std::nullopt;
      bytes.push_back(static_cast<std::uint8_t>(value));
    } else if (element.is_number_integer() && element.get<std::int64_t>() == 0) {
      bytes.push_back(0);  // "-0" is a whole number without fraction: zero
    } else {
      return std::nullopt;
    }
  }
  return bytes;
}

std::optional<Bytes> database_bytes_from_body(const Body& body) {
  if (const auto* raw = std::get_if<Bytes>(&body.content)) return *raw;
  const auto json = nlohmann::json::parse(std::get<std::string>(body.content), nullptr, false);
  if (json.is_discarded() || !json.is_array()) return std::nullopt;
  return collect_database_bytes(json);
}

std::variant<NoFile, Bytes, std::error_code> read_database_file(const std::filesystem::path& folder) {
  auto result = platform::read_file(folder / DB_FILE_NAME, MAX_DATABASE_BYTES);
  if (std::holds_alternative<platform::NotFound>(result)) {
    if (dangling_link_on_the_way(folder / DB_FILE_NAME))
      return std::make_error_code(std::errc::no_such_file_or_directory);
    return NoFile{};
  }
  if (auto* error = std::get_if<std::error_code>(&result)) return *error;
  auto& bytes = std::get<Bytes>(result);
  if (bytes.empty()) return empty_database_error();
  return std::move(bytes);
}

std::error_code write_database_file(const std::filesystem::path& folder, std::span<const std::uint8_t> bytes) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return error;
  const auto temp = folder / DB_TEMP_FILE_NAME;
  // A leftover is removed rather than opened in place: a link there would carry the image into the file it
  // points at (and the rename would then put the link in vexilor.db's place). A leftover that cannot go
  // (a folder) makes the open below fail with its own error.
  platform::remove_file(temp);
  if ((error = platform::write_file_synced(temp, bytes))) {
    // A disk that filled half way: the partial file would keep what little room is left from every other
    // program until the next save.
    platform::remove_file(temp);
    return error;
  }
  if ((error = platform::replace_file(temp, folder / DB_FILE_NAME))) return error;
  // The new name must reach the disk too, or a power cut could bring back the old file.
  return platform::sync_folder(folder);
}

std::error_code remove_database_files(const std::filesystem::path& folder) {
  if (auto error = without_missing(platform::remove_file(folder / DB_FILE_NAME))) return error;
  return without_missing(platform::remove_file(folder / DB_TEMP_FILE_NAME));
}

Answer db_read(const FolderResolver& resolve) {
  const auto resolved = resolve();
  if (!resolved.error.empty()) return Answer::failure("no app data folder: " + resolved.error);
  auto result = read_database_file(resolved.folder);
  if (std::holds_alternative<NoFile>(result)) return Answer::raw({});
  if (auto* error = std::get_if<std::error_code>(&result)) {
    return Answer::failure("cannot read vexilor.db: " + error->message());
  }
  return Answer::raw(std::move(std::get<Bytes>(result)));
}

Answer db_write(const FolderResolver& resolve, const Body& body) {
  const auto bytes = database_bytes_from_body(body);
  if (!bytes) return Answer::failure("db_write expects the database bytes");
  if (bytes->empty()) return Answer::failure("db_write refuses an empty database");
  const auto resolved = resolve();
  if (!resolved.error.empty()) return Answer::failure("no app data folder: " + resolved.error);
  std::error_code error;
  if (bytes->size() > MAX_DATABASE_BYTES) {
    error = std::make_error_code(std::errc::file_too_large);
  } else {
    std::lock_guard lock(STORAGE_LOCK);
    error = write_database_file(resolved.folder, *bytes);
  }
  if (error) return Answer::failure("cannot write vexilor.db: " + error.message());
  return Answer::null();
}

Answer db_remove(const FolderResolver& resolve) {
  const auto resolved = resolve();
  if (!resolved.error.empty()) return Answer::failure("no app data folder: " + resolved.error);
  std::error_code error;
  {
    std::lock_guard lock(STORAGE_LOCK);
    error = remove_database_files(resolved.folder);
  }
  if (error) return Answer::failure("cannot remove vexilor.db: " + error.message());
  return Answer::null();
}

}  // namespace vexilor::storage
