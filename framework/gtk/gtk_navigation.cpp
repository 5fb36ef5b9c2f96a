// Keeping each window on the app origin: the web view's navigation and
// new-window requests are decided by decide_navigation (navigation.h), a
// load of the window's own document off the app origin is stopped as it
// starts, and a link the user followed elsewhere is handed to the app's
// opener, as the window's page would ask for it, under the app's page
// command permissions and their URL scope.
#include <fmt/format.h>

#include "framework/app_core.h"
#include "framework/gtk/gtk_backend.h"
#include "framework/gtk/navigation.h"
#include "framework/log.h"

namespace tobri::fw::gtk {
namespace {

constexpr std::size_t kNotesKept = 1000;
constexpr const char* kOpenUrlCommand = "plugin:opener|open_url";

// Takes the opener's answer to a link handed to it: logged when it did not
// open, and kept for tests.
class OpenerAnswer final : public ReplySink {
 public:
  using Keep = std::function<void(Json)>;
  OpenerAnswer(std::string label, std::string url, Keep keep)
      : label_(std::move(label)), url_(std::move(url)), keep_(std::move(keep)) {}
  void resolve(Json value) override { keep(true, std::move(value)); }
  void reject(Json value) override {
    log::info(kFrameworkLogTarget, "window `{}`: {} was not opened: {}", label_, url_,
              value.is_string() ? value.get<std::string>() : value.dump());
    keep(false, std::move(value));
  }

 private:
  void keep(bool ok, Json value) { keep_(Json{{"url", url_}, {"ok", ok}, {"value", std::move(value)}}); }

  const std::string label_;
  const std::string url_;
  const Keep keep_;
};

template <class T>
void keep_note(std::map<std::string, std::deque<T>>& notes, const std::string& label, T note) {
  auto& kept = notes[label];
  kept.push_back(std::move(note));
  while (kept.size() > kNotesKept) kept.pop_front();
}

}  // namespace

bool GtkBackend::on_decide_policy(Win& win, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return false;  // responses: the engine's default
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri != nullptr ? uri : "";
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  const bool user = webkit_navigation_action_is_user_gesture(action) != FALSE;
  switch (decide_navigation(target, schemes_, new_window, user)) {
    case NavigationVerdict::Allow:
      webkit_policy_decision_use(decision);
      return true;
    case NavigationVerdict::Refuse:
      log::info(kFrameworkLogTarget, "window `{}`: refused {} to {}", win.label,
                new_window ? "a new window" : "a navigation", target);
      note_refused(win.label, target);
      webkit_policy_decision_ignore(decision);
      return true;
    case NavigationVerdict::HandToOpener:
      note_refused(win.label, target);
      webkit_policy_decision_ignore(decision);
      hand_to_opener(win.label, target);
      return true;
  }
  return false;
}

void GtkBackend::on_load_started(Win& win) {
  // The engine reports the window's own loads here (never a frame's); the
  // address is the one asked for, before anything of it has been shown.
  const char* uri = webkit_web_view_get_uri(win.view);
  const std::string target = uri != nullptr ? uri : "";
  if (is_app_document(target)) return;
  log::warn(kFrameworkLogTarget, "window `{}`: stopped loading {}: windows show only the app's pages", win.label,
            target);
  note_refused(win.label, target);
  webkit_web_view_stop_loading(win.view);
}

void GtkBackend::hand_to_opener(const std::string& label, const std::string& uri) {
  // Later, so that the engine has its decision before anything is launched.
  later([this, label, uri] {
    if (find(label) == nullptr) return;
    auto answer = std::make_shared<OpenerAnswer>(label, uri, [this, label](Json note) {
      std::lock_guard lock(delivered_mutex_);
      keep_note(opener_answers_, label, std::move(note));
    });
    host().on_invoke(Invoke{kOpenUrlCommand, Json{{"url", uri}}, label, Reply(answer)});
  });
}

void GtkBackend::note_refused(const std::string& label, const std::string& uri) {
  std::lock_guard lock(delivered_mutex_);
  keep_note(refused_, label, uri);
}

std::vector<std::string> GtkBackend::refused_navigations(const std::string& label) const {
  std::lock_guard lock(delivered_mutex_);
  const auto it = refused_.find(label);
  if (it == refused_.end()) return {};
  return {it->second.begin(), it->second.end()};
}

std::vector<Json> GtkBackend::opener_answers(const std::string& label) const {
  std::lock_guard lock(delivered_mutex_);
  const auto it = opener_answers_.find(label);
  if (it == opener_answers_.end()) return {};
  return {it->second.begin(), it->second.end()};
}

}  // namespace tobri::fw::gtk
