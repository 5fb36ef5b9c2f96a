// The shape of window `main`, rasterised row by row.
#include "desktop/shell/shape.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "desktop/appearance/appearance.h"
#include "desktop/shell/main_window.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

constexpr std::string_view kShapeLog = "tobri_desktop_lib::shell::controller";

// The window's pixel grid: rows of spans, each span [left, right).
struct Grid {
  int width = 0;
  int height = 0;
  std::vector<fw::Rect> out;

  // Adds a piece given as one span per row from `top` (a row's span may be
  // empty); runs of rows with the same span become one rectangle.
  void add(int top, const std::vector<std::pair<int, int>>& rows) {
    std::size_t i = 0;
    while (i < rows.size()) {
      std::size_t j = i + 1;
      while (j < rows.size() && rows[j] == rows[i]) ++j;
      const int y0 = std::max(top + static_cast<int>(i), 0);
      const int y1 = std::min(top + static_cast<int>(j), height);
      const int x0 = std::max(rows[i].first, 0);
      const int x1 = std::min(rows[i].second, width);
      if (y1 > y0 && x1 > x0) {
        out.push_back(fw::Rect{x0, y0, static_cast<uint32_t>(x1 - x0), static_cast<uint32_t>(y1 - y0)});
      }
      i = j;
    }
  }
};

int whole(double v) { return static_cast<int>(std::lround(v)); }

// How far a circle of radius `r` leaves the edge of its square at `d` pixels
// into the square (from the corner's side).
double corner_inset(double r, double d) {
  const double off = r - d;
  return r - std::sqrt(std::max(0.0, r * r - off * off));
}

// A box with rounded top and bottom corners (CSS-like: radii that do not fit
// are scaled down together).
void add_box(Grid& grid, double x, double y, double w, double h, double top_radius, double bottom_radius) {
  if (!(w > 0) || !(h > 0)) return;
  top_radius = std::clamp(top_radius, 0.0, w / 2);
  bottom_radius = std::clamp(bottom_radius, 0.0, w / 2);
  if (top_radius + bottom_radius > h) {
    const double f = h / (top_radius + bottom_radius);
    top_radius *= f;
    bottom_radius *= f;
  }
  const int top = whole(y);
  const int bottom = whole(y + h);
  std::vector<std::pair<int, int>> rows;
  for (int row = top; row < bottom; ++row) {
    const double from_top = row + 0.5 - y;
    const double from_bottom = y + h - (row + 0.5);
    double inset = 0;
    if (from_top < top_radius) inset = corner_inset(top_radius, from_top);
    if (from_bottom < bottom_radius) inset = std::max(inset, corner_inset(bottom_radius, from_bottom));
    rows.emplace_back(whole(x + inset), whole(x + w - inset));
  }
  grid.add(top, rows);
}

// The two concave corner pieces of size `s` at the top, just outside the
// edges `left` and `right`: each square filled outside the circle of radius
// `s` around its outer bottom corner.
void add_ears(Grid& grid, double left, double right, double s) {
  if (!(s > 0)) return;
  std::vector<std::pair<int, int>> left_rows;
  std::vector<std::pair<int, int>> right_rows;
  for (int row = 0; row < whole(s); ++row) {
    const double up = s - (row + 0.5);
    const double reach = std::sqrt(std::max(0.0, s * s - up * up));
    left_rows.emplace_back(whole(left - s + reach), whole(left));
    right_rows.emplace_back(whole(right), whole(right + s - reach));
  }
  grid.add(0, left_rows);
  grid.add(0, right_rows);
}

bool same_rect(const fw::Rect& a, const fw::Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

std::vector<fw::Rect> main_window_shape(const core::appearance::ResolvedAppearance& appearance,
                                        const PanelRecord& state) {
  const auto& l = appearance.layout;
  const auto& pill = appearance.style;
  Grid grid{whole(l.windowWidth), whole(l.windowHeight), {}};
  const double w = l.windowWidth;
  const double pill_top = std::min(pill.radiusTop, l.pillHeight / 2);
  const double pill_bottom = std::min(pill.radiusBottom, l.pillHeight / 2);
  // Shoulders only where the pill meets the top edge.
  const double shoulders = l.pillOffsetY == 0 ? pill.shoulders : 0;

  std::optional<std::pair<double, double>> banner = state.banner_size;
  if (banner && !(std::isfinite(banner->first) && std::isfinite(banner->second))) banner.reset();

  if (state.expanded) {
    const double left = (w - l.panelWidth) / 2;
    add_box(grid, left, 0, l.panelWidth, l.panelHeight, 0, appearance.panel.radius);
    add_ears(grid, left, left + l.panelWidth, kPanelEarSize);
  } else if (banner) {
    // The page sends the popup frame's width, and its top plus its height.
    const double width = std::clamp(banner->first, 0.0, w);
    const double height = std::clamp(banner->second - l.pillOffsetY, 0.0, l.windowHeight - l.pillOffsetY);
    const double left = (w - width) / 2;
    add_box(grid, left, l.pillOffsetY, width, height, pill_top, kPopupBottomRadius);
    add_ears(grid, left, left + width, shoulders);
  } else if (state.slim) {
    const double width = l.pillWidth * 0.6;
    add_box(grid, (w - width) / 2, 0, width, kSlimLineHeight, 0, kSlimLineHeight);
  } else {
    const double left = (w - l.pillWidth) / 2;
    add_box(grid, left, l.pillOffsetY, l.pillWidth, l.pillHeight, pill_top, pill_bottom);
    add_ears(grid, left, left + l.pillWidth, shoulders);
  }
  return std::move(grid.out);
}

bool same_shape(const std::vector<fw::Rect>& a, const std::vector<fw::Rect>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_rect);
}

void reshape_main_window(const fw::AppHandle& app, ShellController& controller) {
  const auto appearance = app.try_state<Appearance>();
  if (!appearance) return;
  const auto resolved = appearance->resolved();
  std::vector<fw::Rect> shape;
  {
    std::lock_guard lock(controller.mutex());
    shape = main_window_shape(resolved, controller.record());
    const auto& applied = controller.record().applied_shape;
    if (applied && same_shape(*applied, shape)) return;
  }
  auto main = app.window(kMainWindow);
  if (!main) return;
  if (auto set = main->set_shape(shape); !set) {
    // A backend without shapes shows the whole window: nothing to keep trying.
    if (set.error().code != fw::ErrorCode::Unsupported) {
      log::warn(kShapeLog, "could not shape window main: {}", set.error().message);
      return;
    }
  }
  std::lock_guard lock(controller.mutex());
  controller.record().applied_shape = std::move(shape);
}

}  // namespace tobri::desktop
