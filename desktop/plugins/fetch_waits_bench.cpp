// What plug-in fetches waiting on a server that never answers cost the rest
// of the app, on a built application with its Core on a real database (real
// clocks): 64 fetches go through the network proxy to a server on 127.0.0.1
// that accepts and never answers, then one `timer_get` and one
// `plugins_set_enabled` are timed. It sits beside the plug-in host so that it
// can point the host's fetch network at that server, as the tests do: every
// name resolves to a public address, and that address leads there.
// Run by hand: ninja -C build/release tobri_fetch_waits_bench &&
// build/release/bench/tobri_fetch_waits_bench
#include <utility>  // before asio (Boost 1.74)

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/base/clock.h"
#include "core/core_state.h"
#include "desktop/ipc/dispatch.h"
#include "desktop/plugins/host.h"
#include "desktop/plugins/plugins.h"
#include "desktop/timer/timer.h"
#include "framework/headless/headless_backend.h"
#include "framework/testing/test_env.h"
#include "net/testing/silent_server.h"

namespace {

using namespace tobri;
using desktop::Json;
using Clock = std::chrono::steady_clock;
namespace ip = boost::asio::ip;

// A call's answer, waited for at most a while.
class Answer final : public fw::ReplySink {
 public:
  // Both outcomes settle the answer through set(), and ok_ remembers which of the two it was.
  void resolve(Json v) override { set(true, std::move(v)); }
  void reject(Json v) override { set(false, std::move(v)); }
  // True as soon as a value is there, even one that came before the call, since the predicate is
  // tested before sleeping. A limit of zero makes it a plain poll.
  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [this] { return value_.has_value(); });
  }
  // Also false while no answer has come, so it means something only after wait() returned true.
  bool ok() const {
    std::lock_guard lock(mutex_);
    return ok_;
  }

 private:
  void set(bool ok, Json v) {
    {
      // Flag and value change under one lock, so a waiter that sees the value also sees the
      // matching flag. The lock is dropped before the notify, so a woken waiter needn't queue for
      // it.
      std::lock_guard lock(mutex_);
      ok_ = ok;
      value_ = std::move(v);
    }
    cv_.notify_all();
  }
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool ok_ = false;
  std::optional<Json> value_;
};

// One whole application on a temporary directory, with its plug-ins installed. Commands are
// dispatched straight to table_, and each caller gets an Answer to wait on.
class Bench {
 public:
  // Plug-ins that may fetch: the proxy admits 60 fetches a minute each.
  static constexpr int kFetchers = 2;

  // The order matters: the Core is opened and managed before the commands are registered, the host
  // is looked up after register_plugins, and its network is redirected before the first plug-in is
  // installed.
  explicit Bench(int silent_port) {
    fw::Builder builder(fw::make_headless_backend());
    auto built = std::move(builder).build(fw::testing::TestEnv::config());
    if (!built) throw std::runtime_error(built.error().message);
    app_ = std::move(built).value();
    std::filesystem::create_directories(env_.dir() / "data");
    auto opened = core::open_core(env_.dir() / "data", std::make_shared<core::SystemClock>());
    if (!opened) throw std::runtime_error("core");
    core_ = opened->core;
    fw::AppHandle handle = app_->handle();
    handle.manage(core_);
    table_.add(desktop::register_plugins(handle, core_));
    table_.add(desktop::register_timer(handle, core_, env_.dir() / "data"));
    auto host = handle.try_state<desktop::PluginHost>();
    if (!host) throw std::runtime_error("no plug-in host");
    // Calls done before returning, with the same single address for whatever name was asked, so no
    // real DNS lookup is made.
    host->fetch_network.resolve = [](boost::asio::any_io_executor, const std::string&,
                                     std::function<void(desktop::Addresses)> done) {
      done(std::vector<ip::address>{ip::make_address("93.184.216.34")});
    };
    host->fetch_network.reach = [silent_port](const ip::address&) { return "127.0.0.1:" + std::to_string(silent_port); };
    must("plugins_set_developer_mode", {{"enabled", true}});
    // Gives dev.fetch0 and dev.fetch1. The permissions and domains passed as confirmed repeat what
    // the manifest asks for; keep the two in step.
    for (int i = 0; i < kFetchers; ++i) {
      install(fetcher(i), {{"permissions", {"network"}},
                           {"justifications", {{"network", "it fetches"}}},
                           {"network", {{"domains", {"api.example.com"}}}}},
              {"network"}, {"api.example.com"});
    }
    // Asks for no permission and never fetches. It exists to be the target of the timed
    // plugins_set_enabled.
    install("dev.other", Json::object(), Json::array(), Json::array());
  }
  // The application goes first, while the table, the Core and the directory still exist. Left to
  // the members' reverse order, table_ and core_ would be released before it.
  ~Bench() { app_.reset(); }

