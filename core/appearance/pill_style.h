// PillStyle, the look of the pill at the top of the screen: size, offset,
// corner radii and shoulders, fill, opacity, border, shadow, a cut-out shape
// and the galdrum's face. It enters the system two ways: page input through
// the strict validate_pill_style, which refuses the whole style at its first
// bad value; stored text through the lenient read_pill_style, which never
// fails and repairs what it reads. Both walk the same check table.
//
// The JSON form, in member order and always compact when written:
// {"width":210.0,"height":32.0,...,"fill":{"kind":"solid","color":"#000000"},
//  ...,"face":{"kind":"none",...,"color":"#f5f5f7"}}
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/appearance/fill.h"
#include "core/appearance/style_check.h"
#include "core/base/error.h"
#include "core/json/json.h"

namespace tobri::core::appearance {

enum class CutoutShape : uint8_t { None, Circle, Pill };  // "none", "circle", "pill"
enum class FaceKind : uint8_t { None, Eyes };              // "none", "eyes"

struct Border {
  double width = 0;
  std::string color = "#3a3a3c";
  friend bool operator==(const Border&, const Border&) = default;
};

struct Shadow {
  double blur = 0;
  double opacity = 0.5;
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

// A shape drawn into the pill; its values are checked whatever the shape.
struct Cutout {
  CutoutShape shape = CutoutShape::None;
  double size = 10;
  double position = 0;  // -1 to 1
  std::string color = "#0a0a0c";
  bool lens = true;
  friend bool operator==(const Cutout&, const Cutout&) = default;
};

// The galdrum's eyes on the pill. Whether they show also depends on the
// galdrum mode; the values are checked whatever the kind.
struct Face {
  FaceKind kind = FaceKind::None;
  double size = 18;
  double spacing = 36;
  double position = 0;  // -1 to 1
  double roundness = 0.45;
  std::string color = "#f5f5f7";
  friend bool operator==(const Face&, const Face&) = default;
};

// A plain owned value: a copy shares nothing with its source. The member
// initialisers are the defaults, for a missing member at every level.
struct PillStyle {
  double width = 210;
  double height = 32;
  double offsetY = 0;
  double radiusTop = 0;
  double radiusBottom = 14;
  double shoulders = 10;
  Fill fill;  // solid "#000000"
  double opacity = 1;
  Border border;
  Shadow shadow;
  Cutout cutout;
  Face face;
  friend bool operator==(const PillStyle&, const PillStyle&) = default;
};

PillStyle default_pill_style();

// The pill's check table over `style`, in its fixed order (width, height,
// offset, radii, shoulders, fill, opacity, border, shadow, cutout, eyes).
CheckTable pill_checks(PillStyle& style);

// The style with every colour lower-cased, or InvalidInput with the message
// of the first failing entry of the table.
Result<PillStyle> validate_pill_style(PillStyle style);

// Stored text to a style, never failing: text that cannot be read as a whole
// (empty, not JSON, a member of the wrong type or given twice, an unknown
// shape or kind, an incomplete fill, anything after the value) gives the
// default style; every value is then brought into its range and every
// malformed colour replaced by its entry's fallback.
PillStyle read_pill_style(std::string_view text);

// The compact JSON text, what `appearance.pill` and the display styles hold.
std::string pill_style_to_json(const PillStyle& style);
// Writes the style as the member `key` of an object being written ("style"
// in the appearance, "pill" in a theme).
void write_pill_style_json(nlohmann::ordered_json& object, std::string_view key, const PillStyle& style);
// Writes the member "face".
void write_face_json(nlohmann::ordered_json& object, const Face& face);

// Reads the JSON form by type only: absent members take their defaults,
// unknown ones are skipped, nothing is brought into range.
json::Result<PillStyle> read_pill_style_value(const json::Value& v);

std::string_view cutout_shape_name(CutoutShape shape);
std::string_view face_kind_name(FaceKind kind);

}  // namespace tobri::core::appearance
