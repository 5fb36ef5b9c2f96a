// Which handler a window's events reach.
#include "desktop/shell/window_events.h"

#include <gtest/gtest.h>

#include "desktop/shell/main_window.h"

namespace tobri::desktop {
namespace {

// Checks the label lookup without running a handler: "main" matches only exactly, so the longer
// "mainx" and the shorter "mai" find nothing, nor does the empty label.
TEST(WindowEventRoutes, EachWindowReachesItsOwnHandlerAndUnknownLabelsNone) {
  EXPECT_EQ(window_event_route("main"), std::optional<WindowEventRoute>(on_main_window_event));
  for (const std::string_view label : {"settings", "break-overlay", "mainx", "mai", "", "alarm-overlay"}) {
    EXPECT_FALSE(window_event_route(label).has_value()) << label;
  }
}

}  // namespace
}  // namespace tobri::desktop