  // Returns without waiting for the answer. The Answer is shared between the caller and the reply,
  // so a caller may give up on it early.
  std::shared_ptr<Answer> start(const std::string& command, Json args = Json::object()) {
    auto answer = std::make_shared<Answer>();
    fw::Invoke invoke{command, std::move(args), "main", fw::Reply(answer)};
    desktop::dispatch_command(table_, app_->handle(), invoke);
    return answer;
  }
  // Spreads the fetches over the plug-ins by remainder: n = 5 goes to dev.fetch1 with a URL ending
  // in /5. With 64 fetches each plug-in makes 32, which stays under its 60 a minute.
  std::shared_ptr<Answer> fetch(int n) {
    return start("plugins_call", {{"pluginId", fetcher(n % kFetchers)},
                                  {"widgetId", ""},
                                  {"call", {{"method", "netFetch"}, {"request", {{"url", "https://api.example.com/" + std::to_string(n)}}}}}});
  }

 private:
  static std::string fetcher(int i) { return "dev.fetch" + std::to_string(i); }
  // For setup steps: a rejection or 30 seconds of silence throws with the command's name, which
  // ends the run.
  void must(const std::string& command, Json args) {
    auto answer = start(command, std::move(args));
    if (!answer->wait(std::chrono::seconds(30)) || !answer->ok()) throw std::runtime_error(command);
  }
  void install(const std::string& id, Json extra, Json permissions, Json domains) {
    Json m = {{"id", id}, {"name", "Plugin " + id}, {"version", "1.0.0"}, {"apiVersion", 1},
              {"widget", {{"minSize", {{"w", 2}, {"h", 2}}}, {"defaultSize", {{"w", 3}, {"h", 2}}}}}};
    // update() replaces whole top-level keys, so anything in extra wins over the defaults above.
    m.update(extra);
    const auto dir = env_.dir() / "work" / id;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "manifest.json") << m.dump();
    must("plugins_install_folder",
         {{"path", dir.string()}, {"confirmed", {{"permissions", permissions}, {"domains", domains}}}});
  }

  fw::testing::TestEnv env_;
  std::unique_ptr<fw::App> app_;
  std::shared_ptr<core::Core> core_;
  desktop::CommandTable table_;
};

std::string ms_since(Clock::time_point start) {
  return fmt::format("{:.1f} ms", std::chrono::duration<double, std::milli>(Clock::now() - start).count());
}

// How long one command takes, capped.
std::string timed(Bench& bench, const std::string& command, Json args, std::chrono::seconds cap) {
  // Started before the dispatch, so work done inside dispatch_command on this thread counts too.
  const auto start = Clock::now();
  auto answer = bench.start(command, std::move(args));
  // Giving up doesn't cancel the command; it may still be running when the next one is timed.
  if (!answer->wait(cap)) return fmt::format("no answer within {} s", cap.count());
  return ms_since(start) + (answer->ok() ? "" : " (failed)");
}

void silent_server_fetches(int waiting) {
  // Declared before the bench so that it is destroyed after it: the port stays served for as long
  // as the application lives.
  net::testing::SilentServer silent;
  Bench bench(silent.port());
  std::vector<std::shared_ptr<Answer>> fetches;
  for (int i = 0; i < waiting; ++i) fetches.push_back(bench.fetch(i));
  // The result isn't checked. If fewer connect within 15 seconds the run goes on, and the
  // connected count in the printed line shows it.
  silent.wait_accepted(static_cast<size_t>(waiting), std::chrono::seconds(15));
  const size_t out = silent.accepted();
  const auto cap = std::chrono::seconds(40);
  // The two commands run one after the other, so the second starts only once the first has
  // answered or used up its 40 seconds.
  const std::string timer = timed(bench, "timer_get", Json::object(), cap);
  const std::string enabled = timed(bench, "plugins_set_enabled", {{"pluginId", "dev.other"}, {"enabled", false}}, cap);
  size_t open = 0;
  // A zero wait polls each fetch: 1 is added for every one still unanswered. A figure below the
  // number started means some fetches ended before or during the timings.
  for (auto& f : fetches) open += f->wait(std::chrono::milliseconds(0)) ? 0 : 1;
  fmt::print("silent server, {:>2} fetches ({} connected, {} still open after both): timer_get {}, plugins_set_enabled {}\n",
             waiting, out, open, timer, enabled);
  // Shows the result now, as the wait below can take up to 30 seconds for each fetch.
  std::fflush(stdout);
  silent.let_go();
  // Lets the fetches finish before the bench is torn down. Answered or rejected makes no
  // difference here.
  for (auto& f : fetches) f->wait(std::chrono::seconds(30));
}

}  // namespace

int main() {
  // Each round builds a new server, application and database, so no fetches or records carry over
  // from the 8 to the 64.
  for (int n : {8, 64}) silent_server_fetches(n);
  return 0;
}
