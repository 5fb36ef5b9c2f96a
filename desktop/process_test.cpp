// The built app as a real process on the headless backend.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

using namespace testing;
using Headers = std::vector<std::pair<std::string, std::string>>;

// GoogleTest builds a new fixture object for each test, so every test here has its own `run_`, and
// no window or log line carries over from one to the next.
class HeadlessApp : public ::testing::Test {
 protected:
  // Pages, the control interface and plug-in frames share one port; the host name passed with a
  // request is what tells them apart.
  std::string app_host() const { return "app.localhost:" + std::to_string(bridge_.port); }
  std::string control_host() const { return "127.0.0.1:" + std::to_string(bridge_.port); }

  // Opens a window through the control interface; answers its secret.
  std::string open_window(const std::string& label, const std::string& url = "index.html") {
    std::string secret = run_.open_window(label, url);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. After a failure the test goes on with the empty secret.
    EXPECT_FALSE(secret.empty()) << label;
    return secret;
  }
  // A page's call with a {cmd, args} body.
  HttpAnswer invoke(const std::string& secret, const nlohmann::json& body) {
    // `cmd` must be present, as indexing a const object by a missing key is undefined; a missing
    // `args` is sent as an empty object.
    return run_.call(secret, body["cmd"], body.value("args", nlohmann::json::object()));
  }

  // Must stay the first member: the three below point into it, and members are initialised in the
  // order they are declared.
  RunningApp run_;
  UserFolders& folders_ = run_.folders();
  AppProcess* app_ = &run_.process();
  const Bridge& bridge_ = run_.bridge();
};

TEST_F(HeadlessApp, WritesAPrivateControlFileAndNamesItInTheLogWithoutTheToken) {
  struct stat st {};
  ASSERT_EQ(::stat((folders_.runtime_dir() / "headless.json").c_str(), &st), 0);
  // The mask drops the file-type bits, so a regular file's 0100600 compares as 0600: read and
  // write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  // Checked before the searches, since an empty token would be found at position 0 of any text and
  // fail them with a misleading message.
  EXPECT_FALSE(bridge_.token.empty());
  const std::string out = app_->output();
  EXPECT_EQ(out.find(bridge_.token), std::string::npos);
  EXPECT_EQ(read_file(folders_.log_file()).find(bridge_.token), std::string::npos);

  // Every line of the log, on standard output and in the file, has the one form.
  const std::regex line(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[[a-z_:]+\]\[(ERROR|WARN|INFO)\] .*)");
  std::istringstream lines(out);
  int count = 0;
  for (std::string l; std::getline(lines, l); ++count) EXPECT_TRUE(std::regex_match(l, line)) << l;
  // With no output at all the loop above would pass without checking a line.
  EXPECT_GT(count, 0);
  // Compares the file with the output captured earlier, so a step added in between that makes the
  // app log would break the match.
  EXPECT_EQ(read_file(folders_.log_file()), out);
}

TEST_F(HeadlessApp, RejectsAnUnknownCommandByName) {
  const std::string secret = open_window("main");
  auto answer = invoke(secret, {{"cmd", "tasks_List"}, {"args", nlohmann::json::object()}});
  // A failed command is still a successful HTTP exchange: the failure is in the body's `ok` and
  // `error`. The name differs from `tasks_list` only in one capital, so the lookup has to be
  // case-sensitive.
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.json(), (nlohmann::ordered_json{{"ok", false}, {"error", "Command tasks_List not found"}}));
}

TEST_F(HeadlessApp, RefusesCallsWithoutAValidWindowSecretOrFromAnotherOrigin) {
  const std::string secret = open_window("main");
  const nlohmann::json body{{"cmd", "tasks_list"}};
  // The origin is the right one here and only the window secret is absent; the next call sends a
  // secret that is one character too long.
  EXPECT_EQ(
      send_request(bridge_.port, "POST", app_host(), "/__tobri/ipc", {{"Origin", bridge_.app_origin}}, body.dump())
          .status,
      401);
  EXPECT_EQ(invoke(secret + "0", body).status, 401);
  const std::string frame_origin = "http://qx-0.localhost:" + std::to_string(bridge_.port);
  // The secret is valid this time, so the 403 can only come from the frame's origin.
  EXPECT_EQ(send_request(bridge_.port, "POST", app_host(), "/__tobri/ipc",
                         {{"Origin", frame_origin}, {"X-Tobri-Window", secret}}, body.dump())
                .status,
            403);
  EXPECT_EQ(send_request(bridge_.port, "GET", control_host(), "/control/state").status, 401);
}

