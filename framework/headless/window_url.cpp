// Building a window's page addresses with the fragment rule.
#include "framework/headless/window_url.h"

#include "net/percent.h"

namespace tobri::fw::headless {
namespace {

// Turns a window's page option into the address the app knows and the one that opens the page,
// which differ only in the fragment.
bool is_absolute_http(const std::string& page) {
  return page.rfind("http://", 0) == 0 || page.rfind("https://", 0) == 0;
}

}  // namespace

WindowUrls window_urls(const std::string& app_origin, const std::string& page, const std::string& label,
                       const std::string& secret) {
  if (is_absolute_http(page)) return {page, page};
  std::string base = page;
  std::string fragment;
  if (const auto hash = page.find('#'); hash != std::string::npos) {
    // Splits at the first "#"; a bare trailing "#" leaves an empty fragment and vanishes from both
    // addresses.
    base = page.substr(0, hash);
    fragment = page.substr(hash + 1);
  }
  // An empty page becomes "/", and "index.html" becomes "/index.html".
  if (base.empty() || base.front() != '/') base.insert(base.begin(), '/');
  WindowUrls urls;
  urls.url = app_origin + base + (fragment.empty() ? "" : "#" + fragment);
  urls.open_url = app_origin + base + "#tobri-window=" + net::percent_encode(label) + "." + secret +
                  (fragment.empty() ? "" : "&" + fragment);
  return urls;
}

}  // namespace tobri::fw::headless
