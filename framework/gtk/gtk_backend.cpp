// The GTK backend's loop (the GLib main loop with a FIFO of posted work), how
// it starts and stops serving (the shared web context, the app's scheme and
// the registered schemes), and its notifications and session manager client.
#include "framework/gtk/gtk_backend.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gio/gunixinputstream.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/json/dump.h"
#include "framework/app_core.h"
#include "framework/gtk/notification_client.h"
#include "framework/gtk/origins.h"
#include "framework/gtk/logind_client.h"
#include "framework/gtk/session_client.h"
#include "framework/log.h"
#include "framework/session_end.h"
#include "framework/sound/gst_wav_player.h"

namespace tobri::fw::gtk {
namespace {

// The query of a URI: between "?" and "#", without them.
std::string query_of(const char* uri) {
  if (uri == nullptr) return {};
  std::string text(uri);
  const auto hash = text.find('#');
  if (hash != std::string::npos) text.resize(hash);
  const auto question = text.find('?');
  return question == std::string::npos ? std::string() : text.substr(question + 1);
}

// What a scheme request says besides its body.
SchemeRequest read_head(WebKitURISchemeRequest* request) {
  SchemeRequest out;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  out.method = method != nullptr && *method != '\0' ? method : "GET";
  const char* path = webkit_uri_scheme_request_get_path(request);
  out.path = path != nullptr && *path == '/' ? path : std::string("/") + (path != nullptr ? path : "");
  out.query = query_of(webkit_uri_scheme_request_get_uri(request));
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
          static_cast<Headers*>(data)->emplace_back(name, value);
        },
        &out.headers);
  }
  return out;
}

SchemeResponse refusal(int status, const std::string& text, const char* allow) {
  SchemeResponse response{status, {{"Content-Type", "application/json"}}, json::dump(Json{{"error", text}})};
  if (allow != nullptr) response.headers.emplace_back("Allow", allow);
  return response;
}

struct SchemeData {
  GtkBackend* backend;
  std::string scheme;
};

// How much of a request body one read asks for.
constexpr gsize kBodyChunk = 64 * 1024;

// A request body being read.
struct BodyRead {
  GtkBackend* backend;
  WebKitURISchemeRequest* request;  // a reference of its own
  GInputStream* body;               // a reference of its own
  GCancellable* cancelled;          // a reference of its own
  SchemeRequest read;
  GtkBackend::ReadRequest then;
  ~BodyRead() {
    g_object_unref(body);
    g_object_unref(request);
    g_object_unref(cancelled);
  }
};

}  // namespace

GtkBackend::GtkBackend(GtkOptions options) : options_(std::move(options)), reads_cancelled_(g_cancellable_new()) {}

GtkBackend::~GtkBackend() {
  shutdown_impl();
  g_object_unref(reads_cancelled_);
}

// --- the loop ------------------------------------------------------------------------

void GtkBackend::run_impl() {
  bool quitting = false;
  {
    std::lock_guard lock(queue_mutex_);
    quitting = quitting_;
  }
  if (!quitting) {
    loop_ = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    loop_ = nullptr;
  }
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(queue_mutex_);
    closed_ = true;
    dropped.swap(queue_);
    if (drain_source_ != 0) g_source_remove(drain_source_);
    drain_source_ = 0;
  }
  // Dropping work may run destructors that post again; those posts fail.
  while (!dropped.empty()) dropped.pop_front();
}

void GtkBackend::quit_impl() {
  {
    std::lock_guard lock(queue_mutex_);
    quitting_ = true;
  }
  if (loop_ != nullptr) g_main_loop_quit(loop_);
}

