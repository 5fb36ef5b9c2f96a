// The shape of window `main`: what of it the panel page draws (the pill with
// its shoulders, the popup frame that asks for clicks, the slim line, or the
// open panel with its ears), as whole-pixel rectangles in the window's logical
// pixels. The window system shows only that while no compositor blends the
// window's clear pixels; with one the shape is not used.
#pragma once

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

bool same_shape(const std::vector<fw::Rect>& a, const std::vector<fw::Rect>& b);

// Main thread: hands window `main` its shape when the state or the appearance
// changed it since the last time it was handed over.
void reshape_main_window(const fw::AppHandle& app, ShellController& controller);

}  // namespace tobri::desktop
