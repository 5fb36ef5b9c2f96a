// What a command costs: the dispatcher's share of a call (lookup, argument
// reading, answering), and a whole round trip from a page over the headless
// bridge on 127.0.0.1.
#include <utility>  // before asio (Boost 1.74)

#include <benchmark/benchmark.h>

#include <future>
#include <memory>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "desktop/ipc/dispatch.h"
#include "framework/headless/headless_backend.h"
#include "framework/testing/test_env.h"

namespace {

using namespace tobri;
using desktop::CommandCall;
using desktop::CommandResult;
using desktop::Json;

// Drops both outcomes, so the direct dispatch loop pays for producing an answer but not for
// carrying it to a page.
class NullSink final : public fw::ReplySink {
 public:
  void resolve(fw::Json) override {}
  void reject(fw::Json) override {}
};

CommandResult add_one(CommandCall& call) { return Json(call.u32("n") + 1); }
// All three names share one function, so the extra entries only give the lookup something to tell
// apart.
constexpr desktop::CommandSpec kSpecs[] = {
    desktop::sync_command("bench_add_one", add_one),
    desktop::sync_command("bench_other_1", add_one),
    desktop::sync_command("bench_other_2", add_one),
};

// Declared ahead because the overload without arguments calls it before its definition.
std::unique_ptr<fw::App> build_app(std::unique_ptr<fw::Backend> backend);

std::unique_ptr<fw::App> build_app() {
  return build_app(fw::make_headless_backend());
}

std::unique_ptr<fw::App> build_app(std::unique_ptr<fw::Backend> backend) {
  fw::Builder builder(std::move(backend));
  builder.command_handler([](const fw::AppHandle& app, fw::Invoke& invoke) {
    // Built on the first command and kept for later ones, so a round trip does not pay for
    // building the table each time.
    static const desktop::CommandTable table(kSpecs);
    return desktop::dispatch_command(table, app, invoke);
  });
  auto built = std::move(builder).build(fw::testing::TestEnv::config());
  if (!built) std::abort();
  return std::move(built).value();
}

// Calls the dispatcher with its own table, bypassing the handler that `build_app` registers; the
// app is here only to supply a handle.
void BM_DispatchSyncCommand(benchmark::State& state) {
  // Declared before the app so that it is destroyed after it.
  fw::testing::TestEnv env;
  auto app = build_app();
  const desktop::CommandTable table(kSpecs);
  auto sink = std::make_shared<NullSink>();
  const Json args{{"n", 41}};
  for (auto _ : state) {
    // Built anew for each call, so the time includes copying `args` and the shared pointer to the
    // sink.
    fw::Invoke invoke{"bench_add_one", args, "main", fw::Reply(sink)};
    benchmark::DoNotOptimize(desktop::dispatch_command(table, app->handle(), invoke));
  }
}
BENCHMARK(BM_DispatchSyncCommand);

void BM_LookupUnknownName(benchmark::State& state) {
  const desktop::CommandTable table(kSpecs);
  // As long as "bench_add_one" and different only in its last three letters, so neither length nor
  // prefix gives the miss away.
  for (auto _ : state) benchmark::DoNotOptimize(table.find("bench_add_two"));
}
BENCHMARK(BM_LookupUnknownName);

void BM_BridgeRoundTrip(benchmark::State& state) {
  namespace asio = boost::asio;
  namespace http = boost::beast::http;
  fw::testing::TestEnv env;
  // The app runs on a thread of its own, which builds it and then runs its loop.
  struct Started {
    std::string secret;
    uint16_t port = 0;
    std::string origin;
    fw::AppHandle handle;
  };
  std::promise<Started> started;
  std::thread loop([&] {
    auto owned = std::make_unique<fw::headless::HeadlessBackend>();
    // Ownership moves into the app on the next line; this pointer stays usable because the app
    // lives on this thread's stack until its loop returns.
    auto* backend = owned.get();
    auto app = build_app(std::move(owned));
    app->run([&](const fw::AppHandle& handle, const fw::RunEvent& event) {
      // A promise takes one value and a second `set_value` would throw, so other events must not
      // get past here.
      if (event.kind != fw::RunEvent::Kind::Ready) return;
      fw::WindowOptions options;
      options.label = "main";
      options.url = "index.html";
      (void)handle.create_window(options);
      started.set_value({backend->window_secret("main").value_or(""), backend->port(),
                         backend->app_origin(), handle});
    });
  });
  // Blocks until the loop reports Ready, since the port, origin and window secret are not known
  // earlier.
  const Started up = started.get_future().get();
    const std::string body = R"({"cmd":"bench_add_one","args":{"n":41}})";

  asio::io_context io;
  for (auto _ : state) {
    // A new connection for each call, so connecting and closing are part of the measured time.
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address_v4("127.0.0.1"), up.port});
    http::request<http::string_body> request{http::verb::post, "/__tobri/ipc", 11};
    request.set(http::field::host, "app.localhost:" + std::to_string(up.port));
    request.set("Origin", up.origin);
    request.set("X-Tobri-Window", up.secret);
    request.set(http::field::content_type, "application/json");
    request.body() = body;
    // Sets Content-Length from the body, so it has to follow the body's assignment.
    request.prepare_payload();
    http::write(socket, request);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    if (response.result_int() != 200) state.SkipWithError("bridge refused the call");
  }
  (void)up.handle.run_on_main([h = up.handle] { h.exit(0); });
  // The thread's lambda refers to `started` on this stack, and destroying a thread still joinable
  // would terminate the program.
  loop.join();
}
// This thread mostly waits on the socket while the loop's thread does the work, so its own CPU
// time would understate a call.
BENCHMARK(BM_BridgeRoundTrip)->UseRealTime();

}  // namespace
