// What service calls that wait for their provider cost the rest of the app,
// on a built application with its Core on a real database (real clocks):
//   1. N calls wait on a provider that never answers; how long `timer_get`
//      and `plugins_set_enabled` then take;
//   2. N calls to a provider that answers each request 1 s after hearing it;
//      how long until all have answered, and how many failed.
// Run by hand: ninja -C build/release tobri_service_waits_bench &&
// build/release/bench/tobri_service_waits_bench
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_app.h"

namespace {

using namespace tobri;
using bench::Answer;
using bench::Clock;
using bench::Json;
using bench::ms_since;
using bench::timed;

class Bench : public bench::BenchApp {
 public:
  Bench() {
    must("plugins_set_developer_mode", {{"enabled", true}});
    install("dev.echo", {{"provides", {{"echo@1", {{"scopes", {{"use", {{"text", "Use the echo"}}}}}, {"methods", {{"say", "use"}}}}}}}});
    install("dev.user", {{"uses", {{"dev.echo/echo@1", {"use"}}}}});
    install("dev.other", Json::object());
  }
  ~Bench() {
    // The calls still waiting end now, so the app can stop.
    desktop::stop_service_calls_of(handle());
    if (listener_) handle().unlisten(listener_);
    std::vector<std::jthread> repliers;
    {
      std::lock_guard lock(mutex_);
      repliers.swap(repliers_);
    }
    repliers.clear();
  }

  std::shared_ptr<Answer> say() {
    return start("plugins_call", {{"pluginId", "dev.user"},
                                  {"widgetId", ""},
                                  {"call", {{"method", "serviceCall"}, {"service", "dev.echo/echo@1"}, {"name", "say"},
                                            {"args", {{"text", "hi"}}}, {"today", "2025-03-07"}}}});
  }

  // Plays the panel page: hears each request, and answers it `after` later
  // when given (on a thread of its own per request).
  void provider(std::optional<std::chrono::milliseconds> after) {
    listener_ = handle().listen("plugins://service-request", [this, after](const Json& request) {
      std::lock_guard lock(mutex_);
      ++heard_;
      heard_cv_.notify_all();
      if (!after) return;
      repliers_.emplace_back([this, after, request] {
        std::this_thread::sleep_for(*after);
        start("plugins_service_reply",
              {{"pluginId", "dev.echo"}, {"id", request["id"]}, {"reply", {{"value", {{"heard", "hi"}}}}}});
      });
    });
  }
  // Whether `n` requests were heard within `limit`.
  bool heard(size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return heard_cv_.wait_for(lock, limit, [&] { return heard_ >= n; });
  }

 private:
  uint64_t listener_ = 0;
  std::mutex mutex_;
  std::condition_variable heard_cv_;
  size_t heard_ = 0;
  std::vector<std::jthread> repliers_;
};

void silent_provider(size_t waiting) {
  Bench bench;
  bench.provider(std::nullopt);
  std::vector<std::shared_ptr<Answer>> calls;
  for (size_t i = 0; i < waiting; ++i) calls.push_back(bench.say());
  const bool all_out = bench.heard(waiting, std::chrono::seconds(2));
  const auto cap = std::chrono::seconds(40);
  const std::string timer = timed(bench, "timer_get", Json::object(), cap);
  const std::string enabled = timed(bench, "plugins_set_enabled", {{"pluginId", "dev.other"}, {"enabled", false}}, cap);
  fmt::print("silent provider, {:>2} calls waiting ({}): timer_get {}, plugins_set_enabled {}\n", waiting,
             all_out ? "all sent" : "not all sent", timer, enabled);
  std::fflush(stdout);
}

void answering_provider(size_t calls_at_once) {
  Bench bench;
  bench.provider(std::chrono::milliseconds(1000));
  const auto start = Clock::now();
  std::vector<std::shared_ptr<Answer>> calls;
  for (size_t i = 0; i < calls_at_once; ++i) calls.push_back(bench.say());
  size_t failed = 0;
  size_t unanswered = 0;
  for (auto& c : calls) {
    if (!c->wait(std::chrono::seconds(60))) {
      ++unanswered;
    } else if (!c->ok()) {
      ++failed;
    }
  }
  fmt::print("provider answering after 1 s, {:>2} calls at once: all ended after {}, {} failed, {} unanswered after 60 s\n",
             calls_at_once, ms_since(start), failed, unanswered);
  std::fflush(stdout);
}

}  // namespace

int main() {
  for (size_t n : {8, 64}) silent_provider(n);
  for (size_t n : {7, 8, 64}) answering_provider(n);
  return 0;
}
