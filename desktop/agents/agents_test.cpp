// The agents on a built application with a real database: the tool table,
// the runner and its activity log, the task and stats tools, the MCP
// protocol, the commands, and the local endpoint over real HTTP on
// 127.0.0.1.
#include "desktop/agents/agents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <fmt/format.h>
#include <boost/asio/ip/tcp.hpp>

#include "core/base/testing/temp_dir.h"
#include "core/base/ulid.h"
#include "core/timer/sqlite_timer_stores.h"
#include "desktop/agents/local.h"
#include "desktop/agents/mcp.h"
#include "desktop/agents/runner.h"
#include "desktop/agents/service.h"
#include "desktop/agents/state.h"
#include "desktop/agents/tools.h"
#include "desktop/plugins/plugins.h"
#include "desktop/testing/bad_files.h"
#include "desktop/testing/board_app.h"
#include "framework/log.h"
#include "framework/testing/descriptors.h"
#include "framework/testing/http_client.h"
#include "framework/testing/raw_connection.h"

namespace tobri::desktop {
namespace {

using fw::testing::send_request;
using njson = nlohmann::json;

// Drives the agents from direct tool calls up to raw socket requests and checks answers, activity
// log and page events together. AgentsApp registers the real commands under a test time, records
// events under a mutex, and on teardown waits until the relay thread has let the shared state go.
// LocalEndpoint builds on it with a listening server and its token; a few plain tests need no app
// at all. Ports come from binding port 0 and reading what the system chose; the port is released
// again on return, so it is to be used at once.
uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

class AgentsApp : public testing::BoardApp {
 protected:
  // 2024-05-01 10:00 UTC.
  static constexpr int64_t kNow = 1'714'557'600'000;

  // Registers the areas on one handle and gathers their command rows in one table, so ok(), call()
  // and refused() reach the commands by name. The agents come last, after the board, tasks and
  // plugins their tools work on.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    time_ = std::make_shared<fw::TestTime>(kNow);
    open_app(time_);
    // A failed ASSERT inside open_app only leaves open_app; without this check the set-up would go
    // on with an app that did not open.
    if (HasFatalFailure()) return;
    // clock_ and time_ are separate objects; both start at kNow so they agree. A test that moves
    // the time has to decide which of them it moves.
    clock_->set(kNow);
    fw::AppHandle handle = app_->handle();
    table_.add(register_board(handle, core_));
    table_.add(register_tasks(handle, core_));
    table_.add(register_plugins(handle, core_));
    table_.add(register_agents(handle, core_, env_.dir() / "data"));
    agents_ = handle.try_state<AgentsState>();
    ASSERT_TRUE(agents_);
    // The app's reference and the fixture's: no relay thread runs yet.
    idle_references_ = agents_.use_count();
    listen("agents://activity");
    listen("agents://status");
    listen("tasks://changed");
  }
  void TearDown() override {
    // SetUp can stop before agents_ is set, and TearDown runs all the same.
    if (!agents_) return;
    stop_agents(*agents_);
    // A relay thread still running reports "off" and lets the agents go as
    // it ends; the app must outlive that report.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The reference count is the only sign that the thread has ended. It is polled every 5 ms for
    // at most 20 seconds, so a thread that hangs fails the check below instead of hanging the test
    // run.
    while (agents_.use_count() > idle_references_ && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(agents_.use_count(), idle_references_) << "the relay thread did not end";
  }

  void listen(const std::string& event) {
    // The handler keeps a plain `this`, so the fixture must outlive the app's last event. It locks
    // because events can arrive from other threads, such as the relay thread's report as it ends.
    app_->handle().listen(event, [this, event](const Json& payload) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(event, payload);
    });
  }
  // Answers a copy in order of arrival, so back() is the newest and a test can look at it without
  // the lock while further events come in.
  std::vector<Json> events(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (const auto& [event, payload] : events_) {
      if (event == name) out.push_back(payload);
    }
    return out;
  }

  // Sends whole settings, not a change to the saved ones: a field left out goes back to its
  // default. save(Json::object()) therefore turns both the local server and the cloud relay off.
  void save(Json settings) { ok("agents_set_settings", {{"settings", std::move(settings)}}); }
  // Turns on the local server on a new port, with the default access when none is given. The
  // status is read straight after the save, so the server has to be listening by the time the
  // settings command answers.
  void local_on(Json access = nullptr) {
    port_ = free_port();
    Json s = {{"local", true}, {"port", port_}};
    if (!access.is_null()) s["access"] = std::move(access);
    save(s);
    ASSERT_EQ(ok("agents_status")["local"], "listening");
  }
  // Calls the runner directly, without HTTP or a token. The source defaults to Local, so a test
  // that has not turned the local road on is refused before its tool is looked at.
  Expected<njson, CommandError> run(std::string_view tool, njson args = njson::object(),
                                     AgentSource source = AgentSource::Local, std::string_view name = "Tester") {
    return run_agent_tool(*agents_, source, name, tool, std::move(args));
  }

