// The desktop around the app, through the backend's hooks on the calling thread.
#include "framework/desktop.h"

#include "framework/app.h"
#include "framework/app_core.h"
#include "framework/backend.h"

namespace tobri::fw {

// Has to be the whole body of a function, as it declares a local lock and returns. The shared lock
// is held until the hook has answered: calls from several threads may overlap, while a holder of
// the exclusive lock waits for them all. shut_down_ is read under the same lock, before the
// backend is touched.
#define TOBRI_DESKTOP_HOOK(call)                                                             \
  std::shared_lock lock(desktop_mutex_);                                                     \
  if (shut_down_) return fail(ErrorCode::EventLoopClosed, "the event loop has ended");      \
  return backend_->call

Result<PointerState> AppCore::pointer() { TOBRI_DESKTOP_HOOK(pointer_impl()); }
Result<uint64_t> AppCore::idle_ms() { TOBRI_DESKTOP_HOOK(idle_ms_impl()); }
Result<InputSample> AppCore::input_sample() { TOBRI_DESKTOP_HOOK(input_sample_impl()); }
Result<std::vector<DesktopWindow>> AppCore::desktop_windows() { TOBRI_DESKTOP_HOOK(desktop_windows_impl()); }
Result<std::optional<ForegroundWindow>> AppCore::foreground_window() { TOBRI_DESKTOP_HOOK(foreground_window_impl()); }
Status AppCore::activate_window(NativeWindowId id) { TOBRI_DESKTOP_HOOK(activate_window_impl(id)); }

#undef TOBRI_DESKTOP_HOOK

// Puts the sample together from two hooks and fails only when both do, with the pointer's error.
// If just one fails, its field keeps InputSample's default and the error is dropped. It calls the
// hooks rather than AppCore's methods, which would take desktop_mutex_ a second time on this
// thread.
Result<InputSample> Backend::input_sample_impl() {
  auto pointer = pointer_impl();
  auto idle = idle_ms_impl();
  if (!pointer && !idle) return unexpected(std::move(pointer).error());
  InputSample sample;
  if (pointer) sample.pointer = *pointer;
  if (idle) sample.idle_ms = *idle;
  return sample;
}

Result<PointerState> AppHandle::pointer() const { return core_->pointer(); }
Result<uint64_t> AppHandle::idle_ms() const { return core_->idle_ms(); }
Result<InputSample> AppHandle::input_sample() const { return core_->input_sample(); }
Result<std::vector<DesktopWindow>> AppHandle::desktop_windows() const { return core_->desktop_windows(); }
Result<std::optional<ForegroundWindow>> AppHandle::foreground_window() const { return core_->foreground_window(); }
Status AppHandle::activate_window(NativeWindowId id) const { return core_->activate_window(id); }

}  // namespace tobri::fw
