// The pages as the built binary serves them on the headless bridge: every
// answer says its type is not to be guessed, a missing script gets the panel
// labelled as the page it is, and the pages' policy names the origins the
// backend reports for its pages and the frame slots.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

using namespace testing;

class PagesOverTheBridge : public ::testing::Test {
 protected:
  HttpAnswer get(const std::string& target, const std::string& method = "GET") const {
    return send_request(app_.bridge().port, method, "app.localhost:" + std::to_string(app_.bridge().port), target);
  }

  RunningApp app_;
};

TEST_F(PagesOverTheBridge, TheTypeIsTheServedFilesAndNeverToBeGuessed) {
  const HttpAnswer panel = get("/index.html");
  ASSERT_EQ(panel.status, 200);
  EXPECT_EQ(panel.header("Content-Type"), "text/html");
  EXPECT_EQ(panel.header("X-Content-Type-Options"), "nosniff");

  // A script the panel loads is a script.
  std::smatch script;
  ASSERT_TRUE(std::regex_search(panel.body, script, std::regex(R"re(src="\.?(/assets/[^"]+\.js)")re"))) << panel.body;
  const HttpAnswer code = get(script[1]);
  ASSERT_EQ(code.status, 200);
  EXPECT_EQ(code.header("Content-Type"), "text/javascript");
  EXPECT_EQ(code.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(code.header("Content-Security-Policy"), "");

  // A script path that names no file gets the panel, labelled as what it is.
  for (const char* method : {"GET", "HEAD"}) {
    const HttpAnswer missing = get("/assets/missing-00000000.js", method);
    ASSERT_EQ(missing.status, 200) << method;
    EXPECT_EQ(missing.header("Content-Type"), "text/html") << method;
    EXPECT_EQ(missing.header("X-Content-Type-Options"), "nosniff") << method;
    EXPECT_EQ(missing.header("Content-Security-Policy"), panel.header("Content-Security-Policy")) << method;
    if (std::string(method) == "GET") {
      EXPECT_EQ(missing.body, panel.body);
    }
  }
}

TEST_F(PagesOverTheBridge, ThePolicyNamesTheBridgeAndTheFrameSlotsOfThisRun) {
  const std::string policy = get("/settings.html").header("Content-Security-Policy");
  const std::string port = std::to_string(app_.bridge().port);
  // The bridge, and its events stream (a WebSocket) on the same host.
  EXPECT_NE(policy.find("; connect-src " + app_.bridge().app_origin + " ws://app.localhost:" + port + ";"),
            std::string::npos)
      << policy;
  EXPECT_NE(policy.find("; frame-src http://qx-0.localhost:" + port + " http://qx-1.localhost:" + port + " "),
            std::string::npos)
      << policy;
  EXPECT_NE(policy.find(" http://qx-15.localhost:" + port + "; script-src 'self'"), std::string::npos) << policy;
}

}  // namespace
}  // namespace tobri::desktop