  std::shared_ptr<fw::TestTime> time_;
  std::shared_ptr<AgentsState> agents_;
  // How many owners agents_ has while no relay thread runs; TearDown waits for the count to fall
  // back to this.
  long idle_references_ = 0;
  // The port local_on chose last, 0 before that. LocalEndpoint builds its Host header and its
  // requests from it.
  uint16_t port_ = 0;
  // Guards events_.
  std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
};

// --- the tool table -------------------------------------------------------------------

std::vector<std::string> names(const njson& listing) {
  std::vector<std::string> out;
  for (const auto& d : listing) out.push_back(d["name"]);
  return out;
}

// The four levels stand for tasks, timer, stats and events, in that order. Read lists an area's
// reading tool and Write adds the changing ones: {Off, Write, Off, Read} gives the three timer
// tools and list_events. The empty access of the last case is the default one, which lists all 13
// tools.
TEST(AgentTools, TheListingFollowsTheAccessLevelsInTableOrder) {
  using L = AccessLevel;
  struct Case {
    AgentAccess access;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{L::Off, L::Off, L::Off, L::Off}, {}},
      {{L::Off, L::Off, L::Read, L::Off}, {"get_stats"}},
      {{L::Off, L::Write, L::Off, L::Read}, {"get_timer", "start_timer", "control_timer", "list_events"}},
      {{L::Read, L::Read, L::Off, L::Off}, {"list_tasks", "get_timer"}},
      {{L::Off, L::Write, L::Read, L::Write},
       {"get_timer", "start_timer", "control_timer", "get_stats", "list_events", "add_event", "update_event",
        "delete_event"}},
      {{}, {"list_tasks", "add_task", "update_task", "delete_task", "set_current_task", "get_timer", "start_timer",
            "control_timer", "get_stats", "list_events", "add_event", "update_event", "delete_event"}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(list_agent_tools(c.access, false)), c.expected);
}

TEST(AgentTools, DescriptorsSchemasAndOwnFields) {
  const njson plain = list_agent_tools({}, false);
  const njson own = list_agent_tools({}, true);
  // Two listings must be equal byte for byte, not just in content.
  EXPECT_EQ(plain.dump(), list_agent_tools({}, false).dump());
  std::vector<std::string> queueable;
  // The plain listing is the one agents see, so the app's own fields, queueable and area, must not
  // appear in it; the second argument of list_agent_tools adds them.
  for (std::size_t i = 0; i < plain.size(); ++i) {
    EXPECT_FALSE(plain[i].contains("queueable"));
    EXPECT_FALSE(plain[i].contains("area"));
    EXPECT_TRUE(own[i].contains("area"));
    if (own[i]["queueable"] == true) queueable.push_back(own[i]["name"]);
  }
  EXPECT_EQ(queueable, (std::vector<std::string>{"add_task", "update_task", "delete_task", "add_event",
                                                 "update_event", "delete_event"}));
  // get_timer: no properties, nothing required, keys in byte order.
  EXPECT_EQ(plain[5].dump(),
            R"({"annotations":{"destructiveHint":false,"openWorldHint":false,"readOnlyHint":true,"title":"Get the focus timer"},)"
            R"("description":"The focus (pomodoro) timer now: status (idle, running, paused, finished), phase (focus, shortBreak, longBreak, single), time left, the task it's for, and focus rounds done.",)"
            R"("inputSchema":{"additionalProperties":false,"properties":{},"required":[],"type":"object"},"name":"get_timer","title":"Get the focus timer"})");
  // The indices below follow the table order: 1 is add_task, 2 update_task, 3 delete_task, 4
  // set_current_task, 10 add_event and 11 update_event. A tool inserted into the table shifts
  // them. set_current_task requires nothing, not even its id.
  EXPECT_EQ(plain[4]["inputSchema"]["required"], njson::array());
  // Changing a task allows an estimate of 0 while adding one starts at 1. The calls keep the same
  // difference: add_task refuses 0 and update_task takes it.
  EXPECT_EQ(plain[2]["inputSchema"]["properties"]["estimate"]["minimum"], 0);
  EXPECT_EQ(plain[1]["inputSchema"]["properties"]["estimate"]["minimum"], 1);
  EXPECT_EQ(plain[10]["inputSchema"]["required"], njson::array({"title", "date"}));
  EXPECT_EQ(plain[11]["inputSchema"]["properties"]["time"]["type"], njson::array({"string", "null"}));
  EXPECT_EQ(plain[3]["annotations"]["destructiveHint"], true);
  EXPECT_EQ(find_agent_tool("get_timers"), nullptr);
  EXPECT_EQ(tool_error_json({CommandErrorKind::NotFound, "x"}).dump(), R"({"code":"notFound","message":"x"})");
}

// --- the runner and its log -----------------------------------------------------------

TEST_F(AgentsApp, TheRoadsSwitchDecidesBeforeAnythingIsLogged) {
  // Only the cloud is on here, so the local call below is refused while cloud and queued calls
  // both run. The refusal leaves no log entry and no event, unlike the refusals that come after
  // this check.
  save({{"cloud", true}});
  auto local = run("list_tasks");
  ASSERT_FALSE(local);
  EXPECT_EQ(local.error().kind, CommandErrorKind::PermissionDenied);
  EXPECT_EQ(local.error().message, "Agents are turned off in Tobri Galdrum.");
  EXPECT_TRUE(ok("agents_activity").empty());
  EXPECT_TRUE(events("agents://activity").empty());
  EXPECT_TRUE(run("list_tasks", njson::object(), AgentSource::Cloud));
  EXPECT_TRUE(run("list_tasks", njson::object(), AgentSource::Queued));

  // Cloud is left out and so falls back to off: the same two sources now swap their answers.
  save({{"local", true}, {"port", free_port()}});
  EXPECT_FALSE(run("list_tasks", njson::object(), AgentSource::Cloud));
  EXPECT_TRUE(run("list_tasks"));
}

// Once the road's switch has let a call through, it is logged whether it succeeds or fails, and
// the same entry goes to the pages as an event.
TEST_F(AgentsApp, EveryCallThatRunsIsLoggedAndSentToThePages) {
  local_on({{"tasks", "read"}, {"timer", "read"}, {"stats", "off"}, {"events", "write"}});
  struct Case {
    std::string tool;
    njson args;
    CommandErrorKind kind;
    std::string message;
  };
  // Some cases break two rules at once and so fix the order of the checks: get_timers comes with
  // an array as arguments and is still refused for its name. list_events is allowed by the access
  // here and fails only because no Events plugin is installed.
  const std::vector<Case> cases = {
      {"get_timers", njson::array(), CommandErrorKind::InvalidInput, "there is no tool get_timers"},
      {"add_task", {{"title", "x"}}, CommandErrorKind::PermissionDenied,
       "The user hasn't allowed agents to change tasks (Settings → Agents)."},
      {"start_timer", njson::object(), CommandErrorKind::PermissionDenied,
       "The user hasn't allowed agents to change the focus timer (Settings → Agents)."},
      {"get_stats", njson::object(), CommandErrorKind::PermissionDenied,
       "The user hasn't allowed agents to see stats (Settings → Agents)."},
      {"list_tasks", njson::array(), CommandErrorKind::InvalidInput, "arguments must be an object"},
      {"list_tasks", "x", CommandErrorKind::InvalidInput, "arguments must be an object"},
      {"list_events", njson::object(), CommandErrorKind::InvalidState,
       "Events need the Events plugin (from the plugin marketplace), installed and turned on."},
  };
  for (const auto& c : cases) {
    auto outcome = run(c.tool, c.args);
    ASSERT_FALSE(outcome) << c.tool;
    EXPECT_EQ(outcome.error().kind, c.kind) << c.tool;
    EXPECT_EQ(outcome.error().message, c.message);
    // The log lists the newest call first, whereas the recorded events end with the newest; both
    // must hold the same entry.
    const Json front = ok("agents_activity")[0];
    EXPECT_EQ(front["summary"], c.tool + ": " + c.message);
    EXPECT_EQ(front["ok"], false);
    EXPECT_EQ(front["tool"], c.tool);
    EXPECT_EQ(events("agents://activity").back(), front);
  }
  const Json entry = ok("agents_activity")[0];
  // Comparing the dumps checks the order of the keys too, not only their values.
  EXPECT_EQ(entry.dump(), Json({{"at", kNow}, {"source", "local"}, {"agent", "Tester"}, {"tool", "list_events"},
                                {"summary", entry["summary"]}, {"ok", false}})
                              .dump());

  // A long agent name is cut to 40 characters in the log.
  const std::string long_name(45, 'n');
  // Null arguments count as none given, while the array and the string above are refused.
  EXPECT_TRUE(run("list_tasks", nullptr, AgentSource::Local, long_name));
  EXPECT_EQ(ok("agents_activity")[0]["agent"], std::string(40, 'n'));
  EXPECT_EQ(ok("agents_activity")[0]["summary"], "Read your tasks");

  // With the 7 refusals and the long name this makes 68 logged calls, of which the log keeps 50.
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(run("list_tasks", {{"day", std::to_string(i)}}));
  const Json log = ok("agents_activity");
  EXPECT_EQ(log.size(), 50u);
}

// The kept device id, used when there is no machine id: whatever else is at
// its path (a folder, a FIFO, an unreadable file, an empty or too long one)
// is said and replaced by a new id, kept for the next start when it can be.
TEST(DeviceIdentity, AKeptIdThatCannotBeUsedIsLoggedAndReplaced) {
  // Puts each bad form at the kept id's path and loads the identity twice: the first load shows
  // the replacement, the second whether the new id was kept. The machine id path points at
  // nothing, so the kept id is what counts.
  for (const testing::BadForm form : testing::kBadForms) {
    SCOPED_TRACE(std::string(testing::bad_form_name(form)));
    core::testing::TempDir dir;
    const std::filesystem::path kept = dir.path() / "device-id";
    testing::make_bad_file(kept, form, 4096, 'd');
    log::Config config;
    // The log goes to a file alone, in the same temporary folder, so that the test can read back
    // what was said.
    config.to_stdout = false;
    config.file = dir.path() / "test.log";
    log::init(config);
    const DeviceIdentity first = load_device_identity(dir.path(), dir.path() / "no-machine-id");
    const DeviceIdentity second = load_device_identity(dir.path(), dir.path() / "no-machine-id");
    // Closes the log before it is read, so lines still waiting to be written are not missed.
    log::shutdown();
    std::stringstream logged;
    logged << std::ifstream(dir.path() / "test.log").rdbuf();

    EXPECT_EQ(first.id.size(), 32u);
    EXPECT_EQ(first.id.find_first_not_of("0123456789abcdef"), std::string::npos) << first.id;
    // A missing target is a missing file: made without a word.
    const std::string replaced = "[tobri_desktop_lib::agents][WARN] replacing the device id in " + kept.string() + ": ";
    // Both sides are booleans: the warning must be there for every form but the dangling link, and
    // must be absent for that one.
    EXPECT_EQ(logged.str().find(replaced) != std::string::npos, form != testing::BadForm::DanglingLink) << logged.str();
    if (form == testing::BadForm::Folder) {
      // Not replaceable: a new id at every start, and said each time.
      EXPECT_NE(second.id, first.id);
      EXPECT_NE(logged.str().find("could not keep the device id in " + kept.string()), std::string::npos);
    } else {
      EXPECT_EQ(second.id, first.id);
      // symlink_status does not follow links, so this shows that the path itself is now a regular
      // file, not a link that leads to one.
      EXPECT_EQ(std::filesystem::symlink_status(kept).type(), std::filesystem::file_type::regular);
    }
  }
}

// The summary's title comes from the arguments first and from the result when they have none. A
// title that is there but is no string gives no title at all, without a look at the result:
// {"title": 5} ends as "Changed task".
TEST(AgentSummaries, TheLineForEachTool) {
  using Outcome = Expected<njson, CommandError>;
  const Outcome done = njson{{"title", "From result"}};
  // A result that is no object has no title to fall back on, so delete_event without arguments
  // becomes just "Deleted event".
  const Outcome array = njson::array();
  struct Case {
    std::string tool;
    njson args;
    Outcome outcome;
    std::string expected;
  };
  // Titles are cut to 60 characters. The timer and reading tools ignore a title even when one is
  // sent, and a failed call is summed up as the tool's name and the error's message, whatever its
  // arguments were.
  const std::vector<Case> cases = {
      {"add_task", {{"title", std::string(100, 'a')}}, done, "Added task \"" + std::string(60, 'a') + "\""},
      {"update_task", {{"id", "x"}, {"done", true}}, done, "Completed task \"From result\""},
      {"update_task", {{"id", "x"}, {"done", false}}, done, "Changed task \"From result\""},
      {"update_task", {{"id", "x"}, {"title", 5}}, done, "Changed task"},
      {"control_timer", {{"action", "extend"}, {"title", "t"}}, done, "Timer: extend"},
      {"list_tasks", {{"title", "t"}}, done, "Read your tasks"},
      {"get_stats", njson::object(), array, "Read your stats"},
      {"delete_event", njson::object(), array, "Deleted event"},
      {"set_current_task", njson::object(), done, "Set the current task \"From result\""},
      {"add_task", njson::object(), unexpected(CommandError{CommandErrorKind::InvalidState, "no"}), "add_task: no"},
  };
  for (const auto& c : cases) EXPECT_EQ(activity_summary(c.tool, c.args, c.outcome), c.expected) << c.tool;
}

// --- the task tools -------------------------------------------------------------------

TEST_F(AgentsApp, TaskToolsWorkOnTheBoardAndTellThePages) {
  // Follows two tasks through their whole life: `id` is ticked off and `second` is moved and
  // deleted. The event counts in the first half show that only a successful change tells the
  // pages.
  local_on();
  auto added = run("add_task", {{"title", "  Write report  "}, {"estimate", 3}});
  ASSERT_TRUE(added) << added.error().message;
  const std::string id = (*added)["id"];
  EXPECT_EQ(added->dump(), njson({{"current", false}, {"day", "2024-05-01"}, {"done", false}, {"estimate", 3},
                                  {"id", id}, {"title", "Write report"}})
                               .dump());
  // The log quotes the title as the agent sent it, spaces included, while the stored task above
  // has them trimmed.
  EXPECT_EQ(ok("agents_activity")[0]["summary"], "Added task \"  Write report  \"");
  EXPECT_EQ(events("tasks://changed").size(), 1u);

  // The estimate's refusal keeps the task it made, without an estimate, and sends nothing.
  auto zero = run("add_task", {{"title", "x"}, {"estimate", 0}});
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message, "an estimate is 1–20 pomodoros");
  EXPECT_EQ(events("tasks://changed").size(), 1u);
  auto listed = run("list_tasks");
  ASSERT_TRUE(listed);
  ASSERT_EQ((*listed)["tasks"].size(), 2u);
  // This task comes from the refused call above and is the second of the two listed; the rest of
  // the test uses it under the title "x".
  EXPECT_EQ((*listed)["tasks"][1]["estimate"], nullptr);
  const std::string second = (*listed)["tasks"][1]["id"];

