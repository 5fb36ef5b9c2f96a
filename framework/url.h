// Absolute URLs, parsed once by libcurl's URL parser: the parts the app looks
// at and the text as the parser writes it back. The scheme comes out in lower
// case; the host is kept as written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tobri::fw {

struct Url {
  std::string scheme;               // lower case
  std::optional<std::string> host;  // none when the URL has no authority
  std::string path;                 // percent-encoded, as written
  std::optional<std::string> query; // without the "?"; none when absent
  std::string text;                 // the whole URL as the parser writes it
};

// The URL when `text` parses as an absolute URL of any scheme.
std::optional<Url> parse_url(std::string_view text);

}  // namespace tobri::fw
