// Loading and storing the appearance choices and the saved themes.
#include "core/appearance/appearance_service.h"

#include "core/base/text.h"
#include "core/base/ulid.h"
#include "core/settings/keys.h"

namespace tobri::core::appearance {
namespace {

namespace keys = settings::keys;

}  // namespace

// Moves the appearance choices between their stored texts and checked values. load gathers three
// parts that fail independently, each failure leaving that part at its defaults. The style setters
// and save_theme validate first, write the JSON of the validated value and answer that same value,
// so the caller shows exactly what was stored. The settings table and the appearance store share
// the work, and clock_ supplies the time of each write that records one.
AppearanceService::AppearanceService(std::shared_ptr<AppearanceStore> store,
                                     std::shared_ptr<settings::SettingsStore> settings,
                                     std::shared_ptr<const Clock> clock)
    : store_(std::move(store)), settings_(std::move(settings)), clock_(std::move(clock)) {}

AppearanceLoad AppearanceService::load() const {
  AppearanceLoad load;
  auto& choices = load.choices;

  auto pill = settings_->get(keys::kAppearancePill);
  // The display styles are asked for only when the settings read succeeded; otherwise an empty
  // list stands in and the first branch below reports the error. Both results are in hand before
  // choices is touched, so a failing list can't leave the global style applied alone.
  auto rows = pill ? store_->list_display_styles() : Result<std::vector<DisplayStyleRow>>(std::vector<DisplayStyleRow>{});
  if (!pill) {
    load.pill_failure = std::move(pill).error();
  } else if (!rows) {
    load.pill_failure = std::move(rows).error();
  } else {
    if (*pill) choices.global_pill = read_pill_style(**pill);
    for (const auto& row : *rows) choices.display_pills.insert_or_assign(row.display, read_pill_style(row.style));
  }

  // `!panel` means the read failed, an empty `*panel` that nothing was stored. Both leave the
  // default panel, but only the first is reported.
  if (auto panel = settings_->get(keys::kAppearancePanel); !panel) {
    load.panel_failure = std::move(panel).error();
  } else if (*panel) {
    choices.panel = read_panel_style(**panel);
  }

  if (auto galdrum = settings_->get(keys::kAppearanceGaldrum); !galdrum) {
    load.galdrum_failure = std::move(galdrum).error();
  } else {
    // A missing key gives Always, and so does a stored word that isn't an exact mode name, such as
    // "Theme".
    choices.galdrum = *galdrum ? stored_galdrum_mode(std::string_view(**galdrum)) : GaldrumMode::Always;
  }
  return load;
}

Result<PillStyle> AppearanceService::set_global_style(PillStyle style) const {
  auto checked = validate_pill_style(std::move(style));
  if (!checked) return fail(std::move(checked).error());
  if (auto put = settings_->put(keys::kAppearancePill, pill_style_to_json(*checked), clock_->now_ms()); !put) {
    return fail(std::move(put).error());
  }
  return checked;
}

Result<PillStyle> AppearanceService::set_display_style(std::string_view display, PillStyle style) const {
  // The id is tested for blankness but not trimmed: " DISPLAY1" is stored with its space, and
  // clearing it needs the same spelling.
  if (is_blank(display)) return fail(CoreError::invalid_input("display id cannot be empty"));
  auto checked = validate_pill_style(std::move(style));
  if (!checked) return fail(std::move(checked).error());
  if (auto put = store_->upsert_display_style(display, pill_style_to_json(*checked), clock_->now_ms()); !put) {
    return fail(std::move(put).error());
  }
  return checked;
}

Status AppearanceService::clear_display_style(std::string_view display) const {
  if (is_blank(display)) return fail(CoreError::invalid_input("display id cannot be empty"));
  return store_->delete_display_style(display);
}

Status AppearanceService::set_galdrum(GaldrumMode mode) const {
  return settings_->put(keys::kAppearanceGaldrum, galdrum_mode_name(mode), clock_->now_ms());
}

Result<PanelStyle> AppearanceService::set_panel_style(PanelStyle style) const {
  auto checked = validate_panel_style(std::move(style));
  if (!checked) return fail(std::move(checked).error());
  if (auto put = settings_->put(keys::kAppearancePanel, panel_style_to_json(*checked), clock_->now_ms()); !put) {
    return fail(std::move(put).error());
  }
  return checked;
}

Result<std::vector<ThemePreset>> AppearanceService::list_themes() const {
  auto rows = store_->list_theme_presets();
  if (!rows) return fail(std::move(rows).error());
  std::vector<ThemePreset> themes = builtin_themes();
  themes.reserve(themes.size() + rows->size());
  for (auto& row : *rows) {
    themes.push_back(ThemePreset{std::move(row.id), std::move(row.name), read_saved_theme(row.theme), false});
  }
  return themes;
}

Result<ThemePreset> AppearanceService::save_theme(std::string_view name, Theme theme) const {
  std::string cleaned = clean_line_text(name);
  if (cleaned.empty()) return fail(CoreError::invalid_input("theme name cannot be empty"));
  // Counts characters of the cleaned name, not bytes: forty "é" take 80 bytes in UTF-8 and still
  // pass.
  if (char_count(cleaned) > kMaxThemeNameChars) {
    return fail(CoreError::invalid_input("theme name cannot exceed 40 characters"));
  }
  auto pill = validate_pill_style(std::move(theme.pill));
  if (!pill) return fail(std::move(pill).error());
  auto panel = validate_panel_style(std::move(theme.panel));
  if (!panel) return fail(std::move(panel).error());
  Theme checked{std::move(pill).value(), std::move(panel).value()};

  const int64_t now = clock_->now_ms();
  // One reading of the clock fills both times, so a new row starts with them equal. The name is
  // copied here because the answer below needs it too.
  ThemePresetRow row{new_ulid(), cleaned, theme_to_json(checked), now, now};
  if (auto inserted = store_->insert_theme_preset(row); !inserted) return fail(std::move(inserted).error());
  return ThemePreset{std::move(row.id), std::move(cleaned), std::move(checked), false};
}

Status AppearanceService::delete_theme(std::string_view id) const {
  // Must come before the store call: the store answers false for a built-in id, which would turn
  // into NotFound below.
  if (is_builtin_theme_id(id)) return fail(CoreError::invalid_input("built-in themes can't be deleted"));
  auto deleted = store_->delete_theme_preset(id, clock_->now_ms());
  if (!deleted) return fail(std::move(deleted).error());
  // The outer result says whether the statement ran, the inner bool whether a live row changed.
  if (!*deleted) return fail(CoreError::not_found("theme", std::string(id)));
  return Ok{};
}

}  // namespace tobri::core::appearance
