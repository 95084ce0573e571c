// Start-up of the desktop shell: one instance, the configuration, the main window and its guards.
#include "lib/shell.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "embedded_config.h"
#include "lib/assets.h"
#include "lib/commands.h"
#include "lib/origin.h"
#include "outside_addresses.h"
#include "platform/system.h"

namespace vexilor {
namespace {

// Starts the desktop shell. run_shell claims the single-instance lock, creates the shared App, and
// builds the configuration on a thread with an 8 MiB stack. It then creates the platform host with
// route_request as the command handler and runs the event loop, which builds the main window
// through setup_main_window. navigation_guard keeps the main window on the app origins and
// deny_new_window refuses every new window. Close requests, and exit requests without an exit
// code, go to on_close_requested. A start-up failure goes through stop, which prints the message
// and exits with status 1.
[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

}  // namespace

CloseState& App::close_state() const {
  // run_shell sets `close` right after the instance check, so an earlier call aborts instead of
  // dereferencing null.
  if (!close) std::abort();
  return *close;
}

std::shared_ptr<const AppContext> create_app_context() {
  auto context = std::make_shared<AppContext>();
  // Parse errors throw out of here; run_shell catches them on the worker thread.
  context->config = parse_app_config(APP_CONFIG_JSON, {CAPABILITY_JSONS.begin(), CAPABILITY_JSONS.end()});
  // The outside addresses are added before the header is computed, so the CSP includes them as
  // connect sources.
  add_page_connect_sources(context->config, PAGE_OUTSIDE_ADDRESSES_JSON);
  context->csp = context->config.csp_header();
  return context;
}

int shell_main(int argc, char** argv) { return run_shell(std::vector<std::string>(argv, argv + argc)); }

int run_shell(const std::vector<std::string>& args) {
  const bool automation = std::find(args.begin(), args.end(), "--automation") != args.end();
  auto app = std::make_shared<App>();

  // One instance per user: a second launch hands over and ends here, before any window exists.
  auto guard = platform::claim_single_instance(
      APP_IDENTIFIER, args, [app](auto hand_args, auto cwd) { focus_main_window(*app, hand_args, cwd); });
  // An empty guard means another instance already holds the lock, so this process ends with status
  // 0.
  if (!guard) return 0;

  app->close = std::make_shared<CloseState>();
  app->picked = std::make_shared<PickedPaths>();

  std::shared_ptr<const AppContext> context;
  std::string failure;
  // 8 << 20 is 8,388,608 bytes. Exceptions are caught inside the thread, and their text is carried
  // out in `failure` for the message below.
  const bool ran = platform::run_on_thread_with_stack(std::size_t{8} << 20, [&] {
    try {
      context = create_app_context();
    } catch (const std::exception& error) {
      failure = error.what();
    }
  });
  if (!ran) stop("unable to create thread with 8MiB stack");
  if (!context) stop("the shell's generated context failed during creation: " + failure);
  app->context = context;

  // The permission set is the one configured for the window named "main", and every command shares
  // it.
  auto permissions = std::make_shared<const PermissionSet>(context->config, "main");
  std::string error;
  auto host = platform::create_host(
      platform::HostSetup{
          .identifier = context->config.identifier,
          .content_security_policy = context->csp,
          .automation = automation,
          .on_command = [app, permissions](platform::Request request,
                                           Responder respond) { route_request(*app, *permissions, request, respond); },
      },
      error);
  if (!host) stop("error while building the Vexilor shell: " + error);
  // The window shell lives until the process ends: the close watchdog may still reach it while main returns.
  app->host = host.release();
  // The lambdas hold the shared App, which keeps it alive for as long as the loop can call them.
  return app->host->run([app] { return setup_main_window(*app); },
                        [app](const platform::RunEvent& event) { return handle_run_event(*app, event); });
}

std::string setup_main_window(App& app) {
  const WindowConfig* config = app.context->config.find_window("main");
  // Errors are returned as text, and an empty string means the window was built.
  if (config == nullptr) return "the shell's configuration has no \"main\" window";
  std::string error = app.host->build_main_window(
      *config, platform::WindowCallbacks{
                   .navigation = navigation_guard,
                   .new_window = deny_new_window,
                   .window_event = [&app](platform::WindowEvent event) { return handle_window_event(app, event); },
               });
  if (!error.empty()) return error;
  // The window wears the page's own icon; a missing icon leaves the system's default.
  platform::Window* window = app.host->window("main");
  // An unknown path falls back to index.html, so the type check is what keeps a missing favicon
  // from being handed to set_icon as page markup.
  std::optional<ServedFile> icon = serve_asset(embedded_files(), "/favicon.svg");
  if (window != nullptr && icon && icon->mime_type == "image/svg+xml") window->set_icon(icon->bytes);
  return {};
}

// Only the two APP_ORIGINS pass, compared byte for byte after serialisation.
bool navigation_guard(std::string_view url) { return is_app_origin(url); }

bool deny_new_window(std::string_view, std::string_view) { return false; }

void focus_main_window(App& app, const std::vector<std::string>&, const std::string&) {
  if (app.host == nullptr) return;  // still starting: nothing to bring forward yet
  platform::Window* window = app.host->window("main");
  if (window == nullptr) return;
  // Each step may fail; the next one is still worth trying.
  window->unminimize();
  window->show();
  window->set_focus();
}

bool handle_window_event(App& app, platform::WindowEvent event) {
  // Every other window event returns true without any close handling.
  if (event != platform::WindowEvent::CloseRequested) return true;
  return on_close_requested(app);
}

bool handle_run_event(App& app, const platform::RunEvent& event) {
  // An exit request that carries an exit code returns true directly, and only one without a code
  // goes through the close handling.
  if (event.kind != platform::RunEvent::Kind::ExitRequested || event.exit_code) return true;
  return on_close_requested(app);
}

}  // namespace vexilor