bool GtkBackend::post_impl(std::function<void()> work) {
  std::lock_guard lock(queue_mutex_);
  if (closed_) return false;
  queue_.push_back(std::move(work));
  if (drain_source_ == 0) {
    drain_source_ = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer self) -> gboolean {
          static_cast<GtkBackend*>(self)->drain();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
  return true;
}

void GtkBackend::drain() {
  // One piece at a time, so that a quit stops the rest (dropped when the loop closes).
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(queue_mutex_);
      if (quitting_ || closed_ || queue_.empty()) {
        drain_source_ = 0;
        return;
      }
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

// --- serving -----------------------------------------------------------------------------

Status GtkBackend::start_serving_impl(const ServeSetup& setup) {
  schemes_ = setup.schemes;
  const std::string data = (setup.paths.app_data / "webview").string();
  const std::string cache = (setup.paths.runtime / "webview-cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  const std::string app_scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(
      context_, app_scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) { static_cast<GtkBackend*>(self)->on_app_request(request); },
      this, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme.c_str());
  for (const auto& scheme : schemes_) {
    webkit_web_context_register_uri_scheme(
        context_, scheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer data) {
          auto* d = static_cast<SchemeData*>(data);
          d->backend->on_frame_request(d->scheme, request);
        },
        new SchemeData{this, scheme}, [](gpointer data) { delete static_cast<SchemeData*>(data); });
    // Frames inside the app's (secure) pages must be secure themselves.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }

  watch_compositor();
  gdk_window_add_filter(nullptr, watch_destroyed_windows, this);
  set_default_icon();
  // Notifications name the icon by its file where the build or the install
  // put it, so that a server finds it without an icon theme that holds it.
  std::string app_icon = options_.icon_name;
  if (const std::string file = icon_file(128); !file.empty() && g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR)) {
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    if (uri != nullptr) app_icon = uri;
    g_free(uri);
  }
  notifications_ = std::make_unique<NotificationClient>(
      !options_.app_name.empty() ? options_.app_name : options_.app_id, app_icon, options_.desktop_entry,
      [this](const std::string& id, const std::string& action) { host().on_notification_action(id, action); });

  if (!options_.session_end_reason.empty()) {
    const auto report_ending = [this] {
      if (auto emitted = host().app().emit(kSessionEndingEvent, nullptr); !emitted) {
        log::warn(kFrameworkLogTarget, "could not report the end of the session: {}", emitted.error().message);
      }
    };
    session_ = std::make_unique<SessionClient>(options_.app_id, options_.session_end_reason, report_ending);
    std::string error;
    if (!session_->start(error)) {
      log::info(kFrameworkLogTarget, "not registered with a session manager ({})", error);
      session_.reset();
    }
    // Every desktop's shutdown passes through logind, whether or not a
    // session manager above asks the app first.
    logind_ = std::make_unique<LogindClient>(!options_.app_name.empty() ? options_.app_name : options_.app_id,
                                             options_.session_end_reason, report_ending);
    if (!logind_->start(error)) {
      log::info(kFrameworkLogTarget, "no shutdown inhibitor ({})", error);
      logind_.reset();
    }
  }
  return Ok{};
}

void GtkBackend::shutdown_impl() {
  {
    std::lock_guard lock(queue_mutex_);
    closed_ = true;
    quitting_ = true;
    queue_.clear();
    if (drain_source_ != 0) g_source_remove(drain_source_);
    drain_source_ = 0;
  }
  g_cancellable_cancel(reads_cancelled_);
  gdk_window_remove_filter(nullptr, watch_destroyed_windows, this);
  auto windows = std::move(windows_);
  windows_.clear();
  for (auto& [label, win] : windows) forget(*win);
  windows.clear();
  unwatch_compositor();
  release_shell();
  session_.reset();
  logind_.reset();
  notifications_.reset();
  {
    std::lock_guard lock(sound_mutex_);
    sound_.reset();
  }
  if (context_ != nullptr) {
    g_object_unref(context_);
    context_ = nullptr;
  }
}

// --- schemes ------------------------------------------------------------------------------

void GtkBackend::read_request(WebKitURISchemeRequest* request, ReadRequest then) {
  SchemeRequest read = read_head(request);
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (body == nullptr) return then(request, std::move(read));
  // The body is read in chunks by GIO (on its worker threads where the
  // stream would block); each chunk comes back to the main thread, which
  // stops at the cap.
  struct Step {
    static void next(BodyRead* state) {
      g_input_stream_read_bytes_async(state->body, kBodyChunk, G_PRIORITY_DEFAULT, state->cancelled, &Step::done,
                                      state);
    }
    static void done(GObject* source, GAsyncResult* result, gpointer data) {
      std::unique_ptr<BodyRead> state(static_cast<BodyRead*>(data));
      GError* error = nullptr;
      GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
      if (g_cancellable_is_cancelled(state->cancelled)) {
        // The backend shut down: let go of the request without answering.
        if (bytes != nullptr) g_bytes_unref(bytes);
        g_clear_error(&error);
        return;
      }
      if (bytes == nullptr) {
        log::warn(kFrameworkLogTarget, "reading the body of a request for {} failed: {}", state->read.path,
                  error != nullptr ? error->message : "unknown error");
        g_clear_error(&error);
        return state->backend->finish(state->request, refusal(400, "the request body could not be read", nullptr));
      }
      gsize size = 0;
      const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
      if (size == 0) {
        g_bytes_unref(bytes);
        return state->then(state->request, std::move(state->read));
      }
      if (size > kMaxRequestBodyBytes - state->read.body.size()) {
        g_bytes_unref(bytes);
        return state->backend->finish(state->request, refusal(413, "the request body is too large", nullptr));
      }
      state->read.body.append(chunk, size);
      g_bytes_unref(bytes);
      next(state.release());
    }
  };
  Step::next(new BodyRead{this, WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), body,
                          G_CANCELLABLE(g_object_ref(reads_cancelled_)), std::move(read), std::move(then)});
}

