// Appearance, the managed state behind the pages' look: the user's choices,
// the display window `main` is on and the last resolved appearance, under
// its lock. Every change goes through refresh_appearance, which resolves again
// and sends "shell://appearance-changed" only when the resolution changed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/appearance/resolved.h"
#include "framework/app.h"

namespace tobri::core {
class Core;
}  // namespace tobri::core

namespace tobri::desktop {

inline constexpr const char* kAppearanceChangedEvent = "shell://appearance-changed";

// The changes a refresh applies.
namespace appearance_change {
struct SetDisplay {  // window placement reports the display `main` is on, or none
  std::optional<core::appearance::DisplayEntry> display;
};
struct SetGlobalPill {
  core::appearance::PillStyle style;
};
struct SetDisplayPill {  // inserts or replaces
  std::string display;
  core::appearance::PillStyle style;
};
struct RemoveDisplayPill {
  std::string display;
};
struct SetGaldrum {
  core::appearance::GaldrumMode mode;
};
struct SetPanel {
  core::appearance::PanelStyle panel;
};
}  // namespace appearance_change

using AppearanceChange =
    std::variant<appearance_change::SetDisplay, appearance_change::SetGlobalPill, appearance_change::SetDisplayPill,
                 appearance_change::RemoveDisplayPill, appearance_change::SetGaldrum, appearance_change::SetPanel>;

class Appearance {
 public:
  // Starts with no current display and the resolution of `choices`; nothing
  // is sent.
  Appearance(fw::AppHandle app, core::appearance::AppearanceChoices choices);
  Appearance(const Appearance&) = delete;
  Appearance& operator=(const Appearance&) = delete;

  // A copy of the stored resolution.
  core::appearance::ResolvedAppearance resolved() const;
  // Counts the stored resolutions; any thread, without the lock. A copy
  // taken after reading n is current while this still answers n.
  uint64_t revision() const { return revision_.load(std::memory_order_acquire); }
  // The id of the current display; none until placement reported one.
  std::optional<std::string> current_display_id() const;

  // Applies the change, resolves, and when the result differs from the stored
  // resolution stores it and sends it to the pages. Answers the new
  // resolution, changed or not.
  core::appearance::ResolvedAppearance refresh(AppearanceChange change);

 private:
  const fw::AppHandle app_;

  // Locking: `order_` is held for a whole refresh, emission included, so
  // events leave in the order the changes were applied; `mutex_` guards the
  // fields below and is held only to read or change them, never while
  // emitting (a listener may read the state). `order_` is always taken first;
  // no other lock of the program is taken while either is held, apart from
  // the framework's own inside the emission, which never waits for the main
  // thread (pages get the event queued).
  std::mutex order_;
  mutable std::mutex mutex_;
  core::appearance::AppearanceChoices choices_;
  std::optional<core::appearance::DisplayEntry> display_;
  core::appearance::ResolvedAppearance resolved_;
  std::atomic<uint64_t> revision_{0};
};

// The same as appearance.refresh(change).
core::appearance::ResolvedAppearance refresh_appearance(Appearance& appearance, AppearanceChange change);

// Sends "shell://appearance-changed" with the appearance JSON to every page
// and in-process listener.
fw::Status emit_appearance_changed(const fw::AppHandle& app, const core::appearance::ResolvedAppearance& resolved);

// The appearance JSON, as commands reply and the event carries it.
fw::Json appearance_reply(const core::appearance::ResolvedAppearance& resolved);

// The appearance part of the shell's set-up, on the main thread: loads the
// stored choices (a failure is logged and its part left at the defaults),
// publishes the Appearance state and places window `main`, which reports the
// current display. Refused when the state is published already.
fw::Status publish_appearance(fw::AppHandle& app, std::shared_ptr<core::Core> core);

}  // namespace tobri::desktop
