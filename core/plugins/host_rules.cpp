// The network host rules.
#include "core/plugins/host_rules.h"
#include "core/base/text.h"

#include <algorithm>
#include <array>

namespace tobri::core::plugins {
namespace {

// Judges the host patterns a manifest lists, and tests a request's host against such a list. The
// first check strips one wildcard prefix and walks the rest label by label, keeping the last label
// for the closing tests; the second only compares text and takes the patterns as given.
constexpr std::string_view kWildcard = "*.";

bool is_label_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}


bool is_allowed_label(std::string_view label) {
  return !label.empty() && label.size() <= 63 && label.front() != '-' && label.back() != '-' &&
         std::all_of(label.begin(), label.end(), is_label_byte);
}

}  // namespace

bool is_allowed_host_pattern(std::string_view pattern) {
  std::string_view host = pattern;
  if (host.starts_with(kWildcard)) host.remove_prefix(kWildcard.size());
  if (host.size() > 253) return false;

  std::size_t labels = 0;
  std::string_view last;
  std::string_view rest = host;
  while (true) {
    const std::size_t dot = rest.find('.');
    // Without a dot, substr(0, npos) takes all that is left, so the last label is judged before
    // the loop ends. A trailing dot leaves an empty label, which is refused.
    last = rest.substr(0, dot);
    if (!is_allowed_label(last)) return false;
    ++labels;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (labels < 2) return false;
  if (std::all_of(last.begin(), last.end(), is_ascii_digit)) return false;
  constexpr std::array<std::string_view, 6> kLocal = {"lan",   "home",     "test",
                                                      "local", "internal", "localhost"};
  return std::find(kLocal.begin(), kLocal.end(), last) == kLocal.end();
}

bool host_matches_allow_list(std::span<const std::string> allow_list, std::string_view host) {
  for (const std::string& pattern : allow_list) {
    const std::string_view p = pattern;
    if (p.starts_with(kWildcard)) {
      const std::string_view suffix = p.substr(kWildcard.size());
      // For "*.example.com" the suffix has 11 bytes, so a host needs 13: the suffix, a dot and one
      // byte before it. The length test also keeps the index below from wrapping. In
      // "badexample.com" that index is 14 - 11 - 1 = 2, a "d" and not a dot.
      if (host.size() >= suffix.size() + 2 && host.ends_with(suffix) &&
          host[host.size() - suffix.size() - 1] == '.') {
        return true;
      }
    } else if (host == p) {
      return true;
    }
  }
  return false;
}

}  // namespace tobri::core::plugins
