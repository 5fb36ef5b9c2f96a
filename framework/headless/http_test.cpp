// The headless bridge over real HTTP on 127.0.0.1: page calls with window
// secrets and the Origin rule, events from one page's call reaching another
// page's poll, the events stream, the control interface and its token, frame
// schemes answered later through their responders, page serving, and the
// control file.
#include <utility>  // before asio: Boost 1.74's awaitable.hpp uses std::exchange

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
// Beast's WebSocket handshake trips GCC 12's uninitialised-use analysis
// under the sanitizers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/beast/websocket.hpp>
#pragma GCC diagnostic pop
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/app.h"
#include "framework/app_core.h"
#include "framework/asio_runtime.h"
#include "framework/headless/headless_backend.h"
#include "framework/log.h"
#include "framework/testing/raw_connection.h"
#include "framework/testing/test_env.h"

namespace tobri::fw::headless {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using ::testing::HasSubstr;
using ::testing::Not;
using fw::testing::TestEnv;

struct HttpAnswer {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;
  Json json() const { return Json::parse(body, nullptr, false); }
  std::string header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// One request on a fresh connection to 127.0.0.1:port. *.localhost names do
// not resolve here, so the Host header says which origin is meant.
HttpAnswer send(uint16_t port, const std::string& method, const std::string& host, const std::string& target,
                const Headers& headers = {}, const std::string& body = {}) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
  http::request<http::string_body> request{http::string_to_verb(method), target, 11};
  request.set(http::field::host, host);
  for (const auto& [name, value] : headers) request.set(name, value);
  request.body() = body;
  request.prepare_payload();
  http::write(socket, request);
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  if (method == "HEAD") parser.skip(true);
  http::read(socket, buffer, parser);
  const auto& response = parser.get();
  HttpAnswer answer{static_cast<int>(response.result_int()), response.body(), {}};
  for (const auto& field : response) answer.headers[std::string(field.name_string())] = std::string(field.value());
  return answer;
}

// An app on the headless backend, built on this (the main) thread.
struct Bridge {
  TestEnv env;
  HeadlessBackend* backend = nullptr;
  std::unique_ptr<App> app;

  explicit Bridge(const std::function<void(Builder&)>& configure = {}, HeadlessOptions options = {}) {
    auto owned = std::make_unique<HeadlessBackend>(std::move(options));
    backend = owned.get();
    Builder builder(std::move(owned));
    if (configure) configure(builder);
    auto built = std::move(builder).build(TestEnv::config());
    if (!built) throw std::runtime_error(built.error().message);
    app = std::move(built).value();
  }

  uint16_t port() const { return backend->port(); }
  std::string app_host() const { return "app.localhost:" + std::to_string(port()); }
  std::string control_host() const { return "127.0.0.1:" + std::to_string(port()); }
  Json control_file() const {
    std::ifstream in(backend->control_file());
    return Json::parse(in, nullptr, false);
  }
  std::string token() const { return control_file()["token"].get<std::string>(); }

  // A command call as the page in the window with `secret` makes it.
  HttpAnswer call(const std::string& secret, const Json& body, const std::string& origin = "") const {
    return send(port(), "POST", app_host(), "/__tobri/ipc",
                {{"Origin", origin.empty() ? backend->app_origin() : origin}, {"X-Tobri-Window", secret},
                 {"Content-Type", "application/json"}},
                body.dump());
  }
  HttpAnswer send_to(const std::string& path, const Headers& headers, const std::string& body) const {
    return send(port(), "POST", app_host(), path, headers, body);
  }
  HttpAnswer poll(const std::string& secret, uint64_t after) const {
    return send(port(), "POST", app_host(), "/__tobri/events",
                {{"Origin", backend->app_origin()}, {"X-Tobri-Window", secret}}, Json{{"after", after}}.dump());
  }
  HttpAnswer control(const std::string& method, const std::string& target, const Json& body = nullptr) const {
    return send(port(), method, control_host(), target, {{"Authorization", "Bearer " + token()}},
                body.is_null() ? std::string() : body.dump());
  }

  // Runs the app on this thread and `client` on another; when the client is
  // done the app is asked to exit (unless it has ended by itself).
  int run_with_client(const std::function<void(const AppHandle&)>& client) {
    std::jthread worker;
    return app->run([&](const AppHandle& handle, const RunEvent& event) {
      if (event.kind != RunEvent::Kind::Ready) return;
      worker = std::jthread([&client, handle] {
        client(handle);
        (void)handle.run_on_main([handle] { handle.exit(0); });
      });
    });
  }
};

WindowOptions window_options(const std::string& label, const std::string& url = "index.html") {
  WindowOptions options;
  options.label = label;
  options.url = url;
  return options;
}

// A sparse 64 MiB file in a test's own folder, far past what the sockets'
// buffers take, and a 200 that sends it.
struct BigFile {
  std::filesystem::path path;
  std::uint64_t size = 64 * 1024 * 1024;

  explicit BigFile(std::filesystem::path at) : path(std::move(at)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
  }
  SchemeResponse answer() const {
    SchemeResponse answer{200, {{"Content-Type", "application/wasm"}}, {}};
    answer.file = std::make_shared<const FileBody>(::open(path.c_str(), O_RDONLY | O_CLOEXEC), size);
    return answer;
  }
};

std::string secret_of(const Bridge& bridge, const AppHandle& app, const std::string& label) {
  EXPECT_TRUE(app.create_window(window_options(label)));
  return bridge.backend->window_secret(label).value_or("");
}

TEST(HeadlessHttpTest, AnUnknownCommandIsRejectedWithItsName) {
  Bridge bridge;
  bridge.run_with_client([&](const AppHandle& app) {
    const auto secret = secret_of(bridge, app, "window");
    const auto answer = bridge.call(secret, {{"cmd", "x"}});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json(), (Json{{"ok", false}, {"error", "Command x not found"}}));
    EXPECT_EQ(answer.header("Content-Type"), "application/json");
  });
}

TEST(HeadlessHttpTest, CommandsSeeTheCallingWindowAndMayAnswerLater) {
  Bridge bridge([](Builder& b) {
    b.command_handler([](const AppHandle& app, Invoke& call) {
      if (call.command == "whoami") {
        EXPECT_TRUE(app.on_main_thread());
        call.reply.resolve(Json{{"window", call.window}, {"args", call.args}});
        return true;
      }
      if (call.command == "later") {
        asio::post(app.runtime().executor(), [reply = call.reply] { reply.resolve("done on the runtime"); });
        return true;
      }
      if (call.command == "refuse") {
        call.reply.reject(Json{{"kind", "validation"}, {"message", "title is too long"}});
        return true;
      }
      return false;
    });
  });
  bridge.run_with_client([&](const AppHandle& app) {
    const auto secret = secret_of(bridge, app, "window");
    EXPECT_EQ(bridge.call(secret, {{"cmd", "whoami"}, {"args", {{"n", 1}}}}).json(),
              (Json{{"ok", true}, {"value", {{"window", "window"}, {"args", {{"n", 1}}}}}}));
    EXPECT_EQ(bridge.call(secret, {{"cmd", "whoami"}}).json()["value"]["args"], Json::object());
    EXPECT_EQ(bridge.call(secret, {{"cmd", "later"}}).json(),
              (Json{{"ok", true}, {"value", "done on the runtime"}}));
    EXPECT_EQ(bridge.call(secret, {{"cmd", "refuse"}}).json(),
              (Json{{"ok", false}, {"error", {{"kind", "validation"}, {"message", "title is too long"}}}}));
    EXPECT_EQ(bridge.call(secret, {{"cmd", "plugin:window|create"}}).json()["error"],
              "Command plugin:window|create not found");
    EXPECT_EQ(bridge.call(secret, {{"args", {}}}).status, 400);
  });
}

