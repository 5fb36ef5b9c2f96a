// The service API's and the marketplace's base URLs from the environment.
#include "net/api_url.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tobri::net {
namespace {

TEST(ApiUrl, TheApiBaseUrl) {
  const std::string builtin(builtin_api_url());
  // The fallback rows below expect the built-in URL unchanged, which holds only if it has no
  // trailing slash to lose. This check also rules out an empty string before back() is called.
  ASSERT_EQ(builtin.rfind("https://", 0), 0u);
  ASSERT_NE(builtin.back(), '/');
  struct Case {
    std::optional<std::string_view> value;
    std::string base;
  };
  // The row with outer spaces keeps its slash because the last character is a space, so the slash
  // removal stops at once.
  const Case cases[] = {
      {std::nullopt, builtin},
      {"", builtin},
      {" \t\u00a0", builtin},                          // only white space, a no-break space among it
      {"\xff\xfe", builtin},                          // not UTF-8
      {"http://127.0.0.1:9/", "http://127.0.0.1:9"},
      {"https://api.test//", "https://api.test"},
      {" https://api.test/ ", " https://api.test/ "},  // taken whole, white space included
      {"///", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(api_base_url_from(c.value), c.base) << (c.value ? *c.value : "(unset)");
  }
}

TEST(ApiUrl, TheMarketplaceBaseUrl) {
  struct Case {
    std::optional<std::string_view> value;
    std::string base;
  };
  // The third row needs both steps in order: the spaces go, then both slashes. In the last, 0xc3
  // opens a two-byte sequence that 0x28 can't continue, so the value is refused as invalid UTF-8.
  const Case cases[] = {
      {std::nullopt, "https://api.test"},
      {"   ", "https://api.test"},
      {"  http://127.0.0.1:8080//  ", "http://127.0.0.1:8080"},
      {"\xc3\x28", "https://api.test"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(market_base_url_from(c.value, "https://api.test"), c.base) << (c.value ? *c.value : "(unset)");
  }
}

// The variables belong to the whole process, so the test clears the marketplace's before relying
// on the fallback and unsets both before it ends.
TEST(ApiUrl, TheEnvironmentIsReadOnEveryCall) {
  setenv("TOBRI_API_URL", "http://127.0.0.1:1/", 1);
  unsetenv("TOBRI_MARKET_URL");
  EXPECT_EQ(api_base_url(), "http://127.0.0.1:1");
  // With its own variable unset, the marketplace follows the API address just set, not the
  // built-in one.
  EXPECT_EQ(market_base_url(), "http://127.0.0.1:1");
  setenv("TOBRI_MARKET_URL", " http://127.0.0.1:2/ ", 1);
  EXPECT_EQ(market_base_url(), "http://127.0.0.1:2");
  unsetenv("TOBRI_API_URL");
  unsetenv("TOBRI_MARKET_URL");
  EXPECT_EQ(api_base_url(), builtin_api_url());
}

}  // namespace
}  // namespace tobri::net
