// Notifications on the headless backend: what was shown is listed, a click
// through the control interface reaches every handler on the main thread, a
// notification with the id of an earlier one replaces it, ids are given when
// missing, and ill-formed notifications are refused.
#include "framework/notifications.h"

#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/headless/testing/control_client.h"

namespace tobri::fw {
namespace {

using headless::testing::HeadlessApp;
using ::testing::ElementsAre;

// What the handlers saw: "<handler>:<notification>:<action>:<main|other>".
struct Clicks {
  // Guards seen, which the handlers append to on the thread that runs them while the test body
  // empties it through take.
  std::mutex mutex;
  std::vector<std::string> seen;
  // The closure keeps a pointer to this Clicks and copies of the name and the app handle, so the
  // Clicks must stay alive and in place while the handler can still be called. It notes the thread
  // it ran on instead of asserting there, so a call off the main thread shows up as "other" in the
  // comparison.
  NotificationActionHandler handler(const std::string& name, const AppHandle& app) {
    return [this, name, app](const std::string& notification, const std::string& action) {
      std::lock_guard lock(mutex);
      seen.push_back(name + ":" + notification + ":" + action + ":" + (app.on_main_thread() ? "main" : "other"));
    };
  }
  // Swaps the list for an empty one under the lock, so each call returns only the clicks since the
  // call before and a test can check one step at a time.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(seen, {});
  }
};

// The fixed id means that showing this toast twice exercises replacement, and silent is set so
// that the listing has to carry a value other than the default.
Notification timer_toast() {
  Notification toast;
  toast.id = "timer";
  toast.title = "Focus session done";
  toast.body = "Time for a break.";
  toast.actions = {{"next", "Start break"}, {"extend", "+5 min"}};
  toast.silent = true;
  return toast;
}

TEST(NotificationsTest, AClickOnAnActionReachesEveryHandlerOnTheMainThread) {
  HeadlessApp h;
  Clicks clicks;
  h.run_with_client([&](const AppHandle& app) {
    // Only the first handler's id is kept, for the removal at the end of the test; the second
    // stays registered throughout.
    const auto first = app.notifications().on_action(clicks.handler("first", app));
    app.notifications().on_action(clicks.handler("second", app));
    ASSERT_TRUE(app.notifications().notify(timer_toast()));

    // The entry is compared whole, so a field that is missing, added or renamed in the listing
    // fails the test as well as a wrong value.
    const auto listed = h.control("GET", "/control/notifications").json();
    EXPECT_EQ(listed, (Json{{"notifications",
                             {{{"seq", 1},
                               {"id", "timer"},
                               {"title", "Focus session done"},
                               {"body", "Time for a break."},
                               {"actions", {{{"id", "next"}, {"label", "Start break"}}, {{"id", "extend"}, {"label", "+5 min"}}}},
                               {"silent", true},
                               {"active", true},
                               {"clicked", nullptr}}}}}));

    // The route answers once the handlers have run.
    const auto clicked = h.control("POST", "/control/notifications/timer/click", {{"action", "extend"}});
    ASSERT_EQ(clicked.status, 200) << clicked.body;
    // Equal notification and action for both handlers, with "first" ahead of "second", shows that
    // calls follow the order of registration.
    EXPECT_THAT(clicks.take(), ElementsAre("first:timer:extend:main", "second:timer:extend:main"));

    // A click closes the notification.
    const auto after = h.control("GET", "/control/notifications").json()["notifications"][0];
    EXPECT_EQ(after["active"], false);
    EXPECT_EQ(after["clicked"], "extend");
    // The closed notification is still listed, yet a click on it answers 404, as for an id that
    // was never shown, and not the 400 of an unknown action.
    EXPECT_EQ(h.control("POST", "/control/notifications/timer/click", {{"action", "extend"}}).status, 404);

    // A removed handler hears nothing more.
    app.notifications().remove_action_handler(first);
    // The toast has to be shown again because the click above closed it; without this the next
    // click would answer 404 and prove nothing about the removed handler.
    ASSERT_TRUE(app.notifications().notify(timer_toast()));
    ASSERT_EQ(h.control("POST", "/control/notifications/timer/click", {{"action", "next"}}).status, 200);
    EXPECT_THAT(clicks.take(), ElementsAre("second:timer:next:main"));
  });
}

TEST(NotificationsTest, AClickOnTheBodyGivesAnEmptyActionAndAMissingIdIsGiven) {
  HeadlessApp h;
  Clicks clicks;
  h.run_with_client([&](const AppHandle& app) {
    app.notifications().on_action(clicks.handler("h", app));
    // An absent id asks the framework for one, which differs from an id that is present but empty:
    // that is refused as ill-formed.
    ASSERT_TRUE(app.notifications().notify(Notification{std::nullopt, "Weather · Rain", "Take an umbrella.", {}}));
    ASSERT_TRUE(app.notifications().notify(Notification{std::nullopt, "Weather · Sun", "Leave it.", {}}));
    const auto listed = h.control("GET", "/control/notifications").json()["notifications"];
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["id"], "tobri-1");
    EXPECT_EQ(listed[1]["id"], "tobri-2");
    EXPECT_EQ(listed[0]["active"], true);  // different ids: both stay

    // The second notification is clicked first, so the expected order is that of the clicks and
    // not of the showing. One request leaves the body out and the other sends a null action; both
    // count as a click on the notification itself, seen as nothing between two colons in
    // "h:tobri-2::main".
    ASSERT_EQ(h.control("POST", "/control/notifications/tobri-2/click").status, 200);
    ASSERT_EQ(h.control("POST", "/control/notifications/tobri-1/click", {{"action", nullptr}}).status, 200);
    EXPECT_THAT(clicks.take(), ElementsAre("h:tobri-2::main", "h:tobri-1::main"));
  });
}

