#pragma once
// The window shell of one operating system: everything the portable shell code asks of it. A port to
// another system implements this interface (and files.h, system.h) in a folder of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/answer.h"
#include "lib/app_config.h"
#include "lib/page_message.h"

namespace vexilor::platform {

// A native window, as far as the shell needs to reach it.
class Window {
 public:
  virtual ~Window() = default;
  virtual bool unminimize() = 0;
  virtual bool show() = 0;
  virtual bool set_focus() = 0;
  // The window's icon from image bytes (any format the system's image loader reads, SVG included).
  virtual bool set_icon(std::span<const std::uint8_t> image) = 0;
};

enum class WindowEvent { CloseRequested, Other };

// A run event of the event loop. An exit request without a code means the loop wants to end on its own
// (its last window is gone, or the system asked the program to end); with a code it is the program's own exit.
struct RunEvent {
  enum class Kind { ExitRequested, Other } kind = Kind::Other;
  std::optional<int> exit_code;
};

// What the main window reports back to the portable code. Each callback answers true to let things go ahead.
struct WindowCallbacks {
  std::function<bool(std::string_view url)> navigation;
  std::function<bool(std::string_view url, std::string_view features)> new_window;
  std::function<bool(WindowEvent)> window_event;
};

// A command as the page sent it (read by the shared rules in lib/page_message.h).
using Request = vexilor::Request;

struct OpenDialogOptions {
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;  // name, extensions
  std::string default_path;
};
using DialogCallback = std::function<void(std::optional<std::string> path)>;

class Host {
 public:
  virtual ~Host() = default;

  // Builds the main window; answers an error text, empty on success.
  virtual std::string build_main_window(const WindowConfig& config, WindowCallbacks callbacks) = 0;
  virtual Window* window(std::string_view label) = 0;

  // Sends an event to every listener of the page; false when it cannot reach the page.
  virtual bool emit(std::string_view event, const nlohmann::json& payload) = 0;

  // Asks the event loop to end the program with this code. Any thread; a second call has no effect.
  virtual void exit(int code) = 0;
  // Runs `work` on a worker thread of the async runtime.
  virtual void spawn(std::function<void()> work) = 0;

  virtual void show_open_dialog(const OpenDialogOptions& options, DialogCallback done) = 0;
  virtual void show_save_dialog(const OpenDialogOptions& options, DialogCallback done) = 0;
  // Opens a URL in the system's default handler; answers an error text, empty on success.
  virtual std::string open_url(const std::string& url) = 0;

  // Runs the event loop: `setup` once it is ready (an error text ends the program), `run_event` for every run
  // event (false holds an exit request back). Answers the exit code.
  virtual int run(std::function<std::string()> setup, std::function<bool(const RunEvent&)> run_event) = 0;
};

// What the window shell is built from.
struct HostSetup {
  std::string identifier;
  std::string content_security_policy;
  bool automation = false;  // let a WebDriver session drive the main window
  std::function<void(Request, Responder)> on_command;
};

// The window shell of this system; nullptr with `error` set when it cannot be built.
std::unique_ptr<Host> create_host(HostSetup setup, std::string& error);

}  // namespace vexilor::platform
