// Origins, pages' command messages bound to their window, and the scripts the
// backend runs in pages.
#include "framework/gtk/page_message.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/gtk/origins.h"

namespace tobri::fw::gtk {
namespace {

// Feeds read_page_message and read_page_message_text a message together with the receiving
// window's label, its secret and the address it shows, and checks the call that comes back or the
// exact error text. Cases that break one rule at a time carry a correct secret or address, so a
// refusal can be traced to its rule. The origins and the generated scripts are compared as whole
// strings, so a change in their wording has to be made here too.
constexpr const char* kSecret = "0a1b2c";
constexpr const char* kAppPage = "tobri://localhost/index.html";

TEST(GtkOrigins, TheAppAndEachSchemeAreOriginsOfTheirOwn) {
  EXPECT_EQ(app_origin(), "tobri://localhost");
  EXPECT_EQ(scheme_origin("qx-0"), "qx-0://localhost");
  EXPECT_EQ(scheme_origin("qx-15"), "qx-15://localhost");
  // "qx-1" is a prefix of "qx-10", so origins built from shortened names would collide here.
  EXPECT_NE(scheme_origin("qx-1"), scheme_origin("qx-10"));
}

TEST(GtkPageMessage, ACallIsBoundToTheWindowThatReceivedItWhateverItClaims) {
  // The message claims "settings" twice, as `window` and as `label`, while "main" is passed as the
  // receiver; the result must follow the argument.
  const Json message{{"cmd", "tasks_list"},
                     {"args", {{"widgetId", "w1"}}},
                     {"secret", kSecret},
                     {"window", "settings"},
                     {"label", "settings"}};
  const auto call = read_page_message(message, "main", kSecret, kAppPage);
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->window, "main");
  EXPECT_EQ(call->command, "tasks_list");
  // The outer parentheses keep the macro from splitting the braces' contents at the comma.
  EXPECT_EQ(call->args, (Json{{"widgetId", "w1"}}));
}

TEST(GtkPageMessage, MissingOrNullArgsAreAnEmptyObject) {
  for (const Json& message : {Json{{"cmd", "x"}, {"secret", kSecret}},
                              Json{{"cmd", "x"}, {"secret", kSecret}, {"args", nullptr}}}) {
    const auto call = read_page_message(message, "main", kSecret, kAppPage);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->args, Json::object());
  }
}

TEST(GtkPageMessage, RefusesCallsWithoutTheWindowsSecret) {
  // What a plug-in frame (which never sees the secret) or another window could send.
  for (const Json& message : {Json{{"cmd", "x"}},
                              Json{{"cmd", "x"}, {"secret", ""}},
                              Json{{"cmd", "x"}, {"secret", "0a1b2d"}},
                              Json{{"cmd", "x"}, {"secret", "0a1b2c0"}},
                              Json{{"cmd", "x"}, {"secret", 7}}}) {
    // "0a1b2d" differs only in its last character and "0a1b2c0" merely begins with the secret, so
    // the comparison must cover the full text and its length. The number 7 must be refused like
    // the others, not fail on its type.
    const auto call = read_page_message(message, "main", kSecret, kAppPage);
    ASSERT_FALSE(call) << message;
    EXPECT_EQ(call.error(), "unknown window");
  }
  // A window whose secret is not set accepts nothing.
  EXPECT_FALSE(read_page_message(Json{{"cmd", "x"}, {"secret", ""}}, "main", "", kAppPage));
}

TEST(GtkPageMessage, RefusesCallsWhileTheWindowShowsAnythingButAnAppPage) {
  // Even with the window's secret: a document of another origin never takes part.
  const Json message{{"cmd", "x"}, {"secret", kSecret}};
  for (const char* shown : {"qx-0://localhost/frame.html", "https://example.invalid/", "tobri://evil/index.html",
                            "tobri://localhost:1/index.html", "about:blank", "data:text/html,x", ""}) {
    const auto call = read_page_message(message, "main", kSecret, shown);
    ASSERT_FALSE(call) << shown;
    EXPECT_EQ(call.error(), "not a page of the app");
  }
  // Path and fragment play no part; only the origin is compared.
  EXPECT_TRUE(read_page_message(message, "main", kSecret, "tobri://localhost/settings.html#about"));
}

