// The native commands the page may call, each checked against the permission set.
#include "lib/commands.h"

#include <glib.h>

#include <atomic>
#include <map>

#include "close/close.h"
#include "platform/files.h"
#include "platform/system.h"
#include "storage/database_file.h"

namespace vexilor {
namespace {

// Text files picked for import are CSV or JSON backups; far larger is not one of them.
constexpr std::uintmax_t MAX_TEXT_FILE_BYTES = std::uintmax_t{256} << 20;

// Carries out the page's commands. route_request first tries the facility commands, each gated by
// the permission name listed in facility_permissions. It then tries the program's database and
// quit commands, and answers any other name with a failure. File access takes two steps:
// dialog.open or dialog.save records the picked path in the shared PickedPaths, and the matching
// fs command must name exactly that path, which it consumes. Database work, file reads and file
// writes run through app.host->spawn and answer through the responder they captured.
storage::FolderResolver folder_resolver(const App& app) {
  // The identifier is captured into the resolver, so the folder is looked up each time the
  // resolver runs, without needing the App.
  return [identifier = app.context->config.identifier] { return platform::app_data_folder(identifier); };
}

nlohmann::json json_args(const platform::Request& request) {
  // A raw byte body carries no arguments. The null json it returns makes string_arg give empty
  // text, so commands that need arguments answer as invalid.
  if (request.body.is_raw()) return nullptr;
  // With exceptions turned off, malformed JSON gives a discarded value instead of throwing, and
  // the is_object checks then fail on it.
  return nlohmann::json::parse(std::get<std::string>(request.body.content), nullptr, false);
}

std::string string_arg(const nlohmann::json& args, const char* key) {
  // Any of these cases gives an empty string: a missing key, a value that is not a string, or args
  // that are not an object. Callers treat that empty string as absent.
  if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return {};
  return args[key].get<std::string>();
}

platform::OpenDialogOptions dialog_options(const nlohmann::json& args) {
  platform::OpenDialogOptions options;
  options.default_path = string_arg(args, "defaultPath");
  if (args.is_object() && args.contains("filters") && args["filters"].is_array()) {
    for (const auto& filter : args["filters"]) {
      // A filter without an extensions array is skipped. Extensions that are not strings are
      // dropped, but their filter is still kept, even when none of its extensions remain.
      if (!filter.is_object() || !filter.contains("extensions") || !filter["extensions"].is_array()) continue;
      std::vector<std::string> extensions;
      for (const auto& ext : filter["extensions"]) {
        if (ext.is_string()) extensions.push_back(ext.get<std::string>());
      }
      options.filters.emplace_back(string_arg(filter, "name"), std::move(extensions));
    }
  }
  return options;
}

// Why a picked file could not be read, in the words the import screens show the user after their own
// "Nie udało się otworzyć pliku: " (the system's own texts follow the locale, which is often English).
std::string read_failure_message(const std::error_code& error) {
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
    return "Brak uprawnień do odczytu pliku";
  }
  if (error == std::errc::is_a_directory) return "Wybrano folder, a nie plik";
  if (error == std::errc::invalid_argument) return "To nie jest zwykły plik";
  // For example, 256 MiB shifted right by 20 gives "256".
  if (error == std::errc::file_too_large) {
    return "Plik jest większy niż " + std::to_string(MAX_TEXT_FILE_BYTES >> 20) + " MiB";
  }
  // Any other error falls back to the system's own message inside the parentheses.
  return "Błąd odczytu pliku (" + error.message() + ")";
}

// The facility commands and the permission each needs.
const std::map<std::string, std::string, std::less<>>& facility_permissions() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"event.listen", "event:allow-listen"},
      {"event.unlisten", "event:allow-unlisten"},
      {"dialog.open", "dialog:allow-open"},
      {"dialog.save", "dialog:allow-save"},
      {"fs.read_text_file", "fs:allow-read-text-file"},
      {"fs.write_text_file", "fs:allow-write-text-file"},
      {"opener.open_url", "opener:allow-open-url"},
  };
  return table;
}

void pick_then_grant(App& app, PickedPaths::Use use, const nlohmann::json& args, const Responder& respond) {
  // The callback runs after this function has returned, so it holds its own copies of the
  // picked-paths pointer, the use and the responder.
  auto done = [picked = app.picked, use, respond](std::optional<std::string> path) {
    // A cancelled dialog answers null and grants nothing, so an earlier grant for this use stays
    // in place.
    if (!path) return respond(Answer::value(nullptr));
    // Linux file names are bytes; one in a legacy encoding has no text form the page could send back.
    if (!g_utf8_validate(path->data(), static_cast<gssize>(path->size()), nullptr)) {
      return respond(Answer::failure(NOT_UTF8_NAME_MESSAGE));
    }
    // This replaces any earlier grant for this use, so only the latest pick can be read or
    // written.
    picked->grant(use, *path);
    respond(Answer::value(*path));
  };
  if (use == PickedPaths::Use::Read) {
    app.host->show_open_dialog(dialog_options(args), done);
  } else {
    app.host->show_save_dialog(dialog_options(args), done);
  }
}

}  // namespace

void PickedPaths::grant(Use use, std::string path) {
  std::lock_guard lock(mutex_);
  (use == Use::Read ? read_ : write_) = std::move(path);
}

