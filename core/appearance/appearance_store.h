// AppearanceStore, the store interface of the appearance data kept outside
// the settings table: the pill styles set for one display only
// (`pill_display_styles`, deleted outright) and the themes the user saved
// (`theme_presets`, soft-deleted). The store holds the JSON texts as they are
// and never looks inside them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"

namespace tobri::core::appearance {

// A display's own pill style as stored: the display id and the style text.
struct DisplayStyleRow {
  std::string display;
  std::string style;
  friend bool operator==(const DisplayStyleRow&, const DisplayStyleRow&) = default;
};

// One live row of `theme_presets`.
struct ThemePresetRow {
  std::string id;    // a ULID
  std::string name;  // as the user gave it, cleaned
  std::string theme;  // the theme text
  int64_t created_at = 0;
  int64_t updated_at = 0;
  friend bool operator==(const ThemePresetRow&, const ThemePresetRow&) = default;
};

// Every operation is one statement under the store lock; any database
// failure is Storage, and a list that fails half-way gives no list.
class AppearanceStore {
 public:
  virtual ~AppearanceStore() = default;

  // Every display style, in no particular order.
  virtual Result<std::vector<DisplayStyleRow>> list_display_styles() = 0;
  // Inserts the display's row, or replaces its style and time.
  virtual Status upsert_display_style(std::string_view display, std::string_view style, int64_t now) = 0;
  // Deletes the display's row; a display without one is no failure.
  virtual Status delete_display_style(std::string_view display) = 0;

  // The live saved themes, oldest first, ties by id.
  virtual Result<std::vector<ThemePresetRow>> list_theme_presets() = 0;
  // Inserts a live row; an id in use is Storage (primary key).
  virtual Status insert_theme_preset(const ThemePresetRow& row) = 0;
  // Marks the live row deleted at `now`: true when one row changed, false
  // for an unknown id, one already deleted, or a built-in theme's id.
  virtual Result<bool> delete_theme_preset(std::string_view id, int64_t now) = 0;
};

}  // namespace tobri::core::appearance
