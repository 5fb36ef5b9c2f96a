// The shell's services over the bridge of the built binary on the test
// clock: the pop-up preferences, the settings window and its sections, the
// break overlay over the panel's monitor, the tray's menu and its clicks,
// the global shortcuts pressed through the control interface and changed by
// their commands, and start at login across two starts.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "desktop/testing/page_calls.h"
#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Drives the built binary from outside: page calls go over its bridge as a page would make them,
// and control requests read windows, tray and shortcuts or act as the desktop. Each test gets a
// freshly started app on a test clock, so time passes for the timer and the screen watch when a
// test calls advance. The helpers fetch the state anew at each call, so a value kept in a variable
// is a snapshot from before later steps. Events reach a page only after listen has registered it,
// so listening comes before the action under test.
class ShellServices : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<testing::RunningApp>(testing::kTestClockEnv);
    page_ = std::make_unique<testing::PageCalls>(*app_);
  }

  // Gives JSON null when no window has the label, which the tests read as closed or never opened.
  // A hidden window is still listed, with `visible` false.
  json window(const std::string& label) {
    const json state = app_->control("GET", "/control/state").json();
    for (const auto& w : state["windows"]) {
      if (w["label"] == label) return w;
    }
    return nullptr;
  }
  void advance(std::chrono::milliseconds by) { app_->advance_clock(by); }
  json tray() { return app_->control("GET", "/control/tray").json()["icons"][0]; }
  // Clicks a menu entry by its id, not its text. A status other than 200 is recorded as a failure,
  // but the test goes on.
  json click(const std::string& item) {
    const auto answer = app_->control("POST", "/control/tray/tobri-tray/click", {{"item", item}});
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json();
  }
  // Hands back the status unchecked, so a test can also expect 404 for an accelerator that is no
  // longer registered.
  int press(const std::string& accelerator) {
    return app_->control("POST", "/control/shortcuts/press", {{"accelerator", accelerator}}).status;
  }
  json registered() {
    json texts = json::array();
    const json answer = app_->control("GET", "/control/shortcuts").json();
    for (const auto& s : answer["registered"]) {
      texts.push_back(s["accelerator"].get<std::string>());
    }
    // Sorted so that comparisons do not depend on the order of registration; expected lists must
    // be written in sorted order too.
    std::sort(texts.begin(), texts.end());
    return texts;
  }
  // The events a page has received: [{event: payload}].
  std::vector<json> events(const std::string& secret) {
    // Kept in the order received, so comparing the whole list checks the number of events and
    // their order as well as their payloads.
    std::vector<json> seen;
    const json answer = app_->poll(secret, 0).json();
    for (const auto& e : answer["events"]) {
      seen.push_back(json{{e["event"].get<std::string>(), e["payload"]}});
    }
    return seen;
  }
  // The ASSERT returns from this helper only; the calling test records the failure and carries on.
  void listen(const testing::PageCalls& page, const std::string& event) {
    ASSERT_EQ(page.invoke("plugin:event|listen", {{"event", event}, {"target", {{"kind", "Any"}}}, {"handler", 1}})["ok"],
              true);
  }

  // Declared before page_ because page_ is built on the running app: members are destroyed in
  // reverse order, so the page calls go first.
  std::unique_ptr<testing::RunningApp> app_;
  std::unique_ptr<testing::PageCalls> page_;
};

TEST_F(ShellServices, PopUpPreferencesHaveDefaultsTakePartsAndClampOnRead) {
  // The raw body is searched because nlohmann::json sorts object keys, so a parsed value could not
  // show the order in which they were written.
  const auto raw = app_->call(page_->secret(), "shell_get_popups");
  EXPECT_NE(raw.body.find(R"("value":{"enabled":true,"seconds":5,"timer":true,"media":false,"plugins":true})"),
            std::string::npos)
      << raw.body;
  EXPECT_EQ(page_->value("shell_set_popups", {{"popups", {{"enabled", false}}}}),
            (json{{"enabled", false}, {"seconds", 5}, {"timer", true}, {"media", false}, {"plugins", true}}));
  // A set replaces the whole record instead of merging into it. `enabled` was stored as false
  // above and is left out here, so the next read gives true again. The 0 is echoed as sent and
  // becomes 2 only on that read.
  EXPECT_EQ(page_->value("shell_set_popups", {{"popups", {{"seconds", 0}, {"media", true}}}})["seconds"], 0);
  EXPECT_EQ(page_->value("shell_get_popups"),
            (json{{"enabled", true}, {"seconds", 2}, {"timer", true}, {"media", true}, {"plugins", true}}));
  // The array form fills enabled and seconds by position and leaves the other three at their
  // defaults.
  EXPECT_EQ(page_->value("shell_set_popups", {{"popups", json::array({false, 40})}})["seconds"], 40);
  EXPECT_EQ(page_->value("shell_get_popups")["seconds"], 15);
  // Refused before anything is stored.
  for (const json& bad : {json{{"seconds", 256}}, json{{"seconds", -1}}, json{{"enabled", "no"}},
                          json::array({true, 5, true, false, true, true})}) {
    (void)page_->error("shell_set_popups", {{"popups", bad}});
  }
  // Still the 40 from the last accepted set, read as 15. Had one of the refused values been
  // stored, the read would give another number, such as the default 5.
  EXPECT_EQ(page_->value("shell_get_popups")["seconds"], 15);
}

