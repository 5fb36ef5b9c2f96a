// Where a window's documents may come from, as text decisions on the URIs
// the web engine reports (already in its canonical form): a window shows
// only the app's pages (tobri://localhost); plug-in frames inside them load
// from the registered frame schemes; every other address is refused, and a
// link the user followed there goes to the app's opener. Pure text; no
// toolkit type.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tobri::fw::gtk {

// "<scheme>://<host>[:<port>]" of a URI with an authority, the scheme in
// lower case and the host as written (without any user part); "" for a URI
// without one ("about:blank", "data:…", "mailto:…") or that is not absolute.
std::string origin_of(std::string_view uri);

// Whether the URI is a document of the app origin, "tobri://localhost".
bool is_app_document(std::string_view uri);

// What a navigation's target is to a window.
enum class NavigationTarget {
  AppPage,    // on the app origin
  FramePage,  // on one of the registered frame schemes' origins: a plug-in frame's document
  Inline,     // "about:", "data:" or "blob:": a document a frame makes for itself
  Outside,    // anything else
};
NavigationTarget classify_navigation(std::string_view uri, const std::vector<std::string>& frame_schemes);

// What the web view does with a navigation it is asked for.
enum class NavigationVerdict {
  Allow,         // the web view goes on
  Refuse,        // ignored; nothing opens
  HandToOpener,  // ignored in the web view; the app's opener is asked to open it
};
// The engine does not say whether a navigation is the window's own or a
// frame's, so the frame schemes and inline documents are let through here;
// the window's own document is held to the app origin later, where the
// engine does tell (is_app_document). A new window is never made: what
// would open in one goes to the opener like a link. Only what the user
// started (a click, a key) is handed to the opener, so that no page opens
// outside addresses by itself.
NavigationVerdict decide_navigation(std::string_view uri, const std::vector<std::string>& frame_schemes,
                                    bool new_window, bool user_gesture);

// The address of a window's page for the url option of a window or a
// navigation: a path on the app origin ("index.html#x", "/settings.html")
// or an absolute URI of the app origin. None for any other absolute URI:
// windows show only the app's pages.
std::optional<std::string> app_page_uri(const std::string& url);

}  // namespace tobri::fw::gtk
