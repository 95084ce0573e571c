// The rules every platform keeps for the page's messages: the origin check and the request format.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lib/page_message.h"

namespace vexilor {
namespace {

// Builds a message that passes every check but the origin, which comes from url: an object naming
// "db_read", with no arguments or bytes set. Each test then changes one field to reach one
// refusal.
PageMessage from_page(std::optional<std::string> url) {
  PageMessage message;
  message.page_url = std::move(url);
  message.is_object = true;
  message.command = "db_read";
  return message;
}

// Both the custom-scheme and the https form of the app origin pass. A missing page address,
// another host, a look-alike host, an opaque data address and plain http all get the one refusal
// text.
TEST(PageMessage, OnlyTheAppsOwnPageReachesTheCommands) {
  for (const char* url : {"vxapp://localhost/", "vxapp://localhost/portfolio?x=1", "https://vxapp.localhost/"}) {
    EXPECT_TRUE(accept_page_message(from_page(url)).request) << url;
  }
  for (std::optional<std::string> url :
       {std::optional<std::string>{}, std::optional<std::string>{"https://example.com/"},
        std::optional<std::string>{"vxapp://localhost.example.com/"}, std::optional<std::string>{"data:text/html,x"},
        std::optional<std::string>{"http://vxapp.localhost/"}}) {
    const AcceptedMessage accepted = accept_page_message(from_page(url));
    EXPECT_FALSE(accepted.request) << url.value_or("(none)");
    EXPECT_EQ(accepted.refusal.error, "the shell answers only its own page");
  }
}

TEST(PageMessage, ReadsArgumentsAndBytesAndRefusesWhatItCannotRead) {
  PageMessage json = from_page("vxapp://localhost/");
  json.args_json = R"({"a":1})";
  auto accepted = accept_page_message(json);
  ASSERT_TRUE(accepted.request);
  EXPECT_EQ(accepted.request->command, "db_read");
  EXPECT_EQ(std::get<std::string>(accepted.request->body.content), R"({"a":1})");

  // A message with no arguments set reaches the command with the JSON text "null" as its body.
  EXPECT_EQ(std::get<std::string>(accept_page_message(from_page("vxapp://localhost/")).request->body.content), "null");

  PageMessage bytes = from_page("vxapp://localhost/");
  bytes.has_bytes = true;
  bytes.bytes_base64 = "AAF/gP8=";
  accepted = accept_page_message(bytes);
  // With has_bytes set, the base64 text is decoded into a raw body, so the command gets the exact
  // bytes 0, 1, 127, 128, 255 rather than JSON.
  ASSERT_TRUE(accepted.request && accepted.request->body.is_raw());
  EXPECT_EQ(std::get<Bytes>(accepted.request->body.content), (Bytes{0, 1, 127, 128, 255}));

  PageMessage not_object = from_page("vxapp://localhost/");
  not_object.is_object = false;
  PageMessage no_command = from_page("vxapp://localhost/");
  no_command.command.reset();
  // has_bytes set with no base64 text is refused, like unreadable arguments.
  PageMessage bad_bytes = from_page("vxapp://localhost/");
  bad_bytes.has_bytes = true;
  PageMessage bad_args = from_page("vxapp://localhost/");
  bad_args.args_unreadable = true;
  // Text that is not base64 would otherwise decode into other bytes than the page sent, and be stored.
  std::vector<PageMessage> refused = {not_object, no_command, bad_bytes, bad_args};
  // Each variant copies the accepted bytes message and swaps only its text, so each refusal comes
  // from the text alone.
  for (const char* text : {"AA*/gP8=", "AAF/gP8", "AA=/gP8=", "AAF/gP8=\n", "AAF/g===", "A"}) {
    refused.push_back(bytes);
    refused.back().bytes_base64 = text;
  }
  for (const PageMessage& message : refused) {
    accepted = accept_page_message(message);
    EXPECT_FALSE(accepted.request);
    EXPECT_EQ(accepted.refusal.error, "the shell could not read the request");
  }

  std::string answered;
  bool called = false;
  // A refused message never reaches the command handler; its refusal goes straight to the answer
  // callback.
  dispatch_page_message(
      not_object, [&](Request, Responder) { called = true; }, [&](Answer answer) { answered = answer.error; });
  EXPECT_FALSE(called);
  EXPECT_EQ(answered, "the shell could not read the request");
}

}  // namespace
}  // namespace vexilor
