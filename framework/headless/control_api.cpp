// The headless control interface: bearer-token access for tools and tests
// (never for pages), its route table, and the built-in routes: the state of
// windows and monitors, opening, closing and destroying windows, the
// facilities' records (dialogs, notifications, clipboard, opened URLs), and
// the test clock when the app runs on it.
#include <algorithm>
#include <utility>  // before asio: Boost 1.74's awaitable.hpp uses std::exchange

#include <chrono>
#include <optional>

#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include "core/json/convert.h"
#include "framework/app_core.h"
#include "framework/headless/headless_backend.h"
#include "framework/headless/secrets.h"
#include "framework/json_input.h"

namespace tobri::fw::headless {
namespace {

// The largest side a window can be given through the control interface (the
// X11 limit).
constexpr int64_t kMaxUserSize = 32767;

// Maps a failure of the window calls to an HTTP status. ErrorCode::Other falls to 500 here, so
// routes that refuse a body with that code answer 400 themselves and do not ask this function.
int status_of(const Error& error) {
  switch (error.code) {
    case ErrorCode::WindowLabelTaken:
      return 409;
    case ErrorCode::WindowNotFound:
      return 404;
    case ErrorCode::InvalidLabel:
      return 400;
    // The same status answer_on_main gives when the queue takes no more work.
    case ErrorCode::EventLoopClosed:
      return 503;
    default:
      return 500;
  }
}

// Both readings of the time source.
Json clock_json(const TimeSource& time) {
  // The cast drops fractions of a millisecond, so a reading of 1500.9 ms is reported as 1500.
  const auto monotonic = std::chrono::duration_cast<std::chrono::milliseconds>(time.monotonic().time_since_epoch());
  return Json{{"monotonicMs", static_cast<int64_t>(monotonic.count())}, {"wallMs", time.now_ms()}};
}

Json rect_json(const Rect& rect) {
  return Json{{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}};
}

// A window without a shape gives an empty list, not null; the order of the rectangles is kept.
Json shape_json(const std::vector<Rect>& shape) {
  Json list = Json::array();
  for (const auto& rect : shape) list.push_back(rect_json(rect));
  return list;
}

// Window options from the control interface's camelCase JSON.
Result<WindowOptions> window_options_from(const Json& body) {
  if (!body.is_object()) return fail(ErrorCode::Other, "the body must be a JSON object");
  WindowOptions options;
  // Holds the last problem found. Reading goes on after a bad key, so a body with a wrong `title`
  // and a wrong `theme` is refused with the message about `theme`.
  std::string problem;
  // The three readers share one rule: a key that is missing or null leaves the default of
  // WindowOptions in place, and a value of the wrong type sets `problem` and leaves the field
  // alone.
  const auto text = [&](const char* key, std::string& out) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return;
    if (!it->is_string()) problem = fmt::format("`{}` must be a string", key);
    else out = it->get<std::string>();
  };
  // The target is `auto&` so that one reader serves fields of differing types, as long as they
  // take a double. Whole and fractional JSON numbers both pass.
  const auto number = [&](const char* key, auto& out) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return;
    if (!it->is_number()) problem = fmt::format("`{}` must be a number", key);
    else out = it->get<double>();
  };
  const auto flag = [&](const char* key, bool& out) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return;
    if (!it->is_boolean()) problem = fmt::format("`{}` must be true or false", key);
    else out = it->get<bool>();
  };
  // Asked for before the readers run, because they take a missing key for a wish to keep the
  // default.
  if (!body.contains("label")) return fail(ErrorCode::Other, "`label` is required");
  text("label", options.label);
  text("url", options.url);
  text("title", options.title);
  number("width", options.width);
  number("height", options.height);
  number("x", options.x);
  number("y", options.y);
  number("minWidth", options.min_width);
  number("minHeight", options.min_height);
  flag("visible", options.visible);
  flag("focused", options.focused);
  flag("resizable", options.resizable);
  flag("decorations", options.decorations);
  flag("transparent", options.transparent);
  flag("shadow", options.shadow);
  flag("alwaysOnTop", options.always_on_top);
  flag("alwaysOnBottom", options.always_on_bottom);
  flag("skipTaskbar", options.skip_taskbar);
  flag("clickThrough", options.click_through);
  if (const auto it = body.find("theme"); it != body.end() && !it->is_null()) {
    // The comparison is exact: `"Dark"` or a value that is not a string matches neither name and
    // ends in the problem below.
    if (*it == "dark") options.theme = WindowTheme::Dark;
    else if (*it == "light") options.theme = WindowTheme::Light;
    else problem = "`theme` must be \"light\" or \"dark\"";
  }
  if (const auto it = body.find("backgroundColor"); it != body.end() && !it->is_null()) {
    // Checked before the narrowing to uint8_t further down, where 256 would turn into 0. Negative
    // and fractional numbers are not unsigned and fail as well.
    const auto channel = [](const Json& v) { return v.is_number_unsigned() && v.get<uint64_t>() <= 255; };
    if (!it->is_array() || it->size() != 4 || !std::all_of(it->begin(), it->end(), channel)) {
      problem = "`backgroundColor` must be [red, green, blue, alpha], each 0-255";
    } else {
      options.background_color = Color{(*it)[0].get<uint8_t>(), (*it)[1].get<uint8_t>(), (*it)[2].get<uint8_t>(),
                                       (*it)[3].get<uint8_t>()};
    }
  }
  // One problem drops all the options read so far, so the caller never gets a half-read set.
  if (!problem.empty()) return fail(ErrorCode::Other, problem);
  return options;
}

}  // namespace

