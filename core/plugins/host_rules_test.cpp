// The network host rules: which patterns a manifest may list and which hosts
// a list covers.
#include "core/plugins/host_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace tobri::core::plugins {
namespace {

// n labels of `size` bytes joined by dots (n * size + n - 1 bytes).
std::string labels(int n, int size) {
  // labels(3, 63) gives 3 * 63 + 2 = 191 bytes; there is no dot after the last label.
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += '.';
    out += std::string(static_cast<std::size_t>(size), 'a');
  }
  return out;
}

TEST(HostPattern, AllowsPublicNamesOnly) {
  // The last label is 61 bytes, short of its own limit of 63. Adding one more "b" in the refused
  // list makes 254 bytes with a label of 62, so only the limit on the whole name can refuse it.
  const std::string host_253 = labels(3, 63) + "." + std::string(61, 'b');  // 3*64 + 61
  ASSERT_EQ(host_253.size(), 253u);
  const std::vector<std::string> allowed = {
      "api.example.com", "*.example.com", "example.co.uk", "xn--bcher-kva.example", "a-b.example",
      "local.example.com", "10.0.0.1a", host_253, "*." + host_253, "a--b.example",
      std::string(63, 'x') + ".example"};
  // Entry 8 is the wildcard form of host_253. Its 255 bytes show that the "*." prefix does not
  // count towards 253. A row inserted before it shifts this index.
  ASSERT_EQ(allowed[8].size(), 255u);
  const std::vector<std::string> refused = {
      "localhost", "printer.lan", "my.home", "site.test", "box.local", "corp.internal",
      "dev.localhost", "192.168.0.1", "com", "*.com", "*", "*.*.example.com", "**.example.com",
      "example.com.", ".example.com", "Example.com", "api.example.com:443", "-api.example.com",
      "api-.example.com", "api_1.example.com", std::string(64, 'x') + ".example",
      host_253 + "b", "*." + host_253 + "b", "", "*.", "a..example.com", "example.123",
      "https://example.com", "*example.com", "ex ample.com", "caf\xC3\xA9.example"};
  for (const std::string& p : allowed) EXPECT_TRUE(is_allowed_host_pattern(p)) << p;
  for (const std::string& p : refused) EXPECT_FALSE(is_allowed_host_pattern(p)) << p;
}

TEST(HostAllowList, MatchesExactlyOrBelowAWildcard) {
  struct Case {
    std::vector<std::string> list;
    const char* host;
    bool matches;
  };
  // ".example.com" has 12 bytes, one too few for the wildcard to have a name before its dot. The
  // bare "example.com" matches only where the list names it as well.
  const Case cases[] = {
      {{"*.example.com"}, "api.example.com", true},
      {{"*.example.com"}, "a.b.example.com", true},
      {{"*.example.com"}, "example.com", false},
      {{"*.example.com"}, "badexample.com", false},
      {{"*.example.com"}, ".example.com", false},
      {{"*.example.com"}, "x.example.com.evil", false},
      {{"example.com", "*.example.com"}, "example.com", true},
      {{"example.com", "*.example.com"}, "api.example.com", true},
      {{"api.example.com"}, "api.example.com", true},
      {{"api.example.com"}, "API.example.com", false},
      {{"api.example.com"}, "api.example.com.", false},
      {{"api.example.com"}, "www.api.example.com", false},
      {{"other.org", "api.example.com"}, "api.example.com", true},
      {{}, "api.example.com", false},
      {{}, "", false},
  };
  for (const Case& c : cases) {
    // front() needs a list with an entry, so the message for an empty list prints "(none)"
    // instead.
    EXPECT_EQ(host_matches_allow_list(c.list, c.host), c.matches)
        << c.host << " against " << (c.list.empty() ? "(none)" : c.list.front());
  }
}

}  // namespace
}  // namespace tobri::core::plugins
