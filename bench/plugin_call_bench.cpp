// What plugins_call does with its "call" argument once the bridge body is
// read, for a storageSet value of a few to 131,000 keys (the largest a 1 MiB
// message holds): reading the call (BM_ReadPluginCall), and reading it and
// storing its value or refusing it for its size on a real database
// (BM_StorageSetCall); and storageGet's reading of a stored value
// (BM_StorageGet). Built into bench/'s tobri_bench, run by hand.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/call_bodies.h"
#include "core/core_state.h"
#include "desktop/plugins/plugin_call.h"
#include "framework/json_input.h"

namespace {

using namespace tobri;

// A storageSet call whose value has `keys` members; `keys` 0 fills 1 MiB.
fw::Json storage_set_call(std::size_t keys) {
  auto call = fw::parse_outside_json(
      bench::with_members(R"({"method":"storageSet","scope":"plugin","key":"k","value":{)", keys, "}}"));
  return call ? std::move(*call) : fw::Json();
}

// A Core on a fresh database in a temporary folder of its own, removed after.
class BenchCore {
 public:
  BenchCore() {
    std::string dir = (std::filesystem::temp_directory_path() / "tobri-bench-XXXXXX").string();
    if (mkdtemp(dir.data())) dir_ = dir;
    auto opened = core::open_core(dir_, std::make_shared<core::SystemClock>());
    if (opened) core_ = opened->core;
  }
  ~BenchCore() {
    core_.reset();
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  core::Core* get() const { return core_.get(); }

 private:
  std::filesystem::path dir_;
  std::shared_ptr<core::Core> core_;
};

void BM_ReadPluginCall(benchmark::State& state) {
  const fw::Json call = storage_set_call(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // plugins_call takes its argument over; the copy is not the call's.
    state.PauseTiming();
    fw::Json given = call;
    state.ResumeTiming();
    auto read = desktop::read_plugin_call(std::move(given));
    if (!read) state.SkipWithError("not a call");
    benchmark::DoNotOptimize(read);
  }
  state.counters["keys"] = static_cast<double>(call["value"].size());
}
BENCHMARK(BM_ReadPluginCall)->Arg(1000)->Arg(8000)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_StorageSetCall(benchmark::State& state) {
  BenchCore core;
  if (!core.get()) return state.SkipWithError("no database");
  const fw::Json call = storage_set_call(static_cast<std::size_t>(state.range(0)));
  const bool fits = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    fw::Json given = call;
    state.ResumeTiming();
    auto read = desktop::read_plugin_call(std::move(given));
    if (!read) return state.SkipWithError("not a call");
    auto stored = core.get()->plugins.storage_set("bench.plugin", std::nullopt, read->key, read->value);
    if (bool(stored) != fits) return state.SkipWithError("stored or refused the other way");
  }
  state.counters["keys"] = static_cast<double>(call["value"].size());
}
BENCHMARK(BM_StorageSetCall)->Arg(1000)->Arg(8000)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_StorageGet(benchmark::State& state) {
  BenchCore core;
  if (!core.get()) return state.SkipWithError("no database");
  const fw::Json call = storage_set_call(static_cast<std::size_t>(state.range(0)));
  if (!core.get()->plugins.storage_set("bench.plugin", std::nullopt, "k", call["value"])) {
    return state.SkipWithError("not stored");
  }
  for (auto _ : state) {
    auto value = core.get()->plugins.storage_get("bench.plugin", std::nullopt, "k");
    if (!value || !*value) return state.SkipWithError("not read");
    benchmark::DoNotOptimize(value);
  }
  state.counters["keys"] = static_cast<double>(call["value"].size());
}
BENCHMARK(BM_StorageGet)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace
