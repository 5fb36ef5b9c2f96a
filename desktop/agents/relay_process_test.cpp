// The built app against a fake relay service on 127.0.0.1: switched on in
// the settings, it connects with the account token, says hello with the
// tools the access settings allow, reports each status through
// agents_status, runs a relayed call and a sealed queued call, keeps alive
// and connects again after drops, with the back-off on the test clock.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <thread>

#include "desktop/agents/relay_fake_testing.h"
#include "desktop/agents/relay_seal.h"
#include "desktop/agents/relay_sealer_testing.h"
#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

using std::chrono::seconds;
using testing::FakeRelay;
using Json = nlohmann::json;

std::set<std::string> tool_names(const Json& hello) {
  std::set<std::string> names;
  for (const Json& tool : hello["tools"]) names.insert(tool["name"].get<std::string>());
  return names;
}

class RelayProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<testing::RunningApp>(std::map<std::string, std::string>{
        {"TOBRI_TEST_CLOCK", "1"},
        {"TOBRI_API_URL", relay_.base_url()},
        // The marketplace's checks go elsewhere, so the fake answers only the
        // relay; the update check's first turn (90 s) is never reached.
        {"TOBRI_MARKET_URL", "http://127.0.0.1:9"}});
    secret_ = app_->open_window("main");
  }

  Json value(const std::string& cmd, const Json& args = Json::object()) {
    const auto answer = app_->call(secret_, cmd, args).json();
    EXPECT_EQ(answer.value("ok", false), true) << cmd << ": " << answer.dump();
    return answer.value("value", Json());
  }
  // Asks agents_status until `cloud` shows (the relay thread sets it), for
  // at most the fake's patience.
  Json status_when(const std::string& cloud) {
    Json status;
    const auto until = std::chrono::steady_clock::now() + FakeRelay::kPatience;
    do {
      status = value("agents_status");
      if (status["cloud"] == cloud) return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    ADD_FAILURE() << "the cloud status did not become " << cloud << ": " << status.dump();
    return status;
  }
  void write_token(const std::string& token) {
    const auto path = app_->folders().data_dir() / "account-token";
    std::ofstream(path) << token;
    ::chmod(path.c_str(), 0600);
  }
  // Moves the clock by `step` until the fake has seen `count` opening
  // requests. The relay thread arms its wait just after it reports the
  // status the test waited for; a step taken before that only moves the
  // wait's end, and the next step reaches it.
  bool advance_until_requests(seconds step, std::size_t count) {
    for (int i = 0; i < 3; ++i) {
      app_->advance_clock(step);
      if (relay_.wait_requests(count)) return true;
    }
    return false;
  }

  FakeRelay relay_;
  std::unique_ptr<testing::RunningApp> app_;
  std::string secret_;
};