  EXPECT_EQ((*run("set_current_task", {{"id", id}}))["current"]["current"], true);
  auto ticked = run("update_task", {{"id", id}, {"done", true}});
  ASSERT_TRUE(ticked);
  EXPECT_EQ((*ticked)["done"], true);
  // Ticking off the current task also takes away its current mark, so no done task stays current;
  // the next line shows that it cannot be made current again either.
  EXPECT_EQ((*ticked)["current"], false);
  EXPECT_EQ(run("set_current_task", {{"id", id}}).error().message, "that task is already done");
  // `id` is done, so only the second task is left among the open ones.
  EXPECT_EQ((*run("list_tasks", {{"openOnly", true}}))["tasks"].size(), 1u);

  // The blank title refuses the call although `done` alone would have been fine.
  auto blank = run("update_task", {{"id", second}, {"title", "   "}, {"done", true}});
  EXPECT_EQ(blank.error().message, "task title cannot be empty");
  // Estimate 0 passes here, though add_task refused it above. The move is checked by listing the
  // new day, which then holds just this task.
  auto moved = run("update_task", {{"id", second}, {"day", "2024-05-02"}, {"estimate", 0}});
  ASSERT_TRUE(moved);
  EXPECT_EQ((*moved)["day"], "2024-05-02");
  EXPECT_EQ((*run("list_tasks", {{"day", "2024-05-02"}}))["tasks"].size(), 1u);

  EXPECT_EQ(run("delete_task").error().message, "id is required");
  EXPECT_EQ(run("delete_task", {{"id", second}})->dump(),
            njson({{"deleted", true}, {"id", second}, {"title", "x"}}).dump());
  // A second delete of the same id is an error, not a silent success.
  EXPECT_EQ(run("delete_task", {{"id", second}}).error().kind, CommandErrorKind::NotFound);
  // A null id is how an agent clears the current task, which is why the schema does not require
  // the id.
  EXPECT_EQ(run("set_current_task", {{"id", nullptr}})->dump(), R"({"current":null})");

