// Which listeners an emitted event reaches.
#include "framework/event_bus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tobri::fw {
namespace {

using Kind = EventTarget::Kind;
using ::testing::ElementsAre;
using ::testing::Pair;

// Checks which listeners an emitted event reaches, first through the bare matching rule and then
// through an EventBus holding registrations. Each row of the table pairs a listener's target with
// an emitted one and the verdict wanted from event_target_matches. The bus cases register
// in-process callbacks with listen and page handlers with listen_page, then ask route for both.
// Route hands the two kinds back apart, callbacks as a list and page handler numbers grouped by
// window label, and the test itself makes the call to a callback.
struct MatchCase {
  EventTarget listener;
  EventTarget emitted;
  bool matches;
};

TEST(EventTargetTest, MatchesByKindAndLabel) {
  // Any matches from either side. App meets App but not the labelled targets here, whichever side
  // it is on. Between two labelled targets the label decides and the kind may differ: Window
  // "main" hears Webview "main", while "main" and "Main" are different labels.
  const std::vector<MatchCase> cases = {
      {{Kind::Any, ""}, {Kind::WebviewWindow, "main"}, true},
      {{Kind::WebviewWindow, "main"}, {Kind::Any, ""}, true},
      {{Kind::App, ""}, {Kind::App, ""}, true},
      {{Kind::App, ""}, {Kind::AnyLabel, "main"}, false},
      {{Kind::WebviewWindow, "main"}, {Kind::App, ""}, false},
      {{Kind::WebviewWindow, "main"}, {Kind::AnyLabel, "main"}, true},
      {{Kind::Window, "main"}, {Kind::Webview, "main"}, true},
      {{Kind::AnyLabel, "main"}, {Kind::WebviewWindow, "settings"}, false},
      {{Kind::WebviewWindow, "main"}, {Kind::WebviewWindow, "Main"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(event_target_matches(c.listener, c.emitted), c.matches)
        << static_cast<int>(c.listener.kind) << ":" << c.listener.label << " <- "
        << static_cast<int>(c.emitted.kind) << ":" << c.emitted.label;
  }
}

TEST(EventTargetTest, ReadsTheWireForm) {
  EXPECT_EQ(EventTarget::from_json({{"kind", "Any"}})->kind, Kind::Any);
  const auto window = EventTarget::from_json({{"kind", "WebviewWindow"}, {"label", "pin-1"}});
  ASSERT_TRUE(window);
  EXPECT_EQ(window->kind, Kind::WebviewWindow);
  EXPECT_EQ(window->label, "pin-1");
  EXPECT_FALSE(EventTarget::from_json({{"kind", "Window"}}));  // a labelled kind without its label
  EXPECT_FALSE(EventTarget::from_json({{"kind", "Everyone"}}));
  // A bare string is turned down even though it spells a valid kind: the kind has to sit in an
  // object.
  EXPECT_FALSE(EventTarget::from_json("Any"));
}

TEST(EventNameTest, AllowsLettersDigitsAndFourMarks) {
  EXPECT_TRUE(is_valid_event_name("deep-link://new-url"));
  EXPECT_TRUE(is_valid_event_name("sync_changed:2"));
  EXPECT_FALSE(is_valid_event_name(""));
  EXPECT_FALSE(is_valid_event_name("two words"));
  EXPECT_FALSE(is_valid_event_name("dot.ted"));
}

TEST(EventBusTest, RoutesToMatchingListenersGroupedByWindow) {
  EventBus bus;
  std::vector<std::string> heard;
  bus.listen("demo", EventTarget::app(), [&](const Json& p) { heard.push_back("app:" + p.dump()); });
  bus.listen("other", EventTarget::app(), [&](const Json&) { heard.push_back("other"); });
  // The last argument is the page's own handler number, which route gives back. The registrations
  // for "main" have one for "pin-a" between them, so the expected 1, 2 under "main" shows grouping
  // by window.
  bus.listen_page("main", "demo", EventTarget::any(), 1);
  bus.listen_page("pin-a", "demo", {Kind::WebviewWindow, "pin-a"}, 5);
  bus.listen_page("main", "demo", {Kind::WebviewWindow, "main"}, 2);

  auto to_all = bus.route("demo", EventTarget::any());
  // The listener for "other" is left out because its event name differs. The assertion also guards
  // the index below.
  ASSERT_EQ(to_all.listeners.size(), 1u);
  to_all.listeners[0](Json(3));
  EXPECT_THAT(heard, ElementsAre("app:3"));
  EXPECT_THAT(to_all.pages, ElementsAre(Pair("main", ElementsAre(1, 2)), Pair("pin-a", ElementsAre(5))));

  // The label "pin-a" misses the App callback and handler 2, whose target is labelled "main".
  const auto to_pin = bus.route("demo", EventTarget::labelled("pin-a"));
  EXPECT_TRUE(to_pin.listeners.empty());
  // "main" listens with target Any as well, so it hears events sent to others.
  EXPECT_THAT(to_pin.pages, ElementsAre(Pair("main", ElementsAre(1)), Pair("pin-a", ElementsAre(5))));
}

TEST(EventBusTest, PageListenersBelongToTheirWindow) {
  EventBus bus;
  // Both windows use handler number 1, so only the id from the bus together with the window's
  // label tells the two listeners apart.
  const auto id = bus.listen_page("main", "demo", EventTarget::any(), 1);
  bus.listen_page("settings", "demo", EventTarget::any(), 1);
  EXPECT_FALSE(bus.unlisten_page("settings", id));  // not settings' listener
  EXPECT_TRUE(bus.page_listens("main", "demo"));
  EXPECT_TRUE(bus.unlisten_page("main", id));
  EXPECT_FALSE(bus.page_listens("main", "demo"));

  // With main's listener already gone, dropping this one must leave no window entry behind, not
  // even an empty one.
  bus.forget_window("settings");
  EXPECT_TRUE(bus.route("demo", EventTarget::any()).pages.empty());
}

TEST(EventBusTest, UnlistenStopsAnInProcessListener) {
  EventBus bus;
  const auto id = bus.listen("demo", EventTarget::app(), [](const Json&) {});
  EXPECT_TRUE(bus.unlisten(id));
  // An id works once; removing it again reports false.
  EXPECT_FALSE(bus.unlisten(id));
  EXPECT_TRUE(bus.route("demo", EventTarget::any()).listeners.empty());
}

}  // namespace
}  // namespace tobri::fw
