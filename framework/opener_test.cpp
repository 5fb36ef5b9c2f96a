// The opener on the headless backend: URLs of any scheme (the caller decides
// which to allow), as the URL Standard writes them, and absolute paths are
// recorded in order; what is no URL and a relative path are refused.
#include "framework/opener.h"

#include <gtest/gtest.h>

#include "framework/headless/testing/control_client.h"

namespace tobri::fw {
namespace {

using headless::testing::HeadlessApp;

TEST(OpenerTest, UrlsAndPathsOpenedAreRecordedInOrder) {
  HeadlessApp h;
  h.run_with_client([&](const AppHandle& app) {
    ASSERT_TRUE(app.opener().open_url("https://example.com/a?b=c#d"));
    ASSERT_TRUE(app.opener().open_url("mailto:someone@example.com"));
    ASSERT_TRUE(app.opener().open_url("file:///tmp/x"));  // no scope check here
    ASSERT_TRUE(app.opener().open_path("/tmp/tobri-focus-sessions (2).csv"));
    EXPECT_EQ(h.control("GET", "/control/opened").json(),
              (Json{{"opened",
                     {{{"kind", "url"}, {"target", "https://example.com/a?b=c#d"}},
                      {{"kind", "url"}, {"target", "mailto:someone@example.com"}},
                      {{"kind", "url"}, {"target", "file:///tmp/x"}},
                      {{"kind", "path"}, {"target", "/tmp/tobri-focus-sessions (2).csv"}}}}}));
  });
}

// The handler gets the link as the URL Standard writes it, the form a page
// opener's scope matches.
TEST(OpenerTest, AUrlIsOpenedAsTheUrlStandardWritesIt) {
  const struct {
    const char* url;
    const char* opened;
  } cases[] = {
      {"HTTPS://Example.COM", "https://example.com/"},
      {" https://x/a b", "https://x/a%20b"},
      {"https://b\xC3\xBC" "cher.example/", "https://xn--bcher-kva.example/"},
      {"tel:+1 555", "tel:+1 555"},
      {"mailto:a b@x", "mailto:a b@x"},
  };
  HeadlessApp h;
  h.run_with_client([&](const AppHandle& app) {
    Json opened = Json::array();
    for (const auto& c : cases) {
      EXPECT_TRUE(app.opener().open_url(c.url)) << c.url;
      opened.push_back({{"kind", "url"}, {"target", c.opened}});
    }
    EXPECT_EQ(h.control("GET", "/control/opened").json(), (Json{{"opened", opened}}));
  });
}

TEST(OpenerTest, WhatIsNoUrlOrNoAbsolutePathIsRefused) {
  HeadlessApp h;
  h.run_with_client([&](const AppHandle& app) {
    for (const char* url : {"", "example.com", ":x", "1http://x", "ht tp://x", "http://a b", "http://x\n",
                            "h_t://x", "http://x\x7f"}) {
      EXPECT_FALSE(app.opener().open_url(url)) << url;
    }
    EXPECT_FALSE(app.opener().open_path("notes/today.md"));
    EXPECT_FALSE(app.opener().open_path(""));
    EXPECT_EQ(h.control("GET", "/control/opened").json()["opened"], Json::array());
  });
}

}  // namespace
}  // namespace tobri::fw
