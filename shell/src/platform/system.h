#pragma once
// Per-user places and the single-instance guard of one operating system.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/database_file.h"

namespace vexilor::platform {

// The per-user application data folder for this application identifier (not created here).
storage::FolderResult app_data_folder(std::string_view identifier);

using HandOver = std::function<void(std::vector<std::string> args, std::string cwd)>;

// Held by the one running instance for its whole life.
class InstanceGuard {
 public:
  virtual ~InstanceGuard() = default;
};

// When no other instance runs: takes the guard and calls `on_hand_over` (on the main loop) for each later
// launch. When one runs: hands it `args` and the working directory and answers nullptr; the caller then ends
// with exit code 0.
std::unique_ptr<InstanceGuard> claim_single_instance(std::string_view identifier, const std::vector<std::string>& args,
                                                     HandOver on_hand_over);

// Runs `work` on a new thread with the given stack size and waits for it; false when no such thread could be made.
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace vexilor::platform
