// Keeping each window on the app origin: the web view's navigation and
// new-window requests are decided by decide_navigation (navigation.h); a
// response that would become the window's own document off the app origin
// is refused, and a document the engine makes without one (about:blank)
// sends the window back to its page; a link the user followed elsewhere is
// handed to the app's opener, as the window's page would ask for it, under
// the app's page command permissions and their URL scope. In a window whose
// frames are guarded, a navigation away from the app's and the frames'
// origins is the guard's to judge, and never goes to the opener.
#include <fmt/format.h>

#include "framework/app_core.h"
#include "core/json/dump.h"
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
              value.is_string() ? value.get<std::string>() : json::dump(value));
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
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // The one place where the engine tells the window's own document from a
    // frame's: the response that would become the window's document.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
    const std::string target = uri != nullptr ? uri : "";
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) {
      // A frame's document: held to the window's frame guard, when it has one.
      if (!win.frame_guard || win.frame_guard(target)) return false;
      note_refused(win.label, target);
      webkit_policy_decision_ignore(decision);
      return true;
    }
    if (is_app_document(target)) return false;  // the engine's default
    log::warn(kFrameworkLogTarget, "window `{}`: refused to show {}: windows show only the app's pages", win.label,
              target);
    note_refused(win.label, target);
    webkit_policy_decision_ignore(decision);
    return true;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const bool allowed = decide(win, action, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
  if (allowed) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return true;
}

void GtkBackend::on_new_window(Win& win, WebKitNavigationAction* action) {
  (void)decide(win, action, true);  // never allowed: no web view is made
}

bool GtkBackend::decide(Win& win, WebKitNavigationAction* action, bool new_window) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri != nullptr ? uri : "";
  const bool user = webkit_navigation_action_is_user_gesture(action) != FALSE;
  const NavigationTarget where = classify_navigation(target, schemes_);
  const bool away = where == NavigationTarget::Outside || where == NavigationTarget::Inline;
  if (win.frame_guard && away && !win.frame_guard(target)) {
    // A window that holds frames: the engine does not say here which document
    // started the navigation, and the window's own pages follow no link away
    // from the app origin, so it is held to be a frame's. It goes nowhere: a
    // frame reaches the opener only through the calls that check what it may
    // open, never around them by a link.
    note_refused(win.label, target);
    return false;
  }
  switch (decide_navigation(target, schemes_, new_window, user)) {
    case NavigationVerdict::Allow:
      return true;
    case NavigationVerdict::Refuse:
      log::info(kFrameworkLogTarget, "window `{}`: refused {} to {}", win.label,
                new_window ? "a new window" : "a navigation", target);
      note_refused(win.label, target);
      return false;
    case NavigationVerdict::HandToOpener:
      note_refused(win.label, target);
      hand_to_opener(win.label, target);
      return false;
  }
  return false;
}

void GtkBackend::on_load_committed(Win& win) {
  // What got past the decisions above (a document the engine makes without
  // a response): the window goes back to its page.
  const char* uri = webkit_web_view_get_uri(win.view);
  const std::string target = uri != nullptr ? uri : "";
  if (is_app_document(target)) return;
  log::warn(kFrameworkLogTarget, "window `{}`: left {}: windows show only the app's pages", win.label, target);
  note_refused(win.label, target);
  webkit_web_view_load_uri(win.view, win.state.url.c_str());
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
