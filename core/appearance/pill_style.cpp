// The pill style's defaults, check table, reader and writer.
#include "core/appearance/pill_style.h"

#include "core/appearance/record_form.h"

namespace tobri::core::appearance {
namespace {

// Reads, checks, repairs and writes the look of the pill. JSON text passes through pill_record,
// which tests types and fills a PillStyle, and then through the table of pill_checks, which holds
// the limits. validate_pill_style stops at the first entry that fails, while read_pill_style moves
// each value into its limits, so both follow one set of numbers. The name lists for the cutout and
// the face serve reading and writing alike. The writer builds an ordered object and does no
// checking of its own.
const json::Enumeration<CutoutShape>& cutout_shapes() {
  static const auto names = json::enumeration<CutoutShape>(
      {{"none", CutoutShape::None}, {"circle", CutoutShape::Circle}, {"pill", CutoutShape::Pill}});
  return names;
}

const json::Enumeration<FaceKind>& face_kinds() {
  static const auto names = json::enumeration<FaceKind>({{"none", FaceKind::None}, {"eyes", FaceKind::Eyes}});
  return names;
}

using detail::StyleRecord;

// The nested records are set up before the pill's record that uses them, all on the first call.
// Members are listed in the order pill_object writes them, and a record can also be read from an
// array by position, so a new member in the middle would change what later positions mean. The
// name lists are passed as they are, so an unlisted shape or face kind makes the whole read fail,
// with no lenient form as the panel has.
const StyleRecord<PillStyle>& pill_record() {
  static const auto border = StyleRecord<Border>("Border").member("width", &Border::width).member("color", &Border::color);
  static const auto shadow =
      StyleRecord<Shadow>("Shadow").member("blur", &Shadow::blur).member("opacity", &Shadow::opacity);
  static const auto cutout = StyleRecord<Cutout>("Cutout")
                                 .member("shape", &Cutout::shape, cutout_shapes())
                                 .member("size", &Cutout::size)
                                 .member("position", &Cutout::position)
                                 .member("color", &Cutout::color)
                                 .member("lens", &Cutout::lens);
  static const auto face = StyleRecord<Face>("Face")
                               .member("kind", &Face::kind, face_kinds())
                               .member("size", &Face::size)
                               .member("spacing", &Face::spacing)
                               .member("position", &Face::position)
                               .member("roundness", &Face::roundness)
                               .member("color", &Face::color);
  static const auto pill = StyleRecord<PillStyle>("PillStyle")
                               .member("width", &PillStyle::width)
                               .member("height", &PillStyle::height)
                               .member("offsetY", &PillStyle::offsetY)
                               .member("radiusTop", &PillStyle::radiusTop)
                               .member("radiusBottom", &PillStyle::radiusBottom)
                               .member("shoulders", &PillStyle::shoulders)
                               .member("fill", &PillStyle::fill, read_fill)
                               .member("opacity", &PillStyle::opacity)
                               .member("border", &PillStyle::border, border)
                               .member("shadow", &PillStyle::shadow, shadow)
                               .member("cutout", &PillStyle::cutout, cutout)
                               .member("face", &PillStyle::face, face);
  return pill;
}

// The fallback of the eye colour is its default; every other pill colour
// falls back to black.
constexpr std::string_view kBlack = "#000000";
constexpr std::string_view kEyeFallback = "#f5f5f7";

}  // namespace

PillStyle default_pill_style() { return PillStyle{}; }

// Each entry points at a member of `s`, which must stay alive and in place while the table is
// used. The order is also the order of reporting: a style with a bad width and a bad eye colour is
// refused for its width. The cutout shape, the lens and the face kind have no entry, as there is
// no range or colour to check.
CheckTable pill_checks(PillStyle& s) {
  CheckTable table;
  // Room for the longest table, so that it doesn't grow on the way: a gradient fill gives 22
  // entries, a solid one 20.
  table.reserve(23);
  table.push_back(RangeCheck{"width", 120, 400, &s.width});
  table.push_back(RangeCheck{"height", 20, 60, &s.height});
  table.push_back(RangeCheck{"offset", 0, 16, &s.offsetY});
  table.push_back(RangeCheck{"top radius", 0, 30, &s.radiusTop});
  table.push_back(RangeCheck{"bottom radius", 0, 30, &s.radiusBottom});
  table.push_back(RangeCheck{"shoulders", 0, 16, &s.shoulders});
  // Adds one entry or three, depending on the fill the style holds at this moment. The table must
  // therefore be built anew if the fill changes its kind.
  add_fill_checks(table, s.fill, {"fill color", "gradient start", "gradient end", "gradient angle"});
  table.push_back(RangeCheck{"opacity", 0.1, 1, &s.opacity});
  table.push_back(RangeCheck{"border width", 0, 4, &s.border.width});
  table.push_back(ColorCheck{"border color", &s.border.color, kBlack});
  table.push_back(RangeCheck{"shadow blur", 0, 40, &s.shadow.blur});
  table.push_back(RangeCheck{"shadow opacity", 0, 1, &s.shadow.opacity});
  table.push_back(RangeCheck{"cutout size", 4, 16, &s.cutout.size});
  table.push_back(RangeCheck{"cutout position", -1, 1, &s.cutout.position});
  table.push_back(ColorCheck{"cutout color", &s.cutout.color, kBlack});
  table.push_back(RangeCheck{"eye size", 3, 28, &s.face.size});
  table.push_back(RangeCheck{"eye spacing", 8, 80, &s.face.spacing});
  table.push_back(RangeCheck{"eye position", -1, 1, &s.face.position});
  table.push_back(RangeCheck{"eye roundness", 0, 1, &s.face.roundness});
  table.push_back(ColorCheck{"eye color", &s.face.color, kEyeFallback});
  return table;
}

// The style is taken by value and the table points into this copy, so colours lower-cased by the
// check are part of the result and the caller's own style is untouched.
Result<PillStyle> validate_pill_style(PillStyle style) {
  if (auto failure = check_table(pill_checks(style))) return fail(CoreError::invalid_input(std::move(*failure)));
  return style;
}

// Falls back as a whole or repairs by member: text that can't be read gives the default style,
// while readable text with a width of 500 keeps its other members and gets a width of 400.
PillStyle read_pill_style(std::string_view text) {
  auto read = json::read(text, read_pill_style_value);
  PillStyle style = read ? std::move(read).value() : default_pill_style();
  clamp_table(pill_checks(style));
  return style;
}

// Does no range checks, so a caller that uses the value directly must run the table itself.
json::Result<PillStyle> read_pill_style_value(const json::Value& v) { return pill_record()(v); }

std::string_view cutout_shape_name(CutoutShape shape) { return cutout_shapes().name(shape); }
std::string_view face_kind_name(FaceKind kind) { return face_kinds().name(kind); }

// Writes the face under the fixed key "face", replacing one already there. pill_object uses it as
// well, so a face has the same form on its own and inside a pill.
void write_face_json(nlohmann::ordered_json& object, const Face& face) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["kind"] = std::string(face_kind_name(face.kind));
  out["size"] = face.size;
  out["spacing"] = face.spacing;
  out["position"] = face.position;
  out["roundness"] = face.roundness;
  out["color"] = face.color;
  object["face"] = std::move(out);
}

