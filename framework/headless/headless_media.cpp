// The headless backend's media sessions and the control routes that script them.
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "framework/headless/headless_backend.h"

namespace tobri::fw::headless {

// Hands out the scripted media sessions and lets the control interface change them. The app's side
// and the routes work on one shared object, so what a route sets is seen by whoever already holds
// the service. Each POST route checks its body, replaces one part of the state and answers with
// the whole state as JSON. A body that fails a check is answered with 400 before the state is
// touched, so the earlier script stays in force.
Result<std::shared_ptr<MediaSessions>> HeadlessBackend::media_sessions_impl() {
  // Read at each call. Only the exact text "unavailable" switches the sessions off; an unset
  // variable or another value leaves them on. The null check comes first because strcmp needs a
  // real string.
  if (const char* mode = std::getenv(kHeadlessMediaEnv); mode != nullptr && std::strcmp(mode, "unavailable") == 0) {
    return fail(ErrorCode::Unsupported, "media sessions are switched off");
  }
  return std::shared_ptr<MediaSessions>(media_);
}

void HeadlessBackend::add_media_control_routes() {
  add_control_route("GET", "/control/media", [this](ControlCall, Responder responder) {
    responder.respond(json_response(200, media_->to_json()));
  });

  // The sessions, replaced whole, and the current one.
  add_control_route("POST", "/control/media/sessions", [this](ControlCall call, Responder responder) {
    const Json& body = call.body;
    const auto it = body.is_object() ? body.find("sessions") : body.end();
    // "current" has to be present even when no session is current, in which case it is null. The
    // test on the iterator comes first, so the later ones run only on an object.
    if (it == body.end() || !it->is_array() || it->size() > kMaxMediaSessions ||
        !body.contains("current") || !(body.at("current").is_null() || body.at("current").is_string())) {
      return responder.respond(error_response(
          400, fmt::format("the body is {{\"sessions\": [up to {} sessions], \"current\": an id or null}}",
                           kMaxMediaSessions)));
    }
    std::vector<FakeMediaSession> sessions;
    for (const auto& item : *it) {
      auto session = fake_media_session_from_json(item);
      if (!session) return responder.respond(error_response(400, session.error().message));
      // Compares with the sessions accepted so far, so ids a, b, a are refused at the third. The
      // limit on the list keeps this nested loop short.
      for (const auto& other : sessions) {
        if (other.id == session->id) return responder.respond(error_response(400, "two sessions have one id"));
      }
      sessions.push_back(std::move(*session));
    }
    std::optional<MediaSessionId> current;
    if (body.at("current").is_string()) {
      current = body.at("current").get<std::string>();
      bool known = false;
      // Looks in the new list, not in the stored one, because the call below replaces the sessions
      // and the current id together.
      for (const auto& s : sessions) known = known || s.id == *current;
      if (!known) return responder.respond(error_response(400, "the current session is not among the sessions"));
    }
    media_->set_sessions(std::move(sessions), std::move(current));
    responder.respond(json_response(200, media_->to_json()));
  });

  // How the apps answer controls from now on.
  add_control_route("POST", "/control/media/answer", [this](ControlCall call, Responder responder) {
    static const std::pair<const char*, FakeControlAnswer> kAnswers[] = {{"accept", FakeControlAnswer::Accept},
                                                                         {"decline", FakeControlAnswer::Decline},
                                                                         {"fail", FakeControlAnswer::Fail},
                                                                         {"hang", FakeControlAnswer::Hang}};
    const Json& body = call.body;
    if (body.is_object() && body.contains("control") && body.at("control").is_string()) {
      // The name must match exactly, so "Accept" is refused. An unknown name, a value that is not
      // a string and a missing key all end at the one error after the loop.
      for (const auto& [name, answer] : kAnswers) {
        if (body.at("control").get_ref<const std::string&>() == name) {
          media_->set_control_answer(answer);
          return responder.respond(json_response(200, media_->to_json()));
        }
      }
    }
    responder.respond(error_response(400, "the body is {\"control\": \"accept\", \"decline\", \"fail\" or \"hang\"}"));
  });

  // The browsers' window titles, replaced whole.
  add_control_route("POST", "/control/media/browser-windows", [this](ControlCall call, Responder responder) {
    const Json& body = call.body;
    const auto it = body.is_object() ? body.find("windows") : body.end();
    // Built before the checks because both the list check and the item check answer with it. The
    // doubled braces are fmt's way to print single ones.
    const std::string form = fmt::format(
        "the body is {{\"windows\": [up to {} of {{\"program\", \"title\"}}, texts of at most {} bytes]}}",
        kMaxBrowserWindows, kMaxMediaText);
    if (it == body.end() || !it->is_array() || it->size() > kMaxBrowserWindows) {
      return responder.respond(error_response(400, form));
    }
    std::vector<BrowserWindowTitle> windows;
    for (const auto& item : *it) {
      // The order matters: at() throws on a missing key and get_ref() on a wrong type, so presence
      // and type are tested before the size. The size is in bytes, so a character outside ASCII
      // counts more than once in UTF-8.
      if (!item.is_object() || !item.contains("program") || !item.contains("title") ||
          !item.at("program").is_string() || !item.at("title").is_string() ||
          item.at("program").get_ref<const std::string&>().size() > kMaxMediaText ||
          item.at("title").get_ref<const std::string&>().size() > kMaxMediaText) {
        return responder.respond(error_response(400, form));
      }
      windows.push_back({item.at("program").get<std::string>(), item.at("title").get<std::string>()});
    }
    media_->set_browser_windows(std::move(windows));
    responder.respond(json_response(200, media_->to_json()));
  });

  // The names of the browsers' tabs, replaced whole.
  add_control_route("POST", "/control/media/browser-tabs", [this](ControlCall call, Responder responder) {
    const Json& body = call.body;
    const auto it = body.is_object() ? body.find("tabs") : body.end();
    const std::string form =
        fmt::format("the body is {{\"tabs\": [up to {} of {{\"program\", \"name\"}}, texts of at most {} bytes]}}",
                    kMaxBrowserTabs, kMaxMediaText);
    if (it == body.end() || !it->is_array() || it->size() > kMaxBrowserTabs) {
      return responder.respond(error_response(400, form));
    }
    std::vector<BrowserTabName> tabs;
    // One bad tab refuses the whole list. An empty list skips the loop and passes, which clears
    // the names set before.
    for (const auto& item : *it) {
      if (!item.is_object() || !item.contains("program") || !item.contains("name") ||
          !item.at("program").is_string() || !item.at("name").is_string() ||
          item.at("program").get_ref<const std::string&>().size() > kMaxMediaText ||
          item.at("name").get_ref<const std::string&>().size() > kMaxMediaText) {
        return responder.respond(error_response(400, form));
      }
      tabs.push_back({item.at("program").get<std::string>(), item.at("name").get<std::string>()});
    }
    media_->set_browser_tabs(std::move(tabs));
    responder.respond(json_response(200, media_->to_json()));
  });
}

}  // namespace tobri::fw::headless
