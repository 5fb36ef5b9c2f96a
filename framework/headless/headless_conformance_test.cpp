// The backend conformance suite on the headless backend.
#include "framework/backend_conformance.h"
#include "framework/headless/headless_backend.h"

namespace tobri::fw::testing {
namespace {

// Runs the shared conformance suite against the headless backend: the factory hands over the
// backend together with a probe that looks up the events kept for a window label and cuts each one
// down to its event, payload and handlers.
BackendUnderTest make_headless_under_test() {
  auto backend = std::make_unique<headless::HeadlessBackend>();
  auto* raw = backend.get();  // owned by the app the suite builds, which outlives the probe's use
  return BackendUnderTest{std::move(backend), [raw](const std::string& label) {
                            std::vector<Json> events;
                            const Json kept = raw->page_events(label);
                            // A label with nothing kept gives an empty list. The return has to
                            // come before the loop, because a const Json that is null cannot be
                            // indexed by key.
                            if (kept.is_null()) return events;
                            for (const auto& entry : kept["events"]) {
                              events.push_back(Json{{"event", entry["event"]},
                                                    {"payload", entry["payload"]},
                                                    {"handlers", entry["handlers"]}});
                            }
                            return events;
                          }};
}

INSTANTIATE_TEST_SUITE_P(Headless, BackendConformance,
                         ::testing::Values(BackendFactory{"headless", make_headless_under_test}),
                         BackendFactoryName);

}  // namespace
}  // namespace tobri::fw::testing