TEST(HeadlessHttpTest, AnEnvelopeThatNamesAMemberTwiceReachesNoCommand) {
  std::mutex mutex;
  std::vector<std::string> reached;
  Bridge bridge([&](Builder& b) {
    b.command_handler([&](const AppHandle&, Invoke& call) {
      std::lock_guard lock(mutex);
      reached.push_back(call.command);
      call.reply.resolve(call.args);
      return true;
    });
  });
  bridge.run_with_client([&](const AppHandle& app) {
    const auto secret = secret_of(bridge, app, "window");
    const Headers page{{"Origin", bridge.backend->app_origin()}, {"X-Tobri-Window", secret}};
    const std::string padding(100'000, 'x');
    for (const std::string& body :
         {std::string(R"({"cmd": "tasks_list", "cmd": "shell_quit"})"),
          std::string(R"({"cmd": "tasks_list", "args": {}, "args": {"quit": true}})"),
          R"({"cmd": "tasks_list", "args": {"pad": ")" + padding + R"("}, "cmd": "shell_quit"})"}) {
      const auto answer = bridge.send_to("/__tobri/ipc", page, body);
      EXPECT_EQ(answer.status, 400) << body.substr(0, 60);
      EXPECT_EQ(answer.json().value("error", ""), "the body names a member twice") << answer.body.substr(0, 60);
    }
    // A name given twice inside the arguments keeps its last value.
    const auto inner = bridge.send_to("/__tobri/ipc", page, R"({"cmd": "echo", "args": {"n": 1, "n": 2}})");
    EXPECT_EQ(inner.json(), (Json{{"ok", true}, {"value", {{"n", 2}}}}));
    std::lock_guard lock(mutex);
    EXPECT_EQ(reached, std::vector<std::string>{"echo"});
  });
}

// "0e309" is JSON for zero: a body that holds it is counted, read and
// handed on, by the page bridge and the control interface alike.
TEST(HeadlessHttpTest, AZeroWithAnExponentPast308ReachesTheCommandAndTheControlInterface) {
  Bridge bridge([](Builder& b) {
    b.command_handler([](const AppHandle&, Invoke& call) {
      call.reply.resolve(call.args);
      return true;
    });
  });
  bridge.run_with_client([&](const AppHandle& app) {
    const auto secret = secret_of(bridge, app, "window");
    const Headers page{{"Origin", bridge.backend->app_origin()}, {"X-Tobri-Window", secret}};
    const auto answer = bridge.send_to("/__tobri/ipc", page, R"({"cmd":"timer_get","args":{"v":0e309}})");
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.json(), (Json{{"ok", true}, {"value", {{"v", 0.0}}}}));

    const auto control = send(bridge.port(), "POST", bridge.control_host(), "/control/clipboard",
                              {{"Authorization", "Bearer " + bridge.token()}}, R"({"text":"zero","v":-0E+400})");
    EXPECT_EQ(control.status, 200) << control.body;
    EXPECT_EQ(bridge.control("GET", "/control/clipboard").json()["text"], "zero");
  });
}