namespace {

// Insertion order is the order in the text, so the assignments follow pill_record line by line. A
// member added to only one of the two would be lost on the way through storage.
nlohmann::ordered_json pill_object(const PillStyle& s) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["width"] = s.width;
  out["height"] = s.height;
  out["offsetY"] = s.offsetY;
  out["radiusTop"] = s.radiusTop;
  out["radiusBottom"] = s.radiusBottom;
  out["shoulders"] = s.shoulders;
  write_fill_json(out, "fill", s.fill);
  out["opacity"] = s.opacity;
  // Pairs that start with a string make a JSON object here, not an array of arrays; this holds for
  // the shadow and the cutout too.
  out["border"] = {{"width", s.border.width}, {"color", s.border.color}};
  out["shadow"] = {{"blur", s.shadow.blur}, {"opacity", s.shadow.opacity}};
  out["cutout"] = {{"shape", std::string(cutout_shape_name(s.cutout.shape))},
                   {"size", s.cutout.size},
                   {"position", s.cutout.position},
                   {"color", s.cutout.color},
                   {"lens", s.cutout.lens}};
  write_face_json(out, s.face);
  return out;
}

}  // namespace

// The key is chosen by the caller, unlike the panel's fixed one, so several pill styles can stand
// in one object under different keys. Using a key again replaces the earlier style.
void write_pill_style_json(nlohmann::ordered_json& object, std::string_view key, const PillStyle& style) {
  object[std::string(key)] = pill_object(style);
}

std::string pill_style_to_json(const PillStyle& style) { return json::write(pill_object(style)); }

}  // namespace tobri::core::appearance