TEST_F(ShellServices, TheSettingsWindowOpensAtASectionAndLaterIsToldOfOne) {
  EXPECT_EQ(page_->value("settings_open", {{"page", "marketplace/acme.timer"}}), nullptr);
  const json settings = window("settings");
  ASSERT_FALSE(settings.is_null());
  const std::string url = settings["url"];
  // Cuts off whatever comes before the path, so the check does not depend on the host part of the
  // address.
  EXPECT_EQ(url.substr(url.find("/settings.html")), "/settings.html#marketplace/acme.timer");
  EXPECT_EQ(settings["title"], "Tobri Galdrum Settings");
  EXPECT_EQ(settings["width"], 920);
  EXPECT_EQ(settings["height"], 660);
  EXPECT_EQ(settings["minWidth"], 760);
  EXPECT_EQ(settings["minHeight"], 520);
  EXPECT_EQ(settings["theme"], "dark");
  EXPECT_EQ(settings["backgroundColor"], json::array({22, 22, 25, 255}));
  EXPECT_EQ(settings["focused"], true);
  EXPECT_EQ(settings["decorations"], true);

  // Open: the listening page is told, once per accepted section; the window
  // comes to the front for any call.
  testing::PageCalls settings_page(*app_, "settings");
  // Listening starts after the window was made, and the first section travelled in the URL
  // fragment, so the events expected below begin with the second call.
  listen(settings_page, "settings://navigate");
  EXPECT_EQ(page_->value("settings_open", {{"page", "marketplace/acme.timer"}}), nullptr);
  // An uppercase letter, an empty text, 121 characters and null are no sections. Each call still
  // succeeds with null, and only the missing event tells them from accepted ones.
  for (const json& refused : {json("Marketplace/x"), json(""), json(std::string(121, 'a')), json(nullptr)}) {
    EXPECT_EQ(page_->value("settings_open", {{"page", refused}}), nullptr);
  }
  EXPECT_EQ(page_->value("settings_open"), nullptr);
  // 120 characters is the longest section accepted, one less than the refused text above.
  EXPECT_EQ(page_->value("settings_open", {{"page", std::string(120, 'a')}}), nullptr);
  // Six calls came with a section or without one since listening began, plus this longest one, yet
  // only two events arrive: refused and absent sections send none.
  EXPECT_EQ(events(settings_page.secret()),
            (std::vector<json>{{{"settings://navigate", "marketplace/acme.timer"}},
                               {{"settings://navigate", std::string(120, 'a')}}}));
  (void)page_->error("settings_open", {{"page", 5}});

  // Closed, the next call makes a new window without a section.
  ASSERT_EQ(app_->control("POST", "/control/windows/settings/close").status, 200);
  EXPECT_TRUE(window("settings").is_null());
  // A refused section does not stop the window from opening; it is dropped, so the URL has no
  // fragment.
  EXPECT_EQ(page_->value("settings_open", {{"page", "Bad Section"}}), nullptr);
  const std::string plain = window("settings")["url"];
  EXPECT_EQ(plain.substr(plain.find("/settings.html")), "/settings.html");
}

