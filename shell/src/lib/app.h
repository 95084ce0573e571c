#pragma once
// The application handle that callbacks and commands are given.

#include <chrono>
#include <memory>

#include "close/close.h"
#include "lib/app_config.h"
#include "platform/host.h"

namespace vexilor {

// What run_shell creates once the configuration has been read.
struct AppContext {
  AppConfig config;
  std::string csp;
};

// Picked paths the page may read or write once: the text-file facility works on nothing else.
struct PickedPaths;

struct App {
  platform::Host* host = nullptr;
  std::shared_ptr<const AppContext> context;
  std::shared_ptr<CloseState> close;
  std::shared_ptr<PickedPaths> picked;
  std::chrono::nanoseconds watchdog_delay = CLOSE_WATCHDOG_DELAY;

  // Reading the close state before it is registered is a programming error.
  CloseState& close_state() const;
};

}  // namespace vexilor