TEST_F(HeadlessApp, AnEventEmittedByOnePageReachesAnother) {
  const std::string a = open_window("main");
  const std::string b = open_window("settings", "settings.html");
  // Pages receive the events they listen to.
  auto listened = invoke(b, {{"cmd", "plugin:event|listen"},
                             {"args", {{"event", "sync://changed"}, {"target", {{"kind", "Any"}}}, {"handler", 7}}}});
  // The listener has to be in place before the other page emits, so the test stops here if it was
  // not registered.
  ASSERT_EQ(listened.status, 200) << listened.body;
  const nlohmann::json payload{{"area", "board"}, {"from", "main"}};
  auto emitted =
      invoke(a, {{"cmd", "plugin:event|emit"}, {"args", {{"event", "sync://changed"}, {"payload", payload}}}});
  ASSERT_EQ(emitted.status, 200) << emitted.body;
  EXPECT_EQ(emitted.json()["ok"], true) << emitted.body;

  auto polled = send_request(bridge_.port, "POST", app_host(), "/__tobri/events",
                             {{"Origin", bridge_.app_origin}, {"X-Tobri-Window", b}}, R"({"after":0})");
  ASSERT_EQ(polled.status, 200);
  bool seen = false;
  const nlohmann::json events = polled.json()["events"];
  // Looks through all the events instead of taking the first, as the page may have been sent
  // others too.
  for (const auto& e : events) {
    if (e["event"] == "sync://changed" && e["payload"]["from"] == "main") seen = true;
  }
  EXPECT_TRUE(seen) << polled.body;
}

// The set-up publishes the plug-in host with all 16 slots empty: a frame
// origin that no plug-in holds has nothing to serve.
TEST_F(HeadlessApp, FrameOriginsOfEmptySlotsAnswer404) {
  // The lowest and the highest slot number stand for all 16.
  for (int slot : {0, 15}) {
    const std::string host = "qx-" + std::to_string(slot) + ".localhost:" + std::to_string(bridge_.port);
    auto answer = send_request(bridge_.port, "GET", host, "/index.html", {{"Origin", "null"}});
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body, "");
  }
}

TEST_F(HeadlessApp, ASecondStartHandsItsLinkToTheFirstAndExitsWithoutALogLine) {
  // The app's own option beside the link is no part of it.
  const struct {
    std::vector<std::string> args;
    std::string plugin;
  } starts[] = {
      {{"tobri-galdrum://plugin/install?id=acme.weather"}, "acme.weather"},
      {{"--headless", "tobri-galdrum://plugin/install?id=acme.clock"}, "acme.clock"},
  };
  for (const auto& start : starts) {
    // Sharing the first app's folders is what makes this a second start; with folders of its own
    // it would run as a separate app.
    AppProcess second(folders_, start.args);
    EXPECT_EQ(second.wait(), 0);
    EXPECT_EQ(second.output(), "");
    EXPECT_EQ(second.errors(), "");
    // The first instance got the link through the deep-link event.
    const std::string line =
        "[tobri_desktop_lib::plugins::links][INFO] install link for plugin " + start.plugin + "\n";
    EXPECT_TRUE(app_->wait_for_output([&](const std::string& out) { return out.find(line) != std::string::npos; }))
        << start.plugin << "\n" << app_->output();
  }
  // Only the first instance writes the log.
  EXPECT_EQ(read_file(folders_.log_file()), app_->output());
}

// Starts the process itself instead of using the fixture, because the link has to be on the
// command line of the first start and the delay is measured on the test clock.
TEST(StartLinks, AStartWithAnInstallLinkOpensTheSettingsAtItsPage3sAfterTheSetUp) {
  UserFolders folders;
  AppProcess app(folders, {"tobri-galdrum://plugin/install?id=acme.weather"}, kTestClockEnv);
  const auto bridge = wait_for_bridge(folders, app);
  ASSERT_TRUE(bridge) << app.output() << app.errors();
  // The clock may move only after the set-up is done, since the delay counts from there.
  ASSERT_TRUE(wait_for_set_up(*bridge, app)) << app.output() << app.errors();
  const auto settings_url = [&]() -> std::string {
    const nlohmann::json state = control_call(*bridge, "GET", "/control/state").json();
    for (const auto& w : state["windows"]) {
      if (w["label"] == "settings") return w["url"];
    }
    return "";
  };
  // Tests both sides of the limit: at 2999 ms there is no settings window yet, and one more
  // millisecond makes the full 3000.
  advance_clock(*bridge, std::chrono::milliseconds(2999));
  EXPECT_EQ(settings_url(), "");
  advance_clock(*bridge, std::chrono::milliseconds(1));
  const std::string url = settings_url();
  // Fatal on purpose: with npos the substr below would throw. The part before the path is cut off
  // because it is not what this test checks.
  ASSERT_NE(url.find("/settings.html"), std::string::npos) << app.output();
  EXPECT_EQ(url.substr(url.find("/settings.html")), "/settings.html#marketplace/acme.weather");
  const std::string line = "[tobri_desktop_lib::plugins::links][INFO] install link for plugin acme.weather\n";
  EXPECT_TRUE(app.wait_for_output([&](const std::string& out) { return out.find(line) != std::string::npos; }))
      << app.output();
}

}  // namespace
}  // namespace tobri::desktop
