// The close handshake: the page may hold a close back to save, and a watchdog ends a page that never answers.
#include "close/close.h"

#include <cstdlib>
#include <thread>

#include "lib/app.h"

namespace vexilor {

bool on_close_requested(App& app) {
  CloseState& state = app.close_state();
  if (state.quitting.load()) return true;
  if (state.pending.exchange(true)) return false;  // already announced: no second event, no second watchdog
  if (!app.host->emit(CLOSE_REQUESTED_EVENT, nullptr)) {
    state.quitting.store(true);
    return true;
  }
  try {
    std::thread(close_watchdog, app).detach();
  } catch (const std::system_error&) {
    std::abort();  // without a watchdog the window could never close; no safe way on
  }
  return false;
}

void close_watchdog(App app) {
  std::this_thread::sleep_for(app.watchdog_delay);
  app.close_state().quitting.store(true);
  app.host->exit(0);
}

Answer quit_app(App& app) {
  app.close_state().quitting.store(true);
  app.host->exit(0);
  return Answer::null();
}

}  // namespace vexilor
