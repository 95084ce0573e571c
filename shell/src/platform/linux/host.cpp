// The window shell on Linux: GTK 3 and WebKitGTK. The page is served from the custom scheme (registered as
// secure and CORS-enabled, so Web Crypto, storage and module scripts work), commands arrive over a script
// message handler with reply, and events go back by calling the injected bridge.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>

#include "embedded_config.h"
#include "lib/assets.h"
#include "lib/origin.h"
#include "platform/host.h"
#include "platform/linux/dialog_filter.h"
#include "platform/system.h"

namespace vexilor::platform {
namespace {

constexpr const char* MESSAGE_HANDLER = "vexilor";
constexpr int WORKER_THREADS = 4;
constexpr auto RELOAD_AFTER_CRASH_SPACING = std::chrono::seconds(30);

template <typename T>
struct GObjectDeleter {
  void operator()(T* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct GFreeDeleter {
  void operator()(char* text) const { g_free(text); }
};
using GString_ = std::unique_ptr<char, GFreeDeleter>;

class LinuxWindow : public Window {
 public:
  explicit LinuxWindow(GtkWindow* window) : window_(window) {}
  bool unminimize() override {
    gtk_window_deiconify(window_);
    return true;
  }
  bool show() override {
    gtk_widget_show(GTK_WIDGET(window_));
    return true;
  }
  bool set_focus() override {
    gtk_window_present(window_);
    return true;
  }
  bool set_icon(std::span<const std::uint8_t> image) override {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool written = gdk_pixbuf_loader_write(loader, image.data(), image.size(), nullptr);
    bool closed = gdk_pixbuf_loader_close(loader, nullptr);  // exactly once, whatever the write did
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf != nullptr) gtk_window_set_icon(window_, pixbuf);
    g_object_unref(loader);
    return pixbuf != nullptr;
  }

 private:
  GtkWindow* window_;
};

// One pending reply to the page; carries what is needed to build JavaScript values on the main thread.
struct ReplyDeleter {
  void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};
struct PendingReply {
  std::unique_ptr<WebKitScriptMessageReply, ReplyDeleter> reply;
  GPtr<JSCContext> context;
};

// The answer as the JavaScript value the bridge reads, sent on the main thread.
void send_reply(PendingReply& pending, const Answer& answer) {
  JSCContext* context = pending.context.get();
  GPtr<JSCValue> result(jsc_value_new_object(context, nullptr, nullptr));
  GPtr<JSCValue> ok(jsc_value_new_boolean(context, !answer.failed()));
  jsc_value_object_set_property(result.get(), "ok", ok.get());
  GPtr<JSCValue> value;
  switch (answer.kind) {
    case Answer::Kind::Error: {
      std::unique_ptr<GBytes, decltype(&g_bytes_unref)> text(g_bytes_new(answer.error.data(), answer.error.size()),
                                                             &g_bytes_unref);
      value.reset(jsc_value_new_string_from_bytes(context, text.get()));
      jsc_value_object_set_property(result.get(), "error", value.get());
      break;
    }
    case Answer::Kind::Bytes: {
      GString_ text(g_base64_encode(answer.bytes.data(), answer.bytes.size()));
      value.reset(jsc_value_new_string(context, text.get()));
      jsc_value_object_set_property(result.get(), "bytes", value.get());
      break;
    }
    case Answer::Kind::Json:
      // Text that is not UTF-8 must not stop the program on its way to the page.
      value.reset(jsc_value_new_from_json(
          context, answer.json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str()));
      jsc_value_object_set_property(result.get(), "value", value.get());
      break;
    case Answer::Kind::Null:
      value.reset(jsc_value_new_null(context));
      jsc_value_object_set_property(result.get(), "value", value.get());
      break;
  }
  webkit_script_message_reply_return_value(pending.reply.get(), result.get());
}

// The way back for one answer, shared by every copy of the command's responder. Those copies end wherever the
// command ends, often on a worker thread; the web engine's reply and JavaScript context must not: the last
// reference to the context takes a whole JavaScript engine down with it, and the engine's objects belong to
// the window's thread. So the first answer takes the reply out of the box and hands it to the main loop, where
// it is sent and let go of; a box dropped unanswered hands its reply over the same way.
class ReplyBox {
 public:
  explicit ReplyBox(std::unique_ptr<PendingReply> pending) : pending_(pending.release()) {}
  ReplyBox(const ReplyBox&) = delete;
  ReplyBox& operator=(const ReplyBox&) = delete;
  ~ReplyBox() { finish_on_main(take(), std::nullopt); }

