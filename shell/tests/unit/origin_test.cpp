// Tests of the app origin and of the navigation and new-window guards.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lib/origin.h"
#include "lib/shell.h"

namespace vexilor {
namespace {

struct OriginCase {
  const char* url;
  const char* origin;
  bool app;
};

TEST(Origin, SerialisesAndRecognisesTheAppOrigin) {
  const OriginCase cases[] = {
      {"vxapp://localhost/", "vxapp://localhost", true},
      {"vxapp://localhost/pomoc?x=1#y", "vxapp://localhost", true},
      // Path, query and fragment do not matter, also when they hold a lone "%" the web view keeps as it is.
      {"vxapp://localhost/portfolio?q=100%", "vxapp://localhost", true},
      {"vxapp://localhost/a%zz", "vxapp://localhost", true},
      {"https://vxapp.localhost/#50%", "https://vxapp.localhost", true},
      {"vxapp://localhost?q=%", "vxapp://localhost", true},
      {"http://vxapp.localhost/%", "http://vxapp.localhost", false},
      {"https://vxapp.localhost/portfolio", "https://vxapp.localhost", true},
      {"https://VXAPP.localhost/", "https://vxapp.localhost", true},
      {"https://vxapp.localhost:443/", "https://vxapp.localhost", true},
      {"HTTPS://vxapp.localhost/", "https://vxapp.localhost", true},
      // The same host over plain HTTP, or with an explicit port, is another origin.
      {"http://vxapp.localhost/", "http://vxapp.localhost", false},
      {"https://vxapp.localhost:8443/", "https://vxapp.localhost:8443", false},
      {"vxapp://localhost:1234/", "vxapp://localhost:1234", false},
      // The custom scheme's host keeps its case, as the web view keeps it.
      {"vxapp://LOCALHOST/", "vxapp://LOCALHOST", false},
      {"vxapp://other/", "vxapp://other", false},
      // Look-alikes.
      {"https://vxapp.localhost.example.com/", "https://vxapp.localhost.example.com", false},
      {"https://vxapp.localhost@example.com/", "https://example.com", false},
      {"https://example.com/?next=https://vxapp.localhost", "https://example.com", false},
      {"https://[::1]:8080/", "https://[::1]:8080", false},
      // A browser ends the host of a web address at a backslash: this one's origin is https://example.com.
      {"https://example.com\\@vxapp.localhost/", "null", false},
      // Opaque origins.
      {"about:blank", "null", false},
      {"data:text/html,<b>x</b>", "null", false},
      {"blob:vxapp://localhost/1234", "null", false},
      {"javascript:alert(1)", "null", false},
      {"file:///etc/passwd", "null", false},
      {"/relative/path", "null", false},
      {"", "null", false},
      {"https://vxapp.localhost/ with space", "null", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(serialize_origin(c.url), c.origin) << c.url;
    EXPECT_EQ(is_app_origin(c.url), c.app) << c.url;
    EXPECT_EQ(navigation_guard(c.url), c.app) << c.url;
  }
}

TEST(Origin, AppOriginsHaveTheirFixedForms) {
  EXPECT_EQ(APP_ORIGINS[0].size(), 17u);
  EXPECT_EQ(APP_ORIGINS[1].size(), 23u);
  EXPECT_TRUE(is_app_origin(APP_START_URL));
}

TEST(Origin, AnAddressOnTheHttpsFormIsServedOnTheCustomSchemeForm) {
  // The web view here serves only the custom-scheme form; an address on the other form of the same origin is the
  // same page of the application, not a site somewhere on the network.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://vxapp.localhost/pomoc", "vxapp://localhost/pomoc"},
      {"https://vxapp.localhost", "vxapp://localhost/"},
      {"https://vxapp.localhost?x=1#y", "vxapp://localhost/?x=1#y"},
      {"https://vxapp.localhost#y", "vxapp://localhost/#y"},
      {"HTTPS://VXAPP.localhost:443/settings/konta?tab=2#top", "vxapp://localhost/settings/konta?tab=2#top"},
      {"https://ola@vxapp.localhost/portfolio", "vxapp://localhost/portfolio"},
      {"https://vxapp.localhost/szukaj?q=100%", "vxapp://localhost/szukaj?q=100%"},
      // Already served, or not the app's at all: left as it is.
      {"vxapp://localhost/pomoc", std::nullopt},
      {"http://vxapp.localhost/pomoc", std::nullopt},
      {"https://vxapp.localhost:8443/pomoc", std::nullopt},
      {"https://vxapp.localhost.example.com/", std::nullopt},
      {"https://example.com/?next=https://vxapp.localhost/", std::nullopt},
      {"about:blank", std::nullopt},
  };
  for (const auto& [url, served] : cases) EXPECT_EQ(served_address(url), served) << url;
}

TEST(Origin, NewWindowsAreAlwaysDenied) {
  EXPECT_FALSE(deny_new_window("vxapp://localhost/", ""));
  EXPECT_FALSE(deny_new_window("https://example.com/", "width=100"));
}

}  // namespace
}  // namespace vexilor
