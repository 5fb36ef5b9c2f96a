// The control interface's routes: a method and a path pattern per handler,
// where a "{name}" segment matches one path segment (percent-decoded) and
// hands it to the handler by name. Adding a route is one call.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <variant>
#include <string>
#include <vector>

#include "framework/scheme.h"
#include "framework/types.h"

namespace tobri::fw::headless {

// One call of a control route.
struct ControlCall {
  SchemeRequest request;
  std::map<std::string, std::string> params;  // the pattern's {name} segments
  Json body;                                  // the request body as JSON; null when empty
};

// Answers through the responder, at once or later from any thread.
using ControlHandler = std::function<void(ControlCall call, Responder responder)>;

class RouteTable {
 public:
  // Thread-safe. A route added again for the same method and pattern replaces the old one.
  void add(std::string method, std::string pattern, ControlHandler handler);

  struct Match {
    ControlHandler handler;
    std::map<std::string, std::string> params;
  };
  enum class Miss { NotFound, MethodNotAllowed };
  // The handler for a method and a path (without query), or why there is none.
  std::variant<Match, Miss> find(const std::string& method, const std::string& path) const;

 private:
  struct Route {
    std::string method;
    std::string pattern;
    std::vector<std::string> segments;
    ControlHandler handler;
  };
  mutable std::mutex mutex_;  // guards routes_
  std::vector<Route> routes_;
};

}  // namespace tobri::fw::headless