  auto foo = run("list_tasks", {{"foo", 1}});
  ASSERT_FALSE(foo);
  EXPECT_EQ(foo.error().kind, CommandErrorKind::InvalidInput);
  // Only the start of the message is compared, since the parser's text may go on after it.
  EXPECT_EQ(foo.error().message.rfind("bad arguments: unknown field `foo`, expected `day` or `openOnly`", 0), 0u)
      << foo.error().message;
  EXPECT_EQ(run("add_task", {{"title", "x"}, {"day", "tomorrow"}}).error().message,
            "day must be a date as YYYY-MM-DD, got \"tomorrow\"");
}

// With days starting at 05:00, 03:00 on 1 May still belongs to 30 April. Seven hours before kNow's
// 10:00 is that 03:00, and both clocks are moved so that they agree.
TEST_F(AgentsApp, TheDayStartHourDecidesToday) {
  local_on();
  ok("tasks_set_day_start", {{"hour", 5}});
  clock_->set(kNow - 7 * 3'600'000);  // 03:00 on 2024-05-01
  time_->set_wall(kNow - 7 * 3'600'000);
  EXPECT_EQ((*run("list_tasks"))["day"], "2024-04-30");
}

// --- the stats tool -------------------------------------------------------------------

TEST_F(AgentsApp, StatsListTheDaysAndRefuseBadArguments) {
  local_on();
  auto stats = run("get_stats");
  ASSERT_TRUE(stats) << stats.error().message;
  EXPECT_EQ((*stats)["today"], "2024-05-01");
  // Without an argument the answer covers seven days, oldest first and ending today: index 0 is 25
  // April and index 6 is 1 May.
  ASSERT_EQ((*stats)["days"].size(), 7u);
  EXPECT_EQ((*stats)["days"][0]["day"], "2024-04-25");
  EXPECT_EQ((*stats)["days"][6].dump(), R"({"day":"2024-05-01","focusMinutes":0,"pomodoros":0,"tasksDone":0})");
  EXPECT_EQ((*stats)["focusStreakDays"], 0);
  EXPECT_EQ((*stats)["pluginMetrics"], njson::array());
  EXPECT_EQ((*run("get_stats", {{"days", 1}}))["days"].size(), 1u);

  // Whole numbers outside 1 to 90 pass the parser and meet the tool's own range check, -1
  // included; the fraction and the text in the next loop already fail as the wrong type.
  for (auto days : {njson(0), njson(91), njson(-1)}) {
    EXPECT_EQ(run("get_stats", {{"days", days}}).error().message, "days must be 1–90");
  }
  for (auto days : {njson(7.5), njson("7")}) {
    EXPECT_EQ(run("get_stats", {{"days", days}}).error().message.rfind("bad arguments: invalid type", 0), 0u);
  }
  EXPECT_EQ(run("get_stats", {{"day", 3}}).error().message.rfind("bad arguments: unknown field `day`, expected `days`", 0),
            0u);

  auto task = run("add_task", {{"title", "t"}});
  ASSERT_TRUE(task);
  ASSERT_TRUE(run("update_task", {{"id", (*task)["id"]}, {"done", true}}));
  // Index 6 is today, the day on which the task was ticked off.
  EXPECT_EQ((*run("get_stats"))["days"][6]["tasksDone"], 1);
}

// Days start at 04:00 here, so anything that ended before then counts for the day before. The
// sessions are chosen so that each rule shows in one day's numbers: which phases add minutes,
// which outcomes count as a pomodoro, and where the rounding happens.
TEST_F(AgentsApp, StatsCountFocusPomodorosTasksAndTheStreakByTheDayStartHour) {
  local_on();
  ok("tasks_set_day_start", {{"hour", 4}});
  using core::timer::SessionOutcome;
  using core::timer::TimerPhase;
  // Writes into the app's own store, past the timer service, so that sessions can have ends,
  // lengths and outcomes a test could not wait for.
  core::timer::SqliteTimerSessionStore sessions(core_->store);
  constexpr int64_t kHour = 3'600'000;
  constexpr int64_t kMinute = 60'000;
  // Works back from the end: the start is the end less the length, and the planned length equals
  // the elapsed one. Minutes may be fractions; 0.4 becomes 24,000 ms.
  auto add = [&](TimerPhase phase, SessionOutcome outcome, int64_t ended, double minutes) {
    core::timer::TimerSession s;
    s.id = core::new_ulid();
    s.phase = phase;
    s.outcome = outcome;
    s.elapsed_ms = static_cast<int64_t>(minutes * kMinute);
    s.started_at = ended - s.elapsed_ms;
    s.ended_at = ended;
    s.planned_ms = s.elapsed_ms;
    ASSERT_TRUE(sessions.insert(s));
  };
  const int64_t day = 24 * kHour;
  add(TimerPhase::Focus, SessionOutcome::Completed, kNow - kHour, 25);        // 05-01 09:00
  add(TimerPhase::Focus, SessionOutcome::Skipped, kNow - 2 * kHour, 10);      // 05-01 08:00
  add(TimerPhase::ShortBreak, SessionOutcome::Completed, kNow - 3 * kHour, 5);
  add(TimerPhase::Single, SessionOutcome::Completed, kNow - day + 2 * kHour, 40);  // 04-30 12:00
  add(TimerPhase::Focus, SessionOutcome::Completed, kNow - 7 * kHour - 30 * kMinute, 5);  // 05-01 02:30: 04-30
  add(TimerPhase::Focus, SessionOutcome::Abandoned, kNow - 3 * day, 10.4);    // 04-28
  add(TimerPhase::Focus, SessionOutcome::Interrupted, kNow - 3 * day + kHour, 10.4);
  add(TimerPhase::Focus, SessionOutcome::Completed, kNow - 4 * day, 0.4);     // 04-27

  auto task = run("add_task", {{"title", "early"}});
  ASSERT_TRUE(task);
  // Only clock_ goes back, so the tick is stamped 03:59 and falls to 30 April. time_ stays at
  // kNow, and the answer below still ends on 1 May.
  clock_->set(kNow - 6 * kHour - kMinute);  // 05-01 03:59: 04-30
  ASSERT_TRUE(run("update_task", {{"id", (*task)["id"]}, {"done", true}}));

  auto stats = run("get_stats");
  ASSERT_TRUE(stats) << stats.error().message;
  const njson& days = (*stats)["days"];
  ASSERT_EQ(days.size(), 7u);
  // 0.4 minutes round down to none, yet the completed focus session still counts as a pomodoro.
  EXPECT_EQ(days[2].dump(), R"({"day":"2024-04-27","focusMinutes":0,"pomodoros":1,"tasksDone":0})");
  // The day's lengths are added up before rounding: 10.4 and 10.4 make 20.8, shown as 21, where
  // rounding each would give 20. An abandoned or interrupted focus session adds minutes but no
  // pomodoro.
  EXPECT_EQ(days[3].dump(), R"({"day":"2024-04-28","focusMinutes":21,"pomodoros":0,"tasksDone":0})");
  EXPECT_EQ(days[4]["focusMinutes"], 0);
  // The single timer's 40 minutes and the 5 from 02:30 make 45. Only the focus session is a
  // pomodoro, and the task ticked off at 03:59 lands here as well.
  EXPECT_EQ(days[5].dump(), R"({"day":"2024-04-30","focusMinutes":45,"pomodoros":1,"tasksDone":1})");
  // The completed 25 and the skipped 10 make 35 with one pomodoro; the short break adds nothing.
  EXPECT_EQ(days[6].dump(), R"({"day":"2024-05-01","focusMinutes":35,"pomodoros":1,"tasksDone":0})");
  // 1 May and 30 April count. The empty 29 April ends the streak, so the sessions of 28 and 27
  // April do not lengthen it.
  EXPECT_EQ((*stats)["focusStreakDays"], 2);
}

