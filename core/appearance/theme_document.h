// Reading the style and theme documents that pages send with
// `appearance_set_style`, `appearance_set_panel` and `appearance_save_theme`.
// The reading decides shape and type only: unknown keys are skipped, absent
// members take the default style's values (not those in force), a member of
// the wrong JSON type (null included) refuses the whole document, and nothing
// is brought into range (the style checks do that afterwards). A face kind or
// cutout shape must be one of its names; an unknown tile kind or font becomes
// "tinted" or "system". A refusal is the JSON reader's complaint, which names
// the member or variant where it can.
#pragma once

#include "core/appearance/themes.h"
#include "core/json/json.h"

namespace tobri::core::appearance {

json::Result<PillStyle> read_pill_style_document(const json::Value& v);
json::Result<PanelStyle> read_panel_style_document(const json::Value& v);
// {"pill": ..., "panel": ...}, each absent member the default style.
json::Result<Theme> read_theme_document(const json::Value& v);

}  // namespace tobri::core::appearance
