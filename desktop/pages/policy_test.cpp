// The pages' security policy as the headless backend's pages receive it.
#include "desktop/pages/policy.h"

#include <gtest/gtest.h>

#include "desktop/pages/configuration.h"

namespace tobri::desktop::pages {
namespace {

TEST(PolicyTest, NamesTheHeadlessBridgeAndItsSixteenFrameOrigins) {
  const auto origins = bridge_origins("headless", 40123);
  ASSERT_TRUE(origins);
  SecurityPolicy policy{{"https://art-a.example", "https://art-b.example", "https://thumbs.example"},
                        {"https://*.media.example"}};
  EXPECT_EQ(policy_text(policy, *origins),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: https://art-a.example https://art-b.example https://thumbs.example; "
            "media-src 'self' https://*.media.example; "
            "connect-src http://app.localhost:40123; "
            "frame-src http://qx-0.localhost:40123 http://qx-1.localhost:40123 http://qx-2.localhost:40123 "
            "http://qx-3.localhost:40123 http://qx-4.localhost:40123 http://qx-5.localhost:40123 "
            "http://qx-6.localhost:40123 http://qx-7.localhost:40123 http://qx-8.localhost:40123 "
            "http://qx-9.localhost:40123 http://qx-10.localhost:40123 http://qx-11.localhost:40123 "
            "http://qx-12.localhost:40123 http://qx-13.localhost:40123 http://qx-14.localhost:40123 "
            "http://qx-15.localhost:40123");
  EXPECT_FALSE(bridge_origins("elsewhere", 40123));
}

TEST(PolicyTest, NamesTheGtkAppOriginAndItsSixteenFrameSchemes) {
  const auto origins = bridge_origins("gtk", 0);
  ASSERT_TRUE(origins);
  EXPECT_EQ(policy_text(SecurityPolicy{}, *origins),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; media-src 'self'; "
            "connect-src tobri://localhost; "
            "frame-src qx-0://localhost qx-1://localhost qx-2://localhost qx-3://localhost qx-4://localhost "
            "qx-5://localhost qx-6://localhost qx-7://localhost qx-8://localhost qx-9://localhost "
            "qx-10://localhost qx-11://localhost qx-12://localhost qx-13://localhost qx-14://localhost "
            "qx-15://localhost");
}

TEST(PolicyTest, PagesAddScriptSourcesAfterTheConfiguredDirectives) {
  const std::string_view hashes[] = {"'sha256-a'", "'sha256-b'"};
  EXPECT_EQ(page_policy("default-src 'self'", hashes), "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'");
  EXPECT_EQ(page_policy("default-src 'self'", {}), "default-src 'self'; script-src 'self'");
}

TEST(PolicyTest, TheAppAllowsThreeHttpsImageHostsAndOneMediaWildcard) {
  const auto policy = app_security_policy();
  ASSERT_EQ(policy.image_hosts.size(), 3u);
  ASSERT_EQ(policy.media_hosts.size(), 1u);
  for (const auto& host : policy.image_hosts) EXPECT_EQ(host.rfind("https://", 0), 0u) << host;
  EXPECT_EQ(policy.media_hosts[0].rfind("https://*.", 0), 0u);
}

}  // namespace
}  // namespace tobri::desktop::pages