  // Any thread; only the first answer reaches the page.
  void answer(Answer answer) { finish_on_main(take(), std::move(answer)); }

 private:
  using Job = std::pair<std::unique_ptr<PendingReply>, std::optional<Answer>>;

  std::unique_ptr<PendingReply> take() { return std::unique_ptr<PendingReply>(pending_.exchange(nullptr)); }

  static void finish_on_main(std::unique_ptr<PendingReply> pending, std::optional<Answer> answer) {
    if (!pending) return;
    g_idle_add(
        [](gpointer data) -> gboolean {
          std::unique_ptr<Job> job(static_cast<Job*>(data));
          if (job->second) send_reply(*job->first, *job->second);
          return G_SOURCE_REMOVE;
        },
        new Job(std::move(pending), std::move(answer)));
  }

  std::atomic<PendingReply*> pending_;
};

class LinuxHost : public Host {
 public:
  explicit LinuxHost(HostSetup setup) : setup_(std::move(setup)) {}

  std::string init() {
    if (!gtk_init_check(nullptr, nullptr)) return "cannot open the display";
    pool_ = g_thread_pool_new(&LinuxHost::run_work, nullptr, WORKER_THREADS, FALSE, nullptr);

    const auto data = app_data_folder(setup_.identifier);
    WebKitWebsiteDataManager* manager = nullptr;
    if (data.error.empty()) {
      const auto base = (data.folder / "webkit").string();
      const auto cache = (std::filesystem::path(g_get_user_cache_dir()) / setup_.identifier).string();
      manager = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                                cache.c_str(), nullptr);
    } else {
      manager = webkit_website_data_manager_new_ephemeral();
    }
    context_.reset(webkit_web_context_new_with_website_data_manager(manager));
    g_object_unref(manager);

    const std::string scheme(APP_SCHEME);
    webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), &LinuxHost::serve_scheme, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    if (setup_.automation) {
      webkit_web_context_set_automation_allowed(context_.get(), TRUE);
      g_signal_connect(context_.get(), "automation-started", G_CALLBACK(&LinuxHost::on_automation_started), this);
    }
    return {};
  }

  std::string build_main_window(const WindowConfig& config, WindowCallbacks callbacks) override {
    callbacks_ = std::move(callbacks);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    GdkGeometry limits{};
    limits.min_width = config.min_width;
    limits.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const char* allowed[] = {"vxapp://localhost/*", nullptr};
    WebKitUserScript* script = webkit_user_script_new(BRIDGE_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(content, "script-message-with-reply-received::vexilor", G_CALLBACK(&LinuxHost::on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, MESSAGE_HANDLER, nullptr);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, setup_.automation);

    web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                             "user-content-manager", content, "settings", settings,
                                             "is-controlled-by-automation", setup_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    g_object_unref(settings);

    g_signal_connect(web_view_, "decide-policy", G_CALLBACK(&LinuxHost::on_decide_policy), this);
    g_signal_connect(web_view_, "create", G_CALLBACK(&LinuxHost::on_create), this);
    g_signal_connect(web_view_, "web-process-terminated", G_CALLBACK(&LinuxHost::on_web_process_terminated), this);
    g_signal_connect(window, "delete-event", G_CALLBACK(&LinuxHost::on_delete), this);
    g_signal_connect(window, "destroy", G_CALLBACK(&LinuxHost::on_destroy), this);

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web_view_));
    window_ = GTK_WINDOW(window);
    main_window_ = std::make_unique<LinuxWindow>(window_);
    webkit_web_view_load_uri(web_view_, std::string(APP_START_URL).c_str());
    gtk_widget_show_all(window);
    return {};
  }