TEST(GtkPageMessage, RefusesIllFormedMessages) {
  struct Case {
    Json message;
    std::string error;
  };
  // The array holds no secret and still gets the shape error, so the shape is judged before the
  // secret. An empty array as `args` is refused, although null counts as no arguments.
  for (const auto& c : {Case{Json::array({1}), "the message must be an object {cmd, args, secret}"},
                        Case{Json{{"secret", kSecret}}, "`cmd` must be a string"},
                        Case{Json{{"cmd", 3}, {"secret", kSecret}}, "`cmd` must be a string"},
                        Case{Json{{"cmd", ""}, {"secret", kSecret}}, "`cmd` must be a string"},
                        Case{Json{{"cmd", "x"}, {"secret", kSecret}, {"args", Json::array()}}, "`args` must be an object"}}) {
    const auto call = read_page_message(c.message, "main", kSecret, kAppPage);
    ASSERT_FALSE(call) << c.message;
    EXPECT_EQ(call.error(), c.error);
  }
}

TEST(GtkPageMessage, AMessageTextThatNamesAMemberTwiceIsRefused) {
  struct Case {
    std::string text;
    std::string shown;
    std::string error;  // empty: read
  };
  const std::string secret = std::string(R"("secret": ")") + kSecret + "\"";
  // Only top-level repeats are refused. The third case repeats `cmd` on a foreign page and expects
  // the page error, so the page is checked first. The fourth lacks its closing brace, and
  // unparsable text gets the same error as a message that is no object.
  const Case cases[] = {
      {R"({"cmd": "tasks_list", "cmd": "shell_quit", )" + secret + "}", kAppPage, "the message names a member twice"},
      {"{" + secret + ", " + secret + R"(, "cmd": "x"})", kAppPage, "the message names a member twice"},
      {R"({"cmd": "x", "cmd": "y", )" + secret + "}", "https://example.invalid/", "not a page of the app"},
      {R"({"cmd": "x", )" + secret + "", kAppPage, "the message must be an object {cmd, args, secret}"},
      {"", kAppPage, "the message must be an object {cmd, args, secret}"},
      {R"({"cmd": "x", "args": {"a": 1, "a": 2}, )" + secret + "}", kAppPage, ""},
  };
  for (const auto& c : cases) {
    const auto call = read_page_message_text(c.text, "main", kSecret, c.shown);
    // A successful read is mapped to the empty string, so one comparison covers both outcomes.
    EXPECT_EQ(call ? std::string() : call.error(), c.error) << c.text;
    if (call) {
      // Inside `args` a repeated member is tolerated and the last value wins: 1, then 2, reads as
      // 2.
      EXPECT_EQ(call->args, (Json{{"a", 2}}));
    }
  }
}

TEST(GtkPageScripts, TheBridgeScriptCarriesLabelAndSecretAsLiteralsForTheAppOriginOnly) {
  // The quote in the label must arrive escaped, or it would end the script's string literal early.
  EXPECT_EQ(bridge_script("pin-01J\"x", "ab"),
            "if(location.origin===\"tobri://localhost\")Object.defineProperty(window,\"__tobri_window\","
            "{value:Object.freeze({label:\"pin-01J\\\"x\",secret:\"ab\"}),writable:false,configurable:false,"
            "enumerable:false});");
  EXPECT_EQ(bridge_script_allow_list(), "tobri://localhost/*");
}

TEST(GtkPageScripts, TheDispatchScriptEscapesWhatWouldEndALine) {
  // U+2028 counted as a line end inside older JavaScript string literals, so it must come out as
  // an escape; "</script>" stays as it is.
  const std::string script = dispatch_script(12, "timer://changed", Json{{"title", "a\u2028b</script>"}});
  EXPECT_EQ(script,
            "window.__tobri_dispatch&&window.__tobri_dispatch(12,\"timer://changed\","
            "{\"title\":\"a\\u2028b</script>\"});");
}

}  // namespace
}  // namespace tobri::fw::gtk
