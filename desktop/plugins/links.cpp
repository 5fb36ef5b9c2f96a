// Plug-in install links, and the deep links that carry them.
#include "desktop/plugins/links.h"

#include "desktop/shell/shell.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {
constexpr std::string_view kDeepLinksLog = "tobri_desktop_lib::plugins::links";
constexpr const char* kDeepLinkEvent = "deep-link://new-url";

// The plug-in id of an install link, or none.
std::optional<std::string> install_link_id(const net::WebUrl& link) {
  if (link.scheme != "tobri-galdrum") return std::nullopt;
  if (link.host != "plugin") return std::nullopt;
  // Kept in a named string because path below is a view into it and would dangle over a temporary.
  const std::string pathname = link.pathname();
  std::string_view path = pathname;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path != "/install") return std::nullopt;
  if (!link.query) return std::nullopt;
  // The first "id" pair decides. With "?x=1&id=bad&id=a.b" the pair x is skipped, "bad" has no
  // dot, and the answer is none without a look at "a.b".
  for (const auto& [name, value] : net::parse_form_pairs(*link.query)) {
    if (name != "id") continue;
    if (!is_valid_link_plugin_id(value)) return std::nullopt;
    return value;
  }
  return std::nullopt;
}
}  // namespace

bool is_valid_link_plugin_id(std::string_view id) {
  if (id.size() > 100 || id.find('.') == std::string_view::npos) return false;
  size_t start = 0;
  while (true) {
    const size_t dot = id.find('.', start);
    // The last part has no dot after it, so npos takes the rest. For "acme." start ends up equal
    // to the size, which substr allows, and the empty part is refused.
    const std::string_view part = id.substr(start, dot == std::string_view::npos ? id.npos : dot - start);
    if (part.empty() || part.front() == '-') return false;
    for (char c : part) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
      if (!ok) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

void handle_install_link(const fw::AppHandle& app, const std::vector<net::WebUrl>& links) {
  for (const net::WebUrl& link : links) {
    if (auto id = install_link_id(link)) {
      log::info(kDeepLinksLog, "install link for plugin {}", *id);
      // The id is joined on without escaping; the check in install_link_id has limited it to a-z,
      // 0-9, "-" and ".", so it can't add another "/".
      open_settings_window(app, "marketplace/" + *id);
    } else {
      log::info(kDeepLinksLog, "ignored a link: {}", link.href());
    }
  }
}

void hand_off_startup_links(const fw::AppHandle& app, std::vector<net::WebUrl> links) {
  // The closure owns the links and its own copy of the handle, since it runs after this call has
  // returned.
  app.runtime().post_after(
      kStartLinksDelay, [app, links = std::move(links)] { handle_install_link(app, links); }, fw::RunOn::Blocking);
}

void on_deep_link_urls(const fw::AppHandle& app, const fw::Json& payload) {
  if (!payload.is_array()) return;
  std::vector<net::WebUrl> urls;
  for (const fw::Json& item : payload) {
    // Nothing is handled until the whole array has been read, so a bad item also drops the good
    // links before it.
    if (!item.is_string()) return;
    auto url = net::parse_web_url(item.get_ref<const std::string&>());
    if (!url) return;
    urls.push_back(std::move(*url));
  }
  handle_install_link(app, urls);
}

void wire_deep_links(fw::AppHandle& app) {
  app.listen(kDeepLinkEvent, [app](const fw::Json& payload) { on_deep_link_urls(app, payload); });
  auto links = app.try_state<fw::DeepLinks>();
  if (!links) return;
  auto start = links->start_links();
  if (!start) return;
  std::vector<net::WebUrl> urls;
  for (const std::string& text : *start) {
    // Unlike in an event, a text that doesn't parse is skipped here and the other links still
    // count.
    if (auto url = net::parse_web_url(text)) urls.push_back(std::move(*url));
  }
  if (urls.empty()) return;
  hand_off_startup_links(app, std::move(urls));
}

}  // namespace tobri::desktop
