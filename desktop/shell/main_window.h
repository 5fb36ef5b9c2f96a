// Window `main`, the panel's window: created hidden, transparent,
// undecorated, without shadow, always on top, not in the taskbar, not
// focused, letting the pointer through until the panel is interactive. Also
// the `GeometryCache` (window `main`'s last known position and scale) and the
// handler of window `main`'s own events.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "desktop/shell/placement.h"
#include "framework/app.h"

namespace tobri::core {
class Core;
}  // namespace tobri::core

namespace tobri::desktop {

inline constexpr const char* kMainWindowTitle = "Tobri Galdrum";
inline constexpr const char* kMainWindowPage = "index.html";

// Window `main`'s last known outer position (physical pixels, whole numbers)
// and scale factor; managed state, argument name `geometry`. Only
// refresh_geometry writes it; readers skip their work while it is not known.
class GeometryCache {
 public:
  struct Geometry {
    bool known = false;
    double x = 0;
    double y = 0;
    double scale_factor = 1;
  };
  Geometry get() const;
  void set(const Geometry& geometry);
  // Counts the calls of set; any thread, without the lock. A copy taken
  // after reading n is current while this still answers n.
  uint64_t revision() const { return revision_.load(std::memory_order_acquire); }

 private:
  mutable std::mutex mutex_;  // held only to copy the fields in or out
  Geometry geometry_;
  std::atomic<uint64_t> revision_{0};
};

// The options window `main` is created with, for an inner size in logical pixels.
fw::WindowOptions main_window_options(double width, double height);

// Asks window `main` for its outer position and scale and stores them;
// warns "geometry refresh failed: {} {}" and stores not-known when either
// query fails. Never fails.
void refresh_geometry(GeometryCache& cache, const fw::AppHandle& app);

// Main thread, from the shell's set-up after the Appearance state is
// published: creates window `main` hidden and not focused, with the resolved
// layout's window size, and makes it let the pointer through. Fails when the
// window cannot be created or made to let the pointer through.
fw::Status create_main_window(fw::AppHandle& app);

// Main thread: window `main` made again once something outside the app
// (another X client, a window manager's kill) destroyed it, unless the app
// is quitting or the window is there: the panel collapsed, the window made,
// guarded and placed as at set-up, the geometry cache refreshed, and shown
// unless the panel is hidden. The stored states live on.
void remake_main_window(const fw::AppHandle& app);

// A window manager's close of window `main`: refused while any other window
// is open ("window main stays open while other windows are open"); when
// `main` is the last window, the exit request it stands for: the window stays
// for its page, and the quit sequence starts (reason Other, no goodbye).
void on_main_close_requested(const fw::AppHandle& app, const fw::WindowEvent& event);

// The window-event handler for window `main`: a move refreshes the geometry
// cache; a scale change refreshes it and places the window again for the new
// scale; losing the focus collapses a pinned panel unless something holds it
// open; a close request as on_main_close_requested; a destroyed window is
// made again (remake_main_window). Other windows' events and other kinds are
// left alone.
void on_main_window_event(const fw::AppHandle& app, const fw::WindowEvent& event);

}  // namespace tobri::desktop
