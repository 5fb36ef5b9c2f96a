// The clipboard on the headless backend: text set through the control
// interface is what the app reads (up to the first NUL), text the app writes
// is what the control interface reads, from any thread, and what is not UTF-8
// is refused.
#include "framework/clipboard.h"

#include <future>

#include <gtest/gtest.h>

#include "framework/headless/testing/control_client.h"

namespace tobri::fw {
namespace {

using headless::testing::HeadlessApp;

TEST(ClipboardTest, TextRoundTripsBetweenTheAppAndTheControlInterface) {
  HeadlessApp h;
  h.run_with_client([&](const AppHandle& app) {
    EXPECT_EQ(app.clipboard().read_text().value(), "");
    ASSERT_EQ(h.control("POST", "/control/clipboard", {{"text", "Grüße ✓\nline two"}}).status, 200);
    EXPECT_EQ(app.clipboard().read_text().value(), "Grüße ✓\nline two");

    ASSERT_TRUE(app.clipboard().write_text("from a worker"));
    EXPECT_EQ(h.control("GET", "/control/clipboard").json(), (Json{{"text", "from a worker"}}));

    // The same from the main thread, where the calls run inline.
    std::promise<Result<std::string>> read;
    auto answer = read.get_future();
    ASSERT_TRUE(app.run_on_main([&read, app] {
      (void)app.clipboard().write_text("from the main thread");
      read.set_value(app.clipboard().read_text());
    }));
    EXPECT_EQ(answer.get().value(), "from the main thread");
    EXPECT_EQ(h.control("GET", "/control/clipboard").json()["text"], "from the main thread");
  });
}

TEST(ClipboardTest, ReadingStopsAtTheFirstNul) {
  HeadlessApp h;
  h.run_with_client([&](const AppHandle& app) {
    ASSERT_EQ(h.control("POST", "/control/clipboard", {{"text", std::string("before\0after", 12)}}).status, 200);
    EXPECT_EQ(app.clipboard().read_text().value(), "before");
  });
}

TEST(ClipboardTest, TextThatIsNotUtf8IsRefusedAndTheClipboardKeepsItsText) {
  HeadlessApp h;
  h.run_with_client([&](const AppHandle& app) {
    ASSERT_TRUE(app.clipboard().write_text("kept"));
    EXPECT_FALSE(app.clipboard().write_text("caf\xe9"));
    EXPECT_EQ(h.control("GET", "/control/clipboard").json()["text"], "kept");
  });
}

TEST(ClipboardTest, TheControlRouteTakesOnlyAText) {
  HeadlessApp h;
  h.run_with_client([&](const AppHandle&) {
    for (const Json& body : {Json(nullptr), Json("text"), Json{{"text", 1}}, Json{{"words", "x"}}}) {
      EXPECT_EQ(h.control("POST", "/control/clipboard", body).status, 400) << body;
    }
    EXPECT_EQ(h.control("GET", "/control/clipboard").json()["text"], "");
  });
}

}  // namespace
}  // namespace tobri::fw
