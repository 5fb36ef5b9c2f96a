// Custom URI schemes: a request in, a response out through a responder that may
// be called later and from any thread, so a slow answer never holds the loop.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/types.h"

namespace tobri::fw {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The most a request's body may hold on either backend; a longer one is
// answered 413.
inline constexpr std::size_t kMaxRequestBodyBytes = 16 * 1024 * 1024;

struct SchemeRequest {
  std::string method;  // "GET", "POST", ...
  std::string path;    // percent-encoded path, always beginning with "/"
  std::string query;   // without the "?"; empty when none
  Headers headers;
  std::string body;

  // The first header of that name (case-insensitive), or none.
  std::optional<std::string> header(std::string_view name) const;
};

struct SchemeResponse {
  int status = 200;
  Headers headers;
  std::string body;
};

// Answers one request once; later answers are dropped. A responder dropped
// unanswered answers 500 with an empty body.
class Responder {
 public:
  Responder() = default;
  explicit Responder(std::function<void(SchemeResponse)> send);
  void respond(SchemeResponse response) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

class AppHandle;
using SchemeHandler =
    std::function<void(const AppHandle&, const std::string& scheme, SchemeRequest, Responder)>;

// Serves the app's own origin (the pages). Synchronous: it only reads the
// embedded table.
using PageServer = std::function<SchemeResponse(const SchemeRequest&)>;

}  // namespace tobri::fw