bool PickedPaths::consume(Use use, const std::string& path) {
  std::lock_guard lock(mutex_);
  auto& slot = use == Use::Read ? read_ : write_;
  // Consuming fails when there is no grant, when the path is empty, or when the path differs from
  // the grant. A success clears the slot, so a second read of the same path fails until the user
  // picks the file again.
  if (!slot || path.empty() || *slot != path) return false;
  slot.reset();
  return true;
}

bool handle_command(App& app, const platform::Request& request, Responder respond) {
  const std::string& name = request.command;
  if (name == "quit_app") {
    respond(quit_app(app));
    return true;
  }
  // Returning false for any other name lets route_request answer it as unknown.
  if (name != "db_read" && name != "db_write" && name != "db_remove") return false;
  // The name, the body and the responder are copied into the task, because it runs after the
  // request handling has returned.
  app.host->spawn([resolve = folder_resolver(app), name, body = request.body, respond] {
    if (name == "db_read") return respond(storage::db_read(resolve));
    if (name == "db_write") return respond(storage::db_write(resolve, body));
    respond(storage::db_remove(resolve));
  });
  return true;
}

bool handle_facility_command(App& app, const PermissionSet& permissions, const platform::Request& request,
                             Responder respond) {
  const auto& table = facility_permissions();
  const auto entry = table.find(request.command);
  if (entry == table.end()) return false;
  const std::string& name = request.command;
  // The permission is checked before the arguments are read. A denied command still returns true,
  // so handle_command never tries it.
  if (!permissions.allows(entry->second)) {
    respond(Answer::failure(name + " not allowed by the permission set"));
    return true;
  }
  const nlohmann::json args = json_args(request);
  const auto invalid = [&] { respond(Answer::failure("invalid arguments for " + name)); };

  if (name == "event.listen") {
    // One counter serves every call, so listeners get the ids 1, 2, 3 and so on in call order.
    static std::atomic<std::uint32_t> next_id{1};
    // The comma operator sends the invalid-arguments answer first and then returns true.
    if (string_arg(args, "event").empty()) return invalid(), true;
    respond(Answer::value(next_id.fetch_add(1)));
  } else if (name == "event.unlisten") {
    if (!args.is_object() || !args.contains("id") || !args["id"].is_number_unsigned()) return invalid(), true;
    respond(Answer::null());
  } else if (name == "dialog.open") {
    pick_then_grant(app, PickedPaths::Use::Read, args, respond);
  } else if (name == "dialog.save") {
    pick_then_grant(app, PickedPaths::Use::Write, args, respond);
  } else if (name == "fs.read_text_file") {
    const std::string path = string_arg(args, "path");
    // The grant is consumed before the read is spawned, so it is spent even when the read then
    // fails.
    if (!app.picked->consume(PickedPaths::Use::Read, path)) return respond(Answer::failure(NOT_PICKED_MESSAGE)), true;
    app.host->spawn([path, respond] {
      // A file over MAX_TEXT_FILE_BYTES comes back as file_too_large, which read_failure_message
      // turns into the size message.
      auto result = platform::read_file(path, MAX_TEXT_FILE_BYTES);
      // The bytes go back as a raw answer, not as JSON text.
      if (auto* bytes = std::get_if<Bytes>(&result)) return respond(Answer::raw(std::move(*bytes)));
      if (std::holds_alternative<platform::NotFound>(result)) {
        return respond(Answer::failure("Plik nie istnieje — mógł zostać przeniesiony lub usunięty"));
      }
      respond(Answer::failure(read_failure_message(std::get<std::error_code>(result))));
    });
  } else if (name == "fs.write_text_file") {
    const std::string path = string_arg(args, "path");
    // The contents are checked before the grant is consumed, so a malformed write does not spend
    // the user's pick.
    if (!args.is_object() || !args.contains("contents") || !args["contents"].is_string()) return invalid(), true;
    if (!app.picked->consume(PickedPaths::Use::Write, path)) {
      return respond(Answer::failure(NOT_PICKED_MESSAGE)), true;
    }
    app.host->spawn([path, text = args["contents"].get<std::string>(), respond] {
      const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
      // An export written over an earlier one must not destroy it when the disk fills halfway.
      const auto error = platform::replace_file_contents(path, {data, text.size()});
      // A non-zero error_code means the write failed, and its system message is sent to the page.
      respond(error ? Answer::failure(error.message()) : Answer::null());
    });
  } else if (name == "opener.open_url") {
    const std::string url = string_arg(args, "url");
    if (url.empty()) return invalid(), true;
    // A second check applies here: besides holding the permission, the URL itself must fall within
    // the opener's allowed scope.
    if (!permissions.opener_allows(url)) return respond(Answer::failure("url not allowed: " + url)), true;
    const std::string error = app.host->open_url(url);
    // The host reports success as an empty error string.
    respond(error.empty() ? Answer::null() : Answer::failure(error));
  }
  return true;
}

void route_request(App& app, const PermissionSet& permissions, const platform::Request& request, Responder respond) {
  // Facility names are tried first, and only names missing from that table reach the program's own
  // commands.
  if (handle_facility_command(app, permissions, request, respond)) return;
  if (handle_command(app, request, respond)) return;
  respond(Answer::failure("unknown command: " + request.command));
}

}  // namespace vexilor
