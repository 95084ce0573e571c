#pragma once
// Holding back the window's close until the page has saved, for at most five seconds.

#include <atomic>
#include <chrono>

#include "lib/answer.h"

namespace vexilor {

struct App;

struct CloseState {
  std::atomic<bool> pending{false};
  std::atomic<bool> quitting{false};
};

inline constexpr std::chrono::nanoseconds CLOSE_WATCHDOG_DELAY = std::chrono::seconds(5);
inline constexpr const char* CLOSE_REQUESTED_EVENT = "vexilor://close-requested";

// Answers true to let a close or exit go ahead, false to hold it back.
bool on_close_requested(App& app);
// Thread body: after the delay, allows quitting and ends the program with code 0.
void close_watchdog(App app);
// The page's answer to the close request.
Answer quit_app(App& app);

}  // namespace vexilor
