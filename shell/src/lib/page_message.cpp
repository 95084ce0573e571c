// The shared reading of the page's messages: the origin rule and the request format, kept out of the
// platform folders so that a second platform cannot leave them out.
#include "lib/page_message.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "lib/origin.h"

namespace vexilor {
namespace {

// Padded base64 as the bridge writes it. GLib's decoder skips what it does not know, so text that is not
// base64 would turn into other bytes than the page sent.
bool is_base64(std::string_view text) {
  if (text.size() % 4 != 0) return false;
  if (text.ends_with("==")) {
    text.remove_suffix(2);
  } else if (text.ends_with('=')) {
    text.remove_suffix(1);
  }
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return g_ascii_isalnum(c) || c == '+' || c == '/'; });
}

}  // namespace

AcceptedMessage accept_page_message(const PageMessage& message) {
  // Only the shell's own page may call it; a page elsewhere never reaches the commands.
  if (!message.page_url || !is_app_origin(*message.page_url)) {
    return {std::nullopt, Answer::failure("the shell answers only its own page")};
  }
  const Answer unreadable = Answer::failure("the shell could not read the request");
  if (!message.is_object || !message.command) return {std::nullopt, unreadable};
  Request request;
  request.command = *message.command;
  if (message.has_bytes) {
    if (!message.bytes_base64 || !is_base64(*message.bytes_base64)) return {std::nullopt, unreadable};
    gsize length = 0;
    std::unique_ptr<guchar, decltype(&g_free)> decoded(g_base64_decode(message.bytes_base64->c_str(), &length),
                                                       &g_free);
    request.body = Body::raw(Bytes(decoded.get(), decoded.get() + length));
    return {std::move(request), {}};
  }
  if (message.args_unreadable) return {std::nullopt, unreadable};
  if (message.args_json) request.body = Body::json(*message.args_json);
  return {std::move(request), {}};
}

void dispatch_page_message(const PageMessage& message, const std::function<void(Request, Responder)>& on_command,
                           const Responder& respond) {
  AcceptedMessage accepted = accept_page_message(message);
  if (!accepted.request) {
    respond(std::move(accepted.refusal));
    return;
  }
  on_command(std::move(*accepted.request), respond);
}

}  // namespace vexilor