// A `{name}` piece of the pattern reaches the handler in ControlCall::params under that name, as
// `{label}` does for the window routes.
void HeadlessBackend::add_control_route(std::string method, std::string pattern, ControlHandler handler) {
  routes_.add(std::move(method), std::move(pattern), std::move(handler));
}

// Queues `work` for the main thread and sends what it returns. The caller does not wait, so `work`
// must own what it uses: the routes below capture labels and options by value.
void HeadlessBackend::answer_on_main(Responder responder, std::function<SchemeResponse()> work) {
  // The responder is copied into the closure, not moved, because the refusal below still needs it
  // when the queue does not take the work.
  const bool queued = queue_.post([responder, work = std::move(work)] {
    // Without this an exception from `work` would leave the request unanswered and escape into the
    // loop that runs the queue.
    try {
      responder.respond(work());
    } catch (const std::exception& e) {
      responder.respond(error_response(500, e.what()));
    }
  });
  if (!queued) responder.respond(error_response(503, "the event loop has ended"));
}

// Decides from the method, path and headers alone whether a request may go on; nullopt means yes.
// The token is checked before the route, so a caller without it gets 401 for a path that exists
// and for one that does not.
std::optional<SchemeResponse> HeadlessBackend::check_control(const SchemeRequest& request) const {
  // Browsers attach Origin to a page's cross-origin requests. Its mere presence refuses the
  // request, whatever its value and even with the right token.
  if (request.header("Origin")) return error_response(403, "the control interface does not answer pages");
  const auto authorization = request.header("Authorization");
  // The whole header value is compared, scheme included, so `Bearer ` must be spelled exactly so.
  // A missing header is sorted out first, as there is nothing to dereference.
  if (!authorization || !same_secret(*authorization, "Bearer " + token_)) {
    auto refused = error_response(401, "a valid bearer token is required");
    refused.headers.emplace_back("WWW-Authenticate", "Bearer");
    return refused;
  }
  const auto found = routes_.find(request.method, request.path);
  // A miss has two kinds: a path known under another method gives 405, an unknown path 404.
  if (const auto* miss = std::get_if<RouteTable::Miss>(&found)) {
    if (*miss == RouteTable::Miss::MethodNotAllowed) return error_response(405, "method not allowed");
    return error_response(404, "no such control route");
  }
  return std::nullopt;
}

