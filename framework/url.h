// Absolute URLs, parsed once by libcurl's URL parser: the parts the app looks
// at and the text as the parser writes it back. The scheme comes out in lower
// case; the host is kept as written. Beside it the one percent-encoder and
// the one percent-decoder of the app.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// application/x-www-form-urlencoded pairs: split on "&" (empty pieces
// skipped), each at its first "=", "+" as a space, percent escapes decoded
// (invalid UTF-8 sequences become U+FFFD).
std::vector<std::pair<std::string, std::string>> parse_form_pairs(std::string_view query);

// The text with every byte but the unreserved characters of RFC 3986
// (A-Z, a-z, 0-9, "-", ".", "_", "~") written as "%" and two upper-case hex
// digits: fit for a path segment, a query value or a fragment part alike.
std::string percent_encode(std::string_view text);

// What percent_decode does with a "%" that two hex digits do not follow.
enum class BrokenEscape {
  Refuse,         // the text does not decode
  KeepAsWritten,  // the "%" stays as it is, and what follows it is read on
};

// The bytes the text stands for: each "%" with two hex digits (either case)
// becomes that byte, every other character stays ("+" too). Never none with
// BrokenEscape::KeepAsWritten.
std::optional<std::string> percent_decode(std::string_view text, BrokenEscape broken = BrokenEscape::Refuse);

}  // namespace tobri::fw
