// Tests of the built-in configuration, the permission set and the content security policy.
#include <gtest/gtest.h>

#include "embedded_config.h"
#include "lib/app_config.h"
#include "lib/shell.h"

namespace vexilor {
namespace {

// The built-in configuration has exactly one window, whose lookup is case-sensitive, and the
// assembled policy header must match this string character for character.
TEST(Config, TheBuiltInConfigurationHasTheMainWindowAndPolicy) {
  const auto context = create_app_context();
  const AppConfig& config = context->config;
  EXPECT_EQ(config.product, "Vexilor");
  EXPECT_EQ(config.version, "0.325.1844");
  ASSERT_EQ(config.windows.size(), 1u);
  const WindowConfig* main = config.find_window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->title, "Vexilor");
  EXPECT_EQ(main->page, "index.html");
  EXPECT_EQ(std::tie(main->width, main->height, main->min_width, main->min_height),
            std::make_tuple(1200, 800, 360, 480));
  EXPECT_FALSE(main->file_drop_handling);
  EXPECT_EQ(config.find_window("Main"), nullptr);
  EXPECT_EQ(context->csp,
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; font-src 'self'; connect-src 'self' https://data.vexilor.app "
            "https://api.nbp.pl https://docs.google.com https://*.googleusercontent.com; object-src 'none'; "
            "base-uri 'none'; form-action 'none'");
}

// Page-supplied connect sources take the place of the built-in ones after 'self', so
// data.vexilor.app disappears once they are added.
TEST(Config, ThePolicyLetsThePageReachTheAddressesItWasBuiltFor) {
  AppConfig config = parse_app_config(APP_CONFIG_JSON, {});
  add_page_connect_sources(config,
                           R"({"connectSrc": ["http://127.0.0.1:8765", "https://api.nbp.pl", "https://docs.google.com",
                                              "https://*.googleusercontent.com"]})");
  EXPECT_NE(config.csp_header().find("; connect-src 'self' http://127.0.0.1:8765 https://api.nbp.pl "
                                     "https://docs.google.com https://*.googleusercontent.com; "),
            std::string::npos)
      << config.csp_header();
  EXPECT_EQ(config.csp_header().find("data.vexilor.app"), std::string::npos);

  // Nothing from the page's file can end its directive or add one of its own.
  for (const char* source : {"https://a.example; script-src *", "'unsafe-eval'", "https://a.example,x", ""}) {
    // A fresh configuration for each case, so nothing added in an earlier case can hide a refusal.
    AppConfig refused = parse_app_config(APP_CONFIG_JSON, {});
    const std::string json = std::string(R"({"connectSrc": [")") + source + R"("]})";
    EXPECT_THROW(add_page_connect_sources(refused, json), ConfigError) << source;
  }
  AppConfig malformed = parse_app_config(APP_CONFIG_JSON, {});
  // Both unparsable JSON and a connectSrc that is a string rather than an array raise ConfigError.
  EXPECT_THROW(add_page_connect_sources(malformed, "{"), ConfigError);
  EXPECT_THROW(add_page_connect_sources(malformed, R"({"connectSrc": "https://a.example"})"), ConfigError);
}

// Truncated JSON, missing fields and a product given as a number all surface as ConfigError.
TEST(Config, MalformedConfigurationIsAnErrorNotACrash) {
  EXPECT_THROW(parse_app_config("{", {}), ConfigError);
  EXPECT_THROW(parse_app_config(R"({"product":"Vexilor"})", {}), ConfigError);
  EXPECT_THROW(
      parse_app_config(R"({"product":1,"version":"1","identifier":"x","windows":[],"contentSecurityPolicy":{}})", {}),
      ConfigError);
}

TEST(Config, OpenerScopeAdmitsItsFourEntriesOnly) {
  const auto context = create_app_context();
  const PermissionSet permissions(context->config, "main");
  struct Case {
    const char* url;
    bool allowed;
  };
  // Host names compare case-insensitively. A docs address must have a path under /spreadsheets/,
  // with no dot segments, plain or encoded, and no backslashes. Scheme, port, user part and
  // subdomains must match exactly. The project page allows neither a deeper path nor a query. A
  // mail address may reach only the one recipient and carry only a subject.
  const Case cases[] = {
      {"https://docs.google.com/spreadsheets/d/1abc/edit#gid=0", true},
      {"https://docs.google.com/spreadsheets/", true},
      {"https://DOCS.google.com/spreadsheets/d/x", true},
      {"https://vexilor.app/", true},
      {"https://vexilor.app/pomoc?a=1", true},
      {"https://vexilor.app", true},
      {"https://github.com/vexilor-app", true},
      {"mailto:kontakt@vexilor.app", true},
      {"mailto:kontakt@vexilor.app?subject=Opinia", true},
      {"https://docs.google.com/document/d/1abc", false},
      {"https://docs.google.com/spreadsheets", false},
      {"https://docs.google.com/spreadsheets/../document/x", false},
      {"https://docs.google.com/spreadsheets/%2e%2e/document/x", false},
      // A system browser reads a backslash in a web address's path as a slash.
      {"https://docs.google.com/spreadsheets/..\\document/x", false},
      {"https://docs.google.com/spreadsheets\\..\\document/x", false},
      {"http://docs.google.com/spreadsheets/d/x", false},
      {"https://docs.google.com:8443/spreadsheets/d/x", false},
      {"https://docs.google.com.evil.test/spreadsheets/d/x", false},
      {"https://docs.google.com@evil.test/spreadsheets/d/x", false},
      {"https://user@docs.google.com/spreadsheets/d/x", false},
      {"https://evil.vexilor.app/", false},
      {"https://vexilor.app.evil.test/", false},
      {"https://github.com/vexilor-app/other", false},
      {"https://github.com/vexilor-app?tab=repos", false},
      {"https://github.com/", false},
      {"mailto:someone@example.com", false},
      {"mailto:kontakt@vexilor.app,someone@example.com", false},
      {"mailto:kontakt@vexilor.app?cc=someone@example.com", false},
      {"mailto:kontakt@vexilor.app?subject=x&bcc=someone@example.com", false},
      {"mailto:kontakt@vexilor.app?to=someone@example.com", false},
      {"tel:+48123456789", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(permissions.opener_allows(c.url), c.allowed) << c.url;

  // Without opener:allow-open-url in the capability, even an address inside the scope is refused.
  AppConfig without = context->config;
  without.capabilities[0].permissions.erase("opener:allow-open-url");
  EXPECT_FALSE(PermissionSet(without, "main").opener_allows("https://vexilor.app/"));
}

}  // namespace
}  // namespace vexilor
