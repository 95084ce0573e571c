#pragma once
// The rules every platform keeps for a message from the page: only the app's own page may call commands,
// and a message is read into a request the same way everywhere. A platform only hands over plain values.

#include <functional>
#include <optional>
#include <string>

#include "lib/answer.h"

namespace vexilor {

// A command as the page sent it.
struct Request {
  std::string command;
  Body body;
};

// One message of the page's bridge, as the platform's message channel delivered it, in plain values. The
// bridge sends {command, args} with the arguments as JSON, or {command, bytes} with a byte array written in
// base64 (message channels turn typed arrays into plain objects).
struct PageMessage {
  // The address of the page the message came from; none when the platform cannot tell.
  std::optional<std::string> page_url;
  bool is_object = false;
  std::optional<std::string> command;  // set only when the command is a string
  bool has_bytes = false;
  std::optional<std::string> bytes_base64;  // set only when `bytes` is a string
  // The arguments as JSON text; none when they are absent, null or undefined. `args_unreadable` when they
  // could not be turned into JSON.
  std::optional<std::string> args_json;
  bool args_unreadable = false;
};

// The request a message carries, once it passed the rules; otherwise the failure to answer the page.
struct AcceptedMessage {
  std::optional<Request> request;
  Answer refusal;
};
AcceptedMessage accept_page_message(const PageMessage& message);

// Applies the rules and hands an accepted request on; a refused one is answered here.
void dispatch_page_message(const PageMessage& message, const std::function<void(Request, Responder)>& on_command,
                           const Responder& respond);

}  // namespace vexilor
