// The shape of window `main`: what of it the panel page draws (the pill with
// its shoulders, the popup frame that asks for clicks, the slim line, or the
// open panel with its ears), as whole-pixel rectangles in the window's logical
// pixels. The window system shows only that while no compositor blends the
// window's clear pixels; with one the shape is not used.
#pragma once

#include <string>
#include <chrono>
#include <vector>

#include "core/appearance/resolved.h"
#include "desktop/shell/controller.h"
#include "framework/types.h"

namespace tobri::desktop {

// The size of the panel's ears: the concave corners just outside the open
// panel's top left and right edges.
inline constexpr double kPanelEarSize = 10;
// The popup frame's bottom corner radius, and the slim line's height and
// bottom corner radius.
inline constexpr double kPopupBottomRadius = 20;
inline constexpr double kSlimLineHeight = 3;

// The target shape of the page's stage for `state`: expanded → the panel
// (square top corners, the panel's radius below) and its ears; a banner
// (`shell_set_banner`'s size) while not expanded → the popup frame under the
// pill's top, with the pill's top radius and 20 below; slim → the line, 0.6 of
// the pill's width, 3 high at the top; otherwise the pill at its offset with
// its radii. The pill and the popup frame carry the pill style's shoulders
// while it sits flush at the top. Rectangles are clipped to the window; rows
// of equal extent are joined.
std::vector<fw::Rect> main_window_shape(const core::appearance::ResolvedAppearance& appearance,
                                        const PanelRecord& state);

// The page's five numbers and the corner pieces for `state`: the form the
// page's stage springs to.
StageForm stage_form(const core::appearance::ResolvedAppearance& appearance, const PanelRecord& state);
// A form rasterised in window `main` of `layout`'s size.
std::vector<fw::Rect> stage_shape(const core::appearance::AppearanceLayout& layout, const StageForm& form);

// How often the shape follows the stage while it moves.
inline constexpr std::chrono::milliseconds kShapeFrame{16};

bool same_shape(const std::vector<fw::Rect>& a, const std::vector<fw::Rect>& b);

// Main thread: hands window `main` its shape when the state or the appearance
// changed it since the last time it was handed over. The first one is the
// form as it is; after that the shape follows the page's spring from the form
// it shows to the new one, a step every kShapeFrame on the app's clock, so
// that what shows is what the page draws while it moves.
void reshape_main_window(const fw::AppHandle& app, ShellController& controller);

// The shape of a pinned widget's window of `width` × `height` logical pixels:
// the pin page's root fills the window with the tiles' corner radius on all
// four corners.
std::vector<fw::Rect> pin_window_shape(double width, double height, double radius);

// Main thread: hands the pin window `label` the shape of its current size and
// the appearance's tile radius when that differs from the one it has.
void reshape_pin_window(const fw::AppHandle& app, const std::string& label);
// The same for every open pin window.
void reshape_pin_windows(const fw::AppHandle& app);

}  // namespace tobri::desktop
