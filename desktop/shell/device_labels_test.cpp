// Only the app's own origin may learn media device names.
#include "desktop/shell/device_labels.h"

#include <gtest/gtest.h>

#include <string>

#include "desktop/plugins/plugins.h"
#include "framework/gtk/origins.h"

namespace tobri::desktop {
namespace {

TEST(DeviceLabels, TheAppsOriginMayAndNoFrameOriginMay) {
  const std::string app = fw::gtk::app_origin();
  EXPECT_TRUE(device_labels_allowed(app, app));
  for (int slot = 0; slot < kFrameSlots; ++slot) {
    EXPECT_FALSE(device_labels_allowed(fw::gtk::scheme_origin(frame_scheme_name(slot)), app)) << slot;
  }
  for (const char* other : {"", "null", "tobri://localhost:1", "tobri://app", "http://localhost",
                            "https://localhost", "tobri://localhost/"}) {
    EXPECT_FALSE(device_labels_allowed(other, app)) << other;
  }
  EXPECT_FALSE(device_labels_allowed("", ""));
}

}  // namespace
}  // namespace tobri::desktop
