// The HTTP client of the tests that talk to an app over real HTTP on
// 127.0.0.1 (the headless bridge of an app built in the test, or of the
// built binary started as a process): one request on a fresh connection,
// with the Host header naming the origin meant, since *.localhost names do
// not resolve here, and the whole answer. A request that gets no answer
// within its time limit (or cannot connect) answers status 0.
#pragma once

#include <cctype>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/scheme.h"
#include "framework/types.h"

namespace tobri::fw::testing {

struct HttpAnswer {
  int status = 0;  // 0: no answer
  Headers headers;  // as received, in order
  std::string body;

  // The body as JSON; a discarded value when it is none.
  Json json() const { return Json::parse(body, nullptr, false); }
  // The first header of that name (compared without case); "" when there is none.
  std::string header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (key.size() != name.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < key.size() && same; ++i) {
        same = std::tolower(static_cast<unsigned char>(key[i])) == std::tolower(static_cast<unsigned char>(name[i]));
      }
      if (same) return value;
    }
    return {};
  }
};

// One request to 127.0.0.1:port. The body, when not empty, goes with its
// Content-Length; an answer body may be up to 64 MiB.
HttpAnswer send_request(uint16_t port, const std::string& method, const std::string& host, const std::string& target,
                        const Headers& headers = {}, const std::string& body = {},
                        std::chrono::seconds limit = std::chrono::seconds(60));

}  // namespace tobri::fw::testing
