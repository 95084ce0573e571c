#pragma once
// Routing the page's commands: the program's own four, and the facility commands the permission set governs.

#include "lib/app.h"
#include "platform/host.h"

namespace vexilor {

inline constexpr const char* NOT_PICKED_MESSAGE = "path not allowed: only a file just picked in a dialog";
// The page shows this one to the user as it is, after its own "Nie udało się otworzyć pliku: ".
inline constexpr const char* NOT_UTF8_NAME_MESSAGE =
    "Nazwa pliku nie jest zapisana w UTF-8 — zmień ją i wybierz plik ponownie";

struct PickedPaths {
  enum class Use { Read, Write };
  // Remembers a path the user picked for one read or one write.
  void grant(Use use, std::string path);
  // True (and forgotten) when this path was the last one picked for this use.
  bool consume(Use use, const std::string& path);

 private:
  std::mutex mutex_;
  std::optional<std::string> read_;
  std::optional<std::string> write_;
};

// The program's own commands (db_read, db_write, db_remove, quit_app); false for every other name.
bool handle_command(App& app, const platform::Request& request, Responder respond);

// The shell's facility commands, each checked against the window's permission set; false for other names.
bool handle_facility_command(App& app, const PermissionSet& permissions, const platform::Request& request,
                             Responder respond);

// Everything the bridge receives: facilities, then the program's commands, else the unknown-command answer.
void route_request(App& app, const PermissionSet& permissions, const platform::Request& request, Responder respond);

}  // namespace vexilor
