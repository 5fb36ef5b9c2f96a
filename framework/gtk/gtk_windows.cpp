// The GTK backend's windows: a GtkWindow holding one WebKitWebView, created,
// changed and destroyed on the main thread; their geometry in physical pixels
// through the window's whole-number scale; the window system's moves, resizes,
// focus changes, scale changes and close requests reported to the app; the
// monitors.
#include <fmt/format.h>

#include "framework/app_core.h"
#include "framework/gtk/gtk_backend.h"
#include "framework/gtk/navigation.h"
#include "framework/gtk/page_message.h"
#include "framework/gtk/scale.h"
#include "framework/gtk/settle.h"
#include "framework/log.h"

#include <openssl/rand.h>

namespace tobri::fw::gtk {
namespace {

constexpr std::size_t kSecretBytes = 32;

Result<std::string> new_secret() {
  unsigned char bytes[kSecretBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return fail(ErrorCode::Io, "no secure random source");
  std::string hex;
  for (const unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return hex;
}

Unexpected<Error> not_found(const std::string& label) {
  return fail(ErrorCode::WindowNotFound, fmt::format("window `{}` not found", label));
}

GdkMonitor* primary_gdk_monitor(GdkDisplay* display) {
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  if (primary == nullptr && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
  return primary;
}

GdkWindowEdge edge_of(ResizeDirection direction) {
  switch (direction) {
    case ResizeDirection::East: return GDK_WINDOW_EDGE_EAST;
    case ResizeDirection::North: return GDK_WINDOW_EDGE_NORTH;
    case ResizeDirection::NorthEast: return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeDirection::NorthWest: return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeDirection::South: return GDK_WINDOW_EDGE_SOUTH;
    case ResizeDirection::SouthEast: return GDK_WINDOW_EDGE_SOUTH_EAST;
    case ResizeDirection::SouthWest: return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeDirection::West: return GDK_WINDOW_EDGE_WEST;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

}  // namespace

GtkBackend::Win* GtkBackend::find(const std::string& label) {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Result<GtkBackend::Win*> GtkBackend::require(const std::string& label) {
  Win* win = find(label);
  if (win == nullptr) return not_found(label);
  return win;
}

Result<std::string> GtkBackend::page_uri(const std::string& url) {
  auto uri = app_page_uri(url);
  if (!uri) return fail(ErrorCode::Other, fmt::format("`{}` is not a page of the app: windows show only the app's pages", url));
  return std::move(*uri);
}

namespace {

using Win = GtkBackend::Win;

// Where a new window goes, in the monitor's logical pixels, and the scale of
// the monitor it goes on.
struct Placement {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  int scale = 1;
};

Placement place_window(const WindowOptions& options) {
  GdkDisplay* display = gdk_display_get_default();
  const int width = whole_length(std::max(options.width, options.min_width.value_or(0.0)));
  const int height = whole_length(std::max(options.height, options.min_height.value_or(0.0)));
  GdkMonitor* monitor = nullptr;
  if (options.x && options.y) {
    monitor = gdk_display_get_monitor_at_point(display, static_cast<int>(*options.x), static_cast<int>(*options.y));
  }
  if (monitor == nullptr) monitor = primary_gdk_monitor(display);
  GdkRectangle area{0, 0, 1920, 1080};
  if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &area);
  const int scale = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
  // A missing coordinate centres the window on that axis of the monitor.
  const int x = options.x ? static_cast<int>(std::lround(*options.x)) : area.x + (area.width - width) / 2;
  const int y = options.y ? static_cast<int>(std::lround(*options.y)) : area.y + (area.height - height) / 2;
  return Placement{width, height, x, y, scale};
}

// The top-level window with its title, frame, stacking, focus and size hints,
// at its place.
GtkWindow* new_window(const WindowOptions& options, const Placement& at) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, options.title.c_str());
  gtk_window_set_decorated(window, options.decorations);
  gtk_window_set_resizable(window, options.resizable);
  gtk_window_set_skip_taskbar_hint(window, options.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, options.skip_taskbar);
  gtk_window_set_keep_above(window, options.always_on_top);
  gtk_window_set_keep_below(window, options.always_on_bottom && !options.always_on_top);
  // Shown without taking the focus when asked; it can still be focused later.
  gtk_window_set_focus_on_map(window, options.focused);
  gtk_window_set_accept_focus(window, TRUE);
  gtk_window_set_default_size(window, at.width, at.height);
  if (options.min_width || options.min_height) {
    GdkGeometry hints{};
    hints.min_width = options.min_width ? whole_length(*options.min_width) : 1;
    hints.min_height = options.min_height ? whole_length(*options.min_height) : 1;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_move(window, at.x, at.y);
  return window;
}

// Transparent wherever the screen has a visual with alpha, so that a
// compositor starting later blends the window as it is. While none runs the
// window system shows the clear pixels black: the window's shape (set with
// set_shape_impl) then cuts it to what its page draws. Whether the window is
// see-through now.
bool make_see_through(GtkWidget* window) {
  GdkScreen* screen = gtk_widget_get_screen(window);
  GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
  if (visual == nullptr) return false;
  gtk_widget_set_visual(window, visual);
  gtk_widget_set_app_paintable(window, TRUE);
  // Every paint starts from clear pixels: the page's view paints over
  // what is there, and what the page drew before (the open panel, the
  // stage on its way) would stay in its see-through parts.
  g_signal_connect(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                     cairo_save(cr);
                     cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                     cairo_set_source_rgba(cr, 0, 0, 0, 0);
                     cairo_paint(cr);
                     cairo_restore(cr);
                     return FALSE;
                   }),
                   nullptr);
  return true;
}

// The content manager with the page bridge's script, and the handler that
// takes the page's messages to the backend.
void add_bridge(Win& win) {
  win.content = webkit_user_content_manager_new();
  // Only the app origin's documents get the script, and so the secret: the
  // engine does not inject it into another origin's document at all.
  const std::string allowed = bridge_script_allow_list();
  const char* const allow_list[] = {allowed.c_str(), nullptr};
  WebKitUserScript* bridge = webkit_user_script_new(bridge_script(win.label, win.secret).c_str(),
                                                    WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(win.content, bridge);
  webkit_user_script_unref(bridge);
  g_signal_connect(win.content, "script-message-with-reply-received::ipc",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) -> gboolean {
                     auto* w = static_cast<Win*>(data);
                     w->backend->on_page_message(*w, value, reply);
                     return TRUE;
                   }),
                   &win);
  webkit_user_content_manager_register_script_message_handler_with_reply(win.content, kIpcHandler, nullptr);
}

// The web view on the app's web context, with the window's content manager
// and the settings every page of the app runs under.
//
// While no compositor runs, every view draws without the GPU (and so does one
// whose compositor stops later). Without a compositor the window system keeps
// no pixels of a covered window, and asks it to paint the part that shows
// again (another window closed or moved away, window `main`'s panel closing
// over it); a view drawing with the GPU paints nothing there, only the
// window's background shows, until the page itself changes. GDK's GL drawing
// also misplaces the rows of a window cut to a shape (the top ones stay
// black).
void add_view(Win& win, WebKitWebContext* context) {
  WebKitSettings* settings = webkit_settings_new();
  win.blended_policy = webkit_settings_get_hardware_acceleration_policy(settings);
  if (!gdk_screen_is_composited(gtk_widget_get_screen(win.window))) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (std::getenv("TOBRI_WEBVIEW_CONSOLE") != nullptr) {
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  }
  win.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                          win.content, "settings", settings, nullptr));
  g_object_unref(settings);
}

// What shows where the page paints nothing: clear in a see-through window,
// else the background colour asked for, if any.
void paint_background(Win& win, const WindowOptions& options) {
  if (win.see_through) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(win.view, &clear);
  } else if (options.background_color) {
    // The colour shows before the page paints, and wherever the page paints nothing.
    const Color& c = *options.background_color;
    const GdkRGBA colour{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
    webkit_web_view_set_background_color(win.view, &colour);
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = fmt::format("window {{ background-color: rgba({},{},{},{}); }}", c.red, c.green,
                                         c.blue, c.alpha / 255.0);
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(win.window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
  }
}

// The frame's variant: the window manager draws a dark or light title bar.
// GTK writes the window's variant itself after realize (from the display's
// settings), so it is written again once the window is mapped, and at every
// later map.
void follow_theme(GtkWindow* window, WindowTheme theme) {
  // A literal: it outlives every window.
  const char* variant = theme == WindowTheme::Dark ? "dark" : "light";
  g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                     set_theme_variant(widget, static_cast<const char*>(data));
                   }),
                   const_cast<char*>(variant));
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                     set_theme_variant(widget, static_cast<const char*>(data));
                     return FALSE;
                   }),
                   const_cast<char*>(variant));
}

