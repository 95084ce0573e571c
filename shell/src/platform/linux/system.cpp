// Per-user places and the single-instance guard on Linux: the XDG base directories, and an flock'ed file
// with a local socket beside it in the user's runtime directory.

#include "platform/system.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

namespace vexilor::platform {
namespace {

constexpr auto HAND_OVER_TIMEOUT = std::chrono::seconds(10);
constexpr size_t MAX_HAND_OVER_BYTES = 64 * 1024;

std::filesystem::path absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};  // relative values are invalid for XDG variables
  return value;
}

std::filesystem::path runtime_folder() {
  auto folder = absolute_env("XDG_RUNTIME_DIR");
  return folder.empty() ? std::filesystem::path(g_get_user_runtime_dir()) : folder;
}

// Where the lock goes when the runtime folder cannot hold it (GLib's own stand-in for a missing one).
std::filesystem::path cache_folder() {
  auto folder = absolute_env("XDG_CACHE_HOME");
  if (!folder.empty()) return folder;
  const auto home = absolute_env("HOME");
  return home.empty() ? std::filesystem::path() : home / ".cache";
}

// Opens (creating) the lock file in the folder; -1 when the folder cannot hold one.
int open_lock(const std::filesystem::path& folder, std::string_view identifier) {
  if (folder.empty()) return -1;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return ::open((folder / (std::string(identifier) + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

bool fill_address(sockaddr_un& address, const std::filesystem::path& path) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address.sun_path) return false;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return true;
}

// Reads until end of stream, a limit, or the deadline.
std::string read_all(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string data;
  char chunk[4096];
  while (data.size() < MAX_HAND_OVER_BYTES) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd poll_fd{fd, POLLIN, 0};
    if (::poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(chunk, static_cast<size_t>(n));
  }
  return data;
}

bool write_all(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

class LinuxInstanceGuard : public InstanceGuard {
 public:
  LinuxInstanceGuard(int lock_fd, int data_lock_fd, int listen_fd, std::filesystem::path socket_path,
                     HandOver on_hand_over)
      : lock_fd_(lock_fd),
        data_lock_fd_(data_lock_fd),
        listen_fd_(listen_fd),
        socket_path_(std::move(socket_path)),
        on_hand_over_(on_hand_over) {
    if (listen_fd_ >= 0) source_ = g_unix_fd_add(listen_fd_, G_IO_IN, &LinuxInstanceGuard::on_connection, this);
  }
  ~LinuxInstanceGuard() override {
    if (source_ != 0) g_source_remove(source_);
    if (listen_fd_ >= 0) {
      ::close(listen_fd_);
      ::unlink(socket_path_.c_str());
    }
    if (lock_fd_ >= 0) ::close(lock_fd_);
    if (data_lock_fd_ >= 0) ::close(data_lock_fd_);
  }

 private:
  static gboolean on_connection(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<LinuxInstanceGuard*>(data);
    const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return G_SOURCE_CONTINUE;
    self->serve(client);
    ::close(client);
    return G_SOURCE_CONTINUE;
  }

  void serve(int client) {
    // Only the same user may bring this window forward.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) return;
    const auto text = read_all(client, std::chrono::steady_clock::now() + std::chrono::seconds(2));
    // The launch is what brings the window forward; what it says is extra. A message cut at the size limit
    // (a launch with very long arguments) still counts, with nothing read from it.
    auto message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object()) message = nlohmann::json::object();
    std::vector<std::string> args;
    std::string cwd;
    if (message.contains("args") && message["args"].is_array()) {
      for (const auto& arg : message["args"]) {
        if (arg.is_string()) args.push_back(arg.get<std::string>());
      }
    }
    if (message.contains("cwd") && message["cwd"].is_string()) cwd = message["cwd"].get<std::string>();
    write_all(client, "ok\n");
    on_hand_over_(std::move(args), std::move(cwd));
  }

  int lock_fd_;
  int data_lock_fd_;
  int listen_fd_;
  std::filesystem::path socket_path_;
  HandOver on_hand_over_;
  guint source_ = 0;
};

int listen_on(const std::filesystem::path& path) {
  sockaddr_un address{};
  if (!fill_address(address, path)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  ::unlink(path.c_str());  // left behind by an instance that died; the lock says it is gone
  const mode_t old_mask = ::umask(0077);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::umask(old_mask);
  if (!bound || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void hand_over(const std::filesystem::path& path, const std::vector<std::string>& args) {
  sockaddr_un address{};
  if (!fill_address(address, path)) return;
  std::error_code ignored;
  const auto message = nlohmann::json{{"args", args}, {"cwd", std::filesystem::current_path(ignored).string()}};
  // File names are bytes here: an argument or a working folder in a legacy encoding is sent with its bad bytes
  // replaced, as the running instance discards both anyway and only the launch itself matters.
  const auto text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const auto deadline = std::chrono::steady_clock::now() + HAND_OVER_TIMEOUT;
  // The running instance may still be starting and not listen yet: try until the deadline.
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      if (write_all(fd, text)) {
        ::shutdown(fd, SHUT_WR);
        read_all(fd, deadline);
      }
      ::close(fd);
      return;
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

storage::FolderResult app_data_folder(std::string_view identifier) {
  auto base = absolute_env("XDG_DATA_HOME");
  if (base.empty()) {
    const auto home = absolute_env("HOME");
    if (home.empty()) return {{}, "neither XDG_DATA_HOME nor HOME is an absolute path"};
    base = home / ".local" / "share";
  }
  return {base / std::string(identifier), {}};
}

namespace {

constexpr int DATA_FOLDER_IN_USE = -2;

// The lock file in the data folder, held; -1 when the folder cannot hold one (no folder, a read-only disk: the
// launch then runs as before), DATA_FOLDER_IN_USE when another instance holds it.
int lock_data_folder(std::string_view identifier) {
  const auto data = app_data_folder(identifier);
  if (!data.error.empty()) return -1;
  const int fd = open_lock(data.folder, "vexilor");
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  const bool in_use = errno == EWOULDBLOCK;
  ::close(fd);
  return in_use ? DATA_FOLDER_IN_USE : -1;
}

}  // namespace

std::unique_ptr<InstanceGuard> claim_single_instance(std::string_view identifier, const std::vector<std::string>& args,
                                                     HandOver on_hand_over) {
  auto folder = runtime_folder();
  int lock_fd = open_lock(folder, identifier);
  if (lock_fd < 0) {
    // A runtime folder that is not ours (kept across "su") must not let a second window run on the same data.
    folder = cache_folder();
    lock_fd = open_lock(folder, identifier);
  }
  const auto socket_path = folder / (std::string(identifier) + ".sock");
  if (lock_fd >= 0 && ::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock_fd);
    hand_over(socket_path, args);
    return nullptr;
  }
  // The lock above belongs to one runtime folder, and launches of the same user on the same data can have
  // different ones (one without XDG_RUNTIME_DIR uses the cache folder; two computers sharing the home folder
  // over the network have one each). Two windows on one data folder would each save their own image over
  // the other's, so the data folder holds a lock of its own; where its instance cannot be reached, this
  // launch ends as a second one does.
  const int data_lock_fd = lock_data_folder(identifier);
  if (data_lock_fd == DATA_FOLDER_IN_USE) {
    if (lock_fd >= 0) ::close(lock_fd);
    g_printerr("another Vexilor window already works on this data folder; this launch ends\n");
    return nullptr;
  }
  if (lock_fd < 0) {
    // Without a usable runtime folder there is nothing to coordinate through; run unguarded rather than not at all.
    return std::make_unique<LinuxInstanceGuard>(-1, data_lock_fd, -1, socket_path, on_hand_over);
  }
  return std::make_unique<LinuxInstanceGuard>(lock_fd, data_lock_fd, listen_on(socket_path), socket_path, on_hand_over);
}

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  const bool sized = ::pthread_attr_setstacksize(&attributes, stack_bytes) == 0;
  pthread_t thread;
  const auto body = [](void* data) -> void* {
    (*static_cast<const std::function<void()>*>(data))();
    return nullptr;
  };
  const bool created =
      sized && ::pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work)) == 0;
  ::pthread_attr_destroy(&attributes);
  if (!created) return false;
  ::pthread_join(thread, nullptr);
  return true;
}

}  // namespace vexilor::platform
