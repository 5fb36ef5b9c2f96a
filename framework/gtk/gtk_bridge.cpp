// The GTK backend's page bridge: command calls from the page's script message
// handler (bound to the window whose web view received them, taken only while
// the window shows an app page and checked against its secret) with their
// replies, events handed to pages by evaluating a dispatch call, the page
// probe for tests, and the web view's permission requests.
#include <utility>  // before asio: Boost 1.74's awaitable.hpp uses std::exchange

#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include "framework/app_core.h"
#include "core/json/dump.h"
#include "framework/gtk/gtk_backend.h"
#include "framework/gtk/page_message.h"
#include "framework/json_input.h"
#include "framework/log.h"

namespace tobri::fw::gtk {
namespace {

constexpr std::size_t kEventsKept = 1000;

// The body of the page probe: one call through the page's bridge, as the
// page's own transport makes it; its reply as text.
constexpr const char* kProbeBody =
    "const w = window.__tobri_window;"
    "if (!w) return 'no bridge in this page';"
    "const reply = await window.webkit.messageHandlers.ipc.postMessage("
    "{cmd: 'plugin:event|emit', args: {event: 'tobri://page-probe', payload: null}, secret: w.secret});"
    "return JSON.stringify(reply);";

// Answers one page call. The reply must be given on the main thread, in the
// page's script context, which it keeps alive until then.
class PageReply final : public ReplySink {
 public:
  PageReply(GtkBackend* backend, WebKitScriptMessageReply* reply, JSCContext* context)
      : backend_(backend), reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PageReply() override {
    // Reached only when the answer could not be delivered (the loop closed).
    if (reply_ != nullptr) webkit_script_message_reply_unref(reply_);
    if (context_ != nullptr) g_object_unref(context_);
  }
  void resolve(Json value) override { send(json::dump(Json{{"ok", true}, {"value", std::move(value)}})); }
  // The same bytes as the envelope object written whole: the text holds its
  // head already.
  void resolve_text(std::string text) override {
    text += '}';
    send(std::move(text));
  }
  void reject(Json error) override { send(json::dump(Json{{"ok", false}, {"error", std::move(error)}})); }

  static void answer(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
    JSCValue* value = jsc_value_new_from_json(context, text.c_str());
    if (value == nullptr) {
      webkit_script_message_reply_return_error_message(reply, "the app's answer could not be read");
      return;
    }
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }

 private:
  void send(std::string body) {
    WebKitScriptMessageReply* reply = std::exchange(reply_, nullptr);
    JSCContext* context = std::exchange(context_, nullptr);
    if (reply == nullptr) return;
    const bool queued = backend_->later([reply, context, body = std::move(body)] {
      answer(reply, context, body);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
    if (!queued) {
      // Nothing runs on the main thread any more; the page is going away.
      reply_ = reply;
      context_ = context;
    }
  }

  GtkBackend* const backend_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

}  // namespace

void GtkBackend::on_page_message(Win& win, JSCValue* value, WebKitScriptMessageReply* reply) {
  JSCContext* context = jsc_value_get_context(value);
  char* json = jsc_value_to_json(value, 0);
  std::string text = json != nullptr ? json : "";
  g_free(json);
  // The engine does not say which document posted the message; the window's
  // own document must be an app page, and a frame inside it has no secret.
  const char* uri = webkit_web_view_get_uri(win.view);
  std::string shown = uri != nullptr ? uri : "";
  const Reply answer(std::make_shared<PageReply>(this, reply, context));
  // On the main thread, with the message read.
  auto take = [this, answer](Expected<PageCall, std::string> call) {
    if (!call) return answer.reject(Json(std::move(call).error()));
    host().on_invoke(Invoke{std::move(call->command), std::move(call->args), std::move(call->window), answer});
  };
  // A page's message is outside input: read with the depth limit, never
  // recursively, and a large one on the blocking pool.
  if (text.size() <= kInlineJsonBytes) return take(read_page_message_text(text, win.label, win.secret, shown));
  boost::asio::post(host().app().runtime().blocking_executor(),
                    [this, take, text = std::move(text), label = win.label, secret = win.secret,
                     shown = std::move(shown)]() mutable {
                      auto call = read_page_message_text(text, label, secret, shown);
                      later([take, call = std::move(call)]() mutable { take(std::move(call)); });
                    });
}

void GtkBackend::deliver_event_impl(const std::string& label, const PageEvent& event) {
  Win* win = find(label);
  if (win == nullptr) return;
  const uint64_t seq = win->next_seq++;
  const std::string script = dispatch_script(seq, event.event, event.payload);
  webkit_web_view_evaluate_javascript(win->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  std::lock_guard lock(delivered_mutex_);
  auto& kept = delivered_[label];
  kept.push_back(Json{{"event", event.event}, {"payload", event.payload}, {"handlers", event.handlers}});
  while (kept.size() > kEventsKept) kept.pop_front();
}

void GtkBackend::on_load_finished(Win& win) {
  if (!options_.probe_pages) return;
  struct Probe {
    GtkBackend* backend;
    std::string label;
  };
  webkit_web_view_call_async_javascript_function(
      win.view, kProbeBody, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          log::warn(kFrameworkLogTarget, "window `{}`: the page probe failed: {}", probe->label,
                    error != nullptr ? error->message : "unknown error");
          g_clear_error(&error);
          return;
        }
        char* text = jsc_value_to_string(value);
        log::info(kFrameworkLogTarget, "window `{}`: the page answered {}", probe->label, text != nullptr ? text : "");
        g_free(text);
        g_object_unref(value);
      },
      new Probe{this, win.label});
}

bool GtkBackend::on_permission(Win& win, WebKitPermissionRequest* request) {
  if (!WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return false;  // the engine's default: refused
  // The engine does not say which frame asks; the window's document does, so
  // a plug-in frame's request is judged by the page that holds it.
  std::string origin;
  if (const char* uri = webkit_web_view_get_uri(win.view)) {
    if (WebKitSecurityOrigin* o = webkit_security_origin_new_for_uri(uri)) {
      const char* protocol = webkit_security_origin_get_protocol(o);
      const char* host = webkit_security_origin_get_host(o);
      const guint16 port = webkit_security_origin_get_port(o);
      origin = fmt::format("{}://{}", protocol != nullptr ? protocol : "", host != nullptr ? host : "");
      if (port != 0) origin += fmt::format(":{}", port);
      webkit_security_origin_unref(o);
    }
  }
  if (options_.allow_device_info && options_.allow_device_info(origin)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return true;
}

}  // namespace tobri::fw::gtk