void GtkBackend::finish(WebKitURISchemeRequest* request, const SchemeResponse& response) {
  GInputStream* stream = nullptr;
  const int file = response.file ? ::fcntl(response.file->fd(), F_DUPFD_CLOEXEC, 0) : -1;
  if (file >= 0) {
    // The web view reads the file as it loads it; the stream has a
    // descriptor of its own, at the file's start, and closes it.
    ::lseek(file, 0, SEEK_SET);
    stream = g_unix_input_stream_new(file, TRUE);
  } else if (response.file) {
    return finish(request, SchemeResponse{500, {}, {}});
  } else {
    GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
    stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
  }
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body_size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(answer, value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
}

void GtkBackend::on_app_request(WebKitURISchemeRequest* request) {
  read_request(request, [this](WebKitURISchemeRequest* request, SchemeRequest read) {
    if (read.method != "GET" && read.method != "HEAD") return finish(request, refusal(405, "use GET", "GET, HEAD"));
    std::optional<SchemeResponse> page;
    try {
      page = host().serve_page(read);
    } catch (const std::exception& e) {
      log::error(kFrameworkLogTarget, "serving {} failed: {}", read.path, e.what());
      return finish(request, SchemeResponse{500, {}, {}});
    }
    if (!page) return finish(request, refusal(404, "this app serves no pages", nullptr));
    finish(request, *page);
  });
}

void GtkBackend::on_frame_request(const std::string& scheme, WebKitURISchemeRequest* request) {
  read_request(request, [this, scheme](WebKitURISchemeRequest* request, SchemeRequest read) {
    if (read.method != "GET" && read.method != "HEAD") return finish(request, refusal(405, "use GET", "GET, HEAD"));
    // The answer may come from any thread, later; it is finished on the main
    // thread. The request is held (one reference, never copied) until then.
    struct Held {
      explicit Held(WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
      Held(const Held&) = delete;
      Held& operator=(const Held&) = delete;
      ~Held() {
        // Unanswered at the end (the loop closed first): let go without answering.
        if (request != nullptr) g_object_unref(request);
      }
      WebKitURISchemeRequest* request;
    };
    auto held = std::make_shared<Held>(request);
    Responder responder([this, held](SchemeResponse response) {
      later([this, held, response = std::move(response)] {
        WebKitURISchemeRequest* r = std::exchange(held->request, nullptr);
        if (r == nullptr) return;
        finish(r, response);
        g_object_unref(r);
      });
    });
    host().on_scheme_request(scheme, std::move(read), std::move(responder));
  });
}

// --- notifications ------------------------------------------------------------------------------

Status GtkBackend::notify_impl(const Notification& notification) {
  if (!notifications_) return fail(ErrorCode::Unsupported, "notifications are not available");
  return notifications_->notify(notification);
}

// --- probes ---------------------------------------------------------------------------------------

std::vector<Json> GtkBackend::delivered_events(const std::string& label) const {
  std::lock_guard lock(delivered_mutex_);
  const auto it = delivered_.find(label);
  if (it == delivered_.end()) return {};
  return {it->second.begin(), it->second.end()};
}

void GtkBackend::report(WindowEvent event) { host().on_window_event(std::move(event)); }

// --- entry ------------------------------------------------------------------------------------------

bool open_display() {
  static bool opened = false;
  if (opened) return true;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return false;
  // X11 only: under a Wayland session the app runs through XWayland. The
  // desktop watch talks to the X server on a connection of its own from
  // other threads, which Xlib allows once told before its first call.
  init_x11_threads();
  gdk_set_allowed_backends("x11");
  opened = gtk_init_check(nullptr, nullptr);
  if (opened) tolerate_vanished_windows();
  return opened;
}

std::unique_ptr<Backend> make_gtk_backend(GtkOptions options) {
  return std::make_unique<GtkBackend>(std::move(options));
}

}  // namespace tobri::fw::gtk
