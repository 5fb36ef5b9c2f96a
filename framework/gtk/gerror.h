// GLib's errors as text: how the backend's D-Bus clients report a GError
// they were handed.
#pragma once

#include <glib.h>

#include <string>

namespace tobri::fw::gtk {

// The error's message, the error freed; "unknown error" when there is none.
inline std::string take_message(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace tobri::fw::gtk
