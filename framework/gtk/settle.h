// Telling the window system's reports of a window's place and size from the
// app's own requests: GTK's reads of a window's geometry can lag a request
// (one GTK has not sent yet, or one the X server has not confirmed), so a
// report may show the geometry from before the request after the request has
// been confirmed.
#pragma once

#include <optional>

#include "framework/types.h"

namespace tobri::fw::gtk {

inline bool same(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }
inline bool same(const Size& a, const Size& b) { return a.width == b.width && a.height == b.height; }

// One reported value against the app's last request (`pending`, until a
// report confirms it) and the value from before that request (`previous`):
// true when the report is news that changes `current`. A report of the value
// from before the request is stale, even after the confirmation; a report of
// `current` again (the window system repeats a geometry, as when only the
// other half of it changed) is not news either, and stale reports may still
// follow it. Anything else is the window system's (or the user's) doing, and
// ends the wait for stale reports.
template <class T>
bool settle_report(const T& reported, const T& current, std::optional<T>& pending, std::optional<T>& previous) {
  if (pending && same(reported, *pending)) {
    pending.reset();  // confirmed; `previous` stays stale
    return false;
  }
  if (previous && same(reported, *previous)) return false;
  if (same(reported, current)) return false;
  pending.reset();
  previous.reset();
  return true;
}

}  // namespace tobri::fw::gtk
