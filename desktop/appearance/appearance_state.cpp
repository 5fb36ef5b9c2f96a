// The Appearance state, its refresh and event, and its publication at set-up.
#include "desktop/appearance/appearance_state.h"

#include "core/core_state.h"
#include "desktop/shell/shell.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

using namespace core::appearance;

// Keeps the user's choices and the current display, and turns them into one resolved look that
// pages and window placement share. A change enters through refresh, where Apply writes it into
// the stored fields and the look is resolved again; an unequal result is stored, sent to the pages
// and followed by a new shell layout. At set-up the stored choices are loaded and the state is
// published before window `main` is placed.
constexpr std::string_view kAppearanceStateLog = "tobri_desktop_lib::shell::appearance";
constexpr std::string_view kShellTarget = "tobri_desktop_lib::shell";

// Moves the values out of the change, so the change is spent after the visit. It writes through
// references into the state's guarded fields and must run under `mutex_`. Removing a pill that a
// display does not have does nothing.
struct Apply {
  AppearanceChoices& choices;
  std::optional<DisplayEntry>& display;

  void operator()(appearance_change::SetDisplay& c) { display = std::move(c.display); }
  void operator()(appearance_change::SetGlobalPill& c) { choices.global_pill = std::move(c.style); }
  void operator()(appearance_change::SetDisplayPill& c) {
    choices.display_pills.insert_or_assign(std::move(c.display), std::move(c.style));
  }
  void operator()(appearance_change::RemoveDisplayPill& c) { choices.display_pills.erase(c.display); }
  void operator()(appearance_change::SetGaldrum& c) { choices.galdrum = c.mode; }
  void operator()(appearance_change::SetPanel& c) { choices.panel = std::move(c.panel); }
};

}  // namespace

// Resolves from the member `choices_`, since the parameter has been moved from by then; this
// relies on `choices_` being declared before `resolved_`.
Appearance::Appearance(fw::AppHandle app, AppearanceChoices choices)
    : app_(std::move(app)), choices_(std::move(choices)), resolved_(resolve_appearance(choices_, std::nullopt)) {}

ResolvedAppearance Appearance::resolved() const {
  std::lock_guard lock(mutex_);
  return resolved_;
}

std::optional<std::string> Appearance::current_display_id() const {
  std::lock_guard lock(mutex_);
  if (!display_) return std::nullopt;
  return display_->id;
}

ResolvedAppearance Appearance::refresh(AppearanceChange change) {
  std::lock_guard order(order_);
  ResolvedAppearance next;
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    std::visit(Apply{choices_, display_}, change);
    next = resolve_appearance(choices_, display_);
    // Setting the mode to "never" twice resolves to an equal look the second time: the revision
    // stays and nothing is sent.
    if (!appearance_eq(next, resolved_)) {
      resolved_ = next;
      revision_.fetch_add(1, std::memory_order_release);
      changed = true;
    }
  }
  if (changed) {
    // Sends the local copy, as `mutex_` is released by now. A failed send is only logged; the new
    // look stays stored.
    if (auto sent = emit_appearance_changed(app_, next); !sent) {
      log::warn(kAppearanceStateLog, "emit {} failed: {}", kAppearanceChangedEvent, sent.error().message);
    }
    // Window `main`'s shape follows the pill's and the panel's sizes.
    if (const auto controller = app_.try_state<ShellController>()) schedule_shell_apply(*controller);
  }
  return next;
}

ResolvedAppearance refresh_appearance(Appearance& appearance, AppearanceChange change) {
  return appearance.refresh(std::move(change));
}

fw::Status emit_appearance_changed(const fw::AppHandle& app, const ResolvedAppearance& resolved) {
  return app.emit(kAppearanceChangedEvent, appearance_reply(resolved));
}

fw::Json appearance_reply(const ResolvedAppearance& resolved) {
  return fw::Json(write_appearance_json(resolved));
}

fw::Status publish_appearance(fw::AppHandle& app, std::shared_ptr<core::Core> core) {
  AppearanceLoad load = core->appearance.load();
  if (load.pill_failure) log::warn(kShellTarget, "could not read pill styles: {}", load.pill_failure->display());
  if (load.panel_failure) log::warn(kShellTarget, "could not read panel style: {}", load.panel_failure->display());
  if (load.galdrum_failure) {
    log::warn(kShellTarget, "could not read galdrum setting: {}", load.galdrum_failure->display());
  }
  if (!app.manage(std::make_shared<Appearance>(app, std::move(load.choices)))) {
    return fw::fail(fw::ErrorCode::Other, "the appearance state is published already");
  }
  // Last, because the display that placement reports is recorded in the state published just
  // above.
  place_main_window(app);
  return Ok{};
}

}  // namespace tobri::desktop
