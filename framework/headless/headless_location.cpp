// The headless backend's scripted location service and its control routes.
#include "framework/headless/headless_location.h"

#include <cmath>

#include "framework/headless/headless_backend.h"

namespace tobri::fw::headless {

// Answers location requests from a script set through the control interface. The POST route has
// scripted_location_from_json() turn its body into an answer, which script() stores; locate()
// notes the accuracy asked for and then answers from a copy of the stored script, or keeps the
// request waiting when the script is silent. The script, the noted requests and the waiting list
// share one mutex, and requests are answered after it is released. A new script applies to later
// requests and leaves the waiting ones alone.
void ScriptedLocation::locate(LocationAccuracy accuracy, std::shared_ptr<LocationRequest> request) {
  std::optional<Answer> answer;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(accuracy);
    while (requests_.size() > kMaxKeptRequests) requests_.pop_front();
    answer = answer_;
    if (answer && std::holds_alternative<Silent>(*answer)) {
      // Ended requests go first, so the list stays as long as the waiting ones.
      std::erase_if(waiting_, [](const auto& r) { return r->ended(); });
      waiting_.push_back(request);
      return;
    }
  }
  if (!answer) return request->answer(fail(ErrorCode::Unsupported, "no location service"));
  if (const auto* refused = std::get_if<Refuse>(&*answer)) {
    return request->answer(fail(ErrorCode::Denied, refused->message));
  }
  request->answer(std::get<Position>(*answer));
}

void ScriptedLocation::script(std::optional<Answer> answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

Json ScriptedLocation::to_json() const {
  std::lock_guard lock(mutex_);
  Json requests = Json::array();
  for (const auto a : requests_) requests.push_back(a == LocationAccuracy::Precise ? "precise" : "coarse");
  return Json{{"requests", std::move(requests)}};
}

// The result has two layers: an error text for a bad body, and on success an optional that is
// empty for "unavailable", which script() stores as no service.
Expected<std::optional<ScriptedLocation::Answer>, std::string> scripted_location_from_json(const Json& body) {
  const std::string shape =
      "the body is {\"position\": {\"latitude\", \"longitude\", \"accuracyM\"}}, {\"refuse\": text}, "
      "{\"silent\": true} or {\"unavailable\": true}";
  // Exactly one key is allowed, so modes cannot be mixed: {"refuse": "x", "silent": true} is
  // refused.
  if (!body.is_object() || body.size() != 1) return unexpected(shape);
  if (const auto it = body.find("position"); it != body.end()) {
    // A size of three, with the three names found below, leaves no room for an extra key.
    if (!it->is_object() || it->size() != 3) return unexpected(shape);
    Position p;
    const std::pair<const char*, double*> fields[] = {
        {"latitude", &p.latitude}, {"longitude", &p.longitude}, {"accuracyM", &p.accuracy_m}};
    for (const auto& [name, out] : fields) {
      const auto f = it->find(name);
      if (f == it->end() || !f->is_number()) return unexpected(shape);
      *out = f->get<double>();
    }
    // The bounds themselves pass: latitude 90, longitude -180 and accuracy 0 are accepted,
    // latitude 90.5 is not.
    if (std::abs(p.latitude) > 90 || std::abs(p.longitude) > 180 || p.accuracy_m < 0) {
      return unexpected(std::string("the position is outside the earth's degrees or has a negative accuracy"));
    }
    return std::optional<ScriptedLocation::Answer>(p);
  }
  if (const auto it = body.find("refuse"); it != body.end()) {
    if (!it->is_string() || it->get_ref<const std::string&>().size() > 1024) {
      return unexpected(std::string("`refuse` is a text of at most 1024 bytes"));
    }
    return std::optional<ScriptedLocation::Answer>(ScriptedLocation::Refuse{it->get<std::string>()});
  }
  // Only true selects this mode; {"silent": false} falls through to the error at the end.
  if (body.contains("silent") && body.at("silent") == true) {
    return std::optional<ScriptedLocation::Answer>(ScriptedLocation::Silent{});
  }
  if (body.contains("unavailable") && body.at("unavailable") == true) {
    return std::optional<ScriptedLocation::Answer>();
  }
  return unexpected(shape);
}

Result<std::shared_ptr<LocationService>> HeadlessBackend::location_service_impl() {
  // Callers share the one object, so a later script also reaches a service handed out earlier.
  return std::shared_ptr<LocationService>(location_);
}

void HeadlessBackend::add_location_control_routes() {
  add_control_route("GET", "/control/location", [this](ControlCall, Responder responder) {
    responder.respond(json_response(200, location_->to_json()));
  });

  add_control_route("POST", "/control/location", [this](ControlCall call, Responder responder) {
    auto answer = scripted_location_from_json(call.body);
    if (!answer) return responder.respond(error_response(400, answer.error()));
    location_->script(std::move(*answer));
    responder.respond(json_response(200, Json{{"ok", true}}));
  });
}

}  // namespace tobri::fw::headless
