// The plug-in runtime through plugins_call on a built application with its
// own Core on a real database: the order of checks, the calls carried out
// here with their limits and answers, the built-in services, a service that
// one test plug-in provides to another (answered through
// plugins_service_reply) and service events.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>

#include "core/json/dump.h"
#include "desktop/media/media.h"
#include "desktop/plugins/host.h"
#include "desktop/plugins/plugins.h"
#include "desktop/plugins/testing/plugin_app.h"
#include "desktop/timer/timer.h"
#include "framework/asio_runtime.h"
#include "framework/json_input.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// How long a test waits for something that comes at once when the app
// works: a bound that only a broken app reaches, so that such a test fails
// instead of hanging. Nothing is measured against it.
constexpr std::chrono::seconds kGuard{20};

// The answer of a call started without waiting for it.
class PendingAnswer final : public fw::ReplySink {
 public:
  using Answer = fw::testing::RecordingSink::Answer;
  void resolve(Json value) override { set({true, std::move(value)}); }
  void reject(Json value) override { set({false, std::move(value)}); }
  std::optional<Answer> answer() const {
    std::lock_guard lock(mutex_);
    return answer_;
  }
  // The answer, or none when it did not come within the guard.
  std::optional<Answer> wait() const {
    std::unique_lock lock(mutex_);
    done_.wait_for(lock, kGuard, [this] { return answer_.has_value(); });
    return answer_;
  }

 private:
  void set(Answer answer) {
    {
      std::lock_guard lock(mutex_);
      answer_ = std::move(answer);
    }
    done_.notify_all();
  }
  mutable std::mutex mutex_;
  mutable std::condition_variable done_;
  std::optional<Answer> answer_;
};

class PluginRuntime : public testing::PluginApp {
 protected:
  // Dispatches a command as page `main` would, without waiting for it.
  std::shared_ptr<PendingAnswer> start(const std::string& command, Json args = Json::object()) {
    auto sink = std::make_shared<PendingAnswer>();
    fw::Invoke invoke{command, std::move(args), "main", fw::Reply(sink)};
    EXPECT_TRUE(dispatch_command(table_, app_->handle(), invoke)) << command;
    return sink;
  }
  // Whether `count` service requests were heard within the guard.
  bool heard_requests(size_t count) {
    std::unique_lock lock(service_mutex_);
    return service_heard_.wait_for(lock, kGuard, [&] { return service_requests_.size() >= count; });
  }

  void grant(const std::string& id, const std::string& permission, const std::string& state) {
    ok("plugins_set_grant", {{"pluginId", id}, {"permission", permission}, {"state", state}});
  }
  Json plugin_call(const std::string& id, const Json& call, const std::string& widget = "") {
    return Json{{"pluginId", id}, {"widgetId", widget}, {"call", call}};
  }
  Json run(const std::string& id, const Json& call) { return ok("plugins_call", plugin_call(id, call)); }
  Json refusal(const std::string& id, const Json& call) { return refused("plugins_call", plugin_call(id, call)); }

  // Plays the panel page: answers each "plugins://service-request" it hears
  // with `answer`, on a thread of its own (the call waits for the answer).
  void answer_service_requests(std::function<void(const Json&)> answer) {
    service_listener_ = app_->handle().listen("plugins://service-request", [this, answer](const Json& request) {
      {
        std::lock_guard lock(service_mutex_);
        service_requests_.push_back(request);
        service_repliers_.emplace_back([answer, request] { answer(request); });
      }
      service_heard_.notify_all();
    });
  }
  // The requests heard so far.
  std::vector<Json> service_requests() {
    std::lock_guard lock(service_mutex_);
    return service_requests_;
  }
  // Waits for the answers under way and stops listening.
  void stop_answering() {
    std::vector<std::jthread> repliers;
    {
      std::lock_guard lock(service_mutex_);
      repliers.swap(service_repliers_);
    }
    repliers.clear();
    app_->handle().unlisten(service_listener_);
  }

  // Runs the app's loop on this thread and `client` on another (the
  // clipboard works through the loop); the app exits when the client is done.
  void with_loop(const std::function<void()>& client) {
    std::jthread worker;
    app_->run([&](const fw::AppHandle& handle, const fw::RunEvent& event) {
      if (event.kind != fw::RunEvent::Kind::Ready) return;
      worker = std::jthread([&client, handle] {
        client();
        (void)handle.run_on_main([handle] { handle.exit(0); });
      });
    });
  }