TEST(HeadlessHttpTest, ALargeBodyIsReadOnTheBlockingPool) {
  std::mutex mutex;
  std::vector<std::pair<std::size_t, bool>> read_on_pool;  // argument size, where
  Bridge bridge([&](Builder& b) {
    b.off_main_command_handler([&](const AppHandle& app, Invoke& call) {
      std::lock_guard lock(mutex);
      read_on_pool.emplace_back(call.args["pad"].get_ref<const std::string&>().size(), app.runtime().in_blocking_pool());
      call.reply.resolve(call.args.size());
      return true;
    });
  });
  bridge.run_with_client([&](const AppHandle& app) {
    const auto secret = secret_of(bridge, app, "window");
    for (std::size_t size : {10u, 100'000u}) {
      const auto answer = bridge.call(secret, {{"cmd", "echo"}, {"args", {{"pad", std::string(size, 'x')}}}});
      EXPECT_EQ(answer.json(), (Json{{"ok", true}, {"value", 1}})) << answer.body.substr(0, 60);
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(read_on_pool, (std::vector<std::pair<std::size_t, bool>>{{10, false}, {100'000, true}}));
  });
}

TEST(HeadlessHttpTest, AnEmitFromOnePageReachesTheListeningPagesPoll) {
  Bridge bridge;
  bridge.run_with_client([&](const AppHandle& app) {
    const auto sender = secret_of(bridge, app, "window");
    const auto receiver = secret_of(bridge, app, "window-2");
    const auto listened = bridge.call(receiver, {{"cmd", "plugin:event|listen"},
                                                 {"args",
                                                  {{"event", "demo://hello"},
                                                   {"target", {{"kind", "WebviewWindow"}, {"label", "window-2"}}},
                                                   {"handler", 3}}}});
    ASSERT_TRUE(listened.json()["ok"]) << listened.body;

    // A poll that has to wait: nothing has happened yet.
    auto first = std::async(std::launch::async, [&] { return bridge.poll(receiver, 0); });
    EXPECT_EQ(bridge.call(sender, {{"cmd", "plugin:event|emit"},
                                   {"args", {{"event", "demo://hello"}, {"payload", {{"from", "window"}}}}}})
                  .json(),
              (Json{{"ok", true}, {"value", nullptr}}));
    const auto got = first.get().json();
    ASSERT_EQ(got["events"].size(), 1u) << got;
    EXPECT_EQ(got["events"][0],
              (Json{{"seq", 1}, {"event", "demo://hello"}, {"payload", {{"from", "window"}}}, {"handlers", {3}}}));
    EXPECT_EQ(got["next"], 1);

    // emit_to another window does not reach it; emit_to it does.
    bridge.call(sender, {{"cmd", "plugin:event|emit_to"},
                         {"args",
                          {{"target", {{"kind", "WebviewWindow"}, {"label", "window"}}},
                           {"event", "demo://hello"},
                           {"payload", 1}}}});
    bridge.call(sender, {{"cmd", "plugin:event|emit_to"},
                         {"args",
                          {{"target", {{"kind", "AnyLabel"}, {"label", "window-2"}}},
                           {"event", "demo://hello"},
                           {"payload", 2}}}});
    const auto second = bridge.poll(receiver, 1).json();
    ASSERT_EQ(second["events"].size(), 1u) << second;
    EXPECT_EQ(second["events"][0]["payload"], 2);
    EXPECT_EQ(second["events"][0]["seq"], 2);

    // After unlisten nothing more arrives; the sender's own poll has nothing.
    const auto id = listened.json()["value"].get<uint64_t>();
    bridge.call(receiver, {{"cmd", "plugin:event|unlisten"}, {"args", {{"event", "demo://hello"}, {"eventId", id}}}});
    bridge.call(sender, {{"cmd", "plugin:event|emit"}, {"args", {{"event", "demo://hello"}}}});
    EXPECT_TRUE(bridge.backend->page_events("window-2")["events"].size() == 2u);
    EXPECT_TRUE(bridge.backend->page_events("window")["events"].empty());
  });
}

TEST(HeadlessHttpTest, APollWithNothingToSayAnswersEmptyAfterItsTimeout) {
  HeadlessOptions options;
  options.poll_timeout = std::chrono::milliseconds(20);
  Bridge bridge({}, options);
  bridge.run_with_client([&](const AppHandle& app) {
    const auto secret = secret_of(bridge, app, "window");
    EXPECT_EQ(bridge.poll(secret, 4).json(), (Json{{"events", Json::array()}, {"next", 4}}));
  });
}

TEST(HeadlessHttpTest, PageCallsNeedTheWindowSecretAndTheAppOrigin) {
  HeadlessOptions options;
  options.poll_timeout = std::chrono::milliseconds(1);
  Bridge bridge({}, options);
  bridge.run_with_client([&](const AppHandle& app) {
    const auto secret = secret_of(bridge, app, "window");
    const std::string body = Json{{"cmd", "x"}}.dump();
    const auto origin = bridge.backend->app_origin();
    struct Case {
      Headers headers;
      int status;
    };
    const std::vector<Case> cases = {
        {{{"Origin", origin}}, 401},                                          // no secret
        {{{"Origin", origin}, {"X-Tobri-Window", secret + "0"}}, 401},       // unknown secret
        {{{"Origin", origin}, {"X-Tobri-Window", std::string(secret.size(), '0')}}, 401},
        {{{"X-Tobri-Window", secret}}, 403},                                  // no Origin
        {{{"Origin", "null"}, {"X-Tobri-Window", secret}}, 403},              // a frame
        {{{"Origin", "http://evil.localhost:1"}, {"X-Tobri-Window", secret}}, 403},
        {{{"Origin", origin}, {"X-Tobri-Window", secret}}, 200},
    };
    for (const auto& c : cases) {
      for (const char* path : {"/__tobri/ipc", "/__tobri/events"}) {
        const auto answer = bridge.send_to(path, c.headers, path == std::string("/__tobri/ipc") ? body : "{}");
        EXPECT_EQ(answer.status, c.status) << path << " " << answer.body;
        EXPECT_EQ(answer.headers.count("Access-Control-Allow-Origin"), 0u);
      }
    }
  });
}

// What a request's head decides is answered before any byte of its body is
// read: clients that send only the head of a 16 MiB upload get their
// refusals, and 64 of them left open keep neither the pages nor the app's
// own calls from an answer.
TEST(HeadlessHttpTest, RefusalsOfTheHeadComeBeforeTheBodyIsRead) {
  Bridge bridge([](Builder& b) {
    b.page_server([](const SchemeRequest&) { return SchemeResponse{200, {{"Content-Type", "text/html"}}, "page"}; });
  });
  bridge.run_with_client([&](const AppHandle& app) {
    const auto secret = secret_of(bridge, app, "window");
    const auto origin = bridge.backend->app_origin();
    const auto token = bridge.token();
    struct Case {
      std::string host;
      std::string path;
      Headers headers;
      int status;
    };
    const std::vector<Case> cases = {
        {bridge.app_host(), "/__tobri/ipc", {{"Origin", origin}}, 401},
        {bridge.app_host(), "/__tobri/ipc", {{"Origin", origin}, {"X-Tobri-Window", std::string(secret.size(), '0')}}, 401},
        {bridge.app_host(), "/__tobri/events", {{"X-Tobri-Window", secret}}, 403},
        {bridge.app_host(), "/__tobri/ipc", {{"Origin", "null"}, {"X-Tobri-Window", secret}}, 403},
        {bridge.app_host(), "/__tobri/other", {{"Origin", origin}, {"X-Tobri-Window", secret}}, 404},
        {bridge.app_host(), "/index.html", {}, 405},
        {bridge.control_host(), "/control/windows", {}, 401},
        {bridge.control_host(), "/control/windows", {{"Authorization", "Bearer " + token}, {"Origin", origin}}, 403},
        {bridge.control_host(), "/control/nothing", {{"Authorization", "Bearer " + token}}, 404},
        {"qx-0.localhost:" + std::to_string(bridge.port()), "/a.js", {}, 404},
        {"evil.example", "/", {}, 404},
    };
    std::vector<std::unique_ptr<fw::testing::RawConnection>> open;
    for (std::size_t i = 0; i < 64; ++i) {
      const Case& c = cases[i % cases.size()];
      std::string head = "POST " + c.path + " HTTP/1.1\r\nHost: " + c.host + "\r\nContent-Length: 16777215\r\n";
      for (const auto& [name, value] : c.headers) head += name + ": " + value + "\r\n";
      auto client = std::make_unique<fw::testing::RawConnection>(bridge.port());
      client->send(head + "\r\n");
      ASSERT_EQ(client->status(), c.status) << c.host << c.path;
      open.push_back(std::move(client));
    }
    const auto page = send(bridge.port(), "GET", bridge.app_host(), "/index.html");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, "page");
    EXPECT_EQ(bridge.call(secret, {{"cmd", "x"}}).json()["error"], "Command x not found");
    EXPECT_EQ(bridge.control("GET", "/control/state").status, 200);
  });
}

// A GET takes no body: the page is served from the request's head, and the
// connection ends after it. Clients that announce bodies they never send
// hold neither the connections nor the bodies' budget: the pages, the app's
// calls (with a large body too) and the control interface still answer.
TEST(HeadlessHttpTest, PagesAreServedFromTheHeadWhateverBodyItAnnounces) {
  HeadlessOptions options;
  options.http.body_timeout = std::chrono::seconds(5);  // without the rule, an unsent body ends without an answer
  Bridge bridge([](Builder& b) {
    b.page_server([](const SchemeRequest& request) {
      return SchemeResponse{200, {{"Content-Type", "text/html"}}, "page of " + std::to_string(request.body.size())};
    });
  }, options);
  bridge.run_with_client([&](const AppHandle& app) {
    const auto secret = secret_of(bridge, app, "window");
    std::vector<std::unique_ptr<fw::testing::RawConnection>> open;
    for (std::size_t i = 0; i < 64; ++i) {
      const std::string announced = i % 3 == 0 ? "16777215" : "1";
      auto client = std::make_unique<fw::testing::RawConnection>(bridge.port());
      client->send("GET /index.html HTTP/1.1\r\nHost: " + bridge.app_host() + "\r\nContent-Length: " + announced +
                   "\r\n\r\n");
      ASSERT_EQ(client->status(), 200) << i;
      EXPECT_EQ(client->last_body(), "page of 0");
      open.push_back(std::move(client));
    }
    const auto page = send(bridge.port(), "GET", bridge.app_host(), "/index.html");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(bridge.call(secret, {{"cmd", "x"}, {"args", {{"pad", std::string(4 * 1024 * 1024, 'p')}}}})
                  .json()["error"],
              "Command x not found");
    EXPECT_EQ(bridge.control("GET", "/control/state").status, 200);
  });
}

// Keeps every thread of the app's blocking pool busy until it is let go.
// The jobs share their state: one let go may not have woken yet when the
// next pool is made, and must still find its own state then.
class BlockedPool {
 public:
  explicit BlockedPool(Runtime& runtime) : state_(std::make_shared<State>()) {
    for (std::size_t i = 0; i < AsioRuntime::kBlockingThreads; ++i) {
      asio::post(runtime.blocking_executor(), [state = state_] {
        std::unique_lock lock(state->mutex);
        ++state->busy;
        state->changed.notify_all();
        state->changed.wait(lock, [&] { return state->let_go; });
      });
    }
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [this] { return state_->busy == AsioRuntime::kBlockingThreads; });
  }
  ~BlockedPool() { let_go(); }
  BlockedPool(const BlockedPool&) = delete;
  BlockedPool& operator=(const BlockedPool&) = delete;
  void let_go() {
    std::lock_guard lock(state_->mutex);
    state_->let_go = true;
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t busy = 0;
    bool let_go = false;
  };
  std::shared_ptr<State> state_;
};

// A body past 64 KiB is read on the blocking pool, for the events poll and
// the control interface as for a command call: while the pool is busy such
// a request waits, and the bridge's thread answers the others meanwhile.
TEST(HeadlessHttpTest, LargeBodiesOfThePollAndTheControlInterfaceAreReadOnTheBlockingPool) {
  Bridge bridge;
  bridge.run_with_client([&](const AppHandle& app) {
    const auto secret = secret_of(bridge, app, "window");
    const std::string padding(100'000, ' ');
    struct Case {
      std::string name;
      std::string head;
      std::string body;
      int status;
    };
    const std::vector<Case> cases = {
        {"the events poll",
         "POST /__tobri/events HTTP/1.1\r\nHost: " + bridge.app_host() + "\r\nOrigin: " + bridge.backend->app_origin() +
             "\r\nX-Tobri-Window: " + secret + "\r\n",
         R"({"after": -1})" + padding, 400},
        {"the control interface",
         "POST /control/clipboard HTTP/1.1\r\nHost: " + bridge.control_host() + "\r\nAuthorization: Bearer " +
             bridge.token() + "\r\n",
         R"({"text": "large"})" + padding, 200},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      BlockedPool pool(app.runtime());
      fw::testing::RawConnection large(bridge.port());
      large.send(c.head + "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body);
      // The bridge goes on meanwhile: it answers request after request sent
      // after the large one, which stays unanswered.
      bool waited = true;
      for (int i = 0; i < 50 && waited; ++i) {
        EXPECT_EQ(bridge.control("GET", "/control/clipboard").status, 200);
        waited = !large.anything_came();
      }
      EXPECT_TRUE(waited);
      pool.let_go();
      EXPECT_EQ(large.status(), c.status) << large.last_body();
    }
    EXPECT_EQ(bridge.control("GET", "/control/clipboard").json()["text"], "large");
  });
}

// What a body's value holds once read counts in the bodies' budget beside
// the body's bytes, from before it is read until its request is answered:
// a value that could never fit gets 413 and one that does not fit now 503,
// on each route that reads JSON; once a held call is answered, there is
// room again.
TEST(HeadlessHttpTest, WhatABodysValueHoldsCountsInTheBudget) {
  HeadlessOptions options;
  options.http.max_bodies_bytes = 1024 * 1024;
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Reply> kept;
  Bridge bridge([&](Builder& b) {
    b.command_handler([&](const AppHandle&, Invoke& call) {
      if (call.command == "keep") {
        std::lock_guard lock(mutex);
        kept.push_back(call.reply);
        arrived.notify_all();
      } else {
        call.reply.resolve(call.args["v"].size());
      }
      return true;
    });
  }, options);
  // Empty arrays: some 60 bytes each once read, for 3 bytes of text.
  const auto empties = [](std::size_t count) {
    Json list = Json::array();
    for (std::size_t i = 0; i < count; ++i) list.push_back(Json::array());
    return list;
  };
  bridge.run_with_client([&](const AppHandle& app) {
    const auto secret = secret_of(bridge, app, "window");
    auto first = std::async(std::launch::async, [&] {
      return bridge.call(secret, {{"cmd", "keep"}, {"args", {{"v", empties(9'000)}}}});
    });
    {
      std::unique_lock lock(mutex);
      arrived.wait(lock, [&] { return !kept.empty(); });
    }
    const auto beside = bridge.call(secret, {{"cmd", "count"}, {"args", {{"v", empties(9'000)}}}});
    EXPECT_EQ(beside.status, 503) << beside.body;

    const Json too_large = empties(20'000);
    EXPECT_EQ(bridge.call(secret, {{"cmd", "count"}, {"args", {{"v", too_large}}}}).status, 413);
    EXPECT_EQ(bridge.send_to("/__tobri/events", {{"Origin", bridge.backend->app_origin()}, {"X-Tobri-Window", secret}},
                             Json{{"after", 0}, {"v", too_large}}.dump())
                  .status,
              413);
    EXPECT_EQ(bridge.control("POST", "/control/clipboard", {{"text", "t"}, {"v", too_large}}).status, 413);

    {
      std::lock_guard lock(mutex);
      kept.front().resolve("kept");
      kept.clear();
    }
    EXPECT_EQ(first.get().json(), (Json{{"ok", true}, {"value", "kept"}}));
    EXPECT_EQ(bridge.call(secret, {{"cmd", "count"}, {"args", {{"v", empties(9'000)}}}}).json(),
              (Json{{"ok", true}, {"value", 9'000}}));
  });
}

// A page's events stream as Chromium opens it: a WebSocket to
// /__tobri/events on the app origin, with the Origin and the offered
// subprotocols given. Each step waits 30 s at most (a bound on a wait that
// fails the test when it passes, not a timed rule).
struct EventsStream {
  EventsStream(const Bridge& bridge, const std::string& query, Headers headers) : ws(io) {
    ws.next_layer().connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), bridge.port()));
    ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
      for (const auto& [name, value] : headers) request.set(name, value);
    }));
    error_code ec;
    run([&](auto done) {
      ws.async_handshake(response, bridge.app_host(), "/__tobri/events" + query, std::move(done));
    }, ec);
    status = static_cast<int>(response.result_int());
  }
  // As a page of the window with `secret` opens it.
  static std::unique_ptr<EventsStream> page(const Bridge& bridge, const std::string& secret, uint64_t after) {
    return std::make_unique<EventsStream>(
        bridge, "?after=" + std::to_string(after),
        Headers{{"Origin", bridge.backend->app_origin()},
                {"Sec-WebSocket-Protocol", "tobri-events, tobri-window." + secret}});
  }

  // The next message as JSON; null with `ec` set once the stream ended.
  Json read(error_code& ec) {
    boost::beast::flat_buffer buffer;
    run([&](auto done) { ws.async_read(buffer, std::move(done)); }, ec);
    if (ec) return nullptr;
    return Json::parse(boost::beast::buffers_to_string(buffer.data()), nullptr, false);
  }
  // Reads until a message's `next` reaches `next`; the events in order.
  Json events_up_to(uint64_t next) {
    Json events = Json::array();
    for (uint64_t seen = 0; seen < next;) {
      error_code ec;
      const Json batch = read(ec);
      if (ec) {
        ADD_FAILURE() << "the stream ended before event " << next << ": " << ec.message();
        break;
      }
      for (const auto& event : batch["events"]) events.push_back(event);
      seen = batch["next"].get<uint64_t>();
    }
    return events;
  }
  // Closes it as a page going away does, and waits for the server's answer.
  void close() {
    error_code ec;
    run([&](auto done) { ws.async_close(websocket::close_code::going_away, std::move(done)); }, ec);
  }

  template <class Start>
  void run(Start start, error_code& ec) {
    bool done = false;
    start([&](error_code result, auto&&...) {
      ec = result;
      done = true;
    });
    io.restart();
    io.run_for(std::chrono::seconds(30));
    if (done) return;
    error_code ignored;
    ws.next_layer().close(ignored);
    io.restart();
    io.run();
    ec = asio::error::timed_out;
  }

  asio::io_context io;
  websocket::stream<tcp::socket> ws;
  websocket::response_type response;
  int status = 0;
};

// The events of a window's queue by their numbers and payloads.
std::vector<std::pair<uint64_t, int>> numbered(const Json& events) {
  std::vector<std::pair<uint64_t, int>> out;
  for (const auto& event : events) out.emplace_back(event["seq"].get<uint64_t>(), event["payload"].get<int>());
  return out;
}

// A page listens for demo://n on its window.
void listen_for_numbers(const Bridge& bridge, const std::string& secret, const std::string& label) {
  const auto listened = bridge.call(secret, {{"cmd", "plugin:event|listen"},
                                             {"args",
                                              {{"event", "demo://n"},
                                               {"target", {{"kind", "WebviewWindow"}, {"label", label}}},
                                               {"handler", 1}}}});
  ASSERT_TRUE(listened.json()["ok"]) << listened.body;
}

// The app sends demo://n with each payload to the window; they are in its
// queue when this returns.
void send_numbers(const AppHandle& app, const std::string& label, const std::vector<int>& payloads) {
  for (const int payload : payloads) ASSERT_TRUE(app.emit_to(label, "demo://n", payload));
  // Events reach the queue on the main thread, in the order sent: work
  // queued there after them runs after they are in.
  std::promise<void> in;
  ASSERT_TRUE(app.run_on_main([&in] { in.set_value(); }));
  in.get_future().wait();
}

// The events stream is the one bridge route a GET reaches: its head must
// come from the app origin, name a live window's secret among the offered
// subprotocols (never in the URL or X-Tobri-Window), offer tobri-events and
// ask for events after a non-negative integer. Its answer names only
// tobri-events, never the secret.
TEST(HeadlessHttpTest, TheEventsStreamIsCheckedOnItsHead) {
  Bridge bridge;
  bridge.run_with_client([&](const AppHandle& app) {
    const auto secret = secret_of(bridge, app, "window");
    const auto origin = bridge.backend->app_origin();
    const std::string offered = "tobri-events, tobri-window." + secret;
    struct Case {
      std::string what;
      std::string query;
      Headers headers;
      int status;
    };
    const std::vector<Case> cases = {
        {"no Origin", "", {{"Sec-WebSocket-Protocol", offered}}, 403},
        {"a frame", "", {{"Origin", "null"}, {"Sec-WebSocket-Protocol", offered}}, 403},
        {"another origin", "", {{"Origin", "http://evil.localhost:1"}, {"Sec-WebSocket-Protocol", offered}}, 403},
        {"no secret", "", {{"Origin", origin}, {"Sec-WebSocket-Protocol", "tobri-events"}}, 401},
        {"the secret in the page calls' header", "",
         {{"Origin", origin}, {"Sec-WebSocket-Protocol", "tobri-events"}, {"X-Tobri-Window", secret}}, 401},
        {"the secret in the URL", "?after=0&tobri-window=" + secret,
         {{"Origin", origin}, {"Sec-WebSocket-Protocol", "tobri-events"}}, 401},
        {"an unknown secret", "", {{"Origin", origin}, {"Sec-WebSocket-Protocol", offered + "0"}}, 401},
        {"a secret of zeros", "",
         {{"Origin", origin}, {"Sec-WebSocket-Protocol", "tobri-events, tobri-window." + std::string(secret.size(), '0')}},
         401},
        {"without tobri-events", "", {{"Origin", origin}, {"Sec-WebSocket-Protocol", "tobri-window." + secret}}, 400},
        {"a negative after", "?after=-1", {{"Origin", origin}, {"Sec-WebSocket-Protocol", offered}}, 400},
        {"an after that is no number", "?after=x", {{"Origin", origin}, {"Sec-WebSocket-Protocol", offered}}, 400},
        {"a fraction", "?after=1.5", {{"Origin", origin}, {"Sec-WebSocket-Protocol", offered}}, 400},
        {"an empty after", "?after=", {{"Origin", origin}, {"Sec-WebSocket-Protocol", offered}}, 400},
        {"after twice", "?after=1&after=2", {{"Origin", origin}, {"Sec-WebSocket-Protocol", offered}}, 400},
        {"an after past 64 bits", "?after=18446744073709551616",
         {{"Origin", origin}, {"Sec-WebSocket-Protocol", offered}}, 400},
        {"no after", "", {{"Origin", origin}, {"Sec-WebSocket-Protocol", offered}}, 101},
        {"the secret offered first, in a field of its own", "?after=18446744073709551615",
         {{"Origin", origin}, {"Sec-WebSocket-Protocol", "tobri-window." + secret + ",tobri-events"}}, 101},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      EventsStream stream(bridge, c.query, c.headers);
      EXPECT_EQ(stream.status, c.status) << stream.response.body();
      EXPECT_EQ(stream.response.count("Access-Control-Allow-Origin"), 0u);
      if (c.status == 101) {
        EXPECT_EQ(stream.response[http::field::sec_websocket_protocol], "tobri-events");
        stream.close();
      } else {
        EXPECT_TRUE(Json::parse(stream.response.body(), nullptr, false).contains("error")) << stream.response.body();
      }
      for (const auto& field : stream.response) {
        EXPECT_THAT(std::string(field.value()), Not(HasSubstr(secret)));
      }
    }
    // A GET that asks for no WebSocket is no stream: the poll's rule holds.
    EXPECT_EQ(send(bridge.port(), "GET", bridge.app_host(), "/__tobri/events",
                   {{"Origin", origin}, {"X-Tobri-Window", secret}})
                  .status,
              405);
  });
}

// The stream sends the window's events above the `after` it asked for as
// they come, each once and in order; a page that comes back from the last
// `next` it saw misses none and gets none twice. A navigation empties the
// queue as it does for the poll, and the numbering goes on.
TEST(HeadlessHttpTest, TheEventsStreamSendsTheWindowsEventsInOrderAfterWhatItAskedFor) {
  Bridge bridge;
  bridge.run_with_client([&](const AppHandle& app) {
    const auto secret = secret_of(bridge, app, "window");
    const auto other = secret_of(bridge, app, "other");
    listen_for_numbers(bridge, secret, "window");
    listen_for_numbers(bridge, other, "other");
    send_numbers(app, "window", {1, 2, 3});

    auto stream = EventsStream::page(bridge, secret, 1);
    ASSERT_EQ(stream->status, 101);
    EXPECT_EQ(numbered(stream->events_up_to(3)), (std::vector<std::pair<uint64_t, int>>{{2, 2}, {3, 3}}));
    // Another window's events are not this page's.
    send_numbers(app, "other", {100});
    for (int n = 4; n <= 40; ++n) ASSERT_TRUE(app.emit_to("window", "demo://n", n));
    std::vector<std::pair<uint64_t, int>> expected;
    for (int n = 4; n <= 40; ++n) expected.emplace_back(n, n);
    EXPECT_EQ(numbered(stream->events_up_to(40)), expected);

    // The page goes; what comes meanwhile waits for it, and it comes back
    // from the last `next` it saw.
    stream->close();
    send_numbers(app, "window", {41, 42});
    stream = EventsStream::page(bridge, secret, 40);
    ASSERT_EQ(stream->status, 101);
    EXPECT_EQ(numbered(stream->events_up_to(42)), (std::vector<std::pair<uint64_t, int>>{{41, 41}, {42, 42}}));

    // Pages that come back again and again leave no streams behind.
    for (int i = 0; i < 20; ++i) {
      EventsStream::page(bridge, secret, 42)->close();
    }
    EXPECT_LE(bridge.backend->page_streams("window").value_or(99), EventQueue::kStreamsKept);

    // A navigation drops what the old document had not been sent, and its
    // listeners; the stream goes on with the new document's events.
    stream->close();
    send_numbers(app, "window", {43});
    ASSERT_TRUE(app.window("window")->navigate("settings.html"));
    listen_for_numbers(bridge, secret, "window");
    stream = EventsStream::page(bridge, secret, 42);
    ASSERT_EQ(stream->status, 101);
    send_numbers(app, "window", {44});
    EXPECT_EQ(numbered(stream->events_up_to(44)), (std::vector<std::pair<uint64_t, int>>{{44, 44}}));
    stream->close();
  });
}

// A destroyed window closes its streams with the reason, and its secret
// opens none again.
TEST(HeadlessHttpTest, ADestroyedWindowClosesItsEventsStreams) {
  Bridge bridge;
  bridge.run_with_client([&](const AppHandle& app) {
    const auto secret = secret_of(bridge, app, "window");
    ASSERT_TRUE(app.create_window(window_options("keeper")));
    std::vector<std::unique_ptr<EventsStream>> streams;
    for (int i = 0; i < 2; ++i) {
      streams.push_back(EventsStream::page(bridge, secret, 0));
      ASSERT_EQ(streams.back()->status, 101);
    }
    // The window holds them once the server has handed them over, a moment
    // after their handshakes (a window gone before that closes the stream as
    // unknown). 30 s at most: a bound on the wait, not a timed rule.
    const auto held = [&] { return bridge.backend->page_streams("window") == std::optional<std::size_t>(2); };
    for (int i = 0; i < 30'000 && !held(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(held());
    ASSERT_TRUE(app.window("window")->destroy());
    for (auto& stream : streams) {
      error_code ec;
      stream->read(ec);
      EXPECT_EQ(ec, websocket::error::closed) << ec.message();
      EXPECT_EQ(stream->ws.reason().reason, "the window was destroyed");
    }
    EXPECT_EQ(EventsStream::page(bridge, secret, 0)->status, 401);
  });
}

TEST(HeadlessHttpTest, ADestroyedWindowsSecretNoLongerWorksAndItsPollEnds) {
  Bridge bridge;
  bridge.run_with_client([&](const AppHandle& app) {
    const auto secret = secret_of(bridge, app, "window");
    ASSERT_TRUE(app.create_window(window_options("keeper")));
    auto waiting = std::async(std::launch::async, [&] { return bridge.poll(secret, 0); });
    // The poll may arrive before or after the window goes; both end it.
    ASSERT_TRUE(app.window("window")->destroy());
    EXPECT_THAT(waiting.get().status, ::testing::AnyOf(410, 401));
    EXPECT_EQ(bridge.call(secret, {{"cmd", "x"}}).status, 401);
  });
}

TEST(HeadlessHttpTest, TheControlInterfaceNeedsTheTokenAndRefusesPages) {
  Bridge bridge;
  bridge.run_with_client([&](const AppHandle& app) {
    ASSERT_TRUE(app.create_window(window_options("window", "settings.html#general")));
    const auto token = bridge.token();
    EXPECT_EQ(send(bridge.port(), "GET", bridge.control_host(), "/control/state").status, 401);
    EXPECT_EQ(send(bridge.port(), "GET", bridge.control_host(), "/control/state",
                   {{"Authorization", "Bearer " + std::string(token.size(), 'f')}})
                  .status,
              401);
    EXPECT_EQ(send(bridge.port(), "GET", bridge.control_host(), "/control/state",
                   {{"Authorization", "Bearer " + token}, {"Origin", bridge.backend->app_origin()}})
                  .status,
              403);
    // The app origin has no control routes, even with the token.
    EXPECT_EQ(send(bridge.port(), "GET", bridge.app_host(), "/control/state", {{"Authorization", "Bearer " + token}})
                  .status,
              404);
    EXPECT_EQ(bridge.control("GET", "/control/nothing").status, 404);
    EXPECT_EQ(bridge.control("DELETE", "/control/state").status, 405);

    const auto state = bridge.control("GET", "/control/state");
    ASSERT_EQ(state.status, 200) << state.body;
    const auto json = state.json();
    ASSERT_EQ(json["windows"].size(), 1u);
    const auto& window = json["windows"][0];
    const auto secret = bridge.backend->window_secret("window").value();
    EXPECT_EQ(window["label"], "window");
    EXPECT_EQ(window["url"], bridge.backend->app_origin() + "/settings.html#general");
    EXPECT_EQ(window["secret"], secret);
    EXPECT_EQ(window["openUrl"],
              bridge.backend->app_origin() + "/settings.html#tobri-window=window." + secret + "&general");
    EXPECT_EQ(json["monitors"][0]["id"], "headless-0");
    EXPECT_EQ(json["monitors"][0]["width"], 1920);
    EXPECT_EQ(json["monitors"][0]["primary"], true);
  });
}

TEST(HeadlessHttpTest, TheControlInterfaceOpensAndClosesWindowsThroughTheApp) {
  std::vector<std::string> seen;
  Bridge bridge([&](Builder& b) {
    b.on_window_event([&](const AppHandle&, const WindowEvent& e) {
      if (e.kind == WindowEventKind::CloseRequested) seen.push_back("close-requested:" + e.label);
      if (e.kind == WindowEventKind::Destroyed) seen.push_back("destroyed:" + e.label);
    });
  });
  std::jthread client;
  const int code = bridge.app->run([&](const AppHandle& app, const RunEvent& event) {
    if (event.kind == RunEvent::Kind::ExitRequested) {
      seen.push_back(event.exit_code ? "exit-requested:" + std::to_string(*event.exit_code) : "exit-requested");
    }
    if (event.kind != RunEvent::Kind::Ready) return;
    client = std::jthread([&bridge, app] {
      const auto created = bridge.control(
          "POST", "/control/windows",
          {{"label", "window"}, {"url", "pin.html#01HZX"}, {"title", "Pinned"}, {"width", 400}, {"height", 300},
           {"alwaysOnTop", true}, {"clickThrough", true}});
      ASSERT_EQ(created.status, 200) << created.body;
      const auto entry = created.json();
      EXPECT_EQ(entry["x"], (1920 - 400) / 2);
      EXPECT_EQ(entry["y"], (1080 - 300) / 2);
      EXPECT_EQ(entry["title"], "Pinned");
      EXPECT_EQ(entry["alwaysOnTop"], true);
      EXPECT_EQ(entry["clickThrough"], true);
      EXPECT_THAT(entry["openUrl"].get<std::string>(), HasSubstr("/pin.html#tobri-window=window."));
      EXPECT_TRUE(app.window("window").has_value());

      const auto again = bridge.control("POST", "/control/windows", {{"label", "window"}, {"url", "index.html"}});
      EXPECT_EQ(again.status, 409);
      EXPECT_EQ(again.json()["error"], "a window with the label `window` already exists");
      EXPECT_EQ(bridge.control("POST", "/control/windows", {{"label", "two words"}}).status, 400);
      EXPECT_EQ(bridge.control("POST", "/control/windows", {{"label", "w"}, {"width", "wide"}}).status, 400);
      EXPECT_EQ(bridge.control("POST", "/control/windows/nobody/close").status, 404);

      // The last window closing asks the app to exit, which ends the loop.
      EXPECT_EQ(bridge.control("POST", "/control/windows/window/close").status, 200);
    });
  });
  client.join();
  EXPECT_EQ(code, 0);
  EXPECT_THAT(seen, ::testing::ElementsAre("close-requested:window", "destroyed:window", "exit-requested"));
}

TEST(HeadlessHttpTest, TheControlInterfaceResizesAWindowAsTheUserWouldWithinItsMinimum) {
  std::vector<std::pair<uint32_t, uint32_t>> resized;
  Bridge bridge([&](Builder& b) {
    b.on_window_event([&](const AppHandle&, const WindowEvent& e) {
      if (e.kind == WindowEventKind::Resized) resized.emplace_back(e.size.width, e.size.height);
    });
  });
  std::jthread client;
  bridge.app->run([&](const AppHandle& app, const RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    client = std::jthread([&bridge, app] {
      ASSERT_EQ(bridge.control("POST", "/control/windows",
                               {{"label", "pin-1"}, {"width", 300}, {"height", 200}, {"minWidth", 156},
                                {"minHeight", 104}})
                    .status,
                200);
      struct Case {
        Json body;
        int status;
        uint32_t width = 0, height = 0;
      };
      const Case cases[] = {
          {{{"width", 420}, {"height", 260}}, 200, 420, 260},
          {{{"width", 20}, {"height", 30}}, 200, 156, 104},  // held at the minimum
          {{{"width", 32767}, {"height", 1}}, 200, 32767, 104},
          {{{"width", 0}, {"height", 200}}, 400},
          {{{"width", 32768}, {"height", 200}}, 400},
          {{{"width", 300.5}, {"height", 200}}, 400},
          {{{"width", 300}}, 400},
          {Json::array({300, 200}), 400},
      };
      for (const auto& c : cases) {
        const auto answer = bridge.control("POST", "/control/windows/pin-1/size", c.body);
        ASSERT_EQ(answer.status, c.status) << c.body.dump() << " " << answer.body;
        if (c.status != 200) continue;
        EXPECT_EQ(answer.json()["width"], c.width) << c.body.dump();
        EXPECT_EQ(answer.json()["height"], c.height) << c.body.dump();
      }
      EXPECT_EQ(bridge.control("POST", "/control/windows/nobody/size", {{"width", 300}, {"height", 200}}).status, 404);
      app.exit(0);
    });
  });
  client.join();
  EXPECT_EQ(resized, (std::vector<std::pair<uint32_t, uint32_t>>{{420, 260}, {156, 104}, {32767, 104}}));
}

// A page that listens for the close request decides: it gets the event and
// closes the window itself, or keeps it until the limit has passed on the
// app's clock. A page that does not listen sees its window closed at once.
TEST(HeadlessHttpTest, AClosedWindowsListeningPageDecidesWithinTheLimit) {
  auto time = std::make_shared<TestTime>(1'700'000'000'000);
  std::vector<std::string> destroyed;
  Bridge bridge([&](Builder& b) {
    b.time_source(time);
    b.on_window_event([&](const AppHandle&, const WindowEvent& e) {
      if (e.kind == WindowEventKind::Destroyed) destroyed.push_back(e.label);
    });
  });
  bridge.run_with_client([&](const AppHandle& app) {
    const auto listen = [&](const std::string& secret, const std::string& label) {
      const auto listened = bridge.call(secret, {{"cmd", "plugin:event|listen"},
                                                 {"args",
                                                  {{"event", "tobri://close-requested"},
                                                   {"target", {{"kind", "WebviewWindow"}, {"label", label}}},
                                                   {"handler", 7}}}});
      ASSERT_TRUE(listened.json()["ok"]) << listened.body;
    };
    const auto advance = [&](int64_t ms) {
      ASSERT_EQ(bridge.control("POST", "/control/clock/advance", Json{{"ms", ms}}).status, 200);
    };
    const auto keep = secret_of(bridge, app, "keep");
    const auto hung = secret_of(bridge, app, "hung");
    (void)secret_of(bridge, app, "plain");
    (void)secret_of(bridge, app, "stays");  // so that no close is the last window's
    listen(keep, "keep");
    listen(hung, "hung");

    // Not listening: gone at once.
    EXPECT_EQ(bridge.control("POST", "/control/windows/plain/close").status, 200);
    EXPECT_FALSE(app.window("plain").has_value());

    // Listening: asked, and open until the page acts.
    EXPECT_EQ(bridge.control("POST", "/control/windows/keep/close").status, 200);
    EXPECT_EQ(bridge.control("POST", "/control/windows/hung/close").status, 200);
    const auto asked = bridge.poll(keep, 0).json();
    ASSERT_EQ(asked["events"].size(), 1u) << asked;
    EXPECT_EQ(asked["events"][0]["event"], "tobri://close-requested");
    EXPECT_EQ(asked["events"][0]["handlers"], Json::array({7}));
    advance(kCloseRequestLimit.count() - 1);
    EXPECT_TRUE(app.window("keep").has_value());
    EXPECT_TRUE(app.window("hung").has_value());

    // The page closes its window itself; the hung one is closed at the limit.
    EXPECT_TRUE(bridge.call(keep, {{"cmd", "plugin:window|destroy"}, {"args", {{"label", "keep"}}}}).json()["ok"]);
    advance(1);
    EXPECT_FALSE(app.window("keep").has_value());
    EXPECT_FALSE(app.window("hung").has_value());

    // A new window under a closed one's label is not touched by the old deadline.
    const auto again = secret_of(bridge, app, "hung");
    listen(again, "hung");
    EXPECT_EQ(bridge.control("POST", "/control/windows/hung/close").status, 200);
    advance(kCloseRequestLimit.count() - 1);
    EXPECT_TRUE(app.window("hung").has_value());
    advance(1);
    EXPECT_FALSE(app.window("hung").has_value());
  });
  EXPECT_EQ(destroyed, (std::vector<std::string>{"plain", "keep", "hung", "hung"}));
}

TEST(HeadlessHttpTest, FrameOriginsAreAnsweredThroughTheirRespondersLater) {
  std::vector<std::string> schemes_seen;
  Bridge bridge([&](Builder& b) {
    for (const char* name : {"qx-0", "qx-3"}) {
      b.register_scheme(name, [&](const AppHandle& app, const std::string& scheme, SchemeRequest request,
                                  Responder responder) {
        schemes_seen.push_back(scheme);
        // Answered from a runtime thread after the handler has returned.
        asio::post(app.runtime().executor(), [scheme, request, responder] {
          responder.respond({200,
                             {{"Content-Type", "text/html"}},
                             scheme + " " + request.method + " " + request.path + "?" + request.query + " origin=" +
                                 request.header("Origin").value_or("none")});
        });
      });
    }
  });
  bridge.run_with_client([&](const AppHandle&) {
    const auto port = bridge.port();
    const auto host = [&](const std::string& name) { return name + ".localhost:" + std::to_string(port); };
    const auto frame = send(port, "GET", host("qx-3"), "/widget/index.html?view=tile", {{"Origin", "null"}});
    EXPECT_EQ(frame.status, 200);
    EXPECT_EQ(frame.body, "qx-3 GET /widget/index.html?view=tile origin=null");
    EXPECT_EQ(frame.header("Content-Type"), "text/html");

    const auto head = send(port, "HEAD", host("qx-0"), "/a");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), std::to_string(std::string("qx-0 HEAD /a? origin=none").size()));
    EXPECT_TRUE(head.body.empty());

    EXPECT_EQ(send(port, "POST", host("qx-3"), "/a").status, 405);
    EXPECT_EQ(send(port, "GET", host("qx-16"), "/a").status, 404);
    EXPECT_EQ(send(port, "GET", host("qx-4"), "/a").status, 404);
    EXPECT_EQ(send(port, "GET", "evil.example:" + std::to_string(port), "/a").status, 404);
  });
  EXPECT_EQ(schemes_seen, (std::vector<std::string>{"qx-3", "qx-0"}));
}

// Frame downloads whose clients never read hold their connections until the
// answer's deadline; they keep at most three quarters of the connections
// busy, so the app's page, its calls and the control interface still find
// room beside them, however many such downloads are asked for.
TEST(HeadlessHttpTest, StalledFrameDownloadsLeaveRoomForTheAppAndTheControlInterface) {
  TestEnv files;
  const BigFile file(files.dir() / "bundle.wasm");
  HeadlessOptions options;
  options.http.max_connections = 8;
  Bridge bridge([&](Builder& b) {
    b.page_server([](const SchemeRequest&) { return SchemeResponse{200, {{"Content-Type", "text/html"}}, "page"}; });
    b.register_scheme("qx-0", [&](const AppHandle&, const std::string&, SchemeRequest, Responder responder) {
      responder.respond(file.answer());
    });
  }, options);
  bridge.run_with_client([&](const AppHandle& app) {
    const auto secret = secret_of(bridge, app, "window");
    const std::string frame_host = "qx-0.localhost:" + std::to_string(bridge.port());
    std::vector<std::unique_ptr<fw::testing::RawConnection>> stalled;
    std::size_t downloading = 0;
    for (std::size_t i = 0; i < 16; ++i) {
      auto client = std::make_unique<fw::testing::RawConnection>(bridge.port());
      client->send("GET /bundle.wasm HTTP/1.1\r\nHost: " + frame_host + "\r\n\r\n");
      const int status = client->header_status();  // and nothing more is read
      ASSERT_TRUE(status == 200 || status == 503) << i << ": " << status;
      if (status == 200) ++downloading;
      stalled.push_back(std::move(client));
    }
    EXPECT_GE(downloading, 6u);  // the share is six of the eight connections

    const auto page = send(bridge.port(), "GET", bridge.app_host(), "/index.html");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, "page");
    EXPECT_EQ(bridge.call(secret, {{"cmd", "x"}}).json(), (Json{{"ok", false}, {"error", "Command x not found"}}));
    EXPECT_EQ(bridge.control("GET", "/control/state").status, 200);
  });
}

// With every connection busy writing answers nobody reads, frame downloads
// in the guests' share and app-origin downloads in the rest, a window's call
// with its secret and the control interface with its token are still
// answered: their requests close an app-origin download to make room, which
// a request without them cannot.
TEST(HeadlessHttpTest, DownloadsNobodyReadsLeaveRoomForTheWindowsCallsAndTheControlInterface) {
  TestEnv files;
  const BigFile file(files.dir() / "bundle.wasm");
  HeadlessOptions options;
  options.http.max_connections = 8;
  options.http.stall_window = std::chrono::hours(1);  // no download here stalls
  Bridge bridge([&](Builder& b) {
    b.page_server([&](const SchemeRequest&) { return file.answer(); });
    b.register_scheme("qx-0", [&](const AppHandle&, const std::string&, SchemeRequest, Responder responder) {
      responder.respond(file.answer());
    });
  }, options);
  bridge.run_with_client([&](const AppHandle& app) {
    const auto secret = secret_of(bridge, app, "window");
    using Connection = fw::testing::RawConnection;
    std::vector<std::unique_ptr<Connection>> downloads;
    // Opens downloads of `host` until one is refused: the server is full.
    const auto download_until_refused = [&](const std::string& host) {
      for (int i = 0; i < 8; ++i) {
        auto client = std::make_unique<Connection>(bridge.port());
        client->send("GET /bundle.wasm HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
        const int status = client->header_status();  // and nothing more is read
        downloads.push_back(std::move(client));
        if (status == 503) return true;
        EXPECT_EQ(status, 200);
      }
      return false;
    };
    ASSERT_TRUE(download_until_refused("qx-0.localhost:" + std::to_string(bridge.port())));
    ASSERT_TRUE(download_until_refused(bridge.app_host()));
    EXPECT_EQ(bridge.call(secret, {{"cmd", "x"}}).json(), (Json{{"ok", false}, {"error", "Command x not found"}}));

    ASSERT_TRUE(download_until_refused(bridge.app_host()));
    EXPECT_EQ(bridge.control("GET", "/control/state").status, 200);
  });
}

TEST(HeadlessHttpTest, TheAppOriginServesPagesFromThePageServer) {
  Bridge bridge([](Builder& b) {
    b.page_server([](const SchemeRequest& request) {
      return SchemeResponse{200, {{"Content-Type", "text/html"}}, "page " + request.path};
    });
  });
  bridge.run_with_client([&](const AppHandle&) {
    const auto page = send(bridge.port(), "GET", bridge.app_host(), "/settings.html");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, "page /settings.html");
    EXPECT_EQ(send(bridge.port(), "POST", bridge.app_host(), "/index.html").status, 405);
    EXPECT_EQ(send(bridge.port(), "GET", bridge.app_host(), "/__tobri/ipc").status, 405);
  });

  Bridge without_pages;
  without_pages.run_with_client([&](const AppHandle&) {
    EXPECT_EQ(send(without_pages.port(), "GET", without_pages.app_host(), "/index.html").status, 404);
  });
}

TEST(HeadlessHttpTest, TheControlFileIsPrivateAndTheLogNamesItWithoutTheToken) {
  TestEnv log_env;
  const auto log_file = log_env.dir() / "logs" / "test.log";
  log::init(log::Config{log::Level::Info, false, log_file, 40000});
  {
    Bridge bridge;
    const auto path = bridge.backend->control_file();
    EXPECT_EQ(path, bridge.env.runtime_dir() / "headless.json");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const auto control = bridge.control_file();
    EXPECT_EQ(control["url"], "http://127.0.0.1:" + std::to_string(bridge.port()));
    EXPECT_EQ(control["appOrigin"], "http://app.localhost:" + std::to_string(bridge.port()));
    EXPECT_EQ(control["pid"], ::getpid());
    const auto token = control["token"].get<std::string>();
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);

    log::flush();
    std::ifstream in(log_file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_THAT(text.str(), HasSubstr(fmt::format("[tobri_desktop_lib][INFO] headless bridge on http://127.0.0.1:{} "
                                                  "(control file {})",
                                                  bridge.port(), path.string())));
    EXPECT_THAT(text.str(), Not(HasSubstr(token)));
  }
  log::shutdown();
}

TEST(HeadlessHttpTest, TheBridgeAddressComesFromTheEnvironment) {
  uint16_t free_port = 0;
  {
    asio::io_context io;
    tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    free_port = probe.local_endpoint().port();
  }
  {
    TestEnv env;
    ::setenv(kHeadlessAddrEnv, ("127.0.0.1:" + std::to_string(free_port)).c_str(), 1);
    auto owned = std::make_unique<HeadlessBackend>();
    auto* backend = owned.get();
    auto app = Builder(std::move(owned)).build(TestEnv::config());
    ASSERT_TRUE(app) << app.error().message;
    EXPECT_EQ(backend->port(), free_port);
  }
  {
    TestEnv env;
    ::setenv(kHeadlessAddrEnv, "0.0.0.0:8080", 1);
    auto app = Builder(make_headless_backend()).build(TestEnv::config());
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error().message, "TOBRI_HEADLESS_ADDR must be 127.0.0.1:PORT, not `0.0.0.0:8080`");
  }
  ::unsetenv(kHeadlessAddrEnv);
}

}  // namespace
}  // namespace tobri::fw::headless