// --- the timer tools ------------------------------------------------------------------

TEST_F(AgentsApp, TimerToolsCallTheTimerServiceAndShowItsTask) {
  local_on();
  // get_timer takes no arguments but lets an unknown one pass, while start_timer below refuses a
  // misspelt field.
  auto got = run("get_timer", {{"anything", 1}});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ((*got)["status"], "idle");
  EXPECT_EQ((*got)["task"], nullptr);

  struct Case {
    std::string tool;
    njson args;
    std::string message;
  };
  // Actions are matched by exact case, so "Pause" is unknown. Messages are compared by their
  // start, as the parser may add to them.
  const std::vector<Case> refusals = {
      {"start_timer", {{"minute", 25}},
       "bad arguments: unknown field `minute`, expected one of `minutes`, `mode`, `taskId`"},
      {"control_timer", njson::object(), "bad arguments: missing field `action`"},
      {"control_timer", {{"action", "Pause"}}, "unknown action Pause"},
      {"control_timer", {{"action", "extend"}}, "extend needs minutes"},
  };
  for (const auto& c : refusals) {
    auto outcome = run(c.tool, c.args);
    ASSERT_FALSE(outcome) << c.tool;
    EXPECT_EQ(outcome.error().kind, CommandErrorKind::InvalidInput);
    EXPECT_EQ(outcome.error().message.rfind(c.message, 0), 0u) << outcome.error().message;
  }

  auto task = run("add_task", {{"title", "Focus on this"}});
  ASSERT_TRUE(task);
  auto started = run("start_timer", {{"minutes", 25}, {"taskId", (*task)["id"]}});
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_EQ((*started)["status"], "running");
  EXPECT_EQ((*started)["durationMs"], 25 * 60'000);
  EXPECT_EQ((*started)["task"].dump(), njson({{"id", (*task)["id"]}, {"title", "Focus on this"}}).dump());
  // Minutes mean something to extend alone; sent along with pause they are ignored rather than
  // refused.
  auto paused = run("control_timer", {{"action", "pause"}, {"minutes", 5}});
  ASSERT_TRUE(paused) << paused.error().message;
  EXPECT_EQ((*paused)["status"], "paused");
  EXPECT_EQ(ok("agents_activity")[0]["summary"], "Timer: pause");
  // Deletes the task while the paused timer is still attached to it: stopping must work all the
  // same and then show no task.
  ASSERT_TRUE(run("delete_task", {{"id", (*task)["id"]}}));
  auto stopped = run("control_timer", {{"action", "stop"}});
  ASSERT_TRUE(stopped) << stopped.error().message;
  EXPECT_EQ((*stopped)["status"], "idle");
  EXPECT_EQ((*stopped)["task"], nullptr);

  // Marks the Timer widget deleted directly in the database, which takes the timer away without
  // going through the board's commands.
  sql("UPDATE widgets SET deleted = 1 WHERE kind = 'timer'");
  // The unknown action "jump" gets the same answer as a plain read, so whether there is a timer is
  // checked before the action's name.
  for (const auto& [tool, args] : std::vector<std::pair<std::string, njson>>{
           {"get_timer", njson::object()}, {"control_timer", {{"action", "jump"}}}}) {
    auto outcome = run(tool, args);
    ASSERT_FALSE(outcome) << tool;
    EXPECT_EQ(outcome.error().kind, CommandErrorKind::InvalidState);
    EXPECT_EQ(outcome.error().message,
              "The focus timer isn't available: it's turned off, or there's no Timer widget on the board.");
  }
}

// --- the commands ---------------------------------------------------------------------

TEST_F(AgentsApp, SettingsCommandsSaveCheckAndRestart) {
  const std::string defaults =
      R"({"local":false,"port":47821,"cloud":false,"cloudSince":null,"access":{"tasks":"write","timer":"write","stats":"read","events":"write"}})";
  EXPECT_EQ(ok("agents_get_settings").dump(), defaults);
  // An empty object is a full set of defaults, not a request to leave things as they are.
  EXPECT_EQ(ok("agents_set_settings", {{"settings", Json::object()}}).dump(), defaults);
  EXPECT_EQ(refused("agents_set_settings", {{"settings", {{"port", 1023}}}}),
            error("invalidInput", "the port must be 1024–65535"));
  // Two things are wrong here, port 80 and stats set to "write", and the port is the one reported,
  // so it is checked first. Access may also be sent as an array, in the order tasks, timer, stats,
  // events.
  EXPECT_EQ(refused("agents_set_settings",
                    {{"settings", {{"port", 80}, {"access", {"read", "read", "write", "read"}}}}}),
            error("invalidInput", "the port must be 1024–65535"));
  EXPECT_EQ(refused("agents_set_settings",
                    {{"settings", {{"access", {{"tasks", "read"}, {"timer", "read"}, {"stats", "write"}, {"events", "off"}}}}}}),
            error("invalidInput", "stats can only be read"));
  // These do not fit the settings' types, such as a port above 65535 or an access without events,
  // so the call is turned away with a plain text before the command's own checks; the refusals
  // above carry a kind and a message.
  for (Json bad : {Json{{"port", 65536}}, Json{{"port", -1}}, Json{{"port", 1.5}},
                   Json{{"access", {{"tasks", "read"}, {"timer", "read"}, {"stats", "read"}}}}}) {
    auto answer = call("agents_set_settings", {{"settings", bad}});
    EXPECT_FALSE(answer.ok) << bad.dump();
    EXPECT_TRUE(answer.value.is_string()) << answer.value.dump();  // the framework's own rejection
  }
  auto on = ok("agents_set_settings", {{"settings", {{"cloud", true}, {"cloudSince", 5}}}});
  // The page's 5 is not taken over: turning the cloud on sets the moment from the clock.
  EXPECT_EQ(on["cloudSince"], kNow);

  const Json status = ok("agents_status");
  // Collects the keys in the order they are sent, since that order is part of what is checked.
  std::vector<std::string> keys;
  for (auto it = status.begin(); it != status.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"local", "localError", "localUrl", "cloud", "cloudError", "cloudUrl"}));
  EXPECT_EQ(status["local"], "off");
  EXPECT_TRUE(status["cloudUrl"].get<std::string>().ends_with("/mcp"));
}

