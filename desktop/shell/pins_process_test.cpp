// Pinned widgets over the bridge and the control interface of the built
// binary on the test clock: a widget dragged out of the panel along a
// scripted pointer path becomes window pin-<id>, lands where the button is
// released, has its frame stored 400 ms after its last move, and goes back
// with pins_unpin; a bad id is refused. Pin rows written before a start open
// as their windows at start, on their layers. A drag-out whose window another
// program destroyed ends as a pin with a window; the frames the windows show
// are stored before the app ends, however it is asked to quit. A pin row an
// outside edit left unreadable waits alone, warned about once, and opens once
// mended.
#include <signal.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <ostream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/board/widget.h"
#include "core/core_state.h"
#include "core/db/testing/fixture.h"
#include "desktop/testing/page_calls.h"
#include "desktop/testing/process.h"
#include "framework/time.h"

namespace tobri::desktop {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

json window_entry(const testing::Bridge& bridge, const std::string& label) {
  const json state = testing::control_call(bridge, "GET", "/control/state").json();
  for (const auto& w : state["windows"]) {
    if (w["label"] == label) return w;
  }
  return nullptr;
}

json find_widget(const json& list, const std::string& id) {
  for (const auto& w : list) {
    if (w["id"] == id) return w;
  }
  return nullptr;
}

// What pin_before_start stored: the pinned widgets' ids, in the order asked,
// and the database file's path.
struct StoredPins {
  std::vector<std::string> ids;
  std::string path;
};

// Pins, in the data of `folders` before the app starts, the board's widget
// of each kind given, with its pin.
StoredPins pin_before_start(const testing::UserFolders& folders,
                            const std::vector<std::pair<core::board::WidgetKind, core::board::WidgetPin>>& pins) {
  StoredPins stored;
  std::filesystem::create_directories(folders.data_dir());
  auto opened = core::open_core(folders.data_dir(), std::make_shared<fw::SystemTime>());
  EXPECT_TRUE(opened) << opened.error().debug();
  if (!opened) return stored;
  auto& store = *opened->core->widgets.store();
  const auto list = store.list_with_pins();
  EXPECT_TRUE(list);
  if (!list) return stored;
  for (const auto& [kind, pin] : pins) {
    std::string id;
    for (const auto& w : *list) {
      if (w.kind == kind) id = w.id;
    }
    EXPECT_FALSE(id.empty());
    EXPECT_TRUE(store.pin(id, pin, 1));
    stored.ids.push_back(id);
  }
  stored.path = opened->core->store->with(
      [](core::store::Connection& c) { return std::string(sqlite3_db_filename(c.handle(), "main")); });
  return stored;
}

class PinsOverTheBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<testing::RunningApp>(testing::kTestClockEnv);
    page_ = std::make_unique<testing::PageCalls>(*app_);
    ASSERT_EQ(page_->invoke("plugin:event|listen",
                            {{"event", "sync://changed"}, {"target", {{"kind", "Any"}}}, {"handler", 1}})["ok"],
              true);
  }

  json window(const std::string& label) { return window_entry(app_->bridge(), label); }
  void advance(std::chrono::milliseconds by) {
    app_->advance_clock(by);
    // Answered on the main thread: what the turns queued there has run.
    (void)app_->control("GET", "/control/state");
  }
  void pointer(int x, int y, bool down) {
    ASSERT_EQ(app_->control("POST", "/control/desktop/pointer", {{"x", x}, {"y", y}, {"primaryDown", down}}).status,
              200);
  }
  int sync_events() {
    int count = 0;
    // The payload's keys in their order, byte for byte.
    const auto answer = app_->poll(page_->secret(), 0);
    const json events = json::parse(answer.body)["events"];
    for (const auto& e : events) {
      if (e["event"] == "sync://changed") ++count;
    }
    std::string::size_type at = 0;
    for (int seen = 0; seen < count; ++seen) {
      at = answer.body.find(R"("payload":{"area":"board","from":"host"})", at);
      if (at == std::string::npos) return -1;
      ++at;
    }
    return count;
  }

  std::unique_ptr<testing::RunningApp> app_;
  std::unique_ptr<testing::PageCalls> page_;
};

