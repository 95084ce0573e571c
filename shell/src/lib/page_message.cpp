// The shared reading of the page's messages: the origin rule and the request format, kept out of the
// platform folders so that a second platform cannot leave them out.
#include "lib/page_message.h"

#include <glib.h>

#include <memory>

#include "lib/origin.h"

namespace vexilor {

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
    if (!message.bytes_base64) return {std::nullopt, unreadable};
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