TEST_F(AgentsApp, TheLocalServerFollowsThePortAndReportsAHeldPort) {
  local_on();
  const uint16_t first = port_;
  EXPECT_EQ(ok("agents_status")["localUrl"], fmt::format("http://127.0.0.1:{}/mcp", first));
  // Events are counted before and after each save, so the test sees whether a save really changed
  // the status, not only what the status is.
  const auto before = events("agents://status").size();
  save({{"local", true}, {"port", first}});  // unchanged: no restart, no event
  EXPECT_EQ(events("agents://status").size(), before);

  // A port another program holds.
  boost::asio::io_context io;
  // Stays open to the end of the test, so the port is held at both attempts below.
  boost::asio::ip::tcp::acceptor held(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  const uint16_t busy = held.local_endpoint().port();
  save({{"local", true}, {"port", busy}});
  const Json status = ok("agents_status");
  EXPECT_EQ(status["local"], "error");
  // The rest of the text is the system's own reason and differs between machines, so only the
  // opening is compared.
  EXPECT_EQ(status["localError"].get<std::string>().rfind(fmt::format("Couldn't use port {}: ", busy), 0), 0u);
  EXPECT_EQ(status["localUrl"], nullptr);
  EXPECT_EQ(events("agents://status").back(), status);
  const auto after_error = events("agents://status").size();
  save({{"local", true}, {"port", busy}});  // tried again, same text: no event
  // The server was tried again, but an event goes out only when the status differs from the last
  // one, and the error text is the same.
  EXPECT_EQ(events("agents://status").size(), after_error);
  save(Json::object());
  EXPECT_EQ(ok("agents_status")["local"], "off");
  EXPECT_EQ(events("agents://status").size(), after_error + 1);
}

// Reading the token makes one when there is none and then keeps answering the same; only rotating
// replaces it.
TEST_F(AgentsApp, TokenCommandsMakeKeepAndRotate) {
  const std::string token = ok("agents_token");
  EXPECT_EQ(token.size(), 55u);
  EXPECT_EQ(ok("agents_token"), token);
  const std::string rotated = ok("agents_rotate_token");
  EXPECT_NE(rotated, token);
  EXPECT_EQ(ok("agents_token"), rotated);
}

// --- the local endpoint over HTTP -----------------------------------------------------

class LocalEndpoint : public AgentsApp {
 protected:
  void SetUp() override {
    AgentsApp::SetUp();
    // Stops here when the base set-up failed, since local_on would need its commands.
    if (HasFatalFailure()) return;
    local_on();
    // Taken once. A test that rotates the token still holds the old one here, which the sessions
    // test uses to show that it is refused.
    token_ = ok("agents_token").get<std::string>();
  }
  std::string host() const { return fmt::format("127.0.0.1:{}", port_); }
  // Sends the right Host for the current port. Tests that need a wrong one call send_request
  // themselves.
  fw::testing::HttpAnswer request(const std::string& method, const std::string& target, fw::Headers headers,
                                  const std::string& body = {}) {
    return send_request(port_, method, host(), target, headers, body, std::chrono::seconds(30));
  }
  // The ordinary call of an agent: token and JSON body on /mcp. The extra headers are added after
  // the two fixed ones, for example a session id.
  fw::testing::HttpAnswer post(const njson& body, fw::Headers extra = {}) {
    fw::Headers headers = {{"Authorization", "Bearer " + token_}, {"Content-Type", "application/json"}};
    for (auto& h : extra) headers.push_back(h);
    return request("POST", "/mcp", headers, body.dump());
  }
  std::string token_;
};

TEST_F(LocalEndpoint, TheChecksAnswerInTheirOrder) {
  const fw::Headers good = {{"Authorization", "Bearer " + token_}};
  struct Case {
    std::string method;
    std::string target;
    fw::Headers headers;
    std::string host;  // empty: the right one
    int status;
    std::string body;
  };
  const std::string token_text = "Missing or wrong token: copy it from Tobri Galdrum → Settings → Agents.";
  // The cases fix the order: an unknown path is 404 even without a token, a wrong host is 403 even
  // with one, and a GET without a token is 401 rather than 405. Reaching 405 thus means that the
  // path, host, origin and token all passed. The host ignores case but needs the right port, an
  // Origin header is refused even when empty, and a query does not change the path. "Bearer" must
  // be written exactly so, while spaces around the token are dropped.
  const std::vector<Case> cases = {
      {"GET", "/MCP", {}, "", 404, "Not found. The MCP endpoint is /mcp."},
      {"GET", "/mcp/x", {}, "", 404, "Not found. The MCP endpoint is /mcp."},
      {"GET", "/", good, "", 404, "Not found. The MCP endpoint is /mcp."},
      {"GET", "/mcp", good, "localhost", 403, "Wrong host."},
      {"GET", "/mcp", good, fmt::format("127.0.0.1:{}", port_ + 1), 403, "Wrong host."},
      {"GET", "/mcp", good, fmt::format("LOCALHOST:{}", port_), 405, "Use POST."},
      {"GET", "/mcp", {{"Authorization", "Bearer " + token_}, {"Origin", ""}}, "", 403,
       "Browsers may not use this server."},
      {"GET", "/mcp", {}, "", 401, token_text},
      {"GET", "/mcp?x=1", {{"Authorization", "bearer " + token_}}, "", 401, token_text},
      {"GET", "/mcp", {{"Authorization", "Bearer  " + token_ + " "}}, "", 405, "Use POST."},
      {"GET", "/mcp", {{"Authorization", "Bearer " + token_.substr(0, 54) + (token_.back() == 'x' ? "y" : "x")}}, "", 401, token_text},
  };
  for (const auto& c : cases) {
    // An empty host in the table stands for the right one, whose port is known only at run time.
    auto answer = send_request(port_, c.method, c.host.empty() ? host() : c.host, c.target, c.headers, {},
                               std::chrono::seconds(30));
    EXPECT_EQ(answer.status, c.status) << c.target << " " << c.host;
    EXPECT_EQ(answer.body, c.body) << c.target;
    EXPECT_EQ(answer.header("Content-Type"), "text/plain; charset=utf-8");
    if (c.status == 401) {
      EXPECT_EQ(answer.header("WWW-Authenticate"), "Bearer");
    }
    if (c.status == 405) {
      EXPECT_EQ(answer.header("Allow"), "POST, DELETE");
    }
  }
}

// Accepting that fails (here: out of descriptors) pauses and goes on: an
// agent with the token is answered after it.
TEST_F(LocalEndpoint, TheServerGoesOnAfterAFailedAccept) {
  if (!fw::testing::kMayTakeEveryDescriptor) GTEST_SKIP() << "this build's checker needs descriptors of its own";
  std::shared_ptr<LocalServer> server;
  {
    // Copies the pointer under the lock that guards it; the copy then keeps the server alive while
    // the test asks it for its counters.
    std::lock_guard lock(agents_->server_mutex);
    server = agents_->server;
  }
  ASSERT_TRUE(server);
  const njson ping = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "ping"}};
  fw::testing::RawConnection waiting(port_, /*connect_now=*/false);  // its descriptor is made before they run out

  // From here until give_back nothing in this process can open a file or socket, the server's
  // accept included.
  fw::testing::EveryDescriptorTaken taken;
  ASSERT_TRUE(taken.taken());
  waiting.connect(port_);  // completes in the backlog; accepting it fails
  while (server->accept_pauses() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Given back only after the server has counted a pause, so the accept is known to have failed at
  // least once.
  taken.give_back();

  const std::string body = ping.dump();
  // The same connection that could not be accepted is used, so an answer shows that it waited in
  // the backlog and was taken in after the pause.
  waiting.send(fmt::format("POST /mcp HTTP/1.1\r\nHost: {}\r\nAuthorization: Bearer {}\r\nContent-Length: {}\r\n\r\n{}",
                           host(), token_, body.size(), body));
  EXPECT_EQ(waiting.status(), 200);
  EXPECT_EQ(waiting.last_body(), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(ok("agents_status")["local"], "listening");
}

// Idle connections at the cap make room: 64 connections that send nothing,
// and one that sent only the head of a request without the token (answered,
// its body never read, it leaves); an agent with the token is answered after
// them, and the server ends with the cap's connections once the one refused
// has left.
TEST_F(LocalEndpoint, IdleConnectionsAtTheCapMakeRoomForAnAgent) {
  std::shared_ptr<LocalServer> server;
  {
    std::lock_guard lock(agents_->server_mutex);
    server = agents_->server;
  }
  ASSERT_TRUE(server);
  const njson ping = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "ping"}};
  std::vector<std::unique_ptr<fw::testing::RawConnection>> idle;
  // Connections are opened faster than the server takes them in, so the loop after this waits
  // until it has counted all 64.
  for (int i = 0; i < 64; ++i) idle.push_back(std::make_unique<fw::testing::RawConnection>(port_));
  while (server->open_connections() < 64) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  fw::testing::RawConnection no_token(port_);
  // Announces a body of 1 MiB and never sends it. The 401 must come from the head alone; a server
  // that waited for the body would not answer.
  no_token.send(fmt::format("POST /mcp HTTP/1.1\r\nHost: {}\r\nContent-Length: 1048576\r\n\r\n", host()));
  EXPECT_EQ(no_token.status(), 401);

  // Comes on a connection of its own while the server is full, so it is answered only if an idle
  // one gives way.
  const auto answer = post(ping);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"id":1,"jsonrpc":"2.0","result":{}})");
  EXPECT_TRUE(idle.front()->until_closed().second);  // the oldest made room
  // Leaves of its own accord, after which the count can settle at the cap again.
  no_token.close();
  while (server->open_connections() > 64u) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Strangers that never show the token fill the server; room for each new