// Looks the route up again, since check_control keeps nothing of its match, then reads the body
// and calls the handler. Small bodies are read on the calling thread, larger ones on the blocking
// pool.
void HeadlessBackend::handle_control(SchemeRequest request, Responder responder) {
  auto found = routes_.find(request.method, request.path);
  // Points into `found`, which is why `found` is not const: the parameters and the handler are
  // moved out of it below.
  auto* match = std::get_if<RouteTable::Match>(&found);
  if (!match) return responder.respond(error_response(404, "no such control route"));
  // A body of exactly kInlineJsonBytes, or an empty one, is still read here.
  if (request.body.size() <= kInlineJsonBytes) {
    // The responder goes in by reference because read_control_call may replace it with one that
    // holds memory room. It may be moved into the handler only after that, as the next line does.
    auto call = read_control_call(std::move(match->params), std::move(request), responder);
    if (call) match->handler(std::move(*call), std::move(responder));
    return;
  }
  // Read on the blocking pool; the route's handler then runs on the bridge's
  // thread, as every other one does.
  const std::size_t size = request.body.size();
  // `size` is taken beforehand because the capture moves `request` away, and the order in which
  // arguments are evaluated is not fixed. The closure is mutable so that it can move its captures
  // on.
  read_body_where_it_fits(size, [this, match = std::move(*match), request = std::move(request),
                                                responder]() mutable {
    auto call = read_control_call(std::move(match.params), std::move(request), responder);
    // The refusal has already been sent by read_control_call; a second answer must not follow.
    if (!call) return;
    // The delay of zero is no wait but the way back from the pool to the server's thread.
    server_->after(std::chrono::milliseconds(0), [handler = std::move(match.handler), call = std::move(*call),
                                                  responder = std::move(responder)]() mutable {
      handler(std::move(call), std::move(responder));
    });
  });
}

// Turns a request into the call a handler gets. On nullopt the responder has already been
// answered; otherwise the caller must go on with `responder` as it stands afterwards, since it may
// have been wrapped.
std::optional<ControlCall> HeadlessBackend::read_control_call(std::map<std::string, std::string> params,
                                                              SchemeRequest request, Responder& responder) {
  Json body;
  // An empty body stays a null Json. Handlers therefore test for an object before they look for
  // keys.
  if (!request.body.empty()) {
    // Room is reserved before parsing, so that a body too large for what is left is refused before
    // its value is built. The error of a failed hold is itself the response to send.
    auto hold = hold_for_json(request.body, "the body is not JSON");
    if (!hold) {
      responder.respond(std::move(hold).error());
      return std::nullopt;
    }
    auto parsed = parse_outside_json(request.body);
    if (!parsed) {
      responder.respond(error_response(400, "the body is not JSON"));
      return std::nullopt;
    }
    body = std::move(*parsed);
    // Swapping with a temporary lets the buffer go, where clear() may keep its capacity. Handlers
    // must read `call.body`, as the request's own text is empty now.
    std::string().swap(request.body);  // the value stands for it from here on
    // The room the value takes stays held until the call is answered.
    responder = Responder([inner = std::move(responder), held = std::move(hold).value()](SchemeResponse answer) {
      inner.respond(std::move(answer));
    });
  }
  return ControlCall{std::move(request), std::move(params), std::move(body)};
}

// Describes one window, or gives null when no window has that label. It takes windows_mutex_
// itself, so callers must not hold it.
Json HeadlessBackend::window_entry(const std::string& label) const {
  std::lock_guard lock(windows_mutex_);
  const auto it = windows_.find(label);
  if (it == windows_.end()) return Json();
  // A reference into the map, good only while the lock is held; the Json below copies everything
  // out before it is released.
  const auto& s = it->second.state;
  return Json{{"label", s.label},
              {"url", s.url},
              {"title", s.title},
              {"x", s.position.x},
              {"y", s.position.y},
              {"width", s.size.width},
              {"height", s.size.height},
              {"scale", s.scale},
              {"visible", s.visible},
              {"focused", s.focused},
              {"alwaysOnTop", s.always_on_top},
              {"alwaysOnBottom", s.always_on_bottom},
              {"clickThrough", s.click_through},
              {"decorations", s.decorations},
              {"transparent", s.transparent},
              {"shadow", s.shadow},
              {"skipTaskbar", s.skip_taskbar},
              {"resizable", s.resizable},
              {"theme", s.theme ? Json(*s.theme == WindowTheme::Dark ? "dark" : "light") : Json()},
              {"backgroundColor", s.background_color ? Json::array({s.background_color->red, s.background_color->green,
                                                                     s.background_color->blue, s.background_color->alpha})
                                                     : Json()},
              {"minWidth", json::or_null(it->second.min_width)},
              {"minHeight", json::or_null(it->second.min_height)},
              {"secret", it->second.secret},
              {"openUrl", it->second.open_url},
              {"shape", shape_json(s.shape)}};
}