 private:
  uint64_t service_listener_ = 0;
  std::mutex service_mutex_;
  std::condition_variable service_heard_;
  std::vector<Json> service_requests_;
  std::vector<std::jthread> service_repliers_;
};

TEST_F(PluginRuntime, ACallThatCannotBeReadIsAPlainTextRefusal) {
  auto answer = call("plugins_call", plugin_call("dev.a", {{"method", "nope"}}));
  ASSERT_FALSE(answer.ok);
  ASSERT_TRUE(answer.value.is_string());
  const std::string text = answer.value.get<std::string>();
  EXPECT_EQ(text.rfind("invalid args `call` for command `plugins_call`: unknown variant `nope`, expected one of `storageGet`, ", 0), 0u)
      << text;
  EXPECT_NE(text.find("`serviceAvailable`, `serviceEmit`"), std::string::npos);

  auto missing = call("plugins_call", Json{{"pluginId", "dev.a"}, {"widgetId", "w"}});
  EXPECT_EQ(missing.value, "invalid args `call` for command `plugins_call`: command plugins_call missing required key call");
  auto typed = call("plugins_call", Json{{"pluginId", 5}, {"widgetId", "w"}, {"call", {{"method", "pillClear"}}}});
  EXPECT_EQ(typed.value, "invalid args `pluginId` for command `plugins_call`: invalid type: integer `5`, expected a string");
}

TEST_F(PluginRuntime, UsabilityComesFirstThenThePermissionThenTheKindsOwnChecks) {
  EXPECT_EQ(refusal("dev.none", {{"method", "pillClear"}}), error("notFound", "plugin dev.none not found"));
  install("dev.a", {{"permissions", {"notifications", "clipboard:write", "location", "location:precise"}}});
  grant("dev.a", "location:precise", "ask");
  EXPECT_EQ(refusal("dev.a", {{"method", "locationGet"}}), error("permissionRequired", "location:precise"));
  EXPECT_EQ(refusal("dev.a", {{"method", "clipboardRead"}}),
            error("permissionDenied", "Plugin dev.a didn't declare the \"clipboard:read\" permission"));
  grant("dev.a", "clipboard:write", "denied");
  EXPECT_EQ(refusal("dev.a", {{"method", "clipboardWrite"}, {"text", "x"}}),
            error("permissionDenied", "Plugin dev.a isn't allowed \"clipboard:write\" (Customize \u2192 Plugins)"));
  // A blank body is refused before the rate key counts it.
  EXPECT_EQ(refusal("dev.a", {{"method", "notify"}, {"title", "Hi"}, {"body", "   "}}),
            error("invalidInput", "a notification body must be 1\u2013240 characters"));
  ok("plugins_set_enabled", {{"pluginId", "dev.a"}, {"enabled", false}});
  EXPECT_EQ(refusal("dev.a", {{"method", "clipboardWrite"}, {"text", "x"}}), error("invalidState", "Plugin dev.a is turned off"));
}

