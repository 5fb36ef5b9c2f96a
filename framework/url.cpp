// URL parsing over libcurl.
#include "framework/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace tobri::fw {
namespace {

using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// Copies one part out and frees the string, which libcurl hands over to the caller; an error or a
// missing value gives none.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
  CurlUrl url(curl_url(), &curl_url_cleanup);
  if (!url) return std::nullopt;
  const std::string input(text);
  // c_str() would end at the first NUL, so libcurl would parse just the text before it.
  if (input.find('\0') != std::string::npos) return std::nullopt;
  // The flag admits schemes libcurl has no protocol for; without it they would fail here.
  if (curl_url_set(url.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  Url out;
  auto scheme = part(url.get(), CURLUPART_SCHEME);
  auto whole = part(url.get(), CURLUPART_URL);
  if (!scheme || !whole) return std::nullopt;
  out.scheme = *scheme;
  std::transform(out.scheme.begin(), out.scheme.end(), out.scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  out.host = part(url.get(), CURLUPART_HOST);
  if (out.host && out.host->empty()) out.host.reset();
  out.path = part(url.get(), CURLUPART_PATH).value_or("");
  out.query = part(url.get(), CURLUPART_QUERY);
  out.text = *whole;
  return out;
}

}  // namespace tobri::fw
