// The application's identity and configuration, built once at start.
#pragma once

#include <string>
#include <vector>

#include "framework/updater/updater.h"

namespace tobri::desktop {

inline constexpr const char* kProductName = "Tobri Galdrum";
inline constexpr const char* kVersion = "0.2.2";
inline constexpr const char* kIdentifier = "galdrum.tobri.desktop";
inline constexpr const char* kDeepLinkScheme = "tobri-galdrum";

struct AppContext {
  std::string product_name = kProductName;
  std::string version = kVersion;
  std::string identifier = kIdentifier;
  std::vector<std::string> deep_link_schemes{kDeepLinkScheme};
  // The updater section: its key and endpoint.
  fw::UpdaterConfig updater;
};

AppContext build_app_context();

}  // namespace tobri::desktop
