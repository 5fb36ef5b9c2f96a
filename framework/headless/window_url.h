// The addresses of a headless window's page. The window's label and secret
// travel in the fragment of the address the page is opened with (never in a
// query or a cookie, so they are not sent to any server):
//   http://app.localhost:PORT/<page path>#tobri-window=<label>.<secret>
// and when the page's own address has a fragment F:
//   http://app.localhost:PORT/<page path>#tobri-window=<label>.<secret>&F
// The label is percent-encoded; the secret is hex, so the field splits at its
// last ".".
#pragma once

#include <string>

namespace tobri::fw::headless {

struct WindowUrls {
  std::string url;       // the page's address as the app knows it (no secret)
  std::string open_url;  // the address to open the page with
};

// `page` is a window's url option: a page path on the app origin ("index.html",
// "/settings.html#general"); an http(s) address is taken as it is, and gets
// no secret.
WindowUrls window_urls(const std::string& app_origin, const std::string& page, const std::string& label,
                       const std::string& secret);

}  // namespace tobri::fw::headless
