// File operations on Linux: durable writes through a temporary file, flush and rename.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace vexilor::platform {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the close's own error (delayed write errors surface here).
  std::error_code close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? std::error_code() : last_error();
  }

 private:
  int fd_;
};

// Named pipes must not stop a worker: opened without waiting for the other end, then used as plain files.
std::error_code clear_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? std::error_code() : last_error();
}

// Every byte to `fd`, then flushed to the disk.
std::error_code write_all_synced(int fd, std::span<const std::uint8_t> bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    written += static_cast<size_t>(n);
  }
  return ::fsync(fd) == 0 ? std::error_code() : last_error();
}

// The permissions a new file of this process gets: 0666 less the file-creation mask, read without changing it
// (umask() would change it for every thread for a moment).
mode_t new_file_mode() {
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Umask:")) {
      mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
      break;
    }
  }
  return 0666 & ~mask;
}

}  // namespace

std::error_code write_file_synced(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
  Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0600));
  if (fd.get() < 0) return last_error();
  if (auto error = clear_nonblocking(fd.get())) return error;
  if (auto error = write_all_synced(fd.get(), bytes)) return error;
  return fd.close();
}

std::error_code replace_file_contents(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
  struct stat existing {};
  const bool exists = ::lstat(file.c_str(), &existing) == 0;
  // A link stays a link and a device stays a device: only a plain file (or none) is replaced by a new one.
  if (exists && !S_ISREG(existing.st_mode)) return write_file_synced(file, bytes);
  std::string temp = file.string() + ".XXXXXX";
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) {
    // A disk without room for one more file is full: written in place, the new content would first free the
    // earlier file's room and could run out half way, leaving neither.
    if (errno == ENOSPC || errno == EDQUOT) return last_error();
    // The folder takes no new file here (no right to add one, a name too long for the temporary one); the file may.
    return write_file_synced(file, bytes);
  }
  const auto fail = [&](std::error_code error) {
    ::unlink(temp.c_str());
    return error;
  };
  // The temporary file is private; what takes the file's place gets the old file's permissions, or a new file's.
  const mode_t mode = exists ? existing.st_mode & 07777 : new_file_mode();
  if (::fchmod(fd.get(), mode) != 0) return fail(last_error());
  if (auto error = write_all_synced(fd.get(), bytes)) return fail(error);
  if (auto error = fd.close()) return fail(error);
  if (::rename(temp.c_str(), file.c_str()) != 0) return fail(last_error());
  // The new content is in place; a folder that cannot be flushed does not undo that.
  sync_folder(file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path());
  return {};
}

std::error_code sync_folder(const std::filesystem::path& folder) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  // SMB shares and VirtualBox shared folders, among others, cannot flush a folder and say so with EINVAL (or
  // "not supported"): there is nothing more to do, and the rename before this has happened all the same.
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EOPNOTSUPP) return last_error();
  return fd.close();
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : last_error();
}

std::error_code remove_file(const std::filesystem::path& file) {
  return ::unlink(file.c_str()) == 0 ? std::error_code() : last_error();
}

std::variant<std::vector<std::uint8_t>, NotFound, std::error_code> read_file(const std::filesystem::path& file,
                                                                             std::uintmax_t max_size) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT) return NotFound{};
    return last_error();
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return last_error();
  if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(info.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  if (auto error = clear_nonblocking(fd.get())) return error;
  if (static_cast<std::uintmax_t>(info.st_size) > max_size) return std::make_error_code(std::errc::file_too_large);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(info.st_size));
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<size_t>(n) > max_size) return std::make_error_code(std::errc::file_too_large);
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

}  // namespace vexilor::platform
