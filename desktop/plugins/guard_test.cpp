// The frame navigation guard's decision on target addresses.
#include "desktop/plugins/guard.h"

#include <gtest/gtest.h>

namespace tobri::desktop {
namespace {

TEST(FrameGuard, OnlyAddressesUnderASlotOriginPass) {
  // The sixteen origins carry no port and no trailing slash, the form the guard expects, because
  // it checks for the slash itself right after the matched prefix.
  std::vector<std::string> origins;
  for (int n = 0; n < 16; ++n) origins.push_back("http://qx-" + std::to_string(n) + ".localhost");
  struct Case {
    const char* uri;
    bool allowed;
  };
  // The refused rows each break one part of the match: the bare origin has nothing after it, port
  // 8080 puts a colon where the slash must be, and qx-16 matches up to qx-1 but then has a 6
  // instead of the dot.
  const Case cases[] = {
      {"http://qx-0.localhost/index.html?view=tile", true},
      {"http://qx-15.localhost/", true},
      {"http://qx-3.localhost/a/b.js#x", true},
      {"http://qx-0.localhost", false},
      {"http://qx-0.localhost:8080/index.html", false},
      {"https://qx-0.localhost/index.html", false},
      {"http://QX-0.localhost/index.html", false},
      {"http://qx-16.localhost/index.html", false},
      {"http://qx-03.localhost/index.html", false},
      {"about:blank", false},
      {"data:text/html,hi", false},
      {"tobri://localhost/index.html", false},
      {"http://app.localhost:4000/index.html", false},
      {"https://example.com/", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(frame_navigation_allowed(c.uri, origins), c.allowed) << c.uri;
  // The GTK backend's form of the origins.
  EXPECT_TRUE(frame_navigation_allowed("qx-2://localhost/index.html", {"qx-2://localhost"}));
  // Here the whole origin matches as a prefix, but the next character is x.
  EXPECT_FALSE(frame_navigation_allowed("qx-2://localhostx/index.html", {"qx-2://localhost"}));
}

}  // namespace
}  // namespace tobri::desktop