// The window system's moves, resizes, focus changes, mapping, scale changes,
// close requests and destruction, reported to the backend.
void connect_window_signals(Win* w) {
  GtkWidget* window = w->window;
  g_signal_connect(window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* w = static_cast<Win*>(data);
                     w->backend->on_configure(*w);
                     return FALSE;
                   }),
                   w);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* w = static_cast<Win*>(data);
                     w->backend->on_focus(*w, true);
                     return FALSE;
                   }),
                   w);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* w = static_cast<Win*>(data);
                     w->backend->on_focus(*w, false);
                     return FALSE;
                   }),
                   w);
  // Mapped: the window manager has placed the window, and from now on what
  // GTK reads of its place and size is the window system's. A configure read
  // before, while the window manager was taking the new window in, could show
  // the frame where it made it (the screen's corner) before moving it, and no
  // configure follows that move: the place is read now.
  //
  // A window manager's frame takes over the input shape only when the shape
  // changes after the window is managed: one set while it was hidden is set
  // again once it is mapped.
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                     auto* w = static_cast<Win*>(data);
                     if (w->state.click_through) {
                       cairo_region_t* empty = cairo_region_create();
                       gtk_widget_input_shape_combine_region(widget, nullptr);
                       gtk_widget_input_shape_combine_region(widget, empty);
                       cairo_region_destroy(empty);
                     }
                     w->mapped = true;
                     w->backend->on_configure(*w);  // last: what it reports may end the window
                     return FALSE;
                   }),
                   w);
  g_signal_connect(window, "unmap-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     static_cast<Win*>(data)->mapped = false;
                     return FALSE;
                   }),
                   w);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                     auto* w = static_cast<Win*>(data);
                     w->backend->on_scale(*w);
                   }),
                   w);
  // The window manager's close button asks the app, which may keep the window.
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* w = static_cast<Win*>(data);
                     const std::string label = w->label;
                     auto* backend = w->backend;
                     backend->later([backend, label] { (void)backend->backend_host().request_close(label); });
                     return TRUE;
                   }),
                   w);
  // Destroyed by someone other than the app (another client destroying the
  // X window, as xdotool windowclose does): forget() disconnects this before
  // the app destroys a window itself, so this runs only then.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* w = static_cast<Win*>(data);
                     w->backend->on_destroyed_outside(*w);
                   }),
                   w);
}

