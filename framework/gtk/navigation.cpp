// Origins of URIs and the decisions on a window's navigations.
#include "framework/gtk/navigation.h"

#include <algorithm>

#include "framework/gtk/origins.h"

namespace tobri::fw::gtk {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The scheme of an absolute URI ("letter (letter | digit | + - .)* :"), in
// lower case; none when the text does not begin with one.
std::optional<std::string> scheme_of(std::string_view uri) {
  // A relative address such as "index.html#x" ends at its '#', and one with no colon runs to the
  // end; both give none.
  if (uri.empty() || !is_ascii_letter(uri.front())) return std::nullopt;
  std::string scheme;
  for (const char c : uri) {
    if (c == ':') return scheme;
    if (!is_ascii_letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme += lower(c);
  }
  return std::nullopt;
}

}  // namespace

std::string origin_of(std::string_view uri) {
  const auto scheme = scheme_of(uri);
  if (!scheme) return {};
  // Lowering keeps the length, so the scheme's size also measures the original text; the 1 skips
  // the colon.
  std::string_view rest = uri.substr(scheme->size() + 1);
  if (rest.substr(0, 2) != "//") return {};
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return {};
  std::string origin = *scheme;
  origin += "://";
  origin += authority;
  return origin;
}

bool is_app_document(std::string_view uri) { return origin_of(uri) == app_origin(); }

NavigationTarget classify_navigation(std::string_view uri, const std::vector<std::string>& frame_schemes) {
  const std::string origin = origin_of(uri);
  if (origin == app_origin()) return NavigationTarget::AppPage;
  // Without the empty check, a URI with no authority could match a scheme whose scheme_origin came
  // back empty.
  if (!origin.empty() && std::any_of(frame_schemes.begin(), frame_schemes.end(), [&](const std::string& scheme) {
        return origin == scheme_origin(scheme);
      })) {
    return NavigationTarget::FramePage;
  }
  const auto scheme = scheme_of(uri);
  if (scheme && (*scheme == "about" || *scheme == "data" || *scheme == "blob")) return NavigationTarget::Inline;
  return NavigationTarget::Outside;
}

NavigationVerdict decide_navigation(std::string_view uri, const std::vector<std::string>& frame_schemes,
                                    bool new_window, bool user_gesture) {
  const NavigationTarget target = classify_navigation(uri, frame_schemes);
  if (target == NavigationTarget::Outside) {
    // The new_window flag plays no part for outside targets; below, it alone decides, whatever the
    // gesture.
    return user_gesture ? NavigationVerdict::HandToOpener : NavigationVerdict::Refuse;
  }
  return new_window ? NavigationVerdict::Refuse : NavigationVerdict::Allow;
}

std::optional<std::string> app_page_uri(const std::string& url) {
  // A colon after a leading run of scheme characters makes the text absolute, so a relative
  // "a:b.html" is refused, while "/a:b.html" is a path.
  if (scheme_of(url)) {
    if (!is_app_document(url)) return std::nullopt;
    return url;
  }
  std::string path = url;
  // An empty url becomes "/", the root of the app origin.
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return app_origin() + path;
}

}  // namespace tobri::fw::gtk
