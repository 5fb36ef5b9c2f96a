// What plugins_call does with its "call" argument once the bridge body is
// read: the framework's JSON into the typed reader's tree, then the call read
// out of it, for a storageSet value of a few to 131,000 keys (the largest a
// 1 MiB message holds). Built into bench/'s tobri_bench, run by hand.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "core/json/convert.h"
#include "desktop/plugins/plugin_call.h"
#include "framework/json_input.h"

namespace {

using namespace tobri;

// A short distinct key for each number: base 62 digits.
std::string call_key(std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string key;
  do {
    key += kDigits[n % 62];
    n /= 62;
  } while (n != 0);
  return key;
}

// A storageSet call whose value has `keys` members; `keys` 0 fills 1 MiB.
std::string storage_set_call(std::size_t keys) {
  std::string text = R"({"method":"storageSet","scope":"plugin","key":"k","value":{)";
  for (std::size_t i = 0; keys == 0 || i < keys; ++i) {
    std::string member = (i == 0 ? "\"" : ",\"") + call_key(i) + "\":0";
    if (keys == 0 && text.size() + member.size() + 2 > 1'048'576) break;
    text += member;
  }
  return text + "}}";
}

void BM_ReadPluginCall(benchmark::State& state) {
  const auto call = fw::parse_outside_json(storage_set_call(static_cast<std::size_t>(state.range(0))));
  if (!call) return state.SkipWithError("not read");
  for (auto _ : state) {
    auto read = desktop::read_plugin_call(json::from_nlohmann(*call));
    if (!read) state.SkipWithError("not a call");
    benchmark::DoNotOptimize(read);
  }
  state.counters["keys"] = static_cast<double>((*call)["value"].size());
}
BENCHMARK(BM_ReadPluginCall)->Arg(1000)->Arg(8000)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