TEST(NotificationsTest, ANotificationWithTheIdOfAnEarlierOneReplacesIt) {
  HeadlessApp h;
  Clicks clicks;
  h.run_with_client([&](const AppHandle& app) {
    app.notifications().on_action(clicks.handler("h", app));
    ASSERT_TRUE(app.notifications().notify(timer_toast()));
    // The copy keeps the id "timer", which makes it a replacement, and drops "extend", which makes
    // it possible to tell whose actions a click is checked against.
    auto later = timer_toast();
    later.title = "Break's over";
    later.actions = {{"next", "Start focus"}};
    ASSERT_TRUE(app.notifications().notify(later));

    // Only the later one has the action "next" alone; "extend" was the earlier one's.
    EXPECT_EQ(h.control("POST", "/control/notifications/timer/click", {{"action", "extend"}}).status, 400);
    ASSERT_EQ(h.control("POST", "/control/notifications/timer/click", {{"action", "next"}}).status, 200);
    const auto listed = h.control("GET", "/control/notifications").json()["notifications"];
    // The replaced notification stays in the listing as inactive with a null "clicked", so being
    // replaced is not recorded as a click.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["active"], false);
    EXPECT_EQ(listed[0]["clicked"], nullptr);
    EXPECT_EQ(listed[1]["title"], "Break's over");
    EXPECT_EQ(listed[1]["clicked"], "next");
    EXPECT_THAT(clicks.take(), ElementsAre("h:timer:next:main"));
  });
}

TEST(NotificationsTest, ClicksThatMatchNothingAreRefusedAndReachNoHandler) {
  HeadlessApp h;
  Clicks clicks;
  h.run_with_client([&](const AppHandle& app) {
    app.notifications().on_action(clicks.handler("h", app));
    ASSERT_TRUE(app.notifications().notify(timer_toast()));
    // An unknown notification answers 404. A known one answers 400 when the action is not among
    // its buttons, is not a string, or when the body is an array instead of an object.
    const struct {
      std::string path;
      Json body;
      int status;
    } cases[] = {
        {"/control/notifications/nobody/click", nullptr, 404},
        {"/control/notifications/timer/click", {{"action", "snooze"}}, 400},
        {"/control/notifications/timer/click", {{"action", 3}}, 400},
        {"/control/notifications/timer/click", Json::array({"next"}), 400},
    };
    // The cases share one toast, so they also depend on a refused click leaving it open: if one
    // closed it, the cases after it would get 404 instead of 400.
    for (const auto& c : cases) {
      const auto answer = h.control("POST", c.path, c.body);
      EXPECT_EQ(answer.status, c.status) << c.path << " " << c.body << " " << answer.body;
    }
    EXPECT_TRUE(clicks.take().empty());
    EXPECT_EQ(h.control("GET", "/control/notifications").json()["notifications"][0]["active"], true);
  });
}

TEST(NotificationsTest, IllFormedNotificationsAreRefusedBeforeAnythingIsShown) {
  HeadlessApp h;
  h.run_with_client([&](const AppHandle& app) {
    // Each entry breaks one rule and is otherwise well-formed: empty title, empty id, empty action
    // id, empty label, and two actions with the same id.
    const Notification bad[] = {
        Notification{"timer", "", "body", {}},
        Notification{"", "title", "body", {}},
        Notification{"timer", "title", "body", {{"", "Start break"}}},
        Notification{"timer", "title", "body", {{"next", ""}}},
        Notification{"timer", "title", "body", {{"next", "Start break"}, {"next", "Again"}}},
    };
    for (const auto& notification : bad) {
      EXPECT_FALSE(app.notifications().notify(notification)) << notification.title;
    }
    // An empty listing shows that the refusal comes before the backend records anything, which the
    // failed status alone would not tell.
    EXPECT_EQ(h.control("GET", "/control/notifications").json()["notifications"], Json::array());
  });
}

}  // namespace
}  // namespace tobri::fw
