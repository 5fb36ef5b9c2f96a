// Reads one JSON array [input, base or null] a line from stdin and writes one
// line for each: null when the input (or its base) is no URL, else the
// parts {href, protocol, username, password, hostname, port, pathname,
// search, hash} as a page's URL object names them.
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "net/whatwg_url.h"

namespace {

nlohmann::json parts(const tobri::net::WebUrl& url) {
  return nlohmann::json{{"href", url.href()},         {"protocol", url.protocol()}, {"username", url.username},
                        {"password", url.password},   {"hostname", url.hostname()}, {"port", url.port_text()},
                        {"pathname", url.pathname()}, {"search", url.search()},     {"hash", url.hash()}};
}

nlohmann::json read(const nlohmann::json& item) {
  const std::string input = item.at(0).get<std::string>();
  std::optional<tobri::net::WebUrl> base;
  if (!item.at(1).is_null()) {
    base = tobri::net::parse_web_url(item.at(1).get<std::string>());
    if (!base) return nullptr;
  }
  const auto url = tobri::net::parse_web_url(input, base ? &*base : nullptr);
  return url ? parts(*url) : nlohmann::json(nullptr);
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    std::cout << read(nlohmann::json::parse(line)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
              << '\n';
  }
  return 0;
}
