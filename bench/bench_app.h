// The app the hand-run benchmarks of waiting calls share: a built headless
// application with its Core on a real database (real clocks) and the plug-in
// and timer commands, called as the pages call them, each answer waited for
// at most a while. For the benchmarks only.
#pragma once

#include <utility>  // before asio (Boost 1.74)

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "core/base/clock.h"
#include "core/core_state.h"
#include "desktop/ipc/dispatch.h"
#include "desktop/plugins/plugins.h"
#include "desktop/timer/timer.h"
#include "framework/headless/headless_backend.h"
#include "framework/testing/test_env.h"

namespace tobri::bench {

using Json = desktop::Json;
using Clock = std::chrono::steady_clock;

// A call's answer, waited for at most a while.
class Answer final : public fw::ReplySink {
 public:
  void resolve(Json v) override { set(true, std::move(v)); }
  void reject(Json v) override { set(false, std::move(v)); }
  // Whether it came within `limit`.
  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [this] { return value_.has_value(); });
  }
  bool ok() const {
    std::lock_guard lock(mutex_);
    return ok_;
  }

 private:
  void set(bool ok, Json v) {
    {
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

// The app, built and with its commands registered; throws when it cannot be.
// Its end stops the app before anything else of it goes.
class BenchApp {
 public:
  BenchApp() {
    fw::Builder builder(fw::make_headless_backend());
    auto built = std::move(builder).build(fw::testing::TestEnv::config());
    if (!built) throw std::runtime_error(built.error().message);
    app_ = std::move(built).value();
    std::filesystem::create_directories(env_.dir() / "data");
    auto opened = core::open_core(env_.dir() / "data", std::make_shared<core::SystemClock>());
    if (!opened) throw std::runtime_error("core");
    core_ = opened->core;
    fw::AppHandle app = handle();
    app.manage(core_);
    table_.add(desktop::register_plugins(app, core_));
    table_.add(desktop::register_timer(app, core_, env_.dir() / "data"));
  }
  ~BenchApp() { app_.reset(); }
  BenchApp(const BenchApp&) = delete;
  BenchApp& operator=(const BenchApp&) = delete;

  fw::AppHandle handle() const { return app_->handle(); }

  // Dispatches `command` as the page `main` calls it.
  std::shared_ptr<Answer> start(const std::string& command, Json args = Json::object()) {
    auto answer = std::make_shared<Answer>();
    fw::Invoke invoke{command, std::move(args), "main", fw::Reply(answer)};
    desktop::dispatch_command(table_, handle(), invoke);
    return answer;
  }
  // The same, throwing unless it succeeds within 30 s.
  void must(const std::string& command, Json args) {
    auto answer = start(command, std::move(args));
    if (!answer->wait(std::chrono::seconds(30)) || !answer->ok()) throw std::runtime_error(command);
  }
  // Installs the plug-in `id` from a folder whose manifest is a small widget's
  // with `extra` over it, the user confirming `permissions` and `domains`.
  void install(const std::string& id, Json extra, Json permissions = Json::array(), Json domains = Json::array()) {
    Json m = {{"id", id}, {"name", "Plugin " + id}, {"version", "1.0.0"}, {"apiVersion", 1},
              {"widget", {{"minSize", {{"w", 2}, {"h", 2}}}, {"defaultSize", {{"w", 3}, {"h", 2}}}}}};
    m.update(extra);
    const auto dir = env_.dir() / "work" / id;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "manifest.json") << m.dump();
    must("plugins_install_folder",
         {{"path", dir.string()}, {"confirmed", {{"permissions", permissions}, {"domains", domains}}}});
  }

 private:
  fw::testing::TestEnv env_;
  std::unique_ptr<fw::App> app_;
  std::shared_ptr<core::Core> core_;
  desktop::CommandTable table_;
};

inline std::string ms_since(Clock::time_point start) {
  return fmt::format("{:.1f} ms", std::chrono::duration<double, std::milli>(Clock::now() - start).count());
}

// How long one command takes, capped.
inline std::string timed(BenchApp& app, const std::string& command, Json args, std::chrono::seconds cap) {
  const auto start = Clock::now();
  auto answer = app.start(command, std::move(args));
  if (!answer->wait(cap)) return fmt::format("no answer within {} s", cap.count());
  return ms_since(start) + (answer->ok() ? "" : " (failed)");
}

}  // namespace tobri::bench