// The web view's loads, ended web processes, new windows, navigations and
// permission requests, handed to the backend.
void connect_view_signals(Win* w) {
  WebKitWebView* view = w->view;
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto* w = static_cast<Win*>(data);
                     if (event == WEBKIT_LOAD_COMMITTED) {
                       w->document_on_gpu = webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(
                                                w->view)) != WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
                       w->backend->on_load_committed(*w);
                     }
                     if (event == WEBKIT_LOAD_FINISHED) {
                       w->may_reload = true;
                       w->backend->on_load_finished(*w);
                     }
                   }),
                   w);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
                     auto* w = static_cast<Win*>(data);
                     w->backend->on_web_process_ended(*w, reason);
                   }),
                   w);
  // window.open asks for a new web view without a policy decision first.
  g_signal_connect(view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer data) -> GtkWidget* {
                     auto* w = static_cast<Win*>(data);
                     w->backend->on_new_window(*w, action);
                     return nullptr;
                   }),
                   w);
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) -> gboolean {
                     auto* w = static_cast<Win*>(data);
                     return w->backend->on_decide_policy(*w, decision, type) ? TRUE : FALSE;
                   }),
                   w);
  g_signal_connect(view, "permission-request",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer data) -> gboolean {
                     auto* w = static_cast<Win*>(data);
                     return w->backend->on_permission(*w, request) ? TRUE : FALSE;
                   }),
                   w);
}

