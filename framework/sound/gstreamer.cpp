// The one GStreamer initialisation of the process.
#include "framework/sound/gstreamer.h"

#include <gst/gst.h>

#include <mutex>
#include <optional>
#include <string>

namespace tobri::fw {

Status ensure_gstreamer() {
  static std::once_flag once;
  static std::optional<std::string> failure;
  std::call_once(once, [] {
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
      failure = std::string("GStreamer could not start: ") + (error ? error->message : "unknown reason");
      if (error) g_error_free(error);
    }
  });
  if (failure) return fail(ErrorCode::Unsupported, *failure);
  return Ok{};
}

}  // namespace tobri::fw

#if defined(__SANITIZE_ADDRESS__)
// GLib allocates its first quark block while the library loads and drops
// the pointer to it when the table grows (readers may still hold it); once
// the plug-ins have registered enough quarks that block looks leaked. GLib
// has no frame pointers, so the sanitizer's stack of such a block ends in
// g_malloc and cannot be told apart from other GLib blocks: what GLib
// allocates is not checked for leaks. Our own allocations still are. The
// SRT library that GStreamer's plug-in scan loads keeps a block for the life
// of the process in the same way.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\nleak:libsrt-gnutls.so\n";
}
#endif