// Takes no lock: the routes here call it from work on the main thread, and `monitors_` is replaced
// there too.
Json HeadlessBackend::monitors_json() const {
  Json list = Json::array();
  for (const auto& m : monitors_) {
    list.push_back(Json{{"id", m.id},
                        {"name", m.name},
                        {"x", m.bounds.x},
                        {"y", m.bounds.y},
                        {"width", m.bounds.width},
                        {"height", m.bounds.height},
                        {"workArea", rect_json(m.work_area)},
                        {"scale", m.scale},
                        {"primary", m.primary}});
  }
  return list;
}

// Fills the route table. The routes that touch windows share a pattern: the body is checked first
// and refused at once with 400, and only a valid call is queued for the main thread, where its
// answer is made.
void HeadlessBackend::add_builtin_control_routes() {
  add_control_route("GET", "/control/state", [this](ControlCall, Responder responder) {
    answer_on_main(std::move(responder), [this] {
      Json windows = Json::array();
      // The labels are copied under the lock and the entries built after it is released, because
      // window_entry locks the same mutex for each label.
      std::vector<std::string> labels;
      {
        std::lock_guard lock(windows_mutex_);
        for (const auto& [label, record] : windows_) labels.push_back(label);
      }
      for (const auto& label : labels) {
        // A window that went away since its label was copied gives null and is left out of the
        // list.
        if (auto entry = window_entry(label); !entry.is_null()) windows.push_back(std::move(entry));
      }
      return json_response(200, Json{{"windows", std::move(windows)}, {"monitors", monitors_json()}});
    });
  });

  add_control_route("POST", "/control/windows", [this](ControlCall call, Responder responder) {
    auto options = window_options_from(call.body);
    // Every fault window_options_from finds is one of the body, so the answer is 400 here without
    // a look at its code.
    if (!options) return responder.respond(error_response(400, options.error().message));
    answer_on_main(std::move(responder), [this, options = std::move(options).value()] {
      auto created = host().create_window(options);
      // Here the code of the error counts: a label in use becomes 409, an invalid one 400.
      if (!created) return error_response(status_of(created.error()), created.error().message);
      return json_response(200, window_entry(options.label));
    });
  });

  add_control_route("POST", "/control/windows/{label}/close", [this](ControlCall call, Responder responder) {
    // The label is copied out of the call, which is gone by the time the main thread runs this. A
    // label without a window is answered there, as 404 when the host reports WindowNotFound.
    answer_on_main(std::move(responder), [this, label = call.params["label"]] {
      auto closed = host().request_close(label);
      if (!closed) return error_response(status_of(closed.error()), closed.error().message);
      return json_response(200, Json{{"ok", true}});
    });
  });

  add_control_route("POST", "/control/windows/{label}/destroy", [this](ControlCall call, Responder responder) {
    answer_on_main(std::move(responder), [this, label = call.params["label"]] {
      auto destroyed = host().destroy_window(label);
      if (!destroyed) return error_response(status_of(destroyed.error()), destroyed.error().message);
      return json_response(200, Json{{"ok", true}});
    });
  });

  // The simulated screens, replaced whole: tests move windows between them.
  add_control_route("POST", "/control/monitors", [this](ControlCall call, Responder responder) {
    // A body that is no object gets end() as well, so the next line covers both it and a missing
    // key.
    const auto it = call.body.is_object() ? call.body.find("monitors") : call.body.end();
    if (it == call.body.end() || !it->is_array() || it->empty()) {
      return responder.respond(error_response(400, "the body must be {\"monitors\": [at least one monitor]}"));
    }
    // The new list is built in full before anything is replaced: one bad entry refuses the request
    // and the old screens stay.
    std::vector<Monitor> monitors;
    for (const auto& item : *it) {
      Monitor m;
      try {
        // at() throws on a missing key and get() on a wrong type; both are Json::exception, which
        // the catch below turns into one 400.
        m.id = item.at("id").get<std::string>();
        m.name = item.value("name", m.id);
        m.bounds = Rect{item.at("x").get<int32_t>(), item.at("y").get<int32_t>(), item.at("width").get<uint32_t>(),
                        item.at("height").get<uint32_t>()};
        // Without a `workArea` the whole screen counts as usable, so a 1920x1080 monitor gets a
        // work area of 1920x1080.
        m.work_area = m.bounds;
        if (const auto area = item.find("workArea"); area != item.end()) {
          m.work_area = Rect{area->at("x").get<int32_t>(), area->at("y").get<int32_t>(),
                             area->at("width").get<uint32_t>(), area->at("height").get<uint32_t>()};
        }
        m.scale = item.value("scale", 1.0);
        m.primary = item.value("primary", false);
      } catch (const Json::exception&) {
        return responder.respond(error_response(
            400, "a monitor is {\"id\", \"x\", \"y\", \"width\", \"height\"} with optional \"name\", \"workArea\", "
                 "\"scale\" and \"primary\""));
      }
      // `!(scale > 0)` refuses zero and negative scales and, unlike `scale <= 0`, would refuse NaN
      // too.
      if (m.id.empty() || m.bounds.width == 0 || m.bounds.height == 0 || !(m.scale > 0)) {
        return responder.respond(error_response(400, "a monitor needs an id, a size and a positive scale"));
      }
      monitors.push_back(std::move(m));
    }
    // Replaced on the main thread, where monitors_json reads the list without a lock.
    answer_on_main(std::move(responder), [this, monitors = std::move(monitors)] {
      monitors_ = monitors;
      return json_response(200, Json{{"monitors", monitors_json()}});
    });
  });

  // Moves a window to a position in physical pixels, as a user dragging it would.
  add_control_route("POST", "/control/windows/{label}/position", [this](ControlCall call, Responder responder) {
    const bool valid = call.body.is_object() && call.body.contains("x") && call.body.contains("y") &&
                       call.body.at("x").is_number_integer() && call.body.at("y").is_number_integer();
    if (!valid) return responder.respond(error_response(400, "the body must be {\"x\": integer, \"y\": integer}"));
    const Point to{call.body.at("x").get<int32_t>(), call.body.at("y").get<int32_t>()};
    answer_on_main(std::move(responder), [this, label = call.params["label"], to] {
      // Looked up on the main thread and not before queueing, so a window destroyed in the
      // meantime gives 404.
      auto window = host().app().window(label);
      if (!window) return error_response(404, fmt::format("window `{}` not found", label));
      auto moved = window->set_position(to);
      if (!moved) return error_response(status_of(moved.error()), moved.error().message);
      // Read after the move, so the answer shows the position the window really has now.
      return json_response(200, window_entry(label));
    });
  });

  // Resizes a window to an inner size in physical pixels, as a user dragging
  // its border would: never below the window's minimum size.
  add_control_route("POST", "/control/windows/{label}/size", [this](ControlCall call, Responder responder) {
    // Reads one side, or nullopt when it is missing, not an integer or out of range; 800.0 is
    // refused as well. The value is compared as int64_t before the cast, so -1 cannot turn into a
    // huge unsigned size.
    const auto side = [&](const char* key) -> std::optional<uint32_t> {
      const auto it = call.body.find(key);
      if (it == call.body.end() || !it->is_number_integer()) return std::nullopt;
      const int64_t value = it->get<int64_t>();
      if (value < 1 || value > kMaxUserSize) return std::nullopt;
      return static_cast<uint32_t>(value);
    };
    const auto width = call.body.is_object() ? side("width") : std::nullopt;
    const auto height = call.body.is_object() ? side("height") : std::nullopt;
    if (!width || !height) {
      return responder.respond(error_response(
          400, fmt::format("the body must be {{\"width\": integer, \"height\": integer}}, each from 1 to {}",
                           kMaxUserSize)));
    }
    answer_on_main(std::move(responder), [this, label = call.params["label"], width, height] {
      auto window = host().app().window(label);
      if (!window) return error_response(404, fmt::format("window `{}` not found", label));
      // The wanted size is raised to the minimum side by side: with a minimum of 400x300, a
      // request for 200x500 gives 400x500.
      Size to{*width, *height};
      {
        // Held only while the minimum is read, so that set_size below does not run under it.
        std::lock_guard lock(windows_mutex_);
        if (const auto it = windows_.find(label); it != windows_.end()) {
          to.width = std::max(to.width, it->second.min_size.width);
          to.height = std::max(to.height, it->second.min_size.height);
        }
      }
      auto resized = window->set_size(to);
      if (!resized) return error_response(status_of(resized.error()), resized.error().message);
      return json_response(200, window_entry(label));
    });
  });

  // The clock's routes are not among these groups: they need the time source and are added by
  // add_clock_control_routes.
  add_facility_control_routes();
  add_window_record_routes();
  add_sound_control_routes();
  add_desktop_control_routes();
  add_media_control_routes();
  add_shell_control_routes();
  add_location_control_routes();
}