// The state the app is told the new window has, in physical pixels.
void fill_state(WindowState& state, const WindowOptions& options, std::string url, const Placement& at) {
  state.label = options.label;
  state.title = options.title;
  state.url = std::move(url);
  state.scale = at.scale;
  state.position = Point{physical_coordinate(at.x, at.scale), physical_coordinate(at.y, at.scale)};
  state.size = Size{physical_length(at.width, at.scale), physical_length(at.height, at.scale)};
  state.visible = options.visible;
  state.focused = false;
  state.decorations = options.decorations;
  state.transparent = options.transparent;
  state.shadow = options.shadow;
  state.always_on_top = options.always_on_top;
  state.always_on_bottom = options.always_on_bottom && !options.always_on_top;
  state.skip_taskbar = options.skip_taskbar;
  state.click_through = options.click_through;
  state.resizable = options.resizable;
  state.theme = options.theme;
  state.background_color = options.background_color;
}

}  // namespace

Result<WindowState> GtkBackend::create_window_impl(const WindowOptions& options) {
  if (context_ == nullptr) return fail(ErrorCode::Other, "the backend does not serve yet");
  auto uri = page_uri(options.url);
  if (!uri) return unexpected(std::move(uri).error());
  auto secret = new_secret();
  if (!secret) return unexpected(std::move(secret).error());
  const Placement at = place_window(options);

  auto win = std::make_unique<Win>();
  win->backend = this;
  win->label = options.label;
  win->secret = std::move(secret).value();
  GtkWindow* window = new_window(options, at);
  win->window = GTK_WIDGET(window);
  win->see_through = options.transparent && make_see_through(win->window);

  add_bridge(*win);
  add_view(*win, context_);
  paint_background(*win, options);
  if (options.theme) follow_theme(window, *options.theme);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(win->view));
  gtk_widget_show(GTK_WIDGET(win->view));

  (void)focus_change_by_grab();  // starts watching the modes of focus changes
  connect_window_signals(win.get());
  connect_view_signals(win.get());

  if (options.click_through) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(win->window, empty);
    cairo_region_destroy(empty);
  }

  WindowState& state = win->state;
  fill_state(state, options, std::move(uri).value(), at);
  // What the window system reports before it has placed the window is stale.
  win->pending_position = state.position;
  win->pending_size = state.size;

  webkit_web_view_load_uri(win->view, state.url.c_str());
  if (options.visible) gtk_widget_show(win->window);
  const WindowState created = state;
  windows_.emplace(options.label, std::move(win));
  return created;
}

void GtkBackend::forget(Win& win) {
  g_signal_handlers_disconnect_by_data(win.window, &win);
  g_signal_handlers_disconnect_by_data(win.view, &win);
  g_signal_handlers_disconnect_by_data(win.content, &win);
  webkit_user_content_manager_unregister_script_message_handler(win.content, kIpcHandler);
  gtk_widget_destroy(win.window);
  g_object_unref(win.content);
  std::lock_guard lock(delivered_mutex_);
  delivered_.erase(win.label);
  refused_.erase(win.label);
  opener_answers_.erase(win.label);
}

