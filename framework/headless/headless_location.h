// The headless backend's location service: what it answers is scripted
// through the control interface, and the requests it saw are kept for tests.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/location.h"
#include "framework/types.h"

namespace tobri::fw::headless {

class ScriptedLocation : public LocationService {
 public:
  // The requests kept, the newest last.
  static constexpr size_t kMaxKeptRequests = 100;

  struct Refuse {
    std::string message;
  };
  struct Silent {};
  // What every request is answered with until the script changes: a
  // position, a refusal, or nothing at all (the request waits for its limit).
  using Answer = std::variant<Position, Refuse, Silent>;

  void locate(LocationAccuracy accuracy, std::shared_ptr<LocationRequest> request) override;

  // None: there is no location service (the start).
  void script(std::optional<Answer> answer);
  // {"requests": ["coarse" | "precise", ...]}
  Json to_json() const;

 private:
  mutable std::mutex mutex_;
  std::optional<Answer> answer_;
  std::deque<LocationAccuracy> requests_;
  // Silent requests stay here, unanswered, until the app answers them.
  std::vector<std::shared_ptr<LocationRequest>> waiting_;
};

// The body of POST /control/location; a text saying what is wrong otherwise.
Expected<std::optional<ScriptedLocation::Answer>, std::string> scripted_location_from_json(const Json& body);

}  // namespace tobri::fw::headless
