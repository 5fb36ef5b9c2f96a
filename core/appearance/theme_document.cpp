// The page-document readers: the stored-text record readers, with lenient
// tile kinds and fonts.
#include "core/appearance/theme_document.h"

#include "core/appearance/record_form.h"

namespace tobri::core::appearance {

json::Result<PillStyle> read_pill_style_document(const json::Value& v) { return read_pill_style_value(v); }

json::Result<PanelStyle> read_panel_style_document(const json::Value& v) {
  return read_panel_style_value(v, NameRule::Lenient);
}

json::Result<Theme> read_theme_document(const json::Value& v) {
  static const auto record = detail::StyleRecord<Theme>("Theme")
                                 .member("pill", &Theme::pill, read_pill_style_document)
                                 .member("panel", &Theme::panel, read_panel_style_document);
  return record(v);
}

}  // namespace tobri::core::appearance
