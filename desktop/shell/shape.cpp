// The shape of window `main`, rasterised row by row.
#include "desktop/shell/shape.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "desktop/appearance/appearance.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/pins.h"
#include "framework/log.h"
#include "framework/log_repeats.h"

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

StageForm stage_form(const core::appearance::ResolvedAppearance& appearance, const PanelRecord& state) {
  const auto& l = appearance.layout;
  const auto& pill = appearance.style;
  const double w = l.windowWidth;
  const double pill_top = std::min(pill.radiusTop, l.pillHeight / 2);
  const double pill_bottom = std::min(pill.radiusBottom, l.pillHeight / 2);
  // Shoulders only where the pill meets the top edge.
  const double shoulders = l.pillOffsetY == 0 ? pill.shoulders : 0;

  std::optional<std::pair<double, double>> banner = state.banner_size;
  if (banner && !(std::isfinite(banner->first) && std::isfinite(banner->second))) banner.reset();

  if (state.expanded) return {l.panelWidth, l.panelHeight, 0, 0, appearance.panel.radius, kPanelEarSize};
  if (banner) {
    // The page sends the popup frame's width, and its top plus its height.
    const double width = std::clamp(banner->first, 0.0, w);
    const double height = std::clamp(banner->second - l.pillOffsetY, 0.0, l.windowHeight - l.pillOffsetY);
    return {width, height, l.pillOffsetY, pill_top, kPopupBottomRadius, shoulders};
  }
  if (state.slim) return {l.pillWidth * 0.6, kSlimLineHeight, 0, 0, kSlimLineHeight, 0};
  return {l.pillWidth, l.pillHeight, l.pillOffsetY, pill_top, pill_bottom, shoulders};
}

std::vector<fw::Rect> stage_shape(const core::appearance::AppearanceLayout& layout, const StageForm& form) {
  Grid grid{whole(layout.windowWidth), whole(layout.windowHeight), {}};
  const double left = (layout.windowWidth - form.width) / 2;
  add_box(grid, left, form.top, form.width, form.height, form.radius_top, form.radius_bottom);
  add_ears(grid, left, left + form.width, form.ears);
  return std::move(grid.out);
}

std::vector<fw::Rect> main_window_shape(const core::appearance::ResolvedAppearance& appearance,
                                        const PanelRecord& state) {
  return stage_shape(appearance.layout, stage_form(appearance, state));
}

StageForm StageSpring::form() const {
  return {value[0], value[1], value[2], value[3], value[4], ears};
}

bool StageSpring::rests_at(const StageForm& target) const {
  return form() == target && velocity == std::array<double, 5>{};
}

void StageSpring::rest_at(const StageForm& target) {
  value = {target.width, target.height, target.top, target.radius_top, target.radius_bottom};
  velocity = {};
  ears = target.ears;
}

bool StageSpring::step(const StageForm& target, std::chrono::nanoseconds elapsed) {
  const std::array<double, 5> goal{target.width, target.height, target.top, target.radius_top, target.radius_bottom};
  ears = target.ears;
  // Whole steps of 1 ms, at most a second's worth: a long pause ends at rest.
  const auto steps = std::clamp<int64_t>(elapsed.count() / 1'000'000, 0, 1000);
  constexpr double dt = 0.001;
  for (int64_t i = 0; i < steps; ++i) {
    for (std::size_t k = 0; k < value.size(); ++k) {
      const double force = -kStageStiffness * (value[k] - goal[k]) - kStageDamping * velocity[k];
      velocity[k] += force / kStageMass * dt;
      value[k] += velocity[k] * dt;
    }
  }
  bool resting = steps >= 1000;
  if (!resting) {
    resting = true;
    for (std::size_t k = 0; k < value.size(); ++k) {
      if (!(std::abs(value[k] - goal[k]) < 0.5 && std::abs(velocity[k]) < 10)) resting = false;
    }
  }
  if (resting) rest_at(target);
  return resting;
}

bool same_shape(const std::vector<fw::Rect>& a, const std::vector<fw::Rect>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_rect);
}

