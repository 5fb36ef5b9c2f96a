// URLs as the web reads them: the URL Standard's basic URL parser (no state
// override) and its serializer, for every scheme, and its reader of a query's
// form pairs. A browser, the system's
// opener and the servers the app talks to all read a link this way, so a
// link the app checks is the link they get.
//
// The input is UTF-8; an ill-formed sequence reads as U+FFFD. Domains go to
// ASCII through ICU's UTS #46 (nontransitional, CheckBidi, CheckJoiners, no
// STD3 rules, no DNS length check, no hyphen check).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tobri::net {

enum class HostKind {
  Domain,  // a domain in ASCII, lower case
  Ipv4,    // written as four dotted decimals
  Ipv6,    // written in brackets, compressed
  Opaque,  // the host of a non-special URL, percent-encoded
  Empty,   // "" (file URLs, some non-special URLs)
};

struct WebUrl {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialized; none when the URL has no host
  HostKind host_kind = HostKind::Empty;
  std::optional<uint16_t> port;  // none for no port and for the scheme's default
  bool opaque_path = false;
  std::vector<std::string> path;  // the segments; one item, the whole path, when opaque
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // One of http, https, ws, wss, ftp and file.
  bool special() const;

  // The serialization, and the parts as a page's URL object gives them.
  std::string href() const;
  std::string protocol() const;  // "https:"
  std::string hostname() const;  // "" without a host
  std::string port_text() const; // "" without a port
  std::string pathname() const;
  std::string search() const;    // "" or "?..."
  std::string hash() const;      // "" or "#..."
};

// The URL `input` stands for, read on its own or against `base` (a relative
// reference such as "../a" or "/b"); none where the Standard fails.
std::optional<WebUrl> parse_web_url(std::string_view input, const WebUrl* base = nullptr);

// application/x-www-form-urlencoded pairs: split on "&" (empty parts
// skipped), each at its first "=", "+" as a space, percent escapes decoded
// (invalid UTF-8 sequences become U+FFFD).
std::vector<std::pair<std::string, std::string>> parse_form_pairs(std::string_view query);

}  // namespace tobri::net