Status GtkBackend::destroy_window_impl(const std::string& label) {
  const auto it = windows_.find(label);
  if (it == windows_.end()) return not_found(label);
  std::unique_ptr<Win> win = std::move(it->second);
  windows_.erase(it);
  forget(*win);
  report(WindowEvent{label, WindowEventKind::Destroyed, {}, {}, 1.0, nullptr});
  return Ok{};
}

void GtkBackend::on_destroyed_outside(Win& win) {
  const auto it = windows_.find(win.label);
  if (it == windows_.end() || it->second.get() != &win) return;
  // The window and its web view are on their way out: nothing may reach them
  // again, and the label is free as if the app had closed the window.
  std::unique_ptr<Win> gone = std::move(it->second);
  windows_.erase(it);
  const std::string label = gone->label;
  log::warn(kFrameworkLogTarget, "window `{}` was destroyed outside the app", label);
  forget(*gone);
  report(WindowEvent{label, WindowEventKind::Destroyed, {}, {}, 1.0, nullptr});
}

Result<WindowState> GtkBackend::window_state_impl(const std::string& label) {
  auto win = require(label);
  if (!win) return unexpected(std::move(win).error());
  WindowState state = (*win)->state;
  state.visible = gtk_widget_get_visible((*win)->window);
  state.focused = state.visible && gtk_window_is_active(GTK_WINDOW((*win)->window));
  return state;
}

Result<Rect> GtkBackend::shown_frame_impl(const std::string& label) {
  auto found = require(label);
  if (!found) return unexpected(std::move(found).error());
  Win& win = **found;
  GdkWindow* surface = gtk_widget_get_window(win.window);
  if (!win.mapped || surface == nullptr) return fail(ErrorCode::Other, fmt::format("window `{}` does not show", label));
  // Both read from the X server: the frame's place and the window's size as
  // they are, not as GTK last heard of them.
  const auto shown = read_shown_geometry(GTK_WINDOW(win.window));
  if (!shown) return fail(ErrorCode::Other, fmt::format("window `{}` is gone", label));
  const int scale = whole_scale(win.state.scale);
  return Rect{physical_coordinate(shown->x, scale), physical_coordinate(shown->y, scale),
              physical_length(shown->width, scale), physical_length(shown->height, scale)};
}

Status GtkBackend::set_visible_impl(const std::string& label, bool visible) {
  auto win = require(label);
  if (!win) return unexpected(std::move(win).error());
  if (visible) {
    gtk_widget_show((*win)->window);
    // Showing again forgets the stacking wishes on some window managers.
    gtk_window_set_keep_above(GTK_WINDOW((*win)->window), (*win)->state.always_on_top);
    gtk_window_set_keep_below(GTK_WINDOW((*win)->window), (*win)->state.always_on_bottom);

  } else {
    gtk_widget_hide((*win)->window);
    (*win)->mapped = false;
  }
  (*win)->state.visible = visible;
  return Ok{};
}

Status GtkBackend::set_focus_impl(const std::string& label) {
  auto win = require(label);
  if (!win) return unexpected(std::move(win).error());
  gtk_window_present(GTK_WINDOW((*win)->window));
  return Ok{};
}

Status GtkBackend::set_position_impl(const std::string& label, Point physical) {
  auto found = require(label);
  if (!found) return unexpected(std::move(found).error());
  Win& win = **found;
  const int scale = whole_scale(win.state.scale);
  gtk_window_move(GTK_WINDOW(win.window), logical_coordinate(physical.x, scale),
                  logical_coordinate(physical.y, scale));
  win.previous_position = win.state.position;
  win.pending_position = physical;
  win.state.position = physical;
  report(WindowEvent{label, WindowEventKind::Moved, physical, {}, win.state.scale, nullptr});
  return Ok{};
}

