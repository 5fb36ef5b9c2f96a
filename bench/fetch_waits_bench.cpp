// What plug-in fetches waiting on a server that never answers cost the rest
// of the app, on a built application with its Core on a real database (real
// clocks): 64 fetches go through the network proxy to a server on 127.0.0.1
// that accepts and never answers, then one `timer_get` and one
// `plugins_set_enabled` are timed. It points the plug-in host's fetch network
// at that server, as the host's tests do: every name resolves to a public
// address, and that address leads there.
// Run by hand: ninja -C build/release tobri_fetch_waits_bench &&
// build/release/bench/tobri_fetch_waits_bench
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_app.h"
#include "desktop/plugins/host.h"
#include "net/testing/silent_server.h"

namespace {

using namespace tobri;
using bench::Answer;
using bench::Json;
using bench::timed;
namespace ip = boost::asio::ip;

class Bench : public bench::BenchApp {
 public:
  // Plug-ins that may fetch: the proxy admits 60 fetches a minute each.
  static constexpr int kFetchers = 2;

  explicit Bench(int silent_port) {
    auto host = handle().try_state<desktop::PluginHost>();
    if (!host) throw std::runtime_error("no plug-in host");
    host->fetch_network.resolve = [](boost::asio::any_io_executor, const std::string&,
                                     std::function<void(desktop::Addresses)> done) {
      done(std::vector<ip::address>{ip::make_address("93.184.216.34")});
    };
    host->fetch_network.reach = [](const ip::address&) { return ip::make_address("127.0.0.1"); };
    host->fetch_network.port = static_cast<uint16_t>(silent_port);
    must("plugins_set_developer_mode", {{"enabled", true}});
    for (int i = 0; i < kFetchers; ++i) {
      install(fetcher(i), {{"permissions", {"network"}},
                           {"justifications", {{"network", "it fetches"}}},
                           {"network", {{"domains", {"api.example.com"}}}}},
              {"network"}, {"api.example.com"});
    }
    install("dev.other", Json::object(), Json::array(), Json::array());
  }
  std::shared_ptr<Answer> fetch(int n) {
    return start("plugins_call", {{"pluginId", fetcher(n % kFetchers)},
                                  {"widgetId", ""},
                                  {"call", {{"method", "netFetch"}, {"request", {{"url", "https://api.example.com/" + std::to_string(n)}}}}}});
  }

 private:
  static std::string fetcher(int i) { return "dev.fetch" + std::to_string(i); }
};

void silent_server_fetches(int waiting) {
  net::testing::SilentServer silent;
  Bench bench(silent.port());
  std::vector<std::shared_ptr<Answer>> fetches;
  for (int i = 0; i < waiting; ++i) fetches.push_back(bench.fetch(i));
  silent.wait_accepted(static_cast<size_t>(waiting), std::chrono::seconds(15));
  const size_t out = silent.accepted();
  const auto cap = std::chrono::seconds(40);
  const std::string timer = timed(bench, "timer_get", Json::object(), cap);
  const std::string enabled = timed(bench, "plugins_set_enabled", {{"pluginId", "dev.other"}, {"enabled", false}}, cap);
  size_t open = 0;
  for (auto& f : fetches) open += f->wait(std::chrono::milliseconds(0)) ? 0 : 1;
  fmt::print("silent server, {:>2} fetches ({} connected, {} still open after both): timer_get {}, plugins_set_enabled {}\n",
             waiting, out, open, timer, enabled);
  std::fflush(stdout);
  silent.let_go();
  for (auto& f : fetches) f->wait(std::chrono::seconds(30));
}

}  // namespace

int main() {
  for (int n : {8, 64}) silent_server_fetches(n);
  return 0;
}