// What pages did to windows that leaves no other trace here.
void HeadlessBackend::add_window_record_routes() {
  // Read on the main thread, where windows are destroyed: after every destroy
  // queued there before this request (a command may answer before the
  // destroy it asked for has run).
  add_control_route("GET", "/control/destroyed", [this](ControlCall, Responder responder) {
    answer_on_main(std::move(responder), [this] { return json_response(200, window_records_.destroyed_json()); });
  });
  // Answered directly on the calling thread, without the trip through the main thread that the
  // route above needs for its order.
  add_control_route("GET", "/control/resize-drags", [this](ControlCall, Responder responder) {
    responder.respond(json_response(200, window_records_.resize_drags_json()));
  });
}

// The facilities' records and the hands that act for the user: answers for
// dialogs to come, clicks on notifications, the clipboard's text.
void HeadlessBackend::add_facility_control_routes() {
  add_control_route("GET", "/control/dialogs", [this](ControlCall, Responder responder) {
    responder.respond(json_response(200, dialogs_.to_json()));
  });

  add_control_route("POST", "/control/dialogs/answers", [this](ControlCall call, Responder responder) {
    std::vector<DialogAnswer> answers;
    // A single answer may be sent without a list around it; it is wrapped here so that one loop
    // serves both forms.
    const Json items = call.body.is_array() ? call.body : Json::array({call.body});
    for (const auto& item : items) {
      auto answer = dialog_answer_from_json(item);
      // Returns before script() is called, so one bad answer in a list means that none of them is
      // taken.
      if (!answer) return responder.respond(error_response(400, answer.error().message));
      answers.push_back(std::move(answer).value());
    }
    const auto pending = dialogs_.script(std::move(answers));
    responder.respond(json_response(200, Json{{"pending", pending}}));
  });

  add_control_route("GET", "/control/notifications", [this](ControlCall, Responder responder) {
    responder.respond(json_response(200, notifications_.to_json()));
  });

  add_control_route("POST", "/control/notifications/{id}/click", [this](ControlCall call, Responder responder) {
    // Stays empty when there is no body, no `action` key or a null one, and is handed to click()
    // like that.
    std::string action;
    if (!call.body.is_null()) {
      if (!call.body.is_object()) return responder.respond(error_response(400, "the body must be a JSON object"));
      if (const auto it = call.body.find("action"); it != call.body.end() && !it->is_null()) {
        if (!it->is_string()) return responder.respond(error_response(400, "`action` must be a string"));
        action = it->get<std::string>();
      }
    }
    // The click and the handlers run on the main thread, as a real click would.
    answer_on_main(std::move(responder), [this, id = call.params["id"], action] {
      // The records decide first, and only a click they took goes on to the host: a click on an
      // unknown notification or action never reaches the app's handlers.
      switch (notifications_.click(id, action)) {
        case NotificationRecords::Click::NoSuchNotification:
          return error_response(404, fmt::format("no notification `{}` is showing", id));
        case NotificationRecords::Click::NoSuchAction:
          return error_response(400, fmt::format("the notification `{}` has no action `{}`", id, action));
        case NotificationRecords::Click::Taken:
          break;
      }
      host().on_notification_action(id, action);
      return json_response(200, Json{{"ok", true}});
    });
  });

  add_control_route("GET", "/control/clipboard", [this](ControlCall, Responder responder) {
    responder.respond(json_response(200, Json{{"text", clipboard_.get()}}));
  });

  add_control_route("POST", "/control/clipboard", [this](ControlCall call, Responder responder) {
    // Only the type is checked, so an empty text is accepted.
    if (!call.body.is_object() || !call.body.contains("text") || !call.body.at("text").is_string()) {
      return responder.respond(error_response(400, "the body must be {\"text\": text}"));
    }
    clipboard_.set(call.body.at("text").get<std::string>());
    responder.respond(json_response(200, Json{{"ok", true}}));
  });

  add_control_route("GET", "/control/opened", [this](ControlCall, Responder responder) {
    responder.respond(json_response(200, opened_.to_json()));
  });
}