namespace {

// Hands window `main` a shape; false when the backend could not take it
// (a backend without shapes takes none and shows the whole window).
bool hand_shape_over(const fw::AppHandle& app, const std::vector<fw::Rect>& shape) {
  // While the shape springs it is handed over at every frame: a failure's
  // line, held to one a minute (one for the process, on the steady clock).
  static log::RepeatedFailure failure(log::Level::Warn, std::string(kShapeLog), "shaping window main works again");
  auto main = app.window(kMainWindow);
  if (!main) return false;
  if (auto set = main->set_shape(shape); !set && set.error().code != fw::ErrorCode::Unsupported) {
    failure.failed("could not shape window main: {}", set.error().message);
    return false;
  }
  failure.ended();
  return true;
}

// Main thread: one step of the stage's spring towards the current target;
// the frames stop once it rests there.
void step_main_window_shape(const fw::AppHandle& app) {
  const auto controller = app.try_state<ShellController>();
  const auto appearance = app.try_state<Appearance>();
  if (!controller || !appearance) return;
  const auto resolved = appearance->resolved();
  const fw::Instant now = app.time()->monotonic();
  std::vector<fw::Rect> shape;
  {
    std::lock_guard lock(controller->mutex());
    PanelRecord& r = controller->record();
    if (!r.shape_spring) return;
    const StageForm target = stage_form(resolved, r);
    const auto elapsed = now - r.shape_spring_at.value_or(now);
    // Steps of whole milliseconds; the rest counts towards the next frame.
    const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed);
    r.shape_spring_at = r.shape_spring_at.value_or(now) + used;
    if (r.shape_spring->step(target, used)) {
      r.shape_frames.cancel();
      r.shape_frames = {};
    }
    shape = stage_shape(resolved.layout, r.shape_spring->form());
    if (r.applied_shape && same_shape(*r.applied_shape, shape)) return;
  }
  if (!hand_shape_over(app, shape)) return;
  std::lock_guard lock(controller->mutex());
  controller->record().applied_shape = std::move(shape);
}

}  // namespace

void reshape_main_window(const fw::AppHandle& app, ShellController& controller) {
  const auto appearance = app.try_state<Appearance>();
  if (!appearance) return;
  const auto resolved = appearance->resolved();
  std::vector<fw::Rect> shape;
  {
    std::lock_guard lock(controller.mutex());
    PanelRecord& r = controller.record();
    const StageForm target = stage_form(resolved, r);
    if (r.applied_shape && r.shape_spring) {
      if (!r.shape_spring->rests_at(target) || r.shape_frames.active()) {
        // The page springs from where its stage is to the new form: the
        // shape follows it frame by frame instead of jumping there.
        if (!r.shape_frames.active()) {
          r.shape_spring_at = app.time()->monotonic();
          const fw::AppHandle handle = app;
          r.shape_frames = app.runtime().post_every(kShapeFrame, [handle] {
            (void)handle.run_on_main([handle] { step_main_window_shape(handle); });
          });
        }
        return;
      }
      // The same form at rest; the window around it may still have changed
      // (a wider panel widens window `main` and moves the pill's centre).
    } else {
      // The first shape: the form as it is, at rest.
      r.shape_spring.emplace();
      r.shape_spring->rest_at(target);
    }
    shape = stage_shape(resolved.layout, target);
    if (r.applied_shape && same_shape(*r.applied_shape, shape)) return;
  }
  if (!hand_shape_over(app, shape)) return;
  std::lock_guard lock(controller.mutex());
  controller.record().applied_shape = std::move(shape);
}

std::vector<fw::Rect> pin_window_shape(double width, double height, double radius) {
  if (!(std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0)) return {};
  if (!std::isfinite(radius)) radius = 0;
  Grid grid{whole(width), whole(height), {}};
  add_box(grid, 0, 0, width, height, radius, radius);
  return std::move(grid.out);
}

void reshape_pin_window(const fw::AppHandle& app, const std::string& label) {
  if (label.rfind(kPinLabelPrefix, 0) != 0) return;
  const auto appearance = app.try_state<Appearance>();
  if (!appearance) return;
  const double radius = appearance->resolved().panel.tiles.radius;
  const fw::Window window(app, label);
  const auto state = window.state();
  if (!state || !(state->scale > 0)) return;
  const auto shape = pin_window_shape(state->size.width / state->scale, state->size.height / state->scale, radius);
  if (same_shape(state->shape, shape)) return;
  if (auto set = window.set_shape(shape); !set && set.error().code != fw::ErrorCode::Unsupported) {
    log::warn(kShapeLog, "could not shape window {}: {}", label, set.error().message);
  }
}

void reshape_pin_windows(const fw::AppHandle& app) {
  for (const auto& label : app.window_labels()) reshape_pin_window(app, label);
}

}  // namespace tobri::desktop