TEST_F(ShellServices, TheBreakOverlayCoversThePanelsMonitorDuringABreakUntilDismissed) {
  // Two monitors; the panel on the second one.
  ASSERT_EQ(app_->control("POST", "/control/monitors",
                          {{"monitors",
                            {{{"id", "left"}, {"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}, {"primary", true}},
                             {{"id", "right"}, {"x", 1920}, {"y", 0}, {"width", 2560}, {"height", 1440}}}}})
                .status,
            200);
  EXPECT_EQ(page_->value("shell_set_monitor", {{"id", "right"}}), nullptr);
  // One full kScreenWatchPeriod, which gives the screen watch its turn before the panel's position
  // is read.
  advance(750ms);
  // 1920 is the left edge of the right monitor, so any smaller x would still lie on the left one.
  ASSERT_GE(window("main")["x"].get<int>(), 1920);

  // A finished focus phase with the setting off: no overlay.
  EXPECT_EQ(page_->value("timer_start", {{"durationMs", 1000}})["status"], "running");
  // Half a second beyond the 1000 ms phase, so it has surely ended. A finished focus counts as a
  // break, which leaves the setting as the only reason for the missing overlay.
  advance(1500ms);
  EXPECT_EQ(page_->value("timer_get")["status"], "finished");
  EXPECT_TRUE(window("break-overlay").is_null());

  // On: the next event of the break shows it over the whole right monitor.
  auto settings = page_->value("timer_get_settings");
  // The settings are read whole, changed in one field and sent back whole, so the others keep
  // their values.
  settings["breakOverlay"] = true;
  (void)page_->value("timer_set_settings", {{"settings", settings}});
  EXPECT_EQ(page_->value("timer_next")["phase"], "shortBreak");
  const json overlay = window("break-overlay");
  ASSERT_FALSE(overlay.is_null());
  // The four numbers repeat the right monitor's rectangle as posted above, so the overlay follows
  // the panel and not the primary monitor.
  EXPECT_EQ(overlay["x"], 1920);
  EXPECT_EQ(overlay["y"], 0);
  EXPECT_EQ(overlay["width"], 2560);
  EXPECT_EQ(overlay["height"], 1440);
  EXPECT_EQ(overlay["visible"], true);
  EXPECT_EQ(overlay["focused"], true);
  EXPECT_EQ(overlay["alwaysOnTop"], true);
  EXPECT_EQ(overlay["decorations"], false);
  EXPECT_EQ(overlay["transparent"], true);
  EXPECT_EQ(overlay["skipTaskbar"], true);
  EXPECT_EQ(overlay["title"], "Break");

  // Dismissed: closed, and kept closed for the rest of this break.
  const auto hidden = app_->call(page_->secret(), "break_overlay_hide");
  EXPECT_NE(hidden.body.find(R"("value":null)"), std::string::npos) << hidden.body;
  EXPECT_TRUE(window("break-overlay").is_null());
  (void)page_->value("timer_pause");
  (void)page_->value("timer_resume");
  // Pausing and resuming both leave the timer in a break state with the setting on, so only the
  // remembered dismissal keeps the overlay closed here.
  EXPECT_TRUE(window("break-overlay").is_null());
  // The next focus phase clears the dismissal; its end shows the overlay again.
  EXPECT_EQ(page_->value("timer_reset")["status"], "idle");
  EXPECT_EQ(page_->value("timer_start", {{"durationMs", 1000}})["phase"], "focus");
  // A running focus phase is no break, so this alone does not prove the dismissal cleared; the
  // check after the clock moves does.
  EXPECT_TRUE(window("break-overlay").is_null());
  advance(1500ms);
  // No timer_next is needed this time: the finished focus phase is already enough to show the
  // overlay.
  EXPECT_FALSE(window("break-overlay").is_null());
  EXPECT_EQ(page_->value("timer_reset")["status"], "idle");
  EXPECT_TRUE(window("break-overlay").is_null());
}

TEST_F(ShellServices, TheTrayListsItsEntriesAndEachClickActs) {
  const json icon = tray();
  EXPECT_EQ(icon["id"], "tobri-tray");
  // Compared whole, so the order counts as well. The check entry is fourth, which is why later
  // lines read `menu` at index 3.
  EXPECT_EQ(icon["menu"], json::parse(R"([
    {"kind":"item","id":"show","text":"Show Tobri Galdrum"},
    {"kind":"item","id":"snooze","text":"Hide for 10 minutes"},
    {"kind":"item","id":"settings","text":"Settings\u2026"},
    {"kind":"check","id":"autostart","text":"Start at login","checked":true},
    {"kind":"separator"},
    {"kind":"item","id":"quit","text":"Quit Tobri Galdrum"}])"));
  EXPECT_EQ(icon["tooltip"], "Tobri Galdrum \u2014 Alt+` to open");

  click("snooze");
  EXPECT_EQ(window("main")["visible"], false);
  // The tooltip tells three states apart: snoozed names the snooze shortcut, while shown and
  // hidden both name the open shortcut with different wording.
  EXPECT_EQ(tray()["tooltip"], "Tobri Galdrum (snoozed for 10 min) \u2014 Alt+Shift+` to bring it back");
  click("show");
  EXPECT_EQ(window("main")["visible"], true);
  EXPECT_EQ(tray()["tooltip"], "Tobri Galdrum \u2014 Alt+` to open");
  EXPECT_EQ(page_->value("shell_hide"), nullptr);
  EXPECT_EQ(tray()["tooltip"], "Tobri Galdrum (hidden) \u2014 Alt+` to show");
  click("show");
  EXPECT_EQ(window("main")["visible"], true);

  click("settings");
  const std::string url = window("settings")["url"];
  EXPECT_EQ(url.substr(url.find("/settings.html")), "/settings.html");

  const auto entry = app_->folders().config_dir() / "autostart" / "tobri-galdrum.desktop";
  click("autostart");
  // Three views of one switch have to agree after each click: the tick in the menu, the desktop
  // entry on disk and the command's answer.
  EXPECT_EQ(tray()["menu"][3]["checked"], false);
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(page_->value("shell_get_autostart"), false);
  click("autostart");
  EXPECT_EQ(tray()["menu"][3]["checked"], true);
  EXPECT_TRUE(std::filesystem::exists(entry));

  // Quit asks the panel page for its goodbye; the page's answer ends the app.
  listen(*page_, "shell://quit-requested");
  click("quit");
  EXPECT_EQ(events(page_->secret()), (std::vector<json>{{{"shell://quit-requested", {{"goodbye", true}}}}}));
  (void)app_->call(page_->secret(), "shell_quit");
  // The click only sends the request; the process ends, with exit code 0, after the page has
  // called shell_quit.
  EXPECT_EQ(app_->process().wait(20s), 0);
}

TEST_F(ShellServices, ShortcutsToggleThePanelAndChangeOnlyToWhatIsFreeAndUsable) {
  EXPECT_EQ(registered(), json::array({"Alt+Backquote", "Alt+Shift+Backquote"}));
  const auto state = [&] { return page_->value("shell_get_state"); };

  // The open shortcut pins the panel open and closes it; the snooze
  // shortcut hides it and brings it back without opening it.
  ASSERT_EQ(press("Alt+Backquote"), 200);
  // One press sets both expanded and pinned; the second press below undoes it.
  EXPECT_EQ(state(), (json{{"expanded", true}, {"pinned", true}, {"slim", false}}));
  ASSERT_EQ(press("Alt+Backquote"), 200);
  EXPECT_EQ(state()["expanded"], false);
  ASSERT_EQ(press("Alt+Shift+Backquote"), 200);
  EXPECT_EQ(window("main")["visible"], false);
  ASSERT_EQ(press("Alt+Shift+Backquote"), 200);
  EXPECT_EQ(window("main")["visible"], true);
  EXPECT_EQ(state()["expanded"], false);
  // Snoozed, the open shortcut ends the snooze and opens the panel pinned.
  ASSERT_EQ(press("Alt+Shift+Backquote"), 200);
  // The panel is hidden by the press before, so one press both shows it and pins it open. It stays
  // pinned until the new shortcut is tried further down.
  ASSERT_EQ(press("Alt+Backquote"), 200);
  EXPECT_EQ(window("main")["visible"], true);
  EXPECT_EQ(state()["pinned"], true);

  const auto raw = app_->call(page_->secret(), "shell_get_hotkey");
  EXPECT_NE(raw.body.find(R"("value":{"label":"Alt+`","accelerator":"Alt+Backquote","custom":false,"off":false})"),
            std::string::npos)
      << raw.body;

  // With the first two candidates held by other programs, automatic is the third.
  ASSERT_EQ(app_->control("POST", "/control/shortcuts/taken",
                          {{"accelerators", {"Alt+Backquote", "Control+Alt+Backquote", "Control+Alt+KeyJ"}}})
                .status,
            200);
  // A null accelerator asks for the automatic choice, so `custom` stays false although the
  // shortcut differs from the first one.
  EXPECT_EQ(page_->value("shell_set_hotkey", {{"accelerator", nullptr}}),
            (json{{"label", "Ctrl+Alt+N"}, {"accelerator", "Control+Alt+KeyN"}, {"custom", false}, {"off", false}}));

  // Refused changes leave the shortcut in use registered.
  struct Case {
    json accelerator;
    std::string message;
  };
  // Control+Alt+KeyJ was marked as taken above just for this table. "off" is refused here but
  // accepted for the snooze shortcut below.
  for (const Case& c : {
           Case{"Shift+KeyA", "Use Ctrl, Alt or Win with the key, so typing elsewhere still works"},
           Case{"KeyA", "Use Ctrl, Alt or Win with the key, so typing elsewhere still works"},
           Case{"Hyper+KeyA", "\"Hyper+KeyA\" isn't a shortcut this app understands"},
           Case{"Control+Alt+KeyJ", "Ctrl+Alt+J is already in use"},
           Case{"off", "The open shortcut can't be turned off"},
       }) {
    EXPECT_EQ(page_->error("shell_set_hotkey", {{"accelerator", c.accelerator}}),
              (json{{"kind", "invalidInput"}, {"message", c.message}}));
  }
  EXPECT_EQ(registered(), json::array({"Alt+Shift+Backquote", "Control+Alt+KeyN"}));
  // The panel was left pinned open, so this press closes it, which shows that the new shortcut
  // drives the same toggle as the old one.
  ASSERT_EQ(press("Control+Alt+KeyN"), 200);
  EXPECT_EQ(state()["pinned"], false);

  // The user's own; the snooze shortcut off, and back to automatic.
  EXPECT_EQ(page_->value("shell_set_hotkey", {{"accelerator", "Super+F5"}}),
            (json{{"label", "Win+F5"}, {"accelerator", "Super+F5"}, {"custom", true}, {"off", false}}));
  EXPECT_EQ(page_->value("shell_set_snooze_hotkey", {{"accelerator", "off"}}),
            (json{{"label", nullptr}, {"accelerator", nullptr}, {"custom", false}, {"off", true}}));
  EXPECT_EQ(press("Alt+Shift+Backquote"), 404);
  // The tooltip follows the new open shortcut and uses its label, Win+F5, not the accelerator
  // Super+F5.
  EXPECT_EQ(tray()["tooltip"], "Tobri Galdrum \u2014 Win+F5 to open");
  EXPECT_EQ(page_->value("shell_set_snooze_hotkey", {{"accelerator", ""}})["accelerator"], "Alt+Shift+Backquote");
  EXPECT_EQ(registered(), json::array({"Alt+Shift+Backquote", "Super+F5"}));
}

TEST_F(ShellServices, StartAtLoginIsOnAfterTheFirstStartAndStaysAsTheUserLeftIt) {
  const auto entry = app_->folders().config_dir() / "autostart" / "tobri-galdrum.desktop";
  // No command has been called yet, so the start itself wrote the entry.
  ASSERT_TRUE(std::filesystem::exists(entry));
  const std::string text = testing::read_file(entry);
  // The line breaks on both sides make sure the quoted path is the whole Exec value, without
  // arguments.
  EXPECT_NE(text.find("\nExec=\"" + testing::built_binary().string() + "\"\n"), std::string::npos) << text;
  EXPECT_EQ(page_->value("shell_get_autostart"), true);
  EXPECT_EQ(page_->value("shell_set_autostart", {{"enabled", false}}), false);
  EXPECT_FALSE(std::filesystem::exists(entry));
  // Turning it off again with the entry already gone is no error and gives the same answer.
  EXPECT_EQ(page_->value("shell_set_autostart", {{"enabled", false}}), false);

  // The next start leaves it off: the user chose.
  app_->process().signal(SIGTERM);
  ASSERT_TRUE(testing::pass_quit_watchdog(app_->process(), app_->bridge())) << app_->process().output();
  // The first process must be gone before the second starts, because both use the same folders.
  ASSERT_TRUE(app_->process().wait(20s));
  testing::AppProcess again(app_->folders(), {}, testing::kTestClockEnv);
  auto bridge = testing::wait_for_bridge(app_->folders(), again);
  ASSERT_TRUE(bridge);
  // Set-up has to finish first; otherwise the missing entry could merely mean that this start had
  // not yet come to writing it.
  ASSERT_TRUE(testing::wait_for_set_up(*bridge, again)) << again.output();
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(testing::control_call(*bridge, "GET", "/control/tray").json()["icons"][0]["menu"][3]["checked"], false);
  again.signal(SIGKILL);
  again.wait();
}

}  // namespace
}  // namespace tobri::desktop
