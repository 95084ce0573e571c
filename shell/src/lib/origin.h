#pragma once
// The shell's own origin: the only one its window may show.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vexilor {

// The scheme the shell serves its embedded page from.
inline constexpr std::string_view APP_SCHEME = "vxapp";
// Both forms of the internal app origin: the custom-scheme form the page is served from here, and the HTTPS
// form (which this web view cannot serve itself, but which counts as the same application).
inline constexpr std::array<std::string_view, 2> APP_ORIGINS = {"vxapp://localhost", "https://vxapp.localhost"};
// Where the main window starts.
inline constexpr std::string_view APP_START_URL = "vxapp://localhost/";

// The ASCII serialisation of a URL's origin: scheme "://" host, and ":" port only for a port that is not the
// scheme's default. Opaque origins (data:, blob:, about:, file:, javascript:, no host, unparsable) give "null".
std::string serialize_origin(std::string_view url);

// True exactly when the URL's serialised origin equals one of APP_ORIGINS, byte for byte.
bool is_app_origin(std::string_view url);

// The address the window loads for one on the HTTPS form of the app origin: the same path, query and fragment on
// the custom-scheme form, which is the one this web view can serve. nullopt for every other address.
std::optional<std::string> served_address(std::string_view url);

}  // namespace vexilor
