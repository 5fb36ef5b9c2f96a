// The break overlay: window `break-overlay` over the whole monitor of the
// panel while a break is due or under way and the timer setting
// `breakOverlay` is on, unless the user dismissed it for this break.
#pragma once

#include <memory>
#include <optional>

#include "desktop/ipc/dispatch.h"
#include "framework/app.h"

namespace tobri::core {
class Core;
}  // namespace tobri::core

namespace tobri::desktop {

inline constexpr const char* kBreakOverlayLabel = "break-overlay";

// A snapshot in which a break is due or under way: a focus phase that has
// finished, or a short or long break that runs or is paused.
bool is_break_state(const Json& snapshot);

// The options the overlay is created with: hidden, placed before it shows.
fw::WindowOptions break_overlay_options();

// One "timer://changed" payload: shows, keeps or closes the overlay.
void on_break_timer_changed(const fw::AppHandle& app, const std::shared_ptr<core::Core>& core,
                            const Json& payload);

// Closes the overlay when it is open.
void hide_break_overlay(const fw::AppHandle& app);

// The set-up's step: the overlay follows every "timer://changed".
void subscribe_break_overlay(const fw::AppHandle& app, const std::shared_ptr<core::Core>& core);

// break_overlay_hide: dismissed for the rest of this break; null.
CommandResult break_overlay_hide(CommandCall& call);

}  // namespace tobri::desktop
