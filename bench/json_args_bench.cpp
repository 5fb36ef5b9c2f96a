// What a page's command body costs before any command runs: reading the
// bridge body into the framework's JSON, for a plugins_call storageSet value
// of a few to 131,000 keys (the largest a 1 MiB message holds).
// nlohmann::json's own parse of the same text is the yardstick. Reading the
// plug-in call out of it: bench/plugin_call_bench.cpp.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/call_bodies.h"
#include "core/json/testing/colliding_names.h"
#include "framework/json_input.h"

namespace {

using namespace tobri;

// The bridge body of plugins_call storageSet with a value of `keys` members;
// `keys` 0 fills the value up to a 1 MiB body.
std::string storage_set_body(std::size_t keys) {
  return bench::with_members(
      R"({"cmd":"plugins_call","args":{"pluginId":"bench.plugin","widgetId":"w1","call":{"method":"storageSet","scope":"plugin","key":"k","value":{)",
      keys, "}}}}");
}

std::size_t members_of(const std::string& body) {
  return nlohmann::json::parse(body)["args"]["call"]["value"].size();
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(8000)->Arg(0)->Unit(benchmark::kMillisecond);
}

void BM_ParseBridgeBody(benchmark::State& state) {
  const std::string body = storage_set_body(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto parsed = fw::parse_outside_json(body);
    if (!parsed) state.SkipWithError("not read");
    benchmark::DoNotOptimize(parsed);
  }
  state.counters["keys"] = static_cast<double>(members_of(body));
  state.counters["bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_ParseBridgeBody)->Apply(sizes);

// The same 1 MiB body, its value's names made to share one std::hash value
// (16 bytes each, some of them escaped: about 36,000 names).
std::string colliding_storage_set_body() {
  std::string body =
      R"({"cmd":"plugins_call","args":{"pluginId":"bench.plugin","widgetId":"w1","call":{"method":"storageSet","scope":"plugin","key":"k","value":{)";
  const std::string tail = "}}}}";
  for (const std::string& name : json::testing::colliding_names(60'000)) {
    const std::string member = (body.back() == '{' ? "" : ",") + json::testing::quoted(name) + ":0";
    if (body.size() + member.size() + tail.size() > bench::kMessageBytes) break;
    body += member;
  }
  return body += tail;
}

void BM_ParseBridgeBodyCollidingNames(benchmark::State& state) {
  const std::string body = colliding_storage_set_body();
  for (auto _ : state) {
    auto parsed = fw::parse_outside_json(body);
    if (!parsed) state.SkipWithError("not read");
    benchmark::DoNotOptimize(parsed);
  }
  state.counters["keys"] = static_cast<double>(members_of(body));
  state.counters["bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_ParseBridgeBodyCollidingNames)->Unit(benchmark::kMillisecond);

void BM_ParsePlainJson(benchmark::State& state) {
  const std::string body = storage_set_body(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto parsed = nlohmann::json::parse(body);
    benchmark::DoNotOptimize(parsed);
  }
  state.counters["keys"] = static_cast<double>(members_of(body));
}
BENCHMARK(BM_ParsePlainJson)->Apply(sizes);

}  // namespace
