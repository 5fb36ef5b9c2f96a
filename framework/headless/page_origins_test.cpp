// The origins the headless backend reports for its pages and schemes, on a
// built app with its real port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/headless/testing/control_client.h"

namespace tobri::fw::headless {
namespace {

TEST(HeadlessPageOrigins, PagesAreTheAppHostWithItsEventsStreamAndEachSchemeAHostOfItsOwnOnTheBridgesPort) {
  testing::HeadlessApp h;
  const std::string port = std::to_string(h.backend->port());
  const PageOrigins origins = h.backend->page_origins({"qx-0", "qx-15"});
  EXPECT_EQ(origins.app, "http://app.localhost:" + port);
  EXPECT_EQ(origins.app, h.backend->app_origin());
  EXPECT_EQ(origins.channel, std::vector<std::string>{"ws://app.localhost:" + port});
  EXPECT_EQ(origins.schemes, (std::vector<std::string>{"http://qx-0.localhost:" + port, "http://qx-15.localhost:" + port}));
  EXPECT_TRUE(h.backend->page_origins({}).schemes.empty());
}

}  // namespace
}  // namespace tobri::fw::headless
