// The pages' security policy as the headless backend's pages receive it.
#include "desktop/pages/policy.h"

#include <gtest/gtest.h>

#include <string>

#include "desktop/pages/configuration.h"

namespace tobri::desktop::pages {
namespace {

// The origins a backend reports for the app's pages and the 16 frame slots,
// written as `<before>qx-N<after>`.
BridgeOrigins reported(const std::string& app, const std::string& before, const std::string& after) {
  // The app's origin is the only connect source; the frames start empty and are filled by the
  // loop.
  BridgeOrigins origins{{app}, {}};
  for (int slot = 0; slot < 16; ++slot) origins.frames.push_back(before + "qx-" + std::to_string(slot) + after);
  return origins;
}

TEST(PolicyTest, NamesTheHeadlessBridgeAndItsSixteenFrameOrigins) {
  const BridgeOrigins origins = reported("http://app.localhost:40123", "http://", ".localhost:40123");
  SecurityPolicy policy{{"https://art-a.example", "https://art-b.example", "https://thumbs.example"},
                        {"https://*.media.example"}};
  EXPECT_EQ(policy_text(policy, origins),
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
}

TEST(PolicyTest, NamesTheGtkAppOriginAndItsSixteenFrameSchemes) {
  const BridgeOrigins origins = reported("tobri://localhost", "", "://localhost");
  // Without configured hosts, img-src ends at data: and media-src at 'self', with no stray space
  // before the semicolon.
  EXPECT_EQ(policy_text(SecurityPolicy{}, origins),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; media-src 'self'; "
            "connect-src tobri://localhost; "
            "frame-src qx-0://localhost qx-1://localhost qx-2://localhost qx-3://localhost qx-4://localhost "
            "qx-5://localhost qx-6://localhost qx-7://localhost qx-8://localhost qx-9://localhost "
            "qx-10://localhost qx-11://localhost qx-12://localhost qx-13://localhost qx-14://localhost "
            "qx-15://localhost");
}

TEST(PolicyTest, PagesAddScriptSourcesAfterTheConfiguredDirectives) {
  // The hashes bring their own single quotes, because page_policy adds only the space in front of
  // each.
  const std::string_view hashes[] = {"'sha256-a'", "'sha256-b'"};
  EXPECT_EQ(page_policy("default-src 'self'", hashes), "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'");
  // With no hashes the directive is still written, so the page may load script files of its own
  // origin.
  EXPECT_EQ(page_policy("default-src 'self'", {}), "default-src 'self'; script-src 'self'");
}

TEST(PolicyTest, TheAppAllowsThreeHttpsImageHostsAndOneMediaWildcard) {
  const auto policy = app_security_policy();
  // The counts are asserted and not just expected: a failure must end the test before
  // media_hosts[0] is read from an empty list.
  ASSERT_EQ(policy.image_hosts.size(), 3u);
  ASSERT_EQ(policy.media_hosts.size(), 1u);
  // Given position 0, rfind can match only at the start, so a result of 0 means that the host
  // begins with this prefix.
  for (const auto& host : policy.image_hosts) EXPECT_EQ(host.rfind("https://", 0), 0u) << host;
  EXPECT_EQ(policy.media_hosts[0].rfind("https://*.", 0), 0u);
}

}  // namespace
}  // namespace tobri::desktop::pages
