// The device's position, from the platform's location service. Reached with
// `locate(app, accuracy)`; the backend gives the service (Backend::location_service_impl).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "framework/async_event.h"
#include "framework/runtime.h"
#include "framework/types.h"

namespace tobri::fw {

class AppHandle;

// How close a position the caller asks for: about a town, or the best the
// system has.
enum class LocationAccuracy { Coarse, Precise };

struct Position {
  double latitude = 0;    // degrees
  double longitude = 0;   // degrees
  double accuracy_m = 0;  // metres
};

// How long a request may take, on the app's clock.
inline constexpr std::chrono::milliseconds kLocateLimit{30'000};

// One request for a position: answered once, by the service or by the time
// limit, from any thread; later answers are dropped.
class LocationRequest {
 public:
  void answer(Result<Position> result);
  bool ended() const;
  // Runs `hook` when the request is answered (at once when it already is),
  // on the answering thread: a service stops its work there.
  void on_end(std::function<void()> hook);
  // Blocks until the request is answered.
  Result<Position> wait();
  // Waits until the request is answered as a coroutine, holding no thread;
  // one coroutine waits at a time.
  Task<Result<Position>> wait_async();

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<Result<Position>> result_;
  std::function<void()> hook_;
  AsyncEvent answered_;
};

// A platform's location service. locate starts one request and returns at
// once; the service answers it later on any thread, and stops when the
// request ends first.
class LocationService {
 public:
  virtual ~LocationService() = default;
  virtual void locate(LocationAccuracy accuracy, std::shared_ptr<LocationRequest> request) = 0;
};

// One position from the platform's service. Fails when there is no service,
// when it refuses or fails, when no position comes within kLocateLimit on the
// app's clock, or with EventLoopClosed once the app shuts down. Waits as a
// coroutine, holding no thread meanwhile.
Task<Result<Position>> locate(AppHandle app, LocationAccuracy accuracy);

}  // namespace tobri::fw