Status GtkBackend::set_size_impl(const std::string& label, Size physical) {
  auto found = require(label);
  if (!found) return unexpected(std::move(found).error());
  Win& win = **found;
  const int scale = whole_scale(win.state.scale);
  gtk_window_resize(GTK_WINDOW(win.window), logical_length(physical.width, scale),
                    logical_length(physical.height, scale));
  win.previous_size = win.state.size;
  win.pending_size = physical;
  win.state.size = physical;
  report(WindowEvent{label, WindowEventKind::Resized, {}, physical, win.state.scale, nullptr});
  return Ok{};
}

Status GtkBackend::set_click_through_impl(const std::string& label, bool on) {
  auto win = require(label);
  if (!win) return unexpected(std::move(win).error());
  // An empty input shape lets every pointer event through to what lies below.
  if (on) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region((*win)->window, empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region((*win)->window, nullptr);
  }
  (*win)->state.click_through = on;
  return Ok{};
}

Status GtkBackend::set_frame_guard_impl(const std::string& label,
                                       std::function<bool(const std::string& uri)> allowed) {
  Win* win = find(label);
  if (win == nullptr) return fail(ErrorCode::WindowNotFound, label);
  win->frame_guard = std::move(allowed);
  return Ok{};
}

Status GtkBackend::set_shape_impl(const std::string& label, const std::vector<Rect>& shape) {
  auto win = require(label);
  if (!win) return unexpected(std::move(win).error());
  (*win)->state.shape = shape;
  apply_shape(**win);
  return Ok{};
}

void GtkBackend::apply_shape(Win& win) {
  GdkScreen* screen = gtk_widget_get_screen(win.window);
  const bool cut = win.state.transparent && !win.state.shape.empty() && !gdk_screen_is_composited(screen);
  // What was cut away shows again drawn afresh, not as the window system kept it.
  gtk_widget_queue_draw(win.window);
  if (!cut) {
    gtk_widget_shape_combine_region(win.window, nullptr);
    return;
  }
  cairo_region_t* region = cairo_region_create();
  for (const Rect& r : win.state.shape) {
    const cairo_rectangle_int_t rect{r.x, r.y, static_cast<int>(r.width), static_cast<int>(r.height)};
    cairo_region_union_rectangle(region, &rect);
  }
  gtk_widget_shape_combine_region(win.window, region);
  cairo_region_destroy(region);
}

void GtkBackend::watch_compositor() {
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr || composited_handler_ != 0) return;
  composited_handler_ = g_signal_connect(screen, "composited-changed", G_CALLBACK(+[](GdkScreen*, gpointer self) {
                                           static_cast<GtkBackend*>(self)->on_composited_changed();
                                         }),
                                         this);
  log::info(kFrameworkLogTarget, "{}", gdk_screen_is_composited(screen)
                                           ? "a compositor runs: transparent windows are blended"
                                           : "no compositor runs: transparent windows show only their shapes");
}

void GtkBackend::unwatch_compositor() {
  if (composited_handler_ == 0) return;
  if (GdkScreen* screen = gdk_screen_get_default()) g_signal_handler_disconnect(screen, composited_handler_);
  composited_handler_ = 0;
}

void GtkBackend::on_web_process_ended(Win& win, WebKitWebProcessTerminationReason reason) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // ended on purpose
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it used too much memory" : "it crashed";
  if (!win.may_reload) {
    log::error(kFrameworkLogTarget, "window `{}`: the page's process ended again before the page loaded ({}); "
               "the window stays empty", win.label, why);
    return;
  }
  // The window would stay empty until the app restarts: its page loads again
  // in a new process, and picks up the app's state as at start.
  win.may_reload = false;
  log::warn(kFrameworkLogTarget, "window `{}`: the page's process ended ({}); the page loads again", win.label, why);
  webkit_web_view_reload(win.view);
}

