#pragma once
// File primitives whose durable forms differ per operating system.

#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>
#include <variant>
#include <vector>

namespace vexilor::platform {

// Creates or truncates the file, writes every byte, flushes it to the disk and closes it.
std::error_code write_file_synced(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);
// Gives a file the user picked its new content whole or not at all: written beside it, flushed, then put in its
// place, with the old file's permissions. Where that cannot be done (no right to add a file to the folder, a link
// or a device at the path), the file is written in place as write_file_synced does; a full disk is reported.
std::error_code replace_file_contents(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);
// Flushes a folder's entries (a rename inside it) to the disk; a file system that cannot flush folders is no error.
std::error_code sync_folder(const std::filesystem::path& folder);
// Replaces `to` by `from` in one step.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Deletes one file (never a folder). A missing file is reported as std::errc::no_such_file_or_directory.
std::error_code remove_file(const std::filesystem::path& file);

struct NotFound {};
// Reads a whole regular file: its bytes, NotFound, or the error (a folder in its place is an error).
std::variant<std::vector<std::uint8_t>, NotFound, std::error_code> read_file(const std::filesystem::path& file,
                                                                             std::uintmax_t max_size);

}  // namespace vexilor::platform
