// Resolution, equality, display labels and the appearance JSON.
#include "core/appearance/resolved.h"

#include <fmt/format.h>

namespace tobri::core::appearance {

// Joins the user's choices with the current display and turns the outcome into JSON for the pages.
// An entry from make_display_entry supplies the id that resolve_appearance looks up, and
// write_appearance_json writes what that returns. The functions share no state, and the result
// holds copies, so later changes to the choices don't reach it.
ResolvedAppearance resolve_appearance(const AppearanceChoices& choices, const std::optional<DisplayEntry>& display) {
  ResolvedAppearance out;
  out.display = display;
  // Points into choices for the length of this call. Style and layout are both filled from it, so
  // they can't disagree.
  const PillStyle* in_force = &choices.global_pill;
  if (display && !choices.display_pills.empty()) {
    if (auto it = choices.display_pills.find(display->id); it != choices.display_pills.end()) {
      in_force = &it->second;
      out.overridden = true;
    }
  }
  out.style = *in_force;
  out.panel = choices.panel;
  out.galdrum = choices.galdrum;
  out.layout.pillWidth = in_force->width;
  out.layout.pillHeight = in_force->height;
  out.layout.pillOffsetY = in_force->offsetY;
  out.layout.panelWidth = choices.panel.width;
  out.layout.panelHeight = choices.panel.height;
  out.layout.windowWidth = choices.panel.width + kWindowExtraWidth;
  out.layout.windowHeight = choices.panel.height + kWindowExtraHeight;
  return out;
}

bool appearance_eq(const ResolvedAppearance& a, const ResolvedAppearance& b) { return a == b; }

std::string display_label(std::string_view id, std::optional<uint64_t> fallback) {
  std::size_t start = id.size();
  while (start > 0 && id[start - 1] >= '0' && id[start - 1] <= '9') --start;
  const std::string_view digits = id.substr(start);
  if (!digits.empty()) {
    uint64_t value = 0;
    bool fits = true;
    for (char c : digits) {
      const uint64_t digit = static_cast<uint64_t>(c - '0');
      // Tests before multiplying, as unsigned overflow would wrap silently. With value
      // 1844674407370955161, a next digit of 5 gives the limit 1844674407370955161 and passes,
      // while 6 gives 1844674407370955160 and stops.
      if (value > (UINT64_MAX - digit) / 10) {
        fits = false;
        break;
      }
      value = value * 10 + digit;
    }
    if (fits) return fmt::format("Display {}", value);
  }
  if (fallback) return fmt::format("Display {}", *fallback);
  return "This display";
}

DisplayEntry make_display_entry(std::string id) {
  // Made first, because the next line moves id away.
  std::string label = display_label(id);
  return DisplayEntry{std::move(id), std::move(label)};
}

nlohmann::ordered_json write_appearance_json(const ResolvedAppearance& r) {
  // An ordered_json keeps the order of insertion, so the order of the statements below is the
  // order of the members in the text.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["layout"] = {{"pillWidth", r.layout.pillWidth},     {"pillHeight", r.layout.pillHeight},
                   {"pillOffsetY", r.layout.pillOffsetY}, {"panelWidth", r.layout.panelWidth},
                   {"panelHeight", r.layout.panelHeight}, {"windowWidth", r.layout.windowWidth},
                   {"windowHeight", r.layout.windowHeight}};
  write_pill_style_json(out, "style", r.style);
  if (r.display) {
    out["display"] = {{"id", r.display->id}, {"label", r.display->label}};
  } else {
    // Written as null so that the member is present even without a display.
    out["display"] = nullptr;
  }
  out["overridden"] = r.overridden;
  write_panel_style_json(out, r.panel);
  out["galdrum"] = std::string(galdrum_mode_name(r.galdrum));
  return out;
}

}  // namespace tobri::core::appearance
