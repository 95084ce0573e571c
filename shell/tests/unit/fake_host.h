#pragma once
// A window shell without windows: records what the portable code asks of it.

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/app.h"
#include "lib/commands.h"
#include "lib/shell.h"
#include "platform/host.h"

namespace vexilor::testing {

class FakeHost : public platform::Host {
 public:
  bool emit_succeeds = true;
  std::atomic<int> emitted{0};
  std::atomic<int> exits{0};
  std::atomic<int> last_exit_code{-1};
  std::optional<std::string> dialog_answer;
  std::vector<std::string> opened;

  std::string build_main_window(const WindowConfig&, platform::WindowCallbacks) override { return {}; }
  platform::Window* window(std::string_view) override { return nullptr; }
  bool emit(std::string_view, const nlohmann::json&) override {
    if (!emit_succeeds) return false;
    ++emitted;
    return true;
  }
  void exit(int code) override {
    last_exit_code = code;
    ++exits;
  }
  void spawn(std::function<void()> work) override { work(); }
  void show_open_dialog(const platform::OpenDialogOptions&, platform::DialogCallback done) override {
    done(dialog_answer);
  }
  void show_save_dialog(const platform::OpenDialogOptions&, platform::DialogCallback done) override {
    done(dialog_answer);
  }
  std::string open_url(const std::string& url) override {
    opened.push_back(url);
    return {};
  }
  int run(std::function<std::string()>, std::function<bool(const platform::RunEvent&)>) override { return 0; }
};

inline App make_app(FakeHost& host) {
  App app;
  app.host = &host;
  app.context = create_app_context();
  app.close = std::make_shared<CloseState>();
  app.picked = std::make_shared<PickedPaths>();
  return app;
}

// Runs one command and answers what it answered.
inline Answer call(App& app, const PermissionSet& permissions, const std::string& command, Body body = {}) {
  std::optional<Answer> answer;
  route_request(app, permissions, platform::Request{command, std::move(body)},
                [&](Answer a) { answer = std::move(a); });
  return answer.value_or(Answer::failure("no answer"));
}

// A fresh folder below the system's temporary folder, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexilor-shell-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A disk that fills after `bytes`, as a process limit on file sizes stands in for one: a write past it fails
// with EFBIG ("File too large") instead of the signal that would end the test. Lifted when it goes away.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : old_signal_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &old_limit_);
    rlimit small = old_limit_;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_limit_);
    std::signal(SIGXFSZ, old_signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_limit_{};
  void (*old_signal_)(int);
};

}  // namespace vexilor::testing