// The test clock's readings, its advance and the step of its wall reading
// alone. The advance runs on the blocking pool (the timed tasks it runs may
// wait for the main thread), and the answer comes through the main thread,
// after what those tasks queued there.
void HeadlessBackend::add_clock_control_routes(std::shared_ptr<TimeSource> time) {
  // The routes hold the time source by shared_ptr, which keeps it alive for as long as they can be
  // called.
  add_control_route("GET", "/control/clock", [time](ControlCall, Responder responder) {
    responder.respond(json_response(200, clock_json(*time)));
  });

  add_control_route("POST", "/control/clock/advance", [this, time](ControlCall call, Responder responder) {
    const auto it = call.body.is_object() ? call.body.find("ms") : call.body.end();
    // The integer check comes first, as get() would quietly cut 1.5 to 1. An unsigned value past
    // int64_t's range reads as negative and fails the lower bound: 18446744073709551615 becomes
    // -1.
    const bool valid = it != call.body.end() && it->is_number_integer() && it->get<int64_t>() >= 0 &&
                       it->get<int64_t>() <= kMaxClockAdvanceMs;
    if (!valid) {
      return responder.respond(
          error_response(400, fmt::format("the body must be {{\"ms\": an integer from 0 to {}}}", kMaxClockAdvanceMs)));
    }
    // Taken out now because `it` points into the call's body, which does not live until the pool
    // runs the closure.
    const std::chrono::milliseconds by(it->get<int64_t>());
    boost::asio::post(host().app().runtime().blocking_executor(), [this, time, by, responder]() mutable {
      // as_test() is null on the real clocks and is not checked here, so these routes may be added
      // only for a test clock.
      time->as_test()->advance(by);
      // Queued after advance() has returned, hence behind whatever the timed tasks posted to the
      // main thread; the readings are taken when that turn comes.
      answer_on_main(std::move(responder), [time] { return json_response(200, clock_json(*time)); });
    });
  });

  add_control_route("POST", "/control/clock/wall", [this, time](ControlCall call, Responder responder) {
    // `it` is end() for a missing key and for a body that is no object, and the test for it must
    // come before any use of the value.
    const auto it = call.body.is_object() ? call.body.find("ms") : call.body.end();
    // An unsigned number past int64_t's range must not read as a negative one.
    const bool valid = it != call.body.end() && it->is_number_integer() &&
                       (it->is_number_unsigned() ? it->get<uint64_t>() <= static_cast<uint64_t>(kMaxClockAdvanceMs)
                                                 : it->get<int64_t>() >= -kMaxClockAdvanceMs &&
                                                       it->get<int64_t>() <= kMaxClockAdvanceMs);
    if (!valid) {
      return responder.respond(error_response(
          400, fmt::format("the body must be {{\"ms\": an integer from -{0} to {0}}}", kMaxClockAdvanceMs)));
    }
    // May be negative, which sets the wall reading back; the monotonic reading is not touched
    // either way.
    const std::chrono::milliseconds by(it->get<int64_t>());
    // The step waits for an advance under way, which may be long: not on the server's thread.
    boost::asio::post(host().app().runtime().blocking_executor(), [time, by, responder] {
      // The wall step runs no timed tasks, so there is no main-thread work to wait for and the
      // answer goes out straight from the pool.
      time->as_test()->step_wall(by);
      responder.respond(json_response(200, clock_json(*time)));
    });
  });
}

}  // namespace tobri::fw::headless