TEST_F(PluginRuntime, StoragePillPeekAndLinks) {
  install("dev.a", {{"permissions", {"peek", "audio:play"}}, {"widget", {{"minSize", {{"w", 2}, {"h", 2}}}, {"defaultSize", {{"w", 3}, {"h", 2}}}, {"pill", true}}}});
  EXPECT_EQ(run("dev.a", {{"method", "storageGet"}, {"scope", "plugin"}, {"key", "k"}}), Json(nullptr));
  EXPECT_EQ(run("dev.a", {{"method", "storageDelete"}, {"scope", "plugin"}, {"key", "k"}}), false);
  EXPECT_EQ(run("dev.a", {{"method", "storageSet"}, {"scope", "plugin"}, {"key", "k"}, {"value", {{"b", 1}, {"a", [] { return Json::array({1, 2}); }()}}}}), Json(nullptr));
  EXPECT_EQ(run("dev.a", {{"method", "storageGet"}, {"scope", "plugin"}, {"key", "k"}}).dump(), R"({"a":[1,2],"b":1})");
  EXPECT_EQ(run("dev.a", {{"method", "storageKeys"}, {"scope", "plugin"}}), Json::array({"k"}));
  EXPECT_EQ(refusal("dev.a", {{"method", "storageGet"}, {"scope", "widget"}, {"key", "k"}}), error("notFound", "widget  not found"));

  const Json pill = run("dev.a", {{"method", "pillSet"}, {"claim", {{"text", " 3 left "}, {"progress", 0.5}}}});
  EXPECT_EQ(pill.dump(), R"({"expiresAt":null,"icon":null,"pluginId":"dev.a","progress":0.5,"text":"3 left","updatedAt":)" +
                             std::to_string(kStart) + "}");

  EXPECT_EQ(refusal("dev.a", {{"method", "peek"}, {"title", "  " + std::string(48, 'a')}}),
            error("invalidInput", "a pop-up title must be 1\u201348 characters"));
  EXPECT_EQ(refusal("dev.a", {{"method", "peek"}, {"title", "Done"}, {"icon", "Check"}}), error("invalidInput", "unknown pop-up icon"));
  EXPECT_EQ(run("dev.a", {{"method", "peek"}, {"title", " Done "}, {"icon", "check"}}).dump(), R"({"detail":null,"icon":"check","title":"Done"})");
  EXPECT_EQ(refusal("dev.a", {{"method", "peek"}, {"title", "Again"}}), error("invalidState", "Too many requests \u2014 try again later"));
  EXPECT_EQ(run("dev.a", {{"method", "audioPlaying"}, {"playing", true}}), true);

  EXPECT_EQ(refusal("dev.a", {{"method", "openUrl"}, {"url", "http://example.com/"}}), error("invalidInput", "Plugins can only open https links"));
  EXPECT_EQ(refusal("dev.a", {{"method", "openUrl"}, {"url", "not a link"}}), error("invalidInput", "That isn't a valid link"));
  // What is a link at all is the web's URL parsing's answer.
  const struct {
    const char* url;
    const char* message;
  } links[] = {
      {"javascript:alert(1)", "Plugins can only open https links"},
      {" JavaScript:alert(1)\n", "Plugins can only open https links"},
      {"mailto:someone@example.com", "Plugins can only open https links"},
      {"file:///etc/passwd", "Plugins can only open https links"},
      {"http:example.com", "Plugins can only open https links"},
      {"https://", "That isn't a valid link"},
      {"https:", "That isn't a valid link"},
      {"//example.com/", "That isn't a valid link"},
      {"1https://example.com/", "That isn't a valid link"},
      {"https://exa mple.com/", "That isn't a valid link"},
      {"https://example.com:99999/", "That isn't a valid link"},
      {"https://xn--/", "That isn't a valid link"},
      {"https://a%00b/", "That isn't a valid link"},
      {"wss://example.com/", "Plugins can only open https links"},
      {"HTTP://Example.com/a b", "Plugins can only open https links"},
  };
  // What a browser reads as an https link opens, one a second; the system's
  // opener answers on the main thread (with the loop running, a link let
  // through by mistake opens and fails the check instead of waiting).
  with_loop([&] {
    for (const auto& link : links) {
      EXPECT_EQ(refusal("dev.a", {{"method", "openUrl"}, {"url", link.url}}), error("invalidInput", link.message)) << link.url;
    }
    board_time_->advance(std::chrono::seconds(1));
    for (const char* url : {"HTTPS:\\\\example.com/a?b", "https://example.org/a b", "https://Example.com",
                            "https://b\u00fccher.example/", " https://0x7f.1:8443/x\t/y ", "https:example.com/..\\x"}) {
      EXPECT_EQ(run("dev.a", {{"method", "openUrl"}, {"url", url}}), Json(nullptr)) << url;
      board_time_->advance(std::chrono::seconds(1));
    }
  });
}

