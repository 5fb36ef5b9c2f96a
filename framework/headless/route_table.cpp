// Matching control paths against the route patterns.
#include "framework/headless/route_table.h"

#include "net/percent.h"

namespace tobri::fw::headless {
namespace {

// Keeps routes in the order they were first added and resolves a request by walking that list. A
// pattern is split once when added, and find() splits the asked path with the same function, so
// both sides agree on what counts as a segment. The mutex covers the list in both directions, and
// a match carries its own copy of the handler, which the caller can run after the lock is
// released.
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> segments;
  std::size_t start = 1;  // paths begin with "/"
  // `<=` keeps a trailing empty segment: "/a/" gives "a" and "", so it does not match the pattern
  // "/a".
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const auto end = slash == std::string::npos ? path.size() : slash;
    segments.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

bool is_parameter(const std::string& segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

}  // namespace

void RouteTable::add(std::string method, std::string pattern, ControlHandler handler) {
  std::lock_guard lock(mutex_);
  for (auto& route : routes_) {
    if (route.method == method && route.pattern == pattern) {
      // Replacing in place keeps the route's position, and with it its precedence over later
      // patterns.
      route.handler = std::move(handler);
      return;
    }
  }
  auto segments = split_path(pattern);
  routes_.push_back({std::move(method), std::move(pattern), std::move(segments), std::move(handler)});
}

std::variant<RouteTable::Match, RouteTable::Miss> RouteTable::find(const std::string& method,
                                                                   const std::string& path) const {
  if (path.empty() || path.front() != '/') return Miss::NotFound;
  const auto segments = split_path(path);
  bool path_known = false;
  std::lock_guard lock(mutex_);
  for (const auto& route : routes_) {
    if (route.segments.size() != segments.size()) continue;
    std::map<std::string, std::string> params;
    bool matches = true;
    for (std::size_t i = 0; i < segments.size() && matches; ++i) {
      const auto& want = route.segments[i];
      if (is_parameter(want)) {
        if (segments[i].empty()) {
          matches = false;
        } else {
          // Decoding comes after splitting, so "%2F" ends up inside a value and never adds a
          // segment.
          params[want.substr(1, want.size() - 2)] =
              *net::percent_decode(segments[i], net::BrokenEscape::KeepAsWritten);
        }
      } else {
        // Literal segments are compared undecoded.
        matches = want == segments[i];
      }
    }
    if (!matches) continue;
    // The search goes on after a wrong method, since a later route may accept this one on the same
    // path.
    path_known = true;
    if (route.method == method) return Match{route.handler, std::move(params)};
  }
  return path_known ? Miss::MethodNotAllowed : Miss::NotFound;
}

}  // namespace tobri::fw::headless
