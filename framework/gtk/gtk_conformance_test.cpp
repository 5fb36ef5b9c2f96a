// The backend conformance suite on the GTK backend, on a private X display.
#include <gtest/gtest.h>

#include "framework/backend_conformance.h"
#include "framework/gtk/gtk_backend.h"

namespace tobri::fw::testing {
namespace {

BackendUnderTest make_gtk_under_test() {
  if (!gtk::open_display()) throw std::runtime_error("no display: run under scripts/with-display.sh");
  auto backend = std::make_unique<gtk::GtkBackend>(gtk::GtkOptions{});
  auto* raw = backend.get();  // owned by the app the suite builds, which outlives the probe's use
  return BackendUnderTest{std::move(backend), [raw](const std::string& label) { return raw->delivered_events(label); }};
}

INSTANTIATE_TEST_SUITE_P(Gtk, BackendConformance, ::testing::Values(BackendFactory{"gtk", make_gtk_under_test}),
                         BackendFactoryName);

}  // namespace
}  // namespace tobri::fw::testing
