#include "framework/gtk/settle.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tobri::fw::gtk {
namespace {

// The app asks for 640x480 while the window is 800x600; then the window
// system's reports come, and each one that is news is what the app is told.
// Until the window system confirms the request, the old size is GTK's read
// from before it sent the request; once confirmed, any size is the window
// system's (or the user's) doing, the old one included.
TEST(SettleReport, OnlyTheWindowSystemsOwnChangesAreNews) {
  struct Case {
    std::string name;
    std::vector<Size> reports;
    std::vector<Size> news;
  };
  const Size before{800, 600};
  const Size asked{640, 480};
  const Size other{1024, 700};
  const std::vector<Case> cases = {
      {"confirmed", {asked}, {}},
      {"the old size before the confirmation", {before, before, asked}, {}},
      {"the confirmed size repeated", {asked, asked}, {}},
      {"the old size after the confirmation: resized back", {asked, before}, {before}},
      {"the old size after a repeated confirmation", {before, asked, asked, before}, {before}},
      {"another size from the window system", {asked, other}, {other}},
      {"the old size after another one is news again", {asked, other, before}, {other, before}},
      {"another size before the confirmation ends the wait", {other, before, asked}, {other, before, asked}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Size current = asked;  // as the request left it
    std::optional<Size> pending = asked;
    std::optional<Size> previous = before;
    std::vector<Size> news;
    for (const auto& reported : c.reports) {
      if (settle_report(reported, current, pending, previous)) {
        current = reported;
        news.push_back(reported);
      }
    }
    ASSERT_EQ(news.size(), c.news.size());
    for (std::size_t i = 0; i < news.size(); ++i) EXPECT_TRUE(same(news[i], c.news[i])) << i;
  }
}

}  // namespace
}  // namespace tobri::fw::gtk
