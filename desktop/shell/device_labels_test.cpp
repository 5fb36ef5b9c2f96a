// Only the app's own origin may learn media device names.
#include "desktop/shell/device_labels.h"

#include <gtest/gtest.h>

#include <string>

#include "desktop/plugins/plugins.h"

namespace tobri::desktop {
namespace {

// The origins as the GTK backend's pages see them, the one backend that asks.
TEST(DeviceLabels, TheAppsOriginMayAndNoFrameOriginMay) {
  const std::string app = "tobri://localhost";
  EXPECT_TRUE(device_labels_allowed(app, app));
  for (int slot = 0; slot < kFrameSlots; ++slot) {
    EXPECT_FALSE(device_labels_allowed(frame_scheme_name(slot) + "://localhost", app)) << slot;
  }
  for (const char* other : {"", "null", "tobri://localhost:1", "tobri://app", "http://localhost",
                            "https://localhost", "tobri://localhost/"}) {
    EXPECT_FALSE(device_labels_allowed(other, app)) << other;
  }
  EXPECT_FALSE(device_labels_allowed("", ""));
}

}  // namespace
}  // namespace tobri::desktop
