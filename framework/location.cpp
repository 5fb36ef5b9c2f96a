// One position from the backend's location service, with the time limit on
// the app's clock.
#include "framework/location.h"

#include "framework/app.h"
#include "framework/app_core.h"
#include "framework/runtime.h"

namespace tobri::fw {

void LocationRequest::answer(Result<Position> result) {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    // Tested under the same lock that stores the result, so of two racing answers, say a position
    // and the time limit, just one gets past here and runs the hook.
    if (result_) return;
    result_.emplace(std::move(result));
    hook = std::move(hook_);
  }
  cv_.notify_all();
  answered_.set();
  // Runs after the lock is released, because a hook that calls `ended()` on this request would
  // otherwise deadlock on `mutex_`.
  if (hook) hook();
}

bool LocationRequest::ended() const {
  std::lock_guard lock(mutex_);
  return result_.has_value();
}

void LocationRequest::on_end(std::function<void()> hook) {
  {
    std::lock_guard lock(mutex_);
    if (!result_) {
      // There is room for one hook: a second one set before the answer replaces the first.
      hook_ = std::move(hook);
      return;
    }
  }
  hook();
}

Result<Position> LocationRequest::wait() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return result_.has_value(); });
  // Returns a copy, so `result_` stays in place for other waiters.
  return *result_;
}

Task<Result<Position>> LocationRequest::wait_async() {
  co_await answered_.wait();
  std::lock_guard lock(mutex_);
  co_return *result_;
}

Result<std::shared_ptr<LocationService>> AppCore::location_service() {
  std::shared_lock lock(desktop_mutex_);
  if (shut_down_) return fail(ErrorCode::EventLoopClosed, "the event loop has ended");
  return backend_->location_service_impl();
}

bool AppCore::track_location(const std::shared_ptr<LocationRequest>& request) {
  std::lock_guard lock(location_mutex_);
  if (shut_down_) return false;
  // Drops requests that are gone or answered at each addition, so the list does not grow with
  // every request ever made.
  std::erase_if(location_requests_, [](const std::weak_ptr<LocationRequest>& r) {
    const auto kept = r.lock();
    return !kept || kept->ended();
  });
  location_requests_.push_back(request);
  return true;
}

void AppCore::end_location_requests() {
  std::vector<std::weak_ptr<LocationRequest>> waiting;
  {
    // The flag is set: no request is added after this.
    std::lock_guard lock(location_mutex_);
    // Swapped out so that the answers below, which run service hooks, happen without
    // `location_mutex_` held.
    waiting.swap(location_requests_);
  }
  for (const auto& weak : waiting) {
    if (auto request = weak.lock()) request->answer(fail(ErrorCode::EventLoopClosed, "the event loop has ended"));
  }
}

Task<Result<Position>> locate(AppHandle app, LocationAccuracy accuracy) {
  auto service = app.core().location_service();
  if (!service) co_return unexpected(std::move(service).error());
  auto request = std::make_shared<LocationRequest>();
  // Tracked before the service starts, so a shutdown from here on finds the request and answers
  // it, which ends the wait below.
  if (!app.core().track_location(request)) co_return fail(ErrorCode::EventLoopClosed, "the event loop has ended");
  // The timer holds a weak reference, so a pending limit does not keep a finished request alive.
  std::weak_ptr<LocationRequest> weak = request;
  TimedTask limit = app.runtime().post_after(kLocateLimit, [weak] {
    if (auto r = weak.lock()) r->answer(fail(ErrorCode::Other, "no position within 30 s"));
  });
  (*service)->locate(accuracy, request);
  auto answered = request->wait_async();
  Result<Position> result = co_await std::move(answered);
  limit.cancel();
  co_return result;
}

}  // namespace tobri::fw