TEST_F(PluginRuntime, AStoredValueKeepsItsBytes) {
  install("dev.a");
  // As the bridge reads a page's body: names given twice, nested objects,
  // text beyond ASCII and escapes, integers at their limits and floating
  // numbers of every form.
  const auto args = fw::parse_outside_json(
      R"({"pluginId":"dev.a","widgetId":"","call":{"value":{"z":1,"b":{"y":[{"k":2,"j":{"b":1,"a":0,"b":3}},-0,[],{}],"x":{}},)"
      R"("\u00e9":"\u00e9\ud83d\ude00\u2028","E":"tab\tquote\"slash\/ctl\u001f","Z":"","a":1,)"
      R"("n":[1.5,2.0,-0.0,1e16,1E-7,0.1,-2.5e-300,1.7976931348623157e308,18446744073709551615,-9223372036854775808,)"
      R"(12345678901234567890123,1e2,true,false,null],"a":{"dup":true,"dup":null,"Dup":[]}},)"
      R"("key":"x","scope":"plugin","method":"storageSet","key":"k"}})");
  ASSERT_TRUE(args);
  EXPECT_EQ(ok("plugins_call", *args), Json(nullptr));
  const std::string kStored =
      R"({"E":"tab\tquote\"slash/ctl\u001f","Z":"","a":{"Dup":[],"dup":null},"b":{"x":{},"y":[{"j":{"a":0,"b":3},"k":2},0,[],{}]},)"
      R"("n":[1.5,2.0,-0.0,1e16,1e-7,0.1,-2.5e-300,1.7976931348623157e308,18446744073709551615,-9223372036854775808,)"
      R"(1.2345678901234568e22,100.0,true,false,null],"z":1,)"
      "\"\u00e9\":\"\u00e9\U0001F600\u2028\"}";
  EXPECT_EQ(sql("SELECT value FROM plugin_storage WHERE plugin_id = 'dev.a' AND key = 'k' AND deleted = 0"), kStored + "\n");
  const auto answer = [&] {
    return tobri::json::dump(run("dev.a", {{"method", "storageGet"}, {"scope", "plugin"}, {"key", "k"}}));
  };
  // The answer writes its floating numbers in the form of the bridge's writer.
  EXPECT_EQ(answer(),
            R"({"E":"tab\tquote\"slash/ctl\u001f","Z":"","a":{"Dup":[],"dup":null},"b":{"x":{},"y":[{"j":{"a":0,"b":3},"k":2},0,[],{}]},)"
            R"("n":[1.5,2.0,-0.0,1e+16,1e-07,0.1,-2.5e-300,1.7976931348623157e+308,18446744073709551615,-9223372036854775808,)"
            R"(1.2345678901234568e+22,100.0,true,false,null],"z":1,)"
            "\"\u00e9\":\"\u00e9\U0001F600\u2028\"}");

  // A stored text this program would not write is answered in its own terms.
  ASSERT_TRUE(core_->plugins.store().storage_set("S1", "dev.a", "", "k",
                                                 R"({"b":1,"a":{"d":1,"c":2,"d":[-0,1E2,1.0e0,-1.5e-7,18446744073709551616]}, "é":"\u00e9"})",
                                                 kStart));
  EXPECT_EQ(answer(), R"({"a":{"c":2,"d":[0,100.0,1.0,-1.5e-07,1.8446744073709552e+19]},"b":1,)"
                      "\"\u00e9\":\"\u00e9\"}");
  // A value past the limit is refused after the key and the scope.
  std::string large = R"({"method":"storageSet","scope":"plugin","key":"k","value":{)";
  for (int i = 0; i < 20'000; ++i) large += (i == 0 ? "\"" : ",\"") + std::to_string(i) + "\":0";
  large += "}}";
  auto call_of = [&](std::string text, const std::string& key, const std::string& scope) {
    text.replace(text.find(R"("key":"k")"), 9, R"("key":")" + key + "\"");
    text.replace(text.find(R"("scope":"plugin")"), 16, R"("scope":")" + scope + "\"");
    const auto given = fw::parse_outside_json(text);
    return given ? plugin_call("dev.a", *given) : Json();
  };
  EXPECT_EQ(refused("plugins_call", call_of(large, "k", "plugin")), error("invalidInput", "a stored value can be at most 64 KB"));
  EXPECT_EQ(refused("plugins_call", call_of(large, "", "plugin")), error("invalidInput", "storage keys must be 1\u2013256 bytes"));
  EXPECT_EQ(refused("plugins_call", call_of(large, "k", "widget")), error("notFound", "widget  not found"));
}

TEST_F(PluginRuntime, ClipboardLimitsAndItsSharedRateKey) {
  install("dev.a", {{"permissions", {"clipboard:write", "clipboard:read"}}});
  grant("dev.a", "clipboard:read", "granted");
  with_loop([&] {
  EXPECT_EQ(refusal("dev.a", {{"method", "clipboardWrite"}, {"text", std::string(1'048'577, 'x')}}),
            error("invalidInput", "at most 1 MB of text"));
  EXPECT_EQ(run("dev.a", {{"method", "clipboardWrite"}, {"text", std::string(1'048'576, 'x')}}), Json(nullptr));
  EXPECT_EQ(run("dev.a", {{"method", "clipboardRead"}}).get<std::string>().size(), 1'048'576u);
  for (int i = 2; i < 10; ++i) run("dev.a", {{"method", "clipboardRead"}});
  EXPECT_EQ(refusal("dev.a", {{"method", "clipboardWrite"}, {"text", "x"}}), error("invalidState", "Too many requests \u2014 try again later"));
  });
}