void GtkBackend::on_composited_changed() {
  GdkScreen* screen = gdk_screen_get_default();
  log::info(kFrameworkLogTarget, "{}", screen != nullptr && gdk_screen_is_composited(screen)
                                           ? "a compositor started: transparent windows are blended"
                                           : "the compositor stopped: transparent windows show only their shapes");
  const bool composited = screen != nullptr && gdk_screen_is_composited(screen);
  for (auto& [label, win] : windows_) {
    // Without a compositor the view draws without the GPU (see add_view: a
    // view drawing with it leaves what shows again unpainted, and rows of a
    // shape black); with one it draws as the engine chooses.
    const WebKitHardwareAccelerationPolicy policy =
        composited ? win->blended_policy : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    WebKitSettings* settings = webkit_web_view_get_settings(win->view);
    if (webkit_settings_get_hardware_acceleration_policy(settings) != policy) {
      webkit_settings_set_hardware_acceleration_policy(settings, policy);
    }
    // The engine applies the policy to the documents it makes from now on:
    // the shown one, made for the GPU, would go on drawing with it, leaving
    // holes where the window is uncovered (a see-through one showing its
    // shape all black). It is made again, without the GPU.
    if (policy == WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER && win->document_on_gpu) {
      log::info(kFrameworkLogTarget, "window `{}`: reloads its page to draw without the GPU", label);
      webkit_web_view_reload(win->view);
    }
    apply_shape(*win);
    // The whole window paints afresh, the page's view included.
    if (win->see_through) {
      if (GdkWindow* surface = gtk_widget_get_window(win->window)) gdk_window_invalidate_rect(surface, nullptr, TRUE);
    }
  }
}

Status GtkBackend::set_always_on_top_impl(const std::string& label, bool on) {
  auto win = require(label);
  if (!win) return unexpected(std::move(win).error());
  GtkWindow* window = GTK_WINDOW((*win)->window);
  if (on) gtk_window_set_keep_below(window, FALSE);
  gtk_window_set_keep_above(window, on);
  (*win)->state.always_on_top = on;
  if (on) (*win)->state.always_on_bottom = false;
  return Ok{};
}

Status GtkBackend::set_always_on_bottom_impl(const std::string& label, bool on) {
  auto win = require(label);
  if (!win) return unexpected(std::move(win).error());
  GtkWindow* window = GTK_WINDOW((*win)->window);
  if (on) gtk_window_set_keep_above(window, FALSE);
  gtk_window_set_keep_below(window, on);
  (*win)->state.always_on_bottom = on;
  if (on) (*win)->state.always_on_top = false;
  return Ok{};
}

Status GtkBackend::navigate_impl(const std::string& label, const std::string& url) {
  auto win = require(label);
  if (!win) return unexpected(std::move(win).error());
  auto uri = page_uri(url);
  if (!uri) return unexpected(std::move(uri).error());
  (*win)->state.url = std::move(uri).value();
  webkit_web_view_load_uri((*win)->view, (*win)->state.url.c_str());
  return Ok{};
}

Status GtkBackend::start_resize_dragging_impl(const std::string& label, ResizeDirection direction) {
  auto win = require(label);
  if (!win) return unexpected(std::move(win).error());
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0;
  int y = 0;
  if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_resize_drag(GTK_WINDOW((*win)->window), edge_of(direction), 1, x, y, GDK_CURRENT_TIME);
  return Ok{};
}

std::vector<Monitor> GtkBackend::monitors_impl() {
  std::vector<Monitor> monitors;
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* primary = primary_gdk_monitor(display);
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    const int scale = gdk_monitor_get_scale_factor(m);
    GdkRectangle geometry;
    GdkRectangle work;
    gdk_monitor_get_geometry(m, &geometry);
    gdk_monitor_get_workarea(m, &work);
    const auto physical = [scale](const GdkRectangle& r) {
      return Rect{physical_coordinate(r.x, scale), physical_coordinate(r.y, scale), physical_length(r.width, scale),
                  physical_length(r.height, scale)};
    };
    Monitor monitor;
    const char* model = gdk_monitor_get_model(m);
    // GDK names an X11 monitor by its output ("DP-1"), which stays while it is attached.
    monitor.id = model != nullptr && *model != '\0' ? model : fmt::format("monitor-{}", i);
    const char* maker = gdk_monitor_get_manufacturer(m);
    monitor.name = maker != nullptr && *maker != '\0' ? fmt::format("{} {}", maker, monitor.id) : monitor.id;
    monitor.bounds = physical(geometry);
    monitor.work_area = physical(work);
    monitor.scale = scale;
    monitor.primary = m == primary;
    monitors.push_back(std::move(monitor));
  }
  return monitors;
}