// one is made from them, once its head is read, not from an agent's idle
// keep-alive connection, which is older than all of them.
TEST_F(LocalEndpoint, StrangersMakeRoomAmongThemselvesAndAnAgentsIdleConnectionStays) {
  const std::string body = njson({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "ping"}}).dump();
  const std::string ping = fmt::format(
      "POST /mcp HTTP/1.1\r\nHost: {}\r\nAuthorization: Bearer {}\r\nContent-Length: {}\r\n\r\n{}", host(), token_,
      body.size(), body);
  // Opened before all the strangers, so a rule that simply closed the oldest connection would
  // close this one.
  fw::testing::RawConnection agent(port_);
  agent.send(ping);
  ASSERT_EQ(agent.status(), 200);  // answered, and kept open for the next request

  // 64 strangers reach the cap; a 65th that is answered, and then the last
  // of the 64 (taken in on trial), each made room once it sent its head.
  std::vector<std::unique_ptr<fw::testing::RawConnection>> strangers;
  for (int i = 0; i < 64; ++i) strangers.push_back(std::make_unique<fw::testing::RawConnection>(port_));
  fw::testing::RawConnection probe(port_);
  // A complete head without a token is enough to be given room and then be refused with 401.
  probe.send(fmt::format("GET /mcp HTTP/1.1\r\nHost: {}\r\n\r\n", host()));
  EXPECT_EQ(probe.status(), 401);
  strangers.back()->send(fmt::format("GET /mcp HTTP/1.1\r\nHost: {}\r\n\r\n", host()));
  EXPECT_EQ(strangers.back()->status(), 401);

  // The second request on the first connection; it can be answered only if the server kept that
  // connection through all of the above.
  agent.send(ping);
  EXPECT_EQ(agent.status(), 200);
  EXPECT_EQ(agent.last_body(), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  // Two heads were answered past the cap, the probe's and the last stranger's, and each cost one
  // stranger: the two oldest are closed.
  EXPECT_TRUE(strangers[0]->until_closed().second);
  EXPECT_TRUE(strangers[1]->until_closed().second);
}