  Window* window(std::string_view label) override { return label == "main" ? main_window_.get() : nullptr; }

  bool emit(std::string_view event, const nlohmann::json& payload) override {
    if (web_view_ == nullptr || web_process_gone_) return false;
    const std::string script = "(globalThis[Symbol.for('vexilor.bridge.emit')] || (() => {}))(" +
                               nlohmann::json(std::string(event)).dump() + ", " + payload.dump() + ");";
    webkit_web_view_evaluate_javascript(web_view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    return true;
  }

  void exit(int code) override {
    auto* request = new std::pair<LinuxHost*, int>(this, code);
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
          std::unique_ptr<std::pair<LinuxHost*, int>> request(static_cast<std::pair<LinuxHost*, int>*>(data));
          request->first->request_exit(request->second);
          return G_SOURCE_REMOVE;
        },
        request, nullptr);
  }

  void spawn(std::function<void()> work) override {
    ++running_jobs_;
    g_thread_pool_push(pool_, new std::function<void()>([this, work = std::move(work)] {
                         work();
                         --running_jobs_;
                       }),
                       nullptr);
  }

  void show_open_dialog(const OpenDialogOptions& options, DialogCallback done) override {
    run_dialog(GTK_FILE_CHOOSER_ACTION_OPEN, options, std::move(done));
  }
  void show_save_dialog(const OpenDialogOptions& options, DialogCallback done) override {
    run_dialog(GTK_FILE_CHOOSER_ACTION_SAVE, options, std::move(done));
  }

  std::string open_url(const std::string& url) override {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
    std::string message = error != nullptr ? error->message : "the system could not open the link";
    g_clear_error(&error);
    return message;
  }

  int run(std::function<std::string()> setup, std::function<bool(const RunEvent&)> run_event) override {
    run_event_ = std::move(run_event);
    loop_ = g_main_loop_new(nullptr, FALSE);
    setup_step_ = std::move(setup);
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* self = static_cast<LinuxHost*>(data);
          const std::string error = self->setup_step_();
          if (!error.empty()) {
            g_printerr("%s\n", error.c_str());
            self->exit_code_ = 1;
            g_main_loop_quit(self->loop_);
          }
          return G_SOURCE_REMOVE;
        },
        this);
    // The system asking the program to end (log-out, kill) is the loop's own exit request, like a last
    // window going away: the page gets its chance to save first.
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      g_unix_signal_add(signal_number, &LinuxHost::on_signal, this);
    }
    g_main_loop_run(loop_);
    // A page whose script never yields (the reason the watchdog ended the program) would notice the end only
    // seconds later, spinning meanwhile: its process ends with the program. The page has nothing left to hand
    // over by now; its saves are the program's own threads' work.
    if (web_view_ != nullptr) webkit_web_view_terminate_web_process(web_view_);
    return exit_code_;
  }

 private:
  static void run_work(gpointer data, gpointer) {
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
    (*work)();
  }

  void request_exit(std::optional<int> code) {
    if (quitting_) return;
    if (!run_event_(RunEvent{RunEvent::Kind::ExitRequested, code})) return;
    quitting_ = true;
    exit_code_ = code.value_or(0);
    g_main_loop_quit(loop_);
  }

  static gboolean on_signal(gpointer data) {
    static_cast<LinuxHost*>(data)->request_exit(std::nullopt);
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<LinuxHost*>(data);
    if (self->quitting_) return FALSE;
    return self->callbacks_.window_event(WindowEvent::CloseRequested) ? FALSE : TRUE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<LinuxHost*>(data);
    self->web_view_ = nullptr;
    self->window_ = nullptr;
    self->main_window_.reset();
    // The last window is gone: the loop asks to end.
    self->request_exit(std::nullopt);
    if (!self->quitting_) {
      self->quitting_ = true;  // nothing is left to hold the exit back for
      g_main_loop_quit(self->loop_);
    }
  }

  // The page's process died (out of memory, killed): the window would stay blank for good. The page is loaded
  // again from the saved file, unless the program is ending or the page died again soon after the last reload
  // (a page that cannot start would only die again); then the window stays as it is and closes at once.
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<LinuxHost*>(data);
    self->web_process_gone_ = true;
    if (self->quitting_ || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    const auto now = std::chrono::steady_clock::now();
    if (self->reloaded_ && now - self->last_reload_ < RELOAD_AFTER_CRASH_SPACING) return;
    g_printerr("the page's process ended; loading the page again\n");
    self->reloaded_ = true;
    self->last_reload_ = now;
    // A save the dead page handed over may still be on its way to the disk: the page that comes back must read
    // the file after it, or its next save would put the older image back.
    g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<LinuxHost*>(data);
          if (self->quitting_ || self->web_view_ == nullptr) return G_SOURCE_REMOVE;
          if (self->running_jobs_.load() > 0) return G_SOURCE_CONTINUE;
          self->web_process_gone_ = false;
          webkit_web_view_reload(self->web_view_);
          return G_SOURCE_REMOVE;
        },
        self);
  }

  // A link clicked with the middle button, or with Ctrl, Shift or Meta held, asks for a new window as it does in
  // a browser. WebKitGTK leaves that to the program and would otherwise load the link in this window: a full
  // reload that no link handler flushed the pending save for.
  static bool asks_for_new_window(WebKitNavigationAction* action) {
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return false;
    constexpr guint new_window_keys = GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_META_MASK | GDK_SUPER_MASK;
    return webkit_navigation_action_get_mouse_button(action) == 2 ||
           (webkit_navigation_action_get_modifiers(action) & new_window_keys) != 0;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* self = static_cast<LinuxHost*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string url = uri == nullptr ? "" : uri;
    const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || asks_for_new_window(action);
    const bool allowed = new_window ? self->callbacks_.new_window(url, "") : self->callbacks_.navigation(url);
    if (!allowed) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // The HTTPS form of the app origin is the application too, but this web view cannot serve it: left alone, the
    // window would look for it on the network and show an error page instead of the page.
    if (auto served = served_address(url); served && !new_window) {
      webkit_policy_decision_ignore(decision);
      webkit_web_view_load_uri(self->web_view_, served->c_str());
      return TRUE;
    }
    return FALSE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* self = static_cast<LinuxHost*>(data);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    self->callbacks_.new_window(uri == nullptr ? "" : uri, "");
    return nullptr;  // no native window is ever opened for the page
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Vexilor");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer host) {
                       return static_cast<LinuxHost*>(host)->web_view_;
                     }),
                     data);
  }

  static void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<LinuxHost*>(data);
    // Only the app origin is served; what follows the host (a lone "%" included) only picks the file.
    std::optional<ServedFile> file;
    if (serialize_origin(webkit_uri_scheme_request_get_uri(request)) == APP_ORIGINS[0]) {
      file = serve_asset(embedded_files(), webkit_uri_scheme_request_get_path(request));
    }
    if (!file) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto* bytes = new Bytes(std::move(file->bytes));
    GBytes* body = g_bytes_new_with_free_func(
        bytes->data(), bytes->size(), [](gpointer owned) { delete static_cast<Bytes*>(owned); }, bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_content_type(response, file->mime_type.c_str());
    // Once headers are given, the web view takes the type from them rather than from the response itself.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_set_content_type(headers, file->mime_type.c_str(), nullptr);
    soup_message_headers_append(headers, "Content-Security-Policy", self->setup_.content_security_policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* self = static_cast<LinuxHost*>(data);
    auto pending = std::make_unique<PendingReply>();
    pending->reply.reset(webkit_script_message_reply_ref(reply));
    pending->context.reset(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))));
    auto box = std::make_shared<ReplyBox>(std::move(pending));
    Responder respond = [box](Answer answer) { box->answer(std::move(answer)); };
    PageMessage page_message = read_message(message);
    const char* page = self->web_view_ == nullptr ? nullptr : webkit_web_view_get_uri(self->web_view_);
    if (page != nullptr) page_message.page_url = page;
    // The origin rule and the request format are the shared shell's (lib/page_message.h).
    dispatch_page_message(page_message, self->setup_.on_command, respond);
    return TRUE;
  }

  // The script message in plain values; only what the JavaScript engine of this platform must read.
  static PageMessage read_message(JSCValue* message) {
    PageMessage out;
    out.is_object = jsc_value_is_object(message);
    if (!out.is_object) return out;
    GPtr<JSCValue> command(jsc_value_object_get_property(message, "command"));
    if (jsc_value_is_string(command.get())) out.command = exact_string(command.get());
    out.has_bytes = jsc_value_object_has_property(message, "bytes");
    if (out.has_bytes) {
      GPtr<JSCValue> bytes(jsc_value_object_get_property(message, "bytes"));
      if (jsc_value_is_string(bytes.get())) out.bytes_base64 = exact_bytes_text(bytes.get());
      return out;
    }
    GPtr<JSCValue> args(jsc_value_object_get_property(message, "args"));
    if (jsc_value_is_undefined(args.get()) || jsc_value_is_null(args.get())) return out;
    GString_ json(jsc_value_to_json(args.get(), 0));
    if (json)
      out.args_json = json.get();
    else
      out.args_unreadable = true;
    return out;
  }

  // A JavaScript string exactly as the page wrote it, or none when it has no UTF-8 form. Read through JSON:
  // the direct conversion stops at a NUL and drops a lone surrogate, and either way "db_read\0x" or
  // "db_read" followed by half a character would become "db_read".
  static std::optional<std::string> exact_string(JSCValue* value) {
    GString_ json(jsc_value_to_json(value, 0));
    if (!json) return std::nullopt;
    const auto parsed = nlohmann::json::parse(json.get(), nullptr, false);
    if (!parsed.is_string()) return std::nullopt;
    return parsed.get<std::string>();
  }

  // The database image's base64 text with its length, so that a NUL inside it stays and makes the text
  // unreadable. Not read through JSON as the command name is: for an image of some megabytes that took
  // five times as long, on the window's thread, at every save. (Half a character, which this conversion
  // drops, is as much the page's own text as the shorter text it leaves: any page that could send the one
  // could send the other.)
  static std::optional<std::string> exact_bytes_text(JSCValue* value) {
    std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(jsc_value_to_string_as_bytes(value), &g_bytes_unref);
    if (!bytes) return std::nullopt;
    gsize length = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &length));
    return std::string(data == nullptr ? "" : data, length);
  }

  void run_dialog(GtkFileChooserAction action, const OpenDialogOptions& options, DialogCallback done) {
    const bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(save ? "Zapisz plik" : "Otwórz plik", window_, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    if (save) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!options.default_path.empty()) {
        gtk_file_chooser_set_current_name(chooser, std::filesystem::path(options.default_path).filename().c_str());
      }
    }
    for (const auto& [name, extensions] : options.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, name.c_str());
      for (const auto& extension : extensions) gtk_file_filter_add_pattern(filter, extension_glob(extension).c_str());
      gtk_file_chooser_add_filter(chooser, filter);
    }
    auto* callback = new DialogCallback(std::move(done));
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                       std::unique_ptr<DialogCallback> done(static_cast<DialogCallback*>(data));
                       std::optional<std::string> path;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         GString_ file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native)));
                         if (file) path = file.get();
                       }
                       (*done)(path);
                       g_object_unref(native);
                     }),
                     callback);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  HostSetup setup_;
  GPtr<WebKitWebContext> context_;
  GThreadPool* pool_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  std::unique_ptr<LinuxWindow> main_window_;
  WindowCallbacks callbacks_;
  std::function<std::string()> setup_step_;
  std::function<bool(const RunEvent&)> run_event_;
  bool quitting_ = false;
  bool web_process_gone_ = false;
  bool reloaded_ = false;
  std::chrono::steady_clock::time_point last_reload_;
  std::atomic<int> running_jobs_{0};
  int exit_code_ = 0;
};

}  // namespace

std::unique_ptr<Host> create_host(HostSetup setup, std::string& error) {
  auto host = std::make_unique<LinuxHost>(std::move(setup));
  error = host->init();
  if (!error.empty()) return nullptr;
  return host;
}

}  // namespace vexilor::platform
