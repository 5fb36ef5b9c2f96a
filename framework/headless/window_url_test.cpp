// The fragment rule of a headless window's address.
#include "framework/headless/window_url.h"

#include <gtest/gtest.h>

namespace tobri::fw::headless {
namespace {

// Checks window_urls() through tables of pages and labels, comparing whole addresses so that a
// misplaced separator shows up. The first test covers how paths and fragments are joined, the
// second how labels are encoded, and the last that outside addresses pass through unchanged.
TEST(WindowUrlTest, PutsLabelAndSecretInTheFragmentBeforeThePagesOwn) {
  struct Case {
    std::string page, label, url, open_url;
  };
  const std::string origin = "http://app.localhost:4000";
  const std::vector<Case> cases = {
      {"index.html", "main", origin + "/index.html", origin + "/index.html#tobri-window=main.ab12"},
      {"/settings.html#general", "settings", origin + "/settings.html#general",
       origin + "/settings.html#tobri-window=settings.ab12&general"},
      {"pin.html#01HZX", "pin-01HZX", origin + "/pin.html#01HZX", origin + "/pin.html#tobri-window=pin-01HZX.ab12&01HZX"},
      {"", "odd:/label", origin + "/", origin + "/#tobri-window=odd%3A%2Flabel.ab12"},
      {"page.html?x=1#", "main", origin + "/page.html?x=1", origin + "/page.html?x=1#tobri-window=main.ab12"},
  };
  // The page is printed on a failure, since the cases share one loop.
  for (const auto& c : cases) {
    const auto urls = window_urls(origin, c.page, c.label, "ab12");
    EXPECT_EQ(urls.url, c.url) << c.page;
    EXPECT_EQ(urls.open_url, c.open_url) << c.page;
  }
}

// Encoding works byte by byte: the two UTF-8 bytes C3 A9 become %C3%A9. A literal "%" becomes %25,
// so decoding gives the label back. The NUL case passes its length, 3, because a string built from
// the bare literal would stop after "a".
TEST(WindowUrlTest, TheLabelKeepsOnlyTheUnreservedCharactersAsWritten) {
  const std::string origin = "http://app.localhost:4000";
  const struct {
    std::string label, open_url;
  } cases[] = {
      {"aZ09-._~", origin + "/#tobri-window=aZ09-._~.ab12"},
      {"a b+c&d=e#f%g", origin + "/#tobri-window=a%20b%2Bc%26d%3De%23f%25g.ab12"},
      {"!*'();@$,[]", origin + "/#tobri-window=%21%2A%27%28%29%3B%40%24%2C%5B%5D.ab12"},
      {"caf\xC3\xA9\x7F", origin + "/#tobri-window=caf%C3%A9%7F.ab12"},
      {std::string("a\0b", 3), origin + "/#tobri-window=a%00b.ab12"},
      {"", origin + "/#tobri-window=.ab12"},
  };
  for (const auto& c : cases) EXPECT_EQ(window_urls(origin, "", c.label, "ab12").open_url, c.open_url) << c.label;
}

// The page's own "#x" must survive in both addresses, with neither label nor secret added.
TEST(WindowUrlTest, AnOutsideAddressGetsNoSecret) {
  const auto urls = window_urls("http://app.localhost:4000", "https://example.com/#x", "main", "ab12");
  EXPECT_EQ(urls.url, "https://example.com/#x");
  EXPECT_EQ(urls.open_url, "https://example.com/#x");
}

}  // namespace
}  // namespace tobri::fw::headless
