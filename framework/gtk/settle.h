// Telling the window system's reports of a window's place and size from the
// app's own requests. GTK sends a request to the X server when it gets to it
// (a resize waits for its next layout), so until the window system confirms a
// request, a report may still show the geometry from before it. Once the
// request is confirmed, every report is the window system's word: a report is
// judged by when it comes against the request, never by its value alone (the
// user may well move a window back to where it was).
#pragma once

#include <optional>

#include "framework/types.h"

namespace tobri::fw::gtk {

inline bool same(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }
inline bool same(const Size& a, const Size& b) { return a.width == b.width && a.height == b.height; }

// One reported value against the app's last request (`pending`, until a
// report confirms it) and the value from before that request (`previous`,
// kept only while the request waits): true when the report is news that
// changes `current`. A report that confirms the request ends the wait, and so
// does news; a report of `current` again (the window system repeats a
// geometry, as when only the other half of it changed) is not news.
template <class T>
bool settle_report(const T& reported, const T& current, std::optional<T>& pending, std::optional<T>& previous) {
  if (pending && same(reported, *pending)) {
    pending.reset();
    previous.reset();
    return false;
  }
  if (pending && previous && same(reported, *previous)) return false;
  if (same(reported, current)) return false;
  pending.reset();
  previous.reset();
  return true;
}

}  // namespace tobri::fw::gtk
