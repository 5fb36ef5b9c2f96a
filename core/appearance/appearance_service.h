// AppearanceService, the appearance part of Core: loads the user's choices at
// start and stores new ones, each checked first (pill and panel styles in
// `appearance.pill` / `appearance.panel`, the galdrum mode in
// `appearance.galdrum`, display styles and saved themes in the appearance
// store). It keeps no state: the live, resolved appearance belongs to the
// desktop, which changes it only after a store here succeeded.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/appearance/appearance_store.h"
#include "core/appearance/galdrum_mode.h"
#include "core/appearance/resolved.h"
#include "core/appearance/themes.h"
#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/settings/settings_store.h"

namespace tobri::core::appearance {

// The choices as loaded, with what failed on the way (each failure replaced
// by defaults; the caller logs it).
struct AppearanceLoad {
  AppearanceChoices choices;
  std::optional<CoreError> pill_failure;     // global or display pill styles
  std::optional<CoreError> panel_failure;    // the panel style
  std::optional<CoreError> galdrum_failure;  // the galdrum mode
};

// Saved theme names are cut to one line and hold 1 to 40 characters.
inline constexpr std::size_t kMaxThemeNameChars = 40;

class AppearanceService {
 public:
  AppearanceService(std::shared_ptr<AppearanceStore> store, std::shared_ptr<settings::SettingsStore> settings,
                    std::shared_ptr<const Clock> clock);

  // In this order: the global pill style and the display styles (a store
  // failure in either leaves both at their defaults), the panel style, the
  // galdrum mode. Stored texts are read leniently; nothing fails.
  AppearanceLoad load() const;

  // Each checks the style (InvalidInput with the first failing check's
  // message), stores its compact text with the clock's time and answers the
  // style as checked, colours lower-cased.
  Result<PillStyle> set_global_style(PillStyle style) const;
  // A blank display id is "display id cannot be empty", before the style check.
  Result<PillStyle> set_display_style(std::string_view display, PillStyle style) const;
  Status clear_display_style(std::string_view display) const;
  Status set_galdrum(GaldrumMode mode) const;
  Result<PanelStyle> set_panel_style(PanelStyle style) const;

  // The nine built-in themes, then the saved ones oldest first, each saved
  // text read leniently. A store failure lists nothing.
  Result<std::vector<ThemePreset>> list_themes() const;
  // Cleans the name to one line ("theme name cannot be empty", "theme name
  // cannot exceed 40 characters"), checks the pill, then the panel, and
  // stores the theme under a new ULID.
  Result<ThemePreset> save_theme(std::string_view name, Theme theme) const;
  // "built-in themes can't be deleted" for a built-in id; NotFound ("theme")
  // when no live saved theme has the id.
  Status delete_theme(std::string_view id) const;

  const std::shared_ptr<AppearanceStore>& store() const { return store_; }

 private:
  std::shared_ptr<AppearanceStore> store_;
  std::shared_ptr<settings::SettingsStore> settings_;
  std::shared_ptr<const Clock> clock_;
};

}  // namespace tobri::core::appearance
