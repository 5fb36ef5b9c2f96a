// SqliteAppearanceStore, the AppearanceStore answered by the shared SqliteStore.
#pragma once

#include <memory>

#include "core/appearance/appearance_store.h"
#include "core/store/sqlite_store.h"

namespace tobri::core::appearance {

// Answers the appearance queries from a SqliteStore that it co-owns, so the store lives at least
// as long as this object. It reads no clock: callers pass the times that are written.
class SqliteAppearanceStore final : public AppearanceStore {
 public:
  // The pointer must not be null, since the methods dereference it without a check.
  explicit SqliteAppearanceStore(std::shared_ptr<store::SqliteStore> store) : store_(std::move(store)) {}

  Result<std::vector<DisplayStyleRow>> list_display_styles() override;
  Status upsert_display_style(std::string_view display, std::string_view style, int64_t now) override;
  Status delete_display_style(std::string_view display) override;
  Result<std::vector<ThemePresetRow>> list_theme_presets() override;
  Status insert_theme_preset(const ThemePresetRow& row) override;
  // False means that no live preset had this id, which is not an error.
  Result<bool> delete_theme_preset(std::string_view id, int64_t now) override;

 private:
  std::shared_ptr<store::SqliteStore> store_;
};

}  // namespace tobri::core::appearance
