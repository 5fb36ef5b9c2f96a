// The framework's built-in window commands for pages ("plugin:window|…"):
// read-only queries of windows and monitors, a window destroying itself and
// a window starting a resize drag. The queries may name any window by
// `label` (the calling one when left out); the two actions act only on the
// calling window. Window commands this framework does not implement are
// unknown.
#include <array>
#include <utility>

#include <fmt/format.h>

#include "framework/app_core.h"
#include "framework/builtin_args.h"

namespace tobri::fw {
namespace {

// Read in both directions by the two lookups below. The texts are what pages send and are matched
// exactly, case included; the list in the rejection of a bad `value` repeats them and has to
// change with this table.
constexpr std::array<std::pair<ResizeDirection, std::string_view>, 8> kDirections{{
    {ResizeDirection::East, "East"},
    {ResizeDirection::North, "North"},
    {ResizeDirection::NorthEast, "NorthEast"},
    {ResizeDirection::NorthWest, "NorthWest"},
    {ResizeDirection::South, "South"},
    {ResizeDirection::SouthEast, "SouthEast"},
    {ResizeDirection::SouthWest, "SouthWest"},
    {ResizeDirection::West, "West"},
}};

Json position_json(int64_t x, int64_t y) { return Json{{"x", x}, {"y", y}}; }
Json size_json(uint32_t width, uint32_t height) { return Json{{"width", width}, {"height", height}}; }

Json monitor_json(const Monitor& m) {
  return Json{{"name", m.name},
              {"size", size_json(m.bounds.width, m.bounds.height)},
              {"position", position_json(m.bounds.x, m.bounds.y)},
              {"workArea",
               {{"position", position_json(m.work_area.x, m.work_area.y)},
                {"size", size_json(m.work_area.width, m.work_area.height)}}},
              {"scaleFactor", m.scale}};
}

// Left and top edges belong to the rectangle, right and bottom edges do not, so monitors side by
// side never both claim a point: with x 0 and width 1920, 1919 is inside and 1920 is not. The sums
// are made in double, so a negative origin keeps its sign when the width is added.
bool contains(const Rect& r, double x, double y) {
  return x >= r.x && y >= r.y && x < double(r.x) + r.width && y < double(r.y) + r.height;
}

// The answer of a query that reads the window's state.
using StateQuery = Json (*)(const WindowState&);
// Keyed by the command name without its "plugin:window|" prefix. The lambdas capture nothing,
// which lets them convert to plain function pointers; a further state query needs one row and a
// larger array size.
constexpr std::array<std::pair<std::string_view, StateQuery>, 9> kStateQueries{{
    {"title", [](const WindowState& s) { return Json(s.title); }},
    {"outer_position", [](const WindowState& s) { return position_json(s.position.x, s.position.y); }},
    {"inner_size", [](const WindowState& s) { return size_json(s.size.width, s.size.height); }},
    {"scale_factor", [](const WindowState& s) { return Json(s.scale); }},
    {"is_visible", [](const WindowState& s) { return Json(s.visible); }},
    {"is_focused", [](const WindowState& s) { return Json(s.focused); }},
    {"is_always_on_top", [](const WindowState& s) { return Json(s.always_on_top); }},
    {"is_decorated", [](const WindowState& s) { return Json(s.decorations); }},
    {"is_resizable", [](const WindowState& s) { return Json(s.resizable); }},
}};

}  // namespace

std::optional<ResizeDirection> resize_direction_from_name(std::string_view name) {
  for (const auto& [direction, text] : kDirections) {
    if (text == name) return direction;
  }
  return std::nullopt;
}

// The view points at a string literal, so it stays valid after the return; a value outside the
// table gives an empty view.
std::string_view resize_direction_name(ResizeDirection direction) {
  for (const auto& [d, text] : kDirections) {
    if (d == direction) return text;
  }
  return {};
}

// Tries the state queries, then the window and monitor queries, then the two actions, and returns
// as soon as the call is answered. The command must begin with the 14-character prefix: it is cut
// off by length, without a look at its content.
void AppCore::run_window_builtin(Invoke& call) {
  using namespace builtin;
  const std::string_view name = std::string_view(call.command).substr(std::string_view("plugin:window|").size());

  // The window the call is about: `label`, or the caller's.
  bool label_ok = true;
  // A missing label is no error and leaves `given` empty. One of the wrong type clears `label_ok`,
  // and the call has then been rejected already, so nothing more may be answered here. This holds
  // even for commands that make no use of a label.
  const auto given = optional_text_arg(call, "label", label_ok);
  if (!label_ok) return;
  const std::string label = given.value_or(call.window);
  const auto reject_error = [&](const Error& error) { call.reply.reject(Json(error.message)); };

  for (const auto& [query, answer] : kStateQueries) {
    if (name != query) continue;
    auto state = window_state(label);
    if (!state) return reject_error(state.error());
    return call.reply.resolve(answer(*state));
  }
  if (name == "get_all_windows") return call.reply.resolve(Json(window_labels()));
  if (name == "available_monitors") {
    Json list = Json::array();
    for (const auto& monitor : monitors()) list.push_back(monitor_json(monitor));
    return call.reply.resolve(std::move(list));
  }
  if (name == "primary_monitor") {
    const auto primary = handle().primary_monitor();
    return call.reply.resolve(primary ? monitor_json(*primary) : Json());
  }
  if (name == "current_monitor") {
    // Checked first so that an unknown window is an error, while a known window with no current
    // monitor resolves to null.
    if (!has_window(label)) return call.reply.reject(Json(fmt::format("window `{}` not found", label)));
    const auto current = current_monitor(label);
    return call.reply.resolve(current ? monitor_json(*current) : Json());
  }
  if (name == "monitor_from_point") {
    // A failed read has already rejected the call. With both coordinates missing, the page hears
    // about x alone.
    const auto x = real_arg(call, "x");
    if (!x) return;
    const auto y = real_arg(call, "y");
    if (!y) return;
    // The first monitor in list order wins where several overlap; a point outside all of them
    // resolves to null.
    for (const auto& monitor : monitors()) {
      if (contains(monitor.bounds, *x, *y)) return call.reply.resolve(monitor_json(monitor));
    }
    return call.reply.resolve(Json());
  }

  // One check guards both actions before either does anything. Leaving the label out or giving the
  // caller's own passes it.
  const bool acts = name == "destroy" || name == "start_resize_dragging";
  if (acts && label != call.window) {
    return call.reply.reject(
        Json(fmt::format("{} acts only on the calling window `{}`", call.command, call.window)));
  }
  if (name == "destroy") {
    auto destroyed = destroy_window(label);
    if (!destroyed) return reject_error(destroyed.error());
    return call.reply.resolve(Json());
  }
  if (name == "start_resize_dragging") {
    const auto text = text_arg(call, "value");
    if (!text) return;
    const auto direction = resize_direction_from_name(*text);
    if (!direction) {
      return reject_arg(call, "value",
                        "expected one of East, North, NorthEast, NorthWest, South, SouthEast, SouthWest, West");
    }
    // Comes after the argument checks, so a bad direction is reported even when the window no
    // longer exists.
    if (!has_window(label)) return call.reply.reject(Json(fmt::format("window `{}` not found", label)));
    auto started = backend_->start_resize_dragging_impl(label, *direction);
    if (!started) return reject_error(started.error());
    return call.reply.resolve(Json());
  }
  call.reply.reject(Json(fmt::format("Command {} not found", call.command)));
}

}  // namespace tobri::fw
