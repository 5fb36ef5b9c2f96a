// The links users meet, read as a browser reads them, and what the callers
// look at beside the text: the kind of host and the port; and query texts
// read as form pairs. Node's URL class
// checks the parser over thousands more inputs (whatwg_url_test.mjs).
#include "net/whatwg_url.h"

#include <gtest/gtest.h>

namespace tobri::net {
namespace {

TEST(WebUrl, ReadsLinksAsABrowserDoes) {
  const struct {
    const char* input;
    const char* base;
    const char* href;  // nullptr: no URL
  } cases[] = {
      {"https://example.org/a b", nullptr, "https://example.org/a%20b"},
      {"https://Example.com", nullptr, "https://example.com/"},
      {" https://example.com:443/p?q r#f g\n", nullptr, "https://example.com/p?q%20r#f%20g"},
      {"https:\\\\example.com\\a\\..\\b", nullptr, "https://example.com/b"},
      {"https://0x7f.1/", nullptr, "https://127.0.0.1/"},
      {"https://2130706433/", nullptr, "https://127.0.0.1/"},
      {"https://[0:0::1]/", nullptr, "https://[::1]/"},
      {"https://m\xC3\xBCnchen.de/", nullptr, "https://xn--mnchen-3ya.de/"},
      {"https://exa mple.com/", nullptr, nullptr},
      {"https://example.com:65536/", nullptr, nullptr},
      {"https://xn--/", nullptr, nullptr},
      {"https://a%00b/", nullptr, nullptr},
      {"javascript:alert(1)", nullptr, "javascript:alert(1)"},
      {"../../c\td", "https://h/a/b/x?q", "https://h/cd"},
      {"\\\\other\\x", "https://h/a", "https://other/x"},
      {"/x", "mailto:a", nullptr},
      {"", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    std::optional<WebUrl> base;
    if (c.base) base = parse_web_url(c.base);
    // A base in the table must itself parse: an empty optional becomes nullptr here, and the row
    // would be read with no base.
    const auto url = parse_web_url(c.input, base ? &*base : nullptr);
    if (!c.href) {
      // The message is built only when the expectation fails, so url holds a value whenever href()
      // is called.
      EXPECT_FALSE(url) << c.input << " read as " << url->href();
      continue;
    }
    // ASSERT leaves the test at once, which keeps the next line from dereferencing an empty
    // optional.
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

TEST(WebUrl, TellsTheKindOfHostAndAnExplicitPort) {
  const struct {
    const char* input;
    HostKind kind;
    // nullopt stands both for no port and for the scheme's default: 443 vanishes under https but
    // stays under http.
    std::optional<uint16_t> port;
  } cases[] = {
      {"https://API.example.com:443/", HostKind::Domain, std::nullopt},
      {"https://api.example.com:8443/", HostKind::Domain, 8443},
      {"http://api.example.com:443/", HostKind::Domain, 443},
      {"https://0x7f.1/", HostKind::Ipv4, std::nullopt},
      {"https://[::1]/", HostKind::Ipv6, std::nullopt},
      {"foo://a%20b/", HostKind::Opaque, std::nullopt},
      {"file:///etc/passwd", HostKind::Empty, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto url = parse_web_url(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->host_kind, c.kind) << c.input;
    EXPECT_EQ(url->port, c.port) << c.input;
  }
  EXPECT_FALSE(parse_web_url("mailto:a@b")->host);
}

TEST(WebUrl, ReadsIllFormedUtf8AsReplacementCharacters) {
  EXPECT_EQ(parse_web_url("https://a/\xFF?\xC3")->href(), "https://a/%EF%BF%BD?%EF%BF%BD");
  // In a domain U+FFFD is not percent-encoded as in a path or query; it makes the whole parse
  // fail.
  EXPECT_FALSE(parse_web_url("https://\xFF/"));
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// "+" turns into a space before escapes are decoded, so "%2B" survives as a plus. A "%" without
// two hex digits after it stays as it is: "%%41" gives "%A".
TEST(FormPairsTest, SplitsAndDecodesEachNameAndValue) {
  const struct {
    std::string query;
    Pairs pairs;
  } cases[] = {
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"&&a&=x&b=", {{"a", ""}, {"", "x"}, {"b", ""}}},
      {"k=a=b", {{"k", "a=b"}}},
      {"q=a+b%2B%20c", {{"q", "a b+ c"}}},
      {"%6B%65y=%c3%A9", {{"key", "\xC3\xA9"}}},
      {"q=%zz%4&r=a%&s=%%41", {{"q", "%zz%4"}, {"r", "a%"}, {"s", "%A"}}},
      {"q=%FF%C3", {{"q", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},
      {"q=x%00y", {{"q", std::string("x\0y", 3)}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_form_pairs(c.query), c.pairs) << c.query;
}

}  // namespace
}  // namespace tobri::net