TEST_F(PinsOverTheBridge, ANotesWidgetDraggedOutFollowsThePointerLandsAndGoesBack) {
  const json grab = {{"w", 300}, {"h", 200}, {"x", 10}, {"y", 10}};
  EXPECT_EQ(page_->error("pins_drag_out", {{"id", "x-1"}, {"grab", grab}}),
            (json{{"kind", "invalidInput"}, {"message", "not a widget id"}}));

  std::string id;
  for (const auto& w : page_->value("widgets_list")) {
    if (w["kind"] == "notes") id = w["id"];
  }
  ASSERT_FALSE(id.empty());
  const std::string label = "pin-" + id;

  // The button goes down away from the panel, and the page asks for the drag.
  pointer(300, 700, true);
  auto answer = std::async(std::launch::async, [&] {
    return app_->call(page_->secret(), "pins_drag_out", {{"id", id}, {"grab", grab}});
  });
  json made;
  for (int i = 0; i < 10000 && made.is_null(); ++i) made = window(label);
  ASSERT_FALSE(made.is_null());
  EXPECT_EQ(made["title"], "Tobri Galdrum widget");
  EXPECT_EQ(made["url"], app_->bridge().app_origin + "/pin.html#" + id);
  EXPECT_EQ(made["visible"], false);
  EXPECT_EQ(made["width"], 300);
  EXPECT_EQ(made["height"], 200);

  // The first turn (8 ms after the drag began) shows it under the pointer.
  for (int i = 0; i < 100 && window(label)["visible"] != true; ++i) advance(8ms);
  made = window(label);
  EXPECT_EQ(made["visible"], true);
  EXPECT_EQ(made["x"], 290);
  EXPECT_EQ(made["y"], 690);

  // It follows the pointer; the button released there ends the drag.
  pointer(800, 500, true);
  advance(8ms);
  EXPECT_EQ(window(label)["x"], 790);
  EXPECT_EQ(window(label)["y"], 490);
  pointer(800, 500, false);
  advance(8ms);
  ASSERT_EQ(answer.wait_for(60s), std::future_status::ready);
  const json dropped = answer.get().json();
  ASSERT_EQ(dropped["ok"], true) << dropped.dump();
  // Nothing else's window lies under the pointer: the desktop layer, off the board.
  EXPECT_EQ(find_widget(dropped["value"], id)["pin"],
            (json{{"layer", "desktop"},
                  {"frame", {{"x", 790}, {"y", 490}, {"w", 300}, {"h", 200}}},
                  {"holdsSlot", false}}));
  EXPECT_EQ(window(label)["alwaysOnBottom"], true);
  EXPECT_EQ(sync_events(), 1);

  // Moved and resized as the window system would: stored after 400 ms of quiet.
  const auto stored_frame = [&] { return find_widget(page_->value("widgets_list"), id)["pin"]["frame"]; };
  ASSERT_EQ(app_->control("POST", "/control/windows/" + label + "/position", {{"x", 100}, {"y", 120}}).status, 200);
  advance(300ms);
  ASSERT_EQ(app_->control("POST", "/control/windows/" + label + "/size", {{"width", 320}, {"height", 240}}).status,
            200);
  advance(399ms);
  EXPECT_EQ(stored_frame(), (json{{"x", 790}, {"y", 490}, {"w", 300}, {"h", 200}}));
  advance(1ms);
  EXPECT_EQ(stored_frame(), (json{{"x", 100}, {"y", 120}, {"w", 320}, {"h", 240}}));

  // Unpinned: back on the board, the window destroyed, the pages told.
  const json list = page_->value("pins_unpin", {{"id", id}});
  EXPECT_FALSE(find_widget(list, id).contains("pin"));
  EXPECT_TRUE(window(label).is_null());
  const json destroyed = app_->control("GET", "/control/destroyed").json()["labels"];
  EXPECT_NE(std::find(destroyed.begin(), destroyed.end(), label), destroyed.end()) << destroyed.dump();
  EXPECT_EQ(sync_events(), 2);
}

TEST_F(PinsOverTheBridge, ADragOutReleasedOnItsFirstTurnAwayFromThePanelLeavesItsWindowShown) {
  std::string id;
  for (const auto& w : page_->value("widgets_list")) {
    if (w["kind"] == "notes") id = w["id"];
  }
  ASSERT_FALSE(id.empty());
  const std::string label = "pin-" + id;
  // The button is already up away from the panel when the first turn reads it.
  pointer(400, 650, false);
  auto answer = std::async(std::launch::async, [&] {
    return app_->call(page_->secret(), "pins_drag_out",
                      {{"id", id}, {"grab", {{"w", 300}, {"h", 200}, {"x", 20}, {"y", 10}}}});
  });
  for (int i = 0; i < 10000 && window(label).is_null(); ++i) std::this_thread::yield();
  for (int i = 0; i < 100 && answer.wait_for(0s) != std::future_status::ready; ++i) advance(8ms);
  ASSERT_EQ(answer.wait_for(60s), std::future_status::ready);
  const json dropped = answer.get().json();
  ASSERT_EQ(dropped["ok"], true) << dropped.dump();
  EXPECT_EQ(find_widget(dropped["value"], id)["pin"]["frame"], (json{{"x", 380}, {"y", 640}, {"w", 300}, {"h", 200}}));
  const json shown = window(label);
  EXPECT_EQ(shown["visible"], true);
  EXPECT_EQ(shown["x"], 380);
  EXPECT_EQ(shown["y"], 640);
}