TEST_F(PluginRuntime, BuiltInServicesAnswerForTheBoard) {
  install("dev.a", {{"permissions", {"timer:read", "timer:control", "tasks:read", "tasks:write", "notes:read", "notes:write", "media:read"}}});
  for (const char* p : {"timer:read", "timer:control", "tasks:read", "tasks:write", "notes:read", "notes:write", "media:read"}) {
    grant("dev.a", p, "granted");
  }
  const Json view = run("dev.a", {{"method", "timerGet"}});
  EXPECT_EQ(view["status"], "idle");
  std::vector<std::string> keys;
  for (const auto& [k, v] : view.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"durationMs", "endsAtMs", "phase", "remainingMs", "rounds", "status"}));

  auto service = [&](const std::string& id, const std::string& name, Json args, const std::string& today = "2025-03-07") {
    return Json{{"method", "serviceCall"}, {"service", id}, {"name", name}, {"args", std::move(args)}, {"today", today}};
  };
  const std::string timer = "galdrum.tobri.timer/timer@1";
  EXPECT_EQ(run("dev.a", service(timer, "start", {{"minutes", 1.5}}))["durationMs"], 90'000);
  // A running timer's view tells the time left now on the app's clock; a
  // paused one what it kept.
  clock_->advance(15'000);
  EXPECT_EQ(run("dev.a", service(timer, "get", nullptr))["remainingMs"], 75'000);
  EXPECT_EQ(run("dev.a", {{"method", "timerGet"}})["remainingMs"], 75'000);
  EXPECT_EQ(run("dev.a", service(timer, "pause", nullptr))["remainingMs"], 75'000);
  clock_->advance(5'000);
  EXPECT_EQ(run("dev.a", service(timer, "get", nullptr))["remainingMs"], 75'000);
  EXPECT_EQ(run("dev.a", service(timer, "resume", nullptr))["remainingMs"], 75'000);
  clock_->advance(100'000);
  EXPECT_EQ(run("dev.a", service(timer, "get", nullptr))["status"], "finished");
  EXPECT_EQ(run("dev.a", service(timer, "get", nullptr))["remainingMs"], 0);
  EXPECT_EQ(refusal("dev.a", service(timer, "start", {{"minutes", 25}, {"foo", 1}})),
            error("invalidInput", "bad arguments: unknown field `foo`, expected one of `minutes`, `mode`, `task`"));
  EXPECT_EQ(refusal("dev.a", service(timer, "start", {{"minutes", 600.5}})), error("invalidInput", "minutes must be 1\u2013600"));
  EXPECT_EQ(refusal("dev.a", service(timer, "start", {{"mode", "Single"}})), error("invalidInput", "unknown mode Single"));
  EXPECT_EQ(refusal("dev.a", service(timer, "extend", nullptr)), error("invalidInput", "bad arguments: missing field `minutes`"));
  EXPECT_EQ(refusal("dev.a", service(timer, "Get", nullptr)), error("invalidInput", timer + " has no method Get"));

  const std::string tasks = "galdrum.tobri.tasks/tasks@1";
  const Json added = run("dev.a", {{"method", "tasksAdd"}, {"title", " Write "}, {"day", "2025-03-07"}});
  EXPECT_EQ(added["title"], "Write");
  EXPECT_EQ(added["done"], false);
  EXPECT_EQ(run("dev.a", {{"method", "tasksList"}, {"day", "2025-03-07"}}), Json::array({added}));
  EXPECT_EQ(run("dev.a", service(tasks, "list", {{"day", nullptr}})), Json::array({added}));
  EXPECT_EQ(refusal("dev.a", service(tasks, "list", {{"day", "2025-3-07"}})), error("invalidInput", "a day is YYYY-MM-DD"));
  EXPECT_EQ(refusal("dev.a", service(tasks, "list", {{"date", "2025-03-07"}})),
            error("invalidInput", "bad arguments: unknown field `date`, expected `day`"));
  EXPECT_EQ(run("dev.a", service(tasks, "get", {{"id", "nope"}})), Json(nullptr));
  EXPECT_EQ(run("dev.a", service(tasks, "get", Json::array({added["id"]})))["title"], "Write");
  EXPECT_EQ(run("dev.a", service(tasks, "list", Json::array({nullptr}))), Json::array({added}));
  EXPECT_EQ(run("dev.a", {{"method", "tasksComplete"}, {"id", added["id"]}})["done"], true);
  EXPECT_EQ(refusal("dev.a", service(tasks, "setCurrent", {{"id", added["id"]}})), error("invalidState", "that task is already done"));
  EXPECT_EQ(run("dev.a", service(tasks, "setCurrent", nullptr)), Json(nullptr));

  const std::string notes = "galdrum.tobri.notes/notes@1";
  EXPECT_EQ(run("dev.a", service(notes, "current", nullptr))["text"], "");
  run("dev.a", service(notes, "append", {{"text", "## Plan"}}));
  EXPECT_EQ(run("dev.a", service(notes, "append", {{"text", "two"}}))["text"], "## Plan\ntwo");
  // Arguments may also come as the array of the record's fields, in order.
  EXPECT_EQ(run("dev.a", service(notes, "append", Json::array({"three"})))["text"], "## Plan\ntwo\nthree");
  EXPECT_EQ(refusal("dev.a", service(notes, "append", Json::array({"four", "five"}))),
            error("invalidInput", "bad arguments: invalid length 2, expected fewer elements in array"));
  EXPECT_EQ(refusal("dev.a", service(notes, "append", Json::array({4}))),
            error("invalidInput", "bad arguments: invalid type: integer `4`, expected a string"));
  EXPECT_EQ(refusal("dev.a", service(notes, "append", {{"text", "  "}})), error("invalidInput", "text must be 1\u201310000 characters"));
  EXPECT_EQ(run("dev.a", service(notes, "newPage", nullptr))["text"], "");
  const Json pages = run("dev.a", service(notes, "pages", nullptr));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0]["title"], "Plan");

  EXPECT_EQ(refusal("dev.a", {{"method", "mediaGet"}}), error("invalidState", "Media isn't available"));
  auto media_state = std::make_shared<media::MediaState>();
  media_state->snapshot = std::make_shared<media::SharedSnapshot>();
  media_state->snapshot->value.status = media::MediaStatus::Paused;
  media_state->snapshot->value.title = "Song";
  media_state->snapshot->value.app_id = "player";
  app_->handle().manage(media_state);
  EXPECT_EQ(run("dev.a", {{"method", "mediaGet"}}).dump(),
            R"({"active":true,"album":"","app":null,"artist":"","canNext":false,"canPlayPause":false,"canPrevious":false,)"
            R"("durationMs":null,"playing":false,"positionAtMs":null,"positionMs":null,"title":"Song"})");

  // With the timer widget gone the timer service is not available.
  sql("UPDATE widgets SET deleted = 1 WHERE kind = 'timer'");
  EXPECT_EQ(refusal("dev.a", {{"method", "timerGet"}}),
            error("invalidState", "Focus timer isn't available (turned off, or its widget isn't on the board)"));
  EXPECT_EQ(run("dev.a", {{"method", "serviceAvailable"}, {"service", timer}}), false);
  EXPECT_EQ(run("dev.a", {{"method", "serviceAvailable"}, {"service", "no slash"}}), false);
}

// Two test plug-ins: dev.echo provides echo@1, dev.user uses it. The test
// plays the panel page: it answers each service request it hears.
TEST_F(PluginRuntime, AServiceOfOnePluginAnswersAnotherThroughTheReplyCommand) {
  install("dev.echo", {{"provides", {{"echo@1", {{"scopes", {{"use", {{"text", "Use the echo"}}}}},
                                                 {"methods", {{"say", "use"}}},
                                                 {"events", {{"said", "use"}}}}}}}});
  install("dev.user", {{"uses", {{"dev.echo/echo@1", {"use"}}}}});
  install("dev.other");

  answer_service_requests([this](const Json& request) {
    // Another plug-in's reply is refused and leaves the request pending.
    auto stranger = call("plugins_service_reply", {{"pluginId", "dev.other"}, {"id", request["id"]}, {"reply", {{"value", 1}}}});
    EXPECT_EQ(stranger.value, error("invalidInput", "not your request"));
    EXPECT_EQ(ok("plugins_service_reply", {{"pluginId", "dev.echo"}, {"id", request["id"]},
                                           {"reply", {{"value", {{"heard", request["args"]["text"]}}}}}}),
              Json(nullptr));
  });
  const Json call_say = {{"method", "serviceCall"}, {"service", "dev.echo/echo@1"}, {"name", "say"},
                         {"args", {{"text", "hi"}}}, {"today", "2025-03-07"}};
  EXPECT_EQ(run("dev.user", call_say).dump(), R"({"heard":"hi"})");
  {
    const auto requests = service_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].dump(), R"({"id":0,"provider":"dev.echo","key":"echo@1","method":"say","args":{"text":"hi"},)"
                                  R"("caller":{"id":"dev.user","name":"Plugin dev.user"}})");
  }
  stop_answering();
  // A late reply finds nothing pending.
  EXPECT_EQ(ok("plugins_service_reply", {{"pluginId", "dev.echo"}, {"id", 0}, {"reply", {{"value", 2}}}}), Json(nullptr));

  // The router's own refusals.
  Json unknown = call_say;
  unknown["name"] = "shout";
  EXPECT_EQ(refusal("dev.user", unknown), error("invalidInput", "dev.echo/echo@1 has no method shout"));
  EXPECT_EQ(refusal("dev.other", call_say),
            error("permissionDenied", "Plugin dev.other didn't declare \"use\" of dev.echo/echo@1 in \"uses\""));
  ok("plugins_set_scope_grant", {{"pluginId", "dev.user"}, {"service", "dev.echo/echo@1"}, {"scope", "use"}, {"state", "ask"}});
  EXPECT_EQ(refusal("dev.user", call_say), error("permissionRequired", "service:dev.echo/echo@1:use"));

  // Events: the granted subscriber only.
  EXPECT_EQ(run("dev.echo", {{"method", "serviceEmit"}, {"name", "echo@1"}, {"event", "said"}, {"data", 1}}).dump(),
            R"({"recipients":[],"service":"dev.echo/echo@1"})");
  ok("plugins_set_scope_grant", {{"pluginId", "dev.user"}, {"service", "dev.echo/echo@1"}, {"scope", "use"}, {"state", "granted"}});
  EXPECT_EQ(run("dev.echo", {{"method", "serviceEmit"}, {"name", "echo@1"}, {"event", "said"}})["recipients"], Json::array({"dev.user"}));
  EXPECT_EQ(refusal("dev.echo", {{"method", "serviceEmit"}, {"name", "echo@1"}, {"event", "shouted"}}),
            error("invalidInput", "echo@1 doesn't declare the event \"shouted\""));
}

// The Events plug-in answering the agents' tools: an answer comes back as it
// is; an error's text is cut to 500 characters, since it goes on to the
// agent and into the agents' log.
TEST_F(PluginRuntime, AnAgentsEventsCallGetsTheProvidersAnswerAndABoundedError) {
  install("galdrum.tobri.events", {{"provides", {{"events@1", {{"scopes", {{"use", {{"text", "Use your events"}}}}},
                                                              {"methods", {{"list", "use"}, {"add", "use"}}}}}}}});
  answer_service_requests([this](const Json& request) {
    const Json reply = request["method"] == "list"
                           ? Json{{"value", {{"events", Json::array()}}}}
                           : Json{{"error", {{"kind", "invalidInput"}, {"message", std::string(10'000, 'x')}}}};
    EXPECT_EQ(ok("plugins_service_reply", {{"pluginId", "galdrum.tobri.events"}, {"id", request["id"]}, {"reply", reply}}),
              Json(nullptr));
  });

  const auto listed = agent_events_call(app_->handle(), "list", nlohmann::json::object(), "Claude");
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(listed->dump(), R"({"events":[]})");
  const auto added = agent_events_call(app_->handle(), "add", {{"title", "Dentist"}}, "Claude");
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().kind, CommandErrorKind::InvalidInput);
  const std::string prefix = "Plugin galdrum.tobri.events: ";
  EXPECT_EQ(added.error().message, prefix + std::string(500 - prefix.size(), 'x'));
  const auto requests = service_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1]["caller"].dump(), R"({"id":"agent","name":"Claude"})");
  stop_answering();
}

// A provider that never answers: the calls waiting for it hold no thread of
// the blocking pool, so more of them than the pool has threads still leave
// the store's commands answering; each call ends when its 15 s are up on the
// app's clock.
TEST_F(PluginRuntime, CallsWaitingOnASilentProviderLeaveThePoolToOtherCommands) {
  fw::AppHandle handle = app_->handle();
  table_.add(register_timer(handle, core_, env_.dir() / "data"));
  install("dev.echo", {{"provides", {{"echo@1", {{"scopes", {{"use", {{"text", "Use the echo"}}}}}, {"methods", {{"say", "use"}}}}}}}});
  install("dev.user", {{"uses", {{"dev.echo/echo@1", {"use"}}}}});
  install("dev.other");
  answer_service_requests([](const Json&) {});  // hears every request, answers none

  const Json call_say = {{"method", "serviceCall"}, {"service", "dev.echo/echo@1"}, {"name", "say"},
                         {"args", {{"text", "hi"}}}, {"today", "2025-03-07"}};
  constexpr size_t kWaiting = 3 * fw::AsioRuntime::kBlockingThreads;
  std::vector<std::shared_ptr<PendingAnswer>> calls;
  for (size_t i = 0; i < kWaiting; ++i) calls.push_back(start("plugins_call", plugin_call("dev.user", call_say)));
  // Every request goes out at once: none waits for a thread to be sent.
  EXPECT_TRUE(heard_requests(kWaiting)) << service_requests().size() << " requests heard";

  const auto timer = start("timer_get")->wait();
  EXPECT_TRUE(timer) << "timer_get did not answer while the calls wait";
  if (timer) {
    EXPECT_TRUE(timer->ok && timer->value.contains("remainingMs")) << timer->value.dump();
  }
  const auto off = start("plugins_set_enabled", {{"pluginId", "dev.other"}, {"enabled", false}})->wait();
  EXPECT_TRUE(off) << "plugins_set_enabled did not answer while the calls wait";
  if (off) {
    EXPECT_TRUE(off->ok && off->value["enabled"] == false) << off->value.dump();
  }
  for (const auto& c : calls) EXPECT_FALSE(c->answer()) << "a call ended before its time was up";

  // The provider's time runs out on the app's clock: every call ends so.
  board_time_->advance(kServiceAnswerLimit);
  for (const auto& c : calls) {
    auto answer = c->wait();
    // A call that a busy pool held back armed its limit late: one more
    // advance ends it (only a broken app gets here).
    if (!answer) board_time_->advance(kServiceAnswerLimit);
    if (!answer) answer = c->wait();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value, error("invalidState", "Plugin dev.echo didn't answer in time"));
  }
  stop_answering();
}

// Every thread of the blocking pool busy with store work: a provider's reply
// still reaches its waiting call and the call answers, for neither the reply
// command nor the call's wait needs a pool thread.
TEST_F(PluginRuntime, AReplyReachesItsWaitingCallWhileThePoolIsBusy) {
  install("dev.echo", {{"provides", {{"echo@1", {{"scopes", {{"use", {{"text", "Use the echo"}}}}}, {"methods", {{"say", "use"}}}}}}}});
  install("dev.user", {{"uses", {{"dev.echo/echo@1", {"use"}}}}});
  answer_service_requests([](const Json&) {});
  const Json call_say = {{"method", "serviceCall"}, {"service", "dev.echo/echo@1"}, {"name", "say"},
                         {"args", {{"text", "hi"}}}, {"today", "2025-03-07"}};
  auto waiting = start("plugins_call", plugin_call("dev.user", call_say));
  ASSERT_TRUE(heard_requests(1));

  // Jobs that hold every pool thread until released (shared with the jobs,
  // which may outlive a failing test).
  struct Busy {
    std::mutex mutex;
    std::condition_variable started;
    size_t count = 0;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
  };
  auto busy = std::make_shared<Busy>();
  for (size_t i = 0; i < fw::AsioRuntime::kBlockingThreads; ++i) {
    boost::asio::post(app_->handle().runtime().blocking_executor(), [busy] {
      {
        std::lock_guard lock(busy->mutex);
        ++busy->count;
      }
      busy->started.notify_all();
      busy->released.wait();
    });
  }
  {
    std::unique_lock lock(busy->mutex);
    EXPECT_TRUE(busy->started.wait_for(lock, kGuard, [&] { return busy->count == fw::AsioRuntime::kBlockingThreads; }))
        << busy->count << " pool threads free for the store's work";
  }

  const uint64_t id = service_requests()[0]["id"].get<uint64_t>();
  auto reply = start("plugins_service_reply", {{"pluginId", "dev.echo"}, {"id", id}, {"reply", {{"value", {{"heard", "hi"}}}}}});
  const auto answered = waiting->wait();
  const auto replied = reply->wait();
  busy->release.set_value();
  ASSERT_TRUE(answered) << "the call did not answer while the pool was busy";
  EXPECT_TRUE(answered->ok);
  EXPECT_EQ(answered->value.dump(), R"({"heard":"hi"})");
  ASSERT_TRUE(replied);
  EXPECT_EQ(replied->value, Json(nullptr));
  stop_answering();
}

}  // namespace
}  // namespace tobri::desktop