TEST_F(LocalEndpoint, BodiesAreBoundedAndAnsweredAsJsonRpc) {
  const fw::Headers auth = {{"Authorization", "Bearer " + token_}};
  // An empty body is no JSON, so it gets the JSON-RPC parse error with a null id, under status
  // 400.
  auto empty = request("POST", "/mcp", auth, "");
  EXPECT_EQ(empty.status, 400);
  EXPECT_EQ(empty.body, R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})");

  // Exactly 1 MiB is read (and is no JSON-RPC); one byte more is refused.
  std::string body(kMaxMcpBody, ' ');
  body.front() = '[';
  body.back() = ']';
  // The brackets around the spaces make an empty array of exactly kMaxMcpBody bytes. It has no
  // message to answer, hence 202; the space added next makes it one byte too long.
  EXPECT_EQ(request("POST", "/mcp", auth, body).status, 202);
  body.push_back(' ');
  auto large = request("POST", "/mcp", auth, body);
  EXPECT_EQ(large.status, 413);
  EXPECT_EQ(large.body, "Request too large.");

  // A body that ends short of its length is a failed read: answered, not dropped.
  fw::testing::RawConnection short_body(port_);
  // The doubled braces are fmt's way of writing a plain {}: two bytes are sent where ten are
  // announced.
  short_body.send(fmt::format("POST /mcp HTTP/1.1\r\nHost: {}\r\nAuthorization: Bearer {}\r\nContent-Length: 10\r\n\r\n{{}}",
                              host(), token_));
  // Ends the sending side only, so the server sees the body stop while the answer can still come
  // back.
  short_body.shutdown_send();
  EXPECT_EQ(short_body.status(), 413);
  EXPECT_EQ(short_body.last_body(), "Request too large.");

  struct Case {
    std::string body;
    int status;
    std::string answer;
  };
  // A message without an id is a notification and gets 202 with no body, but an id of null still
  // counts as a request and is answered. The jsonrpc member may be missing. An object with a
  // result is a reply, so it is taken without an answer. Arrays nested 128 deep are still parsed,
  // as a batch whose one element is no valid request; at 129 the parser gives up.
  const std::vector<Case> cases = {
      {"[]", 202, ""},
      {R"([{"jsonrpc":"2.0","method":"ping"}])", 202, ""},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", 200, R"([{"id":1,"jsonrpc":"2.0","result":{}}])"},
      {R"({"id":1,"method":"ping"})", 200, R"({"id":1,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/call"})", 200,
       R"({"error":{"code":-32602,"message":"params.name is required"},"id":7,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":null,"method":"nope"})", 200,
       R"({"error":{"code":-32601,"message":"Method not found"},"id":null,"jsonrpc":"2.0"})"},
      {"5", 200, R"({"error":{"code":-32600,"message":"Invalid request"},"id":null,"jsonrpc":"2.0"})"},
      {"{}", 200, R"({"error":{"code":-32600,"message":"Invalid request"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":3})", 200, R"({"error":{"code":-32600,"message":"Invalid request"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":3,"result":{}})", 202, ""},
      {R"({"id":1} x)", 400, R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
      {std::string(128, '[') + std::string(128, ']'), 200,
       R"([{"error":{"code":-32600,"message":"Invalid request"},"id":null,"jsonrpc":"2.0"}])"},
      {std::string(129, '[') + std::string(129, ']'), 400,
       R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
  };
  for (const auto& c : cases) {
    auto answer = request("POST", "/mcp", auth, c.body);
    EXPECT_EQ(answer.status, c.status) << c.body.substr(0, 60);
    EXPECT_EQ(answer.body, c.answer) << c.body.substr(0, 60);
    // Only an initialize opens a session, so none of these answers may carry an id.
    EXPECT_EQ(answer.header("Mcp-Session-Id"), "");
  }
}

TEST_F(LocalEndpoint, SessionsNameTheAgentAndCallsAddTasks) {
  // Gives both a name and a title; the log further down shows "My Agent", so the title is the one
  // used.
  const njson init = {{"jsonrpc", "2.0"},
                      {"id", 1},
                      {"method", "initialize"},
                      {"params", {{"protocolVersion", "2024-11-05"}, {"clientInfo", {{"name", "cli"}, {"title", "My Agent"}}}}}};
  auto opened = post(init);
  ASSERT_EQ(opened.status, 200);
  const std::string session = opened.header("Mcp-Session-Id");
  ASSERT_FALSE(session.empty());
  EXPECT_EQ(opened.json()["result"]["protocolVersion"], "2024-11-05");
  EXPECT_EQ(opened.json()["result"]["serverInfo"]["name"], "tobri-galdrum");
  EXPECT_EQ(opened.json()["result"]["serverInfo"]["version"], "0.2.2");
  const std::string instructions = opened.json()["result"]["instructions"].get<std::string>();
  // Fixes the length of the whole text, so a changed wording fails here although only its opening
  // is compared below.
  EXPECT_EQ(instructions.size(), 260u);
  EXPECT_EQ(instructions.rfind("Tobri Galdrum is the user's tobri on this computer: ", 0), 0u) << instructions;

  auto listed = post({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/list"}}, {{"Mcp-Session-Id", session}});
  EXPECT_EQ(listed.json()["result"]["tools"].size(), 13u);
  // The id is handed out once, with the answer to initialize, and is not repeated on later calls
  // of the session.
  EXPECT_EQ(listed.header("Mcp-Session-Id"), "");

  const njson call = {{"jsonrpc", "2.0"},
                      {"id", 3},
                      {"method", "tools/call"},
                      {"params", {{"name", "add_task"}, {"arguments", {{"title", "From the agent"}}}}}};
  auto added = post(call, {{"Mcp-Session-Id", session}});
  ASSERT_EQ(added.status, 200);
  const Json result = added.json()["result"];
  EXPECT_EQ(result["isError"], false);
  EXPECT_EQ(result["structuredContent"]["title"], "From the agent");
  // The result is sent twice, as structured content and as JSON text in the first content block,
  // and both must hold the same task.
  EXPECT_EQ(njson::parse(result["content"][0]["text"].get<std::string>())["title"], "From the agent");
  EXPECT_EQ(ok("agents_activity")[0]["agent"], "My Agent");
  EXPECT_EQ(events("tasks://changed").size(), 1u);
  const std::string widget = widget_of("tasks");
  // Reads the board through the page's own command, to show that the agent's task is where the
  // user sees it.
  const Json tasks = ok("tasks_list", {{"widgetId", widget}});
  ASSERT_FALSE(tasks.empty());
  EXPECT_EQ(tasks.back()["title"], "From the agent");

  // After DELETE the same id runs under "Local agent".
  EXPECT_EQ(request("DELETE", "/mcp", {{"Authorization", "Bearer " + token_}, {"Mcp-Session-Id", session}}).status,
            204);
  // Deleting without a session id is answered in the same way as deleting a real one.
  EXPECT_EQ(request("DELETE", "/mcp", {{"Authorization", "Bearer " + token_}}).status, 204);
  // Uses the id that was just deleted. An unknown session does not refuse the call; it only loses
  // the agent's name.
  auto again = post({{"jsonrpc", "2.0"}, {"id", 4}, {"method", "tools/call"}, {"params", {{"name", "list_tasks"}}}},
                    {{"Mcp-Session-Id", session}});
  EXPECT_EQ(again.json()["result"]["isError"], false);
  EXPECT_EQ(ok("agents_activity")[0]["agent"], "Local agent");

  // A rotated token is refused from the next request on.
  ok("agents_rotate_token");
  // post() still sends the token from before the rotation.
  EXPECT_EQ(post({{"jsonrpc", "2.0"}, {"id", 5}, {"method", "ping"}}).status, 401);
}

TEST_F(LocalEndpoint, ToolResultsAndRefusalsAreToolResults) {
  // Access as an array: tasks off, timer write, stats read, events write. That leaves 3 timer
  // tools, 1 for stats and 4 for events, the 8 counted below.
  save({{"local", true}, {"port", port_}, {"access", {"off", "write", "read", "write"}}});
  auto listed = post({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}});
  EXPECT_EQ(listed.json()["result"]["tools"].size(), 8u);
  auto refused_call =
      post({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"}, {"params", {{"name", "list_tasks"}}}});
  // A tool that refuses is still a successful JSON-RPC call: the message comes as content with
  // isError true, not as an error member.
  EXPECT_EQ(refused_call.json()["result"].dump(),
            R"({"content":[{"text":"The user hasn't allowed agents to see tasks (Settings → Agents).","type":"text"}],"isError":true})");
  save(Json::object());  // off: the server stops
  // Status 0 means that no HTTP answer came, since nothing listens on the port any more.
  EXPECT_EQ(post({{"jsonrpc", "2.0"}, {"id", 3}, {"method", "ping"}}).status, 0);
}

// Calls the body handler directly with its own session table, so the table can be inspected and
// filled without HTTP.
TEST_F(AgentsApp, InitializeOpensSessionsAndTheSixtyFifthClearsThem) {
  McpSessions sessions;
  McpContext context{*agents_, std::nullopt, sessions, std::nullopt};
  // Two initializes in one batch each open a session, and context.opened is left holding the last
  // one's id.
  const std::string two =
      R"([{"id":1,"method":"initialize","params":{"clientInfo":{"title":5,"name":"n"}}},)"
      R"({"id":2,"method":"initialize","params":{"protocolVersion":3,"clientInfo":{"title":""}}}])";
  McpOutcome outcome = handle_mcp_body(two, context);
  ASSERT_EQ(outcome.kind, McpOutcomeKind::Batch);
  // The second message asked for 3, which is no version text, so it is answered with the server's
  // own choice.
  EXPECT_EQ(outcome.value[1]["result"]["protocolVersion"], "2025-11-25");
  ASSERT_EQ(sessions.names.size(), 2u);
  ASSERT_TRUE(context.opened);
  // An empty title is still a string and is kept as the name, which differs from having no name at
  // all.
  EXPECT_EQ(sessions.names.at(*context.opened), std::optional<std::string>(""));  // the second one's
  for (const auto& [id, name] : sessions.names) {
    if (id != *context.opened) {
      EXPECT_EQ(name, std::nullopt);  // a title that is no string names nothing
    }
  }
  // Each call adds one session, so the loop stops exactly at the limit with nothing cleared yet.
  while (sessions.names.size() < McpSessions::kMaxSessions) {
    handle_mcp_body(R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":")" + std::string(50, 'x') + R"("}}})",
                    context);
  }
  // Without a title the name is used, cut from 50 to 40 characters.
  EXPECT_EQ(sessions.names.at(*context.opened), std::string(40, 'x'));
  handle_mcp_body(R"({"id":1,"method":"initialize"})", context);
  // One more at the limit empties the table first and then adds itself, so the single entry left
  // is the new session and all the earlier ones have lost their names.
  ASSERT_EQ(sessions.names.size(), 1u);
  EXPECT_EQ(sessions.names.begin()->first, *context.opened);
}

// A supported version is answered back as it was asked; anything else, a number included, gives
// none and leaves the choice to the caller.
TEST(McpProtocolVersion, OnlyTheFourSupportedAreAnsweredBack) {
  EXPECT_EQ(negotiate_protocol_version("2024-11-05"), "2024-11-05");
  EXPECT_EQ(negotiate_protocol_version("2025-11-25"), "2025-11-25");
  EXPECT_EQ(negotiate_protocol_version("2023-01-01"), std::nullopt);
  EXPECT_EQ(negotiate_protocol_version(5), std::nullopt);
  const Expected<njson, CommandError> array = njson::array({1});
  // An array result appears as text alone: there is no structuredContent, which the add_task
  // call's object result did have.
  EXPECT_EQ(tool_call_result(array).dump(), R"({"content":[{"text":"[1]","type":"text"}],"isError":false})");
}

}  // namespace
}  // namespace tobri::desktop