// --- what the window system reports ---------------------------------------------------------------


void GtkBackend::on_configure(Win& win) {
  // Not shown yet (or hidden): GTK reads what it was asked for, which the app
  // knows already, or a window manager's frame on its way to the window's
  // place. The map reads the place again.
  if (!win.mapped) return;
  GtkWindow* window = GTK_WINDOW(win.window);
  const int scale = whole_scale(win.state.scale);
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &width, &height);
  const Point position{physical_coordinate(x, scale), physical_coordinate(y, scale)};
  const Size size{physical_length(width, scale), physical_length(height, scale)};

  // A report that matches the app's own request confirms it; until then a
  // report of the geometry from before the request is stale (GTK had not
  // sent it yet); one of what the app already knows is not news; anything
  // else is the window system's (or the user's) doing.
  const bool moved = settle_report(position, win.state.position, win.pending_position, win.previous_position);
  const bool resized = settle_report(size, win.state.size, win.pending_size, win.previous_size);
  const std::string label = win.label;
  const double reported_scale = win.state.scale;
  if (moved) win.state.position = position;
  if (resized) win.state.size = size;
  if (moved) report(WindowEvent{label, WindowEventKind::Moved, position, {}, reported_scale, nullptr});
  if (resized && find(label) != nullptr) {
    report(WindowEvent{label, WindowEventKind::Resized, {}, size, reported_scale, nullptr});
  }
}

void GtkBackend::on_focus(Win& win, bool in) {
  // A key grab (a global shortcut being pressed) takes the focus away and
  // gives it back; as far as the app knows the window keeps it.
  if (focus_change_by_grab()) return;
  if (win.state.focused == in) return;
  win.state.focused = in;
  report(WindowEvent{win.label, in ? WindowEventKind::Focused : WindowEventKind::Unfocused, {}, {}, win.state.scale,
                     nullptr});
}

void GtkBackend::on_scale(Win& win) {
  const int scale = gtk_widget_get_scale_factor(win.window);
  if (scale == whole_scale(win.state.scale)) return;
  win.state.scale = scale;
  report(WindowEvent{win.label, WindowEventKind::ScaleChanged, {}, {}, static_cast<double>(scale), nullptr});
}

// --- the default icon ----------------------------------------------------------------------

std::string GtkBackend::icon_file(int size) const {
  if (options_.icon_name.empty() || options_.icon_themes.empty()) return {};
  return (options_.icon_themes / "hicolor" / fmt::format("{0}x{0}", size) / "apps" / (options_.icon_name + ".png"))
      .string();
}

void GtkBackend::set_default_icon() {
  if (options_.icon_name.empty()) return;
  // The sizes up to 128, so that the window manager and the task switcher
  // each take the one they draw best (GDK leaves out larger ones from
  // _NET_WM_ICON).
  GList* icons = nullptr;
  std::string error = "no icon file";
  for (const int size : {16, 24, 32, 48, 64, 128}) {
    GError* failure = nullptr;
    GdkPixbuf* icon = gdk_pixbuf_new_from_file(icon_file(size).c_str(), &failure);
    if (icon != nullptr) {
      icons = g_list_append(icons, icon);
    } else {
      error = failure != nullptr ? failure->message : error;
      g_clear_error(&failure);
    }
  }
  if (icons == nullptr) {
    log::warn(kFrameworkLogTarget, "failed to load the default window icon from the application icon resource: {}",
              error);
    return;
  }
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

}  // namespace tobri::fw::gtk