TEST_F(RelayProcess, ConnectsServesCallsKeepsAliveAndComesBack) {
  const Json off = value("agents_status");
  EXPECT_EQ(off.dump(), Json({{"local", "off"}, {"localError", nullptr}, {"localUrl", nullptr}, {"cloud", "off"},
                              {"cloudError", nullptr}, {"cloudUrl", relay_.base_url() + "/mcp"}})
                            .dump());

  // Signed out until the account token is there.
  value("agents_set_settings", {{"settings", {{"cloud", true}}}});
  EXPECT_EQ(status_when("signedOut")["cloudError"], nullptr);
  EXPECT_EQ(relay_.request_count(), 0u);

  // With the token, a change of the access settings wakes the relay thread:
  // it connects and announces only what tasks "read" allows.
  write_token("tok-abc");
  value("agents_set_settings",
        {{"settings", {{"cloud", true}, {"access", {{"tasks", "read"}, {"timer", "write"},
                                                    {"stats", "read"}, {"events", "write"}}}}}});
  const auto hello_event = relay_.next_text();
  ASSERT_TRUE(hello_event);
  EXPECT_EQ(hello_event->connection, 1);
  const Json hello = Json::parse(hello_event->text);
  EXPECT_EQ(hello["type"], "hello");
  EXPECT_EQ(hello["app"], "0.2.2");
  EXPECT_EQ(hello["publicKey"].get<std::string>().size(), 43u);
  EXPECT_GT(hello["since"].get<int64_t>(), 0);
  const std::set<std::string> read_only = tool_names(hello);
  EXPECT_TRUE(read_only.count("list_tasks"));
  EXPECT_FALSE(read_only.count("add_task"));
  EXPECT_FALSE(read_only.count("delete_task"));
  EXPECT_TRUE(read_only.count("add_event"));
  ASSERT_EQ(relay_.request_count(), 1u);
  EXPECT_EQ(relay_.requests().back().target(), "/agents/connect");
  EXPECT_EQ(relay_.requests().back()[boost::beast::http::field::authorization], "Bearer tok-abc");
  EXPECT_EQ(status_when("connecting")["cloudError"], nullptr);

  ASSERT_TRUE(relay_.send(R"({"type":"welcome","primary":true})"));
  status_when("connected");
  ASSERT_TRUE(relay_.send(R"({"type":"primary","primary":false})"));
  status_when("standby");
  ASSERT_TRUE(relay_.send(R"({"type":"primary","primary":true})"));
  status_when("connected");

  // Tasks writable again: the open connection says hello again with every
  // tool the default access allows.
  value("agents_set_settings", {{"settings", {{"cloud", true}}}});
  const auto again_event = relay_.next_text();
  ASSERT_TRUE(again_event);
  EXPECT_EQ(again_event->connection, 1);
  const Json hello_again = Json::parse(again_event->text);
  EXPECT_EQ(hello_again["type"], "hello");
  EXPECT_EQ(hello_again["tools"].size(), 13u);
  EXPECT_TRUE(tool_names(hello_again).count("add_task"));

  // A relayed call and a sealed queued call, both into the activity log.
  ASSERT_TRUE(relay_.send(
      R"({"type":"call","id":"c1","tool":"add_task","args":{"title":"From the cloud"},"agent":"Claude"})"));
  const auto result_event = relay_.next_text();
  ASSERT_TRUE(result_event);
  const Json result = Json::parse(result_event->text);
  EXPECT_EQ(result["type"], "result");
  EXPECT_EQ(result["id"], "c1");
  EXPECT_EQ(result["ok"], true) << result.dump();
  EXPECT_EQ(result["value"]["title"], "From the cloud");

  const auto key = base64url_decode(hello["publicKey"].get<std::string>());
  ASSERT_TRUE(key && key->size() == 32);
  SealKey device{};
  std::copy(key->begin(), key->end(), device.begin());
  const Json batch = {{"type", "queued"},
                      {"items",
                       {{{"id", "q1"},
                         {"tool", "add_task"},
                         {"sealed", testing::seal_text(R"({"title":"Queued task"})", device)}}}}};
  ASSERT_TRUE(relay_.send(batch.dump()));
  const auto ack_event = relay_.next_text();
  ASSERT_TRUE(ack_event);
  const Json ack = Json::parse(ack_event->text);
  EXPECT_EQ(ack["type"], "ack");
  EXPECT_EQ(ack["id"], "q1");
  EXPECT_EQ(ack["ok"], true) << ack.dump();
  EXPECT_EQ(ack["value"]["title"], "Queued task");

  const Json activity = value("agents_activity");
  ASSERT_GE(activity.size(), 2u);
  EXPECT_EQ(activity[0]["source"], "queued");
  EXPECT_EQ(activity[0]["agent"], "Cloud agent");
  EXPECT_EQ(activity[0]["tool"], "add_task");
  EXPECT_EQ(activity[0]["ok"], true);
  EXPECT_EQ(activity[1]["source"], "cloud");
  EXPECT_EQ(activity[1]["agent"], "Claude");
  EXPECT_EQ(activity[1]["ok"], true);

  // The keep-alive on the test clock.
  app_->advance_clock(seconds(30));
  const auto ping = relay_.next();
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->text, "ping");

  // The service drops the connection. The re-announce above also woke the
  // relay thread, and a wake-up that came before a wait ends it at once: the
  // first retry comes without the clock moving.
  relay_.drop();
  const auto dropped = relay_.next();
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->kind, FakeRelay::Event::Dropped);
  const auto second = relay_.next_text();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->connection, 2);
  EXPECT_EQ(Json::parse(second->text)["type"], "hello");

  // Dropped again: offline with the reason, and the next try only after the
  // back-off, now 4 s, on the test clock.
  relay_.drop();
  const auto dropped_again = relay_.next();
  ASSERT_TRUE(dropped_again);
  EXPECT_EQ(dropped_again->kind, FakeRelay::Event::Dropped);
  const Json offline = status_when("offline");
  EXPECT_TRUE(offline["cloudError"].is_string()) << offline.dump();
  EXPECT_EQ(relay_.request_count(), 2u);
  ASSERT_TRUE(advance_until_requests(seconds(4), 3));
  const auto third = relay_.next_text();
  ASSERT_TRUE(third);
  EXPECT_EQ(third->connection, 3);
  EXPECT_EQ(Json::parse(third->text)["type"], "hello");
  EXPECT_EQ(status_when("connecting")["cloudError"], nullptr);

  // Switched off: bye, a Close frame, and off.
  value("agents_set_settings", {{"settings", {{"cloud", false}}}});
  const auto bye = relay_.next_text();
  ASSERT_TRUE(bye);
  EXPECT_EQ(bye->text, R"({"type":"bye"})");
  const auto close = relay_.next();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->kind, FakeRelay::Event::Close);
  EXPECT_EQ(status_when("off")["cloudError"], nullptr);
}

TEST_F(RelayProcess, AQuitSendsTheCloseBeforeTheProcessEnds) {
  write_token("tok-abc");
  value("agents_set_settings", {{"settings", {{"cloud", true}}}});
  const auto hello = relay_.next_text();
  ASSERT_TRUE(hello);
  EXPECT_EQ(Json::parse(hello->text)["type"], "hello");

  // No page confirms; the quit ends through its watchdog.
  app_->process().signal(SIGINT);
  EXPECT_TRUE(testing::pass_quit_watchdog(app_->process(), app_->bridge())) << app_->process().output();
  const auto close = relay_.next();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->kind, FakeRelay::Event::Close) << close->text;
  EXPECT_EQ(close->close_code, -1);  // without a status code
  EXPECT_EQ(close->connection, 1);
  EXPECT_EQ(app_->process().wait(), 0) << app_->process().output();
}

}  // namespace
}  // namespace tobri::desktop
