// The origins pages see on the GTK backend: the app's own pages on a custom
// scheme of their own, and each registered scheme (the plug-in frame slots
// "qx-0" … "qx-15") as an origin of its own. Pure text; no toolkit type.
#pragma once

#include <string>
#include <string_view>

namespace tobri::fw::gtk {

// The scheme of the app's own pages; registered secure and CORS-enabled.
inline constexpr std::string_view kAppScheme = "tobri";
// The host every scheme's URLs carry.
inline constexpr std::string_view kSchemeHost = "localhost";

// "<scheme>://localhost": the origin of a scheme's pages, as the web engine
// writes it (and as a content security policy names it).
inline std::string scheme_origin(std::string_view scheme) {
  std::string origin(scheme);
  origin += "://";
  origin += kSchemeHost;
  return origin;
}

// "tobri://localhost".
inline std::string app_origin() { return scheme_origin(kAppScheme); }

}  // namespace tobri::fw::gtk