TEST_F(PinsOverTheBridge, DroppedOnThePillADragOutIsCancelledAndAMovedPinGoesBackToTheBoard) {
  std::string id;
  for (const auto& w : page_->value("widgets_list")) {
    if (w["kind"] == "tasks") id = w["id"];
  }
  ASSERT_FALSE(id.empty());
  const std::string label = "pin-" + id;
  const json grab = {{"w", 300}, {"h", 200}, {"x", 10}, {"y", 10}};
  const int on_pill_x = 596 + 364;  // window `main` at 596,0, 728 wide, the pill at its top centre
  const auto drag = [&](const std::string& cmd, const std::string& secret) {
    return std::async(std::launch::async, [this, cmd, secret, id, grab] {
      return app_->call(secret, cmd, {{"id", id}, {"grab", grab}});
    });
  };

  // Over the pill the new window stays hidden; released there, it goes.
  pointer(on_pill_x, 10, true);
  auto cancelled = drag("pins_drag_out", page_->secret());
  for (int i = 0; i < 10000 && window(label).is_null(); ++i) {
  }
  ASSERT_FALSE(window(label).is_null());
  advance(8ms);
  advance(8ms);
  EXPECT_EQ(window(label)["visible"], false);
  pointer(on_pill_x, 10, false);
  for (int i = 0; i < 100 && cancelled.wait_for(0s) != std::future_status::ready; ++i) advance(8ms);
  ASSERT_EQ(cancelled.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(cancelled.get().json(), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_TRUE(window(label).is_null());

  // Dragged out onto the desktop, then its window dragged back onto the pill.
  pointer(300, 700, true);
  auto out = drag("pins_drag_out", page_->secret());
  for (int i = 0; i < 10000 && window(label)["visible"] != true; ++i) advance(8ms);
  pointer(300, 700, false);
  for (int i = 0; i < 100 && out.wait_for(0s) != std::future_status::ready; ++i) advance(8ms);
  ASSERT_EQ(out.get().json()["ok"], true);
  EXPECT_EQ(sync_events(), 1);  // the cancelled drag-out told nobody
  EXPECT_EQ(page_->error("pins_drag_out", {{"id", id}, {"grab", grab}}),
            (json{{"kind", "invalidState"}, {"message", "this widget is already pinned"}}));

  testing::PageCalls pin_page(*app_, label);
  ASSERT_EQ(pin_page.invoke("plugin:event|listen",
                            {{"event", "pins://dragging"}, {"target", {{"kind", "Any"}}}, {"handler", 7}})["ok"],
            true);
  pointer(on_pill_x, 10, true);
  auto moved = drag("pins_move", pin_page.secret());
  // The first turn over the collapsed pill peeks the panel open and hides the window.
  for (int i = 0; i < 100 && window(label)["visible"] != false; ++i) advance(8ms);
  EXPECT_EQ(window(label)["visible"], false);
  EXPECT_EQ(page_->value("shell_get_state")["expanded"], true);
  const json dragging = json::parse(app_->poll(pin_page.secret(), 0).body)["events"];
  ASSERT_EQ(dragging.size(), 1u);
  EXPECT_EQ(dragging[0]["event"], "pins://dragging");
  EXPECT_EQ(dragging[0]["payload"], true);
  pointer(on_pill_x, 10, false);
  for (int i = 0; i < 100 && moved.wait_for(0s) != std::future_status::ready; ++i) advance(8ms);
  const json back = moved.get().json();
  ASSERT_EQ(back["ok"], true) << back.dump();
  EXPECT_FALSE(find_widget(back["value"], id).contains("pin"));
  EXPECT_TRUE(window(label).is_null());
  EXPECT_EQ(sync_events(), 2);
  EXPECT_EQ(page_->error("pins_move", {{"id", id}, {"grab", grab}}),
            (json{{"kind", "invalidState"}, {"message", "this widget isn't pinned"}}));
}

TEST_F(PinsOverTheBridge, APinMovedOverAnotherProgramsWindowGoesOnTopAndBackOnTheBoard) {
  std::string id;
  json cells;
  for (const auto& w : page_->value("widgets_list")) {
    if (w["kind"] == "timer") {
      id = w["id"];
      cells = {w["page"], w["col"], w["row"], w["w"], w["h"]};
    }
  }
  ASSERT_FALSE(id.empty());
  const std::string label = "pin-" + id;
  const json grab = {{"w", 200}, {"h", 150}, {"x", 20}, {"y", 30}};
  const auto drag = [&](const std::string& cmd, const std::string& secret) {
    return std::async(std::launch::async, [this, cmd, secret, id, grab] {
      return app_->call(secret, cmd, {{"id", id}, {"grab", grab}});
    });
  };
  // Dropped on the bare desktop: the desktop layer, its cells given up.
  pointer(200, 800, true);
  auto out = drag("pins_drag_out", page_->secret());
  for (int i = 0; i < 10000 && window(label)["visible"] != true; ++i) advance(8ms);
  pointer(200, 800, false);
  for (int i = 0; i < 100 && out.wait_for(0s) != std::future_status::ready; ++i) advance(8ms);
  const json dropped = out.get().json();
  ASSERT_EQ(dropped["ok"], true) << dropped.dump();
  EXPECT_EQ(find_widget(dropped["value"], id)["pin"]["holdsSlot"], false);

  // Another program's window, without a class, lies where it is dropped next.
  ASSERT_EQ(app_->control("POST", "/control/desktop/windows",
                          {{"windows", {{{"id", 9}, {"x", 1000}, {"y", 500}, {"width", 600}, {"height", 400},
                                         {"pid", 4242}}}}})
                .status,
            200);
  testing::PageCalls pin_page(*app_, label);
  pointer(1100, 600, true);
  auto moved = drag("pins_move", pin_page.secret());
  for (int i = 0; i < 100 && window(label)["x"] != 1080; ++i) advance(8ms);
  pointer(1100, 600, false);
  for (int i = 0; i < 100 && moved.wait_for(0s) != std::future_status::ready; ++i) advance(8ms);
  const json answer = moved.get().json();
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  const json widget = find_widget(answer["value"], id);
  EXPECT_EQ(widget["pin"], (json{{"layer", "top"},
                                 {"frame", {{"x", 1080}, {"y", 570}, {"w", 200}, {"h", 150}}},
                                 {"holdsSlot", true}}));
  // Its former cells were free: it has them back.
  EXPECT_EQ((json{widget["page"], widget["col"], widget["row"], widget["w"], widget["h"]}), cells);
  EXPECT_EQ(window(label)["alwaysOnTop"], true);
  EXPECT_EQ(window(label)["alwaysOnBottom"], false);
}

TEST_F(PinsOverTheBridge, ADragWithTheButtonHeldEndsByItselfAfter120Seconds) {
  std::string id;
  for (const auto& w : page_->value("widgets_list")) {
    if (w["kind"] == "timer") id = w["id"];
  }
  ASSERT_FALSE(id.empty());
  const std::string label = "pin-" + id;
  pointer(400, 600, true);
  auto out = std::async(std::launch::async, [&] {
    return app_->call(page_->secret(), "pins_drag_out",
                      {{"id", id}, {"grab", json::array({150, 120, 0, 0})}});
  });
  for (int i = 0; i < 10000 && window(label)["visible"] != true; ++i) advance(8ms);
  ASSERT_EQ(window(label)["visible"], true);
  advance(119'900ms);
  EXPECT_NE(out.wait_for(0s), std::future_status::ready);
  advance(200ms);  // past 120 s since the drag began
  ASSERT_EQ(out.wait_for(60s), std::future_status::ready);
  const json answer = out.get().json();
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(find_widget(answer["value"], id)["pin"]["frame"], (json{{"x", 400}, {"y", 600}, {"w", 150}, {"h", 120}}));
}

// Another program destroys the new window while the widget is dragged out
// (its destroy reconciles while the pin is not stored yet); the drop stores
// the pin, and the pin gets its window again, at the stored frame.
TEST_F(PinsOverTheBridge, ADragOutWhoseWindowIsDestroyedDuringTheDragEndsAsAPinWithAWindow) {
  std::string id;
  for (const auto& w : page_->value("widgets_list")) {
    if (w["kind"] == "notes") id = w["id"];
  }
  ASSERT_FALSE(id.empty());
  const std::string label = "pin-" + id;
  pointer(300, 700, true);
  auto out = std::async(std::launch::async, [&] {
    return app_->call(page_->secret(), "pins_drag_out",
                      {{"id", id}, {"grab", {{"w", 300}, {"h", 200}, {"x", 10}, {"y", 10}}}});
  });
  for (int i = 0; i < 10000 && window(label)["visible"] != true; ++i) advance(8ms);
  ASSERT_EQ(window(label)["visible"], true);
  ASSERT_EQ(app_->control("POST", "/control/windows/" + label + "/destroy").status, 200);
  ASSERT_TRUE(window(label).is_null());
  // The drag goes on without a window, and ends away from the panel.
  pointer(700, 500, true);
  advance(8ms);
  pointer(700, 500, false);
  for (int i = 0; i < 100 && out.wait_for(0s) != std::future_status::ready; ++i) advance(8ms);
  ASSERT_EQ(out.wait_for(60s), std::future_status::ready);
  const json dropped = out.get().json();
  ASSERT_EQ(dropped["ok"], true) << dropped.dump();
  EXPECT_EQ(find_widget(dropped["value"], id)["pin"],
            (json{{"layer", "desktop"},
                  {"frame", {{"x", 690}, {"y", 490}, {"w", 300}, {"h", 200}}},
                  {"holdsSlot", false}}));
  // Made again by the app once the pin is stored; waited for, never asked for.
  json made;
  const auto limit = std::chrono::steady_clock::now() + 60s;
  while (made["visible"] != true && std::chrono::steady_clock::now() < limit) made = window(label);
  ASSERT_EQ(made["visible"], true) << "the stored pin has no window";
  EXPECT_EQ(made["x"], 690);
  EXPECT_EQ(made["y"], 490);
  EXPECT_EQ(made["width"], 300);
  EXPECT_EQ(made["height"], 200);
  EXPECT_EQ(made["alwaysOnBottom"], true);
}

TEST(PinsAtStart, PinRowsWrittenBeforeTheStartOpenAsTheirWindowsOnTheirLayers) {
  testing::UserFolders folders;
  using core::board::PinLayer;
  using core::board::WidgetKind;
  const StoredPins pinned = pin_before_start(
      folders, {{WidgetKind::Tasks, {PinLayer::Top, {200, 150, 320, 240}, true}},
                // On no monitor: it opens at the primary monitor's top right, at least 104×104.
                {WidgetKind::Timer, {PinLayer::Desktop, {5000, 5000, 50, 60}, false}},
                // A stored size past any screen is held at the largest side a window gets.
                {WidgetKind::Notes, {PinLayer::Top, {0, 0, 1'000'000'000'000, 300}, true}}});
  ASSERT_FALSE(::testing::Test::HasFailure());
  const std::string& top_id = pinned.ids[0];
  const std::string& desktop_id = pinned.ids[1];
  const std::string& wide_id = pinned.ids[2];

  testing::AppProcess app(folders, {}, testing::kTestClockEnv);
  auto bridge = testing::wait_for_bridge(folders, app);
  ASSERT_TRUE(bridge);
  ASSERT_TRUE(testing::wait_for_set_up(*bridge, app)) << app.output();

  const json top = window_entry(*bridge, "pin-" + top_id);
  ASSERT_FALSE(top.is_null());
  EXPECT_EQ(top["url"], bridge->app_origin + "/pin.html#" + top_id);
  EXPECT_EQ(top["visible"], true);
  EXPECT_EQ(top["focused"], false);
  EXPECT_EQ(top["x"], 200);
  EXPECT_EQ(top["y"], 150);
  EXPECT_EQ(top["width"], 320);
  EXPECT_EQ(top["height"], 240);
  EXPECT_EQ(top["alwaysOnTop"], true);
  EXPECT_EQ(top["alwaysOnBottom"], false);

  const json desktop = window_entry(*bridge, "pin-" + desktop_id);
  ASSERT_FALSE(desktop.is_null());
  EXPECT_EQ(desktop["width"], 104);
  EXPECT_EQ(desktop["height"], 104);
  EXPECT_EQ(desktop["x"], 1920 - 104 - 24);
  EXPECT_EQ(desktop["y"], 24);
  EXPECT_EQ(desktop["alwaysOnTop"], false);
  EXPECT_EQ(desktop["alwaysOnBottom"], true);

  const json wide = window_entry(*bridge, "pin-" + wide_id);
  ASSERT_FALSE(wide.is_null());
  EXPECT_EQ(wide["width"], 32767);
  EXPECT_EQ(wide["height"], 300);
  app.signal(SIGKILL);
  app.wait();
}

// A stored pin's window is on one layer whenever it shows: made (at start,
// or again after another program destroyed it) it shows on the layer its
// row says, and moved to the other layer when the row changes it is never
// seen on neither (nor on both). The state is read throughout, as often as
// it answers, while the rows swap their layers and windows are destroyed.
TEST(PinsAtStart, AStoredPinsWindowIsNeverSeenShownOffALayer) {
  testing::UserFolders folders;
  using core::board::PinLayer;
  using core::board::WidgetKind;
  const StoredPins stored = pin_before_start(folders, {{WidgetKind::Tasks, {PinLayer::Top, {200, 150, 320, 240}, true}},
                                                       {WidgetKind::Timer, {PinLayer::Desktop, {600, 150, 300, 200}, false}}});
  ASSERT_FALSE(::testing::Test::HasFailure());
  const std::string& first_id = stored.ids[0];
  const std::string& second_id = stored.ids[1];
  const std::string& path = stored.path;
  testing::AppProcess app(folders, {}, testing::kTestClockEnv);
  auto bridge = testing::wait_for_bridge(folders, app);
  ASSERT_TRUE(bridge);
  ASSERT_TRUE(testing::wait_for_set_up(*bridge, app)) << app.output();

  const std::string first = "pin-" + first_id;
  const std::string second = "pin-" + second_id;
  std::string top = first;  // the one whose row says "top"; the other's says "desktop"
  std::size_t seen_shown = 0;
  // One reading of every window: each of the two that shows is on one
  // layer; answers whether both show, on the layers their rows say.
  const auto both_shown_on_their_layers = [&] {
    const json state = testing::control_call(*bridge, "GET", "/control/state").json();
    int settled = 0;
    for (const auto& w : state["windows"]) {
      if ((w["label"] != first && w["label"] != second) || w["visible"] != true) continue;
      ++seen_shown;
      EXPECT_NE(w["alwaysOnTop"], w["alwaysOnBottom"]) << w["label"] << " shows on neither layer or on both";
      if (w["alwaysOnTop"] == (w["label"] == top)) ++settled;
    }
    return settled == 2;
  };
  ASSERT_TRUE(both_shown_on_their_layers());
  for (int round = 0; round < 40 && !::testing::Test::HasFailure(); ++round) {
    if (round % 2 == 1) {
      auto c = core::db::testing::checked(core::store::Connection::open(path));
      core::db::testing::exec(c, "UPDATE widget_pins SET layer = CASE layer WHEN 'top' THEN 'desktop' ELSE 'top' END");
      top = top == first ? second : first;
    }
    // One of them, or both at once; the reconciliation a destroy starts
    // makes it again and moves the other to the layer its row says.
    const bool first_goes = round % 3 != 0;
    ASSERT_EQ(testing::control_call(*bridge, "POST", "/control/windows/" + (first_goes ? first : second) + "/destroy")
                  .status,
              200);
    if (round % 5 == 4) {
      ASSERT_EQ(testing::control_call(*bridge, "POST", "/control/windows/" + (first_goes ? second : first) + "/destroy")
                    .status,
                200);
    }
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!both_shown_on_their_layers() && std::chrono::steady_clock::now() < limit) {
    }
    ASSERT_TRUE(both_shown_on_their_layers()) << "round " << round << "\n" << app.output();
  }
  EXPECT_GT(seen_shown, 0u);
  app.signal(SIGKILL);
  app.wait();
}

// --- a pin row that does not read ----------------------------------------------------------------

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class PinsWithADamagedRow : public ::testing::TestWithParam<const char*> {};

// An outside edit (a sync or restore tool, sqlite3, a damaged disk) left
// one of two pin rows unreadable: the other pin gets its window at start,
// the damaged one is left out with one warning, however often the windows
// are reconciled; mended, it gets its window at the next reconciliation,
// and broken again it is warned about again while its window stays.
TEST_P(PinsWithADamagedRow, TheOtherPinOpensAndTheMendedOneOpensAtTheNextReconciliation) {
  testing::UserFolders folders;
  using core::board::PinLayer;
  using core::board::WidgetKind;
  const StoredPins pinned = pin_before_start(folders, {{WidgetKind::Tasks, {PinLayer::Top, {200, 150, 320, 240}, true}},
                                                       {WidgetKind::Timer, {PinLayer::Top, {600, 150, 300, 200}, true}}});
  ASSERT_FALSE(::testing::Test::HasFailure());
  const std::string& good_id = pinned.ids[0];
  const std::string& bad_id = pinned.ids[1];
  const std::string& path = pinned.path;
  core::db::testing::loosen_table(path, "widget_pins");
  const std::string damage = std::string("UPDATE widget_pins SET ") + GetParam() + " WHERE widget_id = '" + bad_id + "'";
  const std::string mend = "UPDATE widget_pins SET layer = 'top', x = 600, y = 150, w = 300, h = 200, "
                           "holds_slot = 1 WHERE widget_id = '" + bad_id + "'";
  const auto outside = [&](const std::string& sql) {
    auto c = core::db::testing::checked(core::store::Connection::open(path));
    core::db::testing::exec(c, sql);
  };
  outside(damage);

  testing::AppProcess app(folders, {}, testing::kTestClockEnv);
  auto bridge = testing::wait_for_bridge(folders, app);
  ASSERT_TRUE(bridge);
  ASSERT_TRUE(testing::wait_for_set_up(*bridge, app)) << app.output();
  const std::string good = "pin-" + good_id;
  const std::string bad = "pin-" + bad_id;
  const std::string warning = "widget " + bad_id + " left out: its row does not read";
  // The standard output is read as it comes: waited for, never timed.
  const auto warnings = [&](std::size_t at_least) {
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (count_of(app.output(), warning) < at_least && std::chrono::steady_clock::now() < limit) {
    }
    return count_of(app.output(), warning);
  };
  EXPECT_EQ(count_of(app.output(), "could not read pinned widgets"), 0u) << app.output();
  ASSERT_EQ(window_entry(*bridge, good)["visible"], true) << "the readable pin has no window";
  EXPECT_TRUE(window_entry(*bridge, bad).is_null());
  EXPECT_EQ(warnings(1), 1u) << app.output();

  // The good pin's window destroyed by another program: made again by the
  // reconciliation that follows. Waited for, never asked for.
  const auto reconcile = [&](const std::string& shown) {
    ASSERT_EQ(testing::control_call(*bridge, "POST", "/control/windows/" + good + "/destroy").status, 200);
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!(window_entry(*bridge, good)["visible"] == true && window_entry(*bridge, shown)["visible"] == true) &&
           std::chrono::steady_clock::now() < limit) {
    }
    ASSERT_EQ(window_entry(*bridge, good)["visible"], true) << app.output();
  };
  reconcile(good);
  EXPECT_TRUE(window_entry(*bridge, bad).is_null());
  EXPECT_EQ(count_of(app.output(), warning), 1u) << app.output();

  outside(mend);
  reconcile(bad);
  const json mended = window_entry(*bridge, bad);
  ASSERT_FALSE(mended.is_null()) << "the mended pin has no window\n" << app.output();
  ASSERT_EQ(mended["visible"], true);
  EXPECT_EQ(mended["x"], 600);
  EXPECT_EQ(mended["width"], 300);
  EXPECT_EQ(mended["alwaysOnTop"], true);

  // Broken again while its window is open: told again, and the window stays
  // (it is not known to be unpinned).
  outside(damage);
  reconcile(good);
  EXPECT_EQ(warnings(2), 2u) << app.output();
  // Once more, so that whatever the first reconciliation asked of the
  // windows has been done before the second one ends.
  reconcile(good);
  EXPECT_EQ(window_entry(*bridge, bad)["visible"], true) << "the damaged pin's window was closed";
  EXPECT_EQ(count_of(app.output(), warning), 2u) << app.output();

  // Its window moved, and the app quit (which writes every frame waiting):
  // the damaged row is not written over.
  const auto stored = [&] {
    auto c = core::db::testing::checked(core::store::Connection::open(path));
    return core::db::testing::query_text(c, "SELECT quote(layer) || ' ' || quote(x) || ' ' || quote(y) || ' ' || "
                                            "quote(w) || ' ' || quote(h) || ' ' || quote(holds_slot) || ' ' || "
                                            "quote(updated_at) FROM widget_pins WHERE widget_id = '" + bad_id + "'");
  };
  const auto before = stored();
  ASSERT_TRUE(before);
  ASSERT_EQ(testing::control_call(*bridge, "POST", "/control/windows/" + bad + "/position", {{"x", 700}, {"y", 300}})
                .status,
            200);
  app.signal(SIGTERM);
  app.wait();
  EXPECT_EQ(stored(), before);
}

// What the outside edit left in the second pin's row, and the test's name.
constexpr std::pair<const char*, const char*> kDamages[] = {
    {"x = 'left'", "TextPosition"},         {"w = NULL", "NullWidth"},
    {"y = 1e19", "PositionPast64Bits"},     {"holds_slot = 0.5", "RealSlotFlag"},
    {"layer = NULL", "NullLayer"},
};
std::string damage_name(const ::testing::TestParamInfo<const char*>& info) { return kDamages[info.index].second; }

INSTANTIATE_TEST_SUITE_P(Damages, PinsWithADamagedRow,
                         ::testing::Values(kDamages[0].first, kDamages[1].first, kDamages[2].first,
                                           kDamages[3].first, kDamages[4].first),
                         damage_name);

// --- a pin's last move at quit ---------------------------------------------------------------------

// How the app is asked to quit.
enum class QuitBy { Interrupt, Terminate, HangUp, PageConfirms, NoPageConfirms };

void PrintTo(QuitBy by, std::ostream* out) {
  static constexpr const char* kWays[] = {"SIGINT", "SIGTERM", "SIGHUP", "the page's shell_quit",
                                          "SIGTERM and the watchdog"};
  *out << kWays[static_cast<int>(by)];
}

class PinsAtQuit : public ::testing::TestWithParam<QuitBy> {};

// Windows moved or resized by the window system, and the app asked to quit
// before the writer's quiet period ends (the test clock moves only when no
// page confirms, for the watchdog): what they show is stored before the app
// ends, and the next start opens them there. A pin not moved keeps its row.
TEST_P(PinsAtQuit, WhatThePinWindowsShowIsStoredBeforeTheAppEnds) {
  testing::UserFolders folders;
  using core::board::PinLayer;
  using core::board::WidgetKind;
  const StoredPins pinned = pin_before_start(folders, {{WidgetKind::Notes, {PinLayer::Top, {200, 150, 320, 240}, true}},
                                                       {WidgetKind::Tasks, {PinLayer::Top, {700, 150, 320, 240}, true}},
                                                       {WidgetKind::Timer, {PinLayer::Desktop, {1200, 150, 200, 200}, false}}});
  ASSERT_FALSE(::testing::Test::HasFailure());
  const std::string& moved_id = pinned.ids[0];
  const std::string& sized_id = pinned.ids[1];
  const std::string& still_id = pinned.ids[2];
  const auto row = [&](const std::string& id) -> json {
    auto opened = core::open_core(folders.data_dir(), std::make_shared<fw::SystemTime>());
    if (!opened) return nullptr;
    auto widget = opened->core->widgets.store()->get(id);
    if (!widget || !*widget || !(*widget)->pin) return nullptr;
    const auto& f = (*widget)->pin->frame;
    return json{f.x, f.y, f.w, f.h};
  };

  {
    testing::AppProcess app(folders, {}, testing::kTestClockEnv);
    auto bridge = testing::wait_for_bridge(folders, app);
    ASSERT_TRUE(bridge);
    ASSERT_TRUE(testing::wait_for_set_up(*bridge, app)) << app.output();
    for (const auto& id : {moved_id, sized_id, still_id}) {
      ASSERT_EQ(window_entry(*bridge, "pin-" + id)["visible"], true) << id;
    }
    ASSERT_EQ(testing::control_call(*bridge, "POST", "/control/windows/pin-" + moved_id + "/position",
                                    {{"x", 400}, {"y", 420}})
                  .status,
              200);
    ASSERT_EQ(testing::control_call(*bridge, "POST", "/control/windows/pin-" + sized_id + "/size",
                                    {{"width", 360}, {"height", 280}})
                  .status,
              200);
    // The panel's page hears a quit asked by a signal and confirms it (the
    // watchdog, on the test clock, ends the wait only when the test moves it).
    ASSERT_EQ(testing::call_main(*bridge, "plugin:event|listen",
                                 {{"event", "shell://quit-requested"}, {"target", {{"kind", "Any"}}}, {"handler", 1}})
                  ["ok"],
              true);
    const auto signal_heard = [&](int sig) {
      app.signal(sig);
      EXPECT_TRUE(app.wait_for_output(
          [](const std::string& out) { return out.find("shutting down (Other)") != std::string::npos; }))
          << app.output();
    };
    switch (GetParam()) {
      case QuitBy::Interrupt:
        signal_heard(SIGINT);
        break;
      case QuitBy::Terminate:
        signal_heard(SIGTERM);
        break;
      case QuitBy::HangUp:
        signal_heard(SIGHUP);
        break;
      case QuitBy::PageConfirms:
        break;
      case QuitBy::NoPageConfirms:
        signal_heard(SIGTERM);
        break;
    }
    if (GetParam() == QuitBy::NoPageConfirms) {
      EXPECT_TRUE(testing::pass_quit_watchdog(app, *bridge)) << app.output();
    } else {
      EXPECT_EQ(testing::call_main(*bridge, "shell_quit"), (json{{"ok", true}, {"value", nullptr}}));
    }
    EXPECT_EQ(app.wait(60s), 0) << app.output() << app.errors();
  }
  EXPECT_EQ(row(moved_id), (json{400, 420, 320, 240}));
  EXPECT_EQ(row(sized_id), (json{700, 150, 360, 280}));
  EXPECT_EQ(row(still_id), (json{1200, 150, 200, 200}));

  // The next start opens them where they were.
  testing::AppProcess again(folders, {}, testing::kTestClockEnv);
  auto bridge = testing::wait_for_bridge(folders, again);
  ASSERT_TRUE(bridge);
  ASSERT_TRUE(testing::wait_for_set_up(*bridge, again)) << again.output();
  const json moved = window_entry(*bridge, "pin-" + moved_id);
  EXPECT_EQ((json{moved["x"], moved["y"], moved["width"], moved["height"]}), (json{400, 420, 320, 240}));
  const json sized = window_entry(*bridge, "pin-" + sized_id);
  EXPECT_EQ((json{sized["x"], sized["y"], sized["width"], sized["height"]}), (json{700, 150, 360, 280}));
  again.signal(SIGKILL);
  again.wait();
}

std::string quit_name(const ::testing::TestParamInfo<QuitBy>& info) {
  static constexpr const char* kNames[] = {"Interrupt", "Terminate", "HangUp", "PageConfirms", "NoPageConfirms"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Ways, PinsAtQuit,
                         ::testing::Values(QuitBy::Interrupt, QuitBy::Terminate, QuitBy::HangUp,
                                           QuitBy::PageConfirms, QuitBy::NoPageConfirms),
                         quit_name);

}  // namespace
}  // namespace tobri::desktop
