// The headless backend's global shortcuts and tray icons: recorded, and
// driven through the control interface (a key press, a menu click, the
// combinations other programs hold).
#include <fmt/format.h>

#include "framework/headless/headless_backend.h"

namespace tobri::fw::headless {

Status HeadlessBackend::register_shortcut_impl(const Shortcut& shortcut) { return shell_.grab(shortcut); }

Status HeadlessBackend::unregister_shortcut_impl(const Shortcut& shortcut) {
  shell_.release(shortcut);
  return Ok{};
}

Status HeadlessBackend::create_tray_impl(const TrayIcon& icon) {
  shell_.add_icon(icon);
  return Ok{};
}

Status HeadlessBackend::set_tray_tooltip_impl(const std::string& id, const std::string& tooltip) {
  return shell_.set_tooltip(id, tooltip);
}

Status HeadlessBackend::set_tray_checked_impl(const std::string& id, const std::string& item, bool checked) {
  return shell_.set_checked(id, item, checked);
}

void HeadlessBackend::add_shell_control_routes() {
  add_control_route("GET", "/control/shortcuts", [this](ControlCall, Responder responder) {
    responder.respond(json_response(200, shell_.shortcuts_json()));
  });

  // What other programs hold: a grab of one of these fails as "in use".
  add_control_route("POST", "/control/shortcuts/taken", [this](ControlCall call, Responder responder) {
    const auto it = call.body.is_object() ? call.body.find("accelerators") : call.body.end();
    if (it == call.body.end() || !it->is_array() || it->size() > ShellRecords::kMaxTaken) {
      return responder.respond(error_response(
          400, fmt::format("the body must be {{\"accelerators\": [at most {} texts]}}", ShellRecords::kMaxTaken)));
    }
    std::vector<Shortcut> taken;
    for (const auto& item : *it) {
      auto parsed = item.is_string() ? parse_shortcut(item.get<std::string>())
                                     : Result<Shortcut>(fail(ErrorCode::Other, "not a text"));
      if (!parsed) return responder.respond(error_response(400, "a shortcut: " + parsed.error().message));
      taken.push_back(std::move(parsed).value());
    }
    shell_.set_taken(std::move(taken));
    responder.respond(json_response(200, shell_.shortcuts_json()));
  });

  // A press and release of a combination the app holds, on the main thread;
  // answers once both have been handled.
  add_control_route("POST", "/control/shortcuts/press", [this](ControlCall call, Responder responder) {
    const auto it = call.body.is_object() ? call.body.find("accelerator") : call.body.end();
    if (it == call.body.end() || !it->is_string()) {
      return responder.respond(error_response(400, "the body must be {\"accelerator\": text}"));
    }
    auto parsed = parse_shortcut(it->get<std::string>());
    if (!parsed) return responder.respond(error_response(400, parsed.error().message));
    const uint32_t id = parsed->id;
    if (!shell_.held(id)) {
      return responder.respond(error_response(404, fmt::format("the app holds no shortcut {}", parsed->text())));
    }
    answer_on_main(std::move(responder), [this, id] {
      host().on_shortcut(id, ShortcutState::Pressed);
      host().on_shortcut(id, ShortcutState::Released);
      return json_response(200, Json{{"ok", true}});
    });
  });

  add_control_route("GET", "/control/tray", [this](ControlCall, Responder responder) {
    responder.respond(json_response(200, shell_.tray_json()));
  });

  // A click on a menu item, handled on the main thread before the answer.
  add_control_route("POST", "/control/tray/{id}/click", [this](ControlCall call, Responder responder) {
    const auto it = call.body.is_object() ? call.body.find("item") : call.body.end();
    if (it == call.body.end() || !it->is_string()) {
      return responder.respond(error_response(400, "the body must be {\"item\": text}"));
    }
    const std::string tray = call.params["id"];
    const std::string item = it->get<std::string>();
    if (!shell_.has_item(tray, item)) {
      return responder.respond(error_response(404, fmt::format("no menu item `{}` in tray icon `{}`", item, tray)));
    }
    answer_on_main(std::move(responder), [this, tray, item] {
      host().on_tray_menu(tray, item);
      return json_response(200, Json{{"ok", true}});
    });
  });
}

}  // namespace tobri::fw::headless
