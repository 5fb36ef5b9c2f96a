// The desktop around the app on X11.
#include "framework/gtk/x11_desktop.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/base/text.h"
#include "framework/gtk/gtk_backend.h"

// Last: Xlib defines Status as a macro, which the framework's type of that
// name must not meet.
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/extensions/shape.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>
#undef Status

namespace tobri::fw::gtk {

// Answers questions about the pointer, idle time and windows over one private X connection, opened
// at the first question and then kept. Each public method of X11Desktop takes the lock, gets the
// Connection from connection(), sends its requests and turns the replies into framework types.
// Window lists, states and process ids come through cardinals(), which gives an empty list when a
// property cannot be read, so a window that vanishes midway costs its details and not the call.
// The GtkBackend methods at the end forward to this class. XInitThreads has to come before any
// other Xlib call in the process.
void init_x11_threads() { XInitThreads(); }

namespace {

// A property of 32-bit items (X hands them as longs).
std::vector<unsigned long> cardinals(Display* d, ::Window w, Atom property, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  // The length is counted in 32-bit units, so at most 4096 items are read and a longer list is
  // cut. A missing property, one of another type and a failed request all end as an empty list,
  // which callers cannot tell apart.
  if (XGetWindowProperty(d, w, property, 0, 4096, False, type, &actual, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    if (format == 32) {
      // Xlib stores each 32-bit item in a long, which takes 8 bytes on 64-bit Linux. Reading the
      // buffer as uint32_t would give wrong values there.
      const auto* longs = reinterpret_cast<const unsigned long*>(data);
      items.assign(longs, longs + count);
    }
    XFree(data);
  }
  return items;
}

// Errors on this connection (a window that went away between two requests)
// are expected and dropped; the others go to the handler installed before
// (GDK's, for its own connection).
Display* watched_display = nullptr;
XErrorHandler previous_handler = nullptr;
// An Xlib error handler serves the whole process, so the display decides whose error it is. Xlib's
// default handler would end the process, hence the plain return for our own connection.
int on_x_error(Display* display, XErrorEvent* error) {
  if (display == watched_display) return 0;
  return previous_handler != nullptr ? previous_handler(display, error) : 0;
}

}  // namespace

// What is looked up once per connection and then reused under the lock. The atoms have no initial
// value; connection() fills them in before anyone else can reach the object.
struct X11Desktop::Connection {
  Display* display = nullptr;
  xcb_connection_t* xcb = nullptr;  // the same connection, for requests sent together
  ::Window root = None;
  bool screensaver = false;
  bool xcb_screensaver = false;  // the extension as XCB knows it
  bool shape = false;
  Atom client_list, wm_name, utf8_string, stacking, active, state, state_hidden, state_max_v, state_max_h, state_full, window_type, type_utility,
      type_dock, type_toolbar, type_menu, type_splash, type_notification, type_desktop, pid, frame_extents;
  // Closing the display also closes the XCB side, since both are one connection; xcb must not be
  // disconnected separately.
  ~Connection() {
    if (display != nullptr) XCloseDisplay(display);
  }
};

// Constructor and destructor are defined here because the unique_ptr needs the complete Connection
// to delete it, and the header only declares that type.
X11Desktop::X11Desktop() = default;
X11Desktop::~X11Desktop() = default;

// The caller must hold mutex_. The pointer returned stays owned by connection_. A failure to open
// stores nothing, so the next call tries again.
Result<X11Desktop::Connection*> X11Desktop::connection() {
  if (connection_) return connection_.get();
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return fail(ErrorCode::Unsupported, "no X display");
  // Once GDK's handler stays in place (tolerate_vanished_windows), a handler
  // set here would be put aside at its next trap, with a warning; GDK's only
  // warns of this connection's errors.
  if (!vanished_windows_tolerated()) {
    // Set before the handler is installed, so that the handler already knows this display when the
    // first error arrives.
    watched_display = d;
    previous_handler = XSetErrorHandler(on_x_error);
  }
  auto c = std::make_unique<Connection>();
  c->display = d;
  c->root = DefaultRootWindow(d);
  int event_base = 0;
  int error_base = 0;
  // Only the presence of the extensions matters; the event and error bases are required by the
  // calls and not used afterwards.
  c->screensaver = XScreenSaverQueryExtension(d, &event_base, &error_base) != 0;
  c->shape = XShapeQueryExtension(d, &event_base, &error_base) != 0;
  c->xcb = XGetXCBConnection(d);
  if (c->screensaver) {
    // XCB keeps its own record of the extension's opcode: asked here once,
    // so that a turn's requests never wait for it.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c->xcb, &xcb_screensaver_id);
    c->xcb_screensaver = extension != nullptr && extension->present != 0;
  }
  // False asks the server to create a name it does not know yet, so a missing window manager does
  // not leave these as None. Each lookup waits for the server, which is why they are all done once
  // here.
  auto atom = [d](const char* name) { return XInternAtom(d, name, False); };
  c->client_list = atom("_NET_CLIENT_LIST");
  c->wm_name = atom("_NET_WM_NAME");
  c->utf8_string = atom("UTF8_STRING");
  c->stacking = atom("_NET_CLIENT_LIST_STACKING");
  c->active = atom("_NET_ACTIVE_WINDOW");
  c->state = atom("_NET_WM_STATE");
  c->state_hidden = atom("_NET_WM_STATE_HIDDEN");
  c->state_max_v = atom("_NET_WM_STATE_MAXIMIZED_VERT");
  c->state_max_h = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
  c->state_full = atom("_NET_WM_STATE_FULLSCREEN");
  c->window_type = atom("_NET_WM_WINDOW_TYPE");
  c->type_utility = atom("_NET_WM_WINDOW_TYPE_UTILITY");
  c->type_dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
  c->type_toolbar = atom("_NET_WM_WINDOW_TYPE_TOOLBAR");
  c->type_menu = atom("_NET_WM_WINDOW_TYPE_MENU");
  c->type_splash = atom("_NET_WM_WINDOW_TYPE_SPLASH");
  c->type_notification = atom("_NET_WM_WINDOW_TYPE_NOTIFICATION");
  c->type_desktop = atom("_NET_WM_WINDOW_TYPE_DESKTOP");
  c->pid = atom("_NET_WM_PID");
  c->frame_extents = atom("_NET_FRAME_EXTENTS");
  // Stored last, when every field is filled in.
  connection_ = std::move(c);
  return connection_.get();
}

Result<PointerState> X11Desktop::pointer() {
  std::lock_guard lock(mutex_);
  auto c = connection();
  if (!c) return unexpected(std::move(c).error());
  ::Window root_back = None;
  ::Window child = None;
  int x = 0;
  int y = 0;
  int wx = 0;
  int wy = 0;
  unsigned int mask = 0;
  // False means the pointer is not on the screen of this root window. The position is relative to
  // the root; the child and window-relative values are not needed.
  if (!XQueryPointer((*c)->display, (*c)->root, &root_back, &child, &x, &y, &wx, &wy, &mask)) {
    return fail(ErrorCode::Io, "the pointer is on another screen");
  }
  return PointerState{Point{x, y}, (mask & Button1Mask) != 0};
}

Result<uint64_t> X11Desktop::idle_ms() {
  std::lock_guard lock(mutex_);
  auto c = connection();
  if (!c) return unexpected(std::move(c).error());
  if (!(*c)->screensaver) return fail(ErrorCode::Unsupported, "no MIT-SCREEN-SAVER extension");
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  if (info == nullptr) return fail(ErrorCode::Io, "out of memory");
  const bool queried = XScreenSaverQueryInfo((*c)->display, (*c)->root, info) != 0;
  // Copied out before the struct is freed. The free comes before the check so that the failing
  // path does not leak it.
  const uint64_t idle = info->idle;
  XFree(info);
  if (!queried) return fail(ErrorCode::Io, "the idle time could not be read");
  return idle;
}

// The two halves fail independently: a pointer on another screen still leaves the idle time, and a
// server without the extension still gives the pointer. The call fails only when both are missing.
Result<InputSample> X11Desktop::input_sample() {
  std::lock_guard lock(mutex_);
  auto got = connection();
  if (!got) return unexpected(std::move(got).error());
  Connection& c = **got;
  // Both requests leave before either reply is awaited: one round trip.
  const xcb_query_pointer_cookie_t pointer_asked = xcb_query_pointer(c.xcb, static_cast<xcb_window_t>(c.root));
  // Holds a cookie only if the request was sent, so the code below waits for a reply only when one
  // is due.
  std::optional<xcb_screensaver_query_info_cookie_t> idle_asked;
  if (c.xcb_screensaver) idle_asked = xcb_screensaver_query_info(c.xcb, static_cast<xcb_drawable_t>(c.root));
  InputSample sample;
  xcb_generic_error_t* error = nullptr;
  // Passing error makes XCB hand a failed request's error over here instead of putting it in the
  // event queue. Reply and error are both allocated by malloc and must be freed by the caller.
  if (xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(c.xcb, pointer_asked, &error)) {
    if (reply->same_screen != 0) {
      sample.pointer = PointerState{Point{reply->root_x, reply->root_y}, (reply->mask & XCB_KEY_BUT_MASK_BUTTON_1) != 0};
    }
    free(reply);
  }
  free(error);
  if (idle_asked) {
    // The pointer was just freed. Without the reset, a successful second reply could leave the old
    // address to be freed again.
    error = nullptr;
    if (xcb_screensaver_query_info_reply_t* reply = xcb_screensaver_query_info_reply(c.xcb, *idle_asked, &error)) {
      sample.idle_ms = reply->ms_since_user_input;
      free(reply);
    }
    free(error);
  }
  if (!sample.pointer && !sample.idle_ms) {
    // Separates a dead connection from requests that were merely refused.
    if (xcb_connection_has_error(c.xcb) != 0) return fail(ErrorCode::Io, "the X connection has failed");
    return fail(ErrorCode::Io, "neither the pointer nor the idle time could be read");
  }
  return sample;
}

// Each window takes several round trips under the lock, so the result is not a snapshot of one
// instant. Without a stacking list from the window manager the answer is an empty list, not an
// error.
Result<std::vector<DesktopWindow>> X11Desktop::windows() {
  std::lock_guard lock(mutex_);
  auto got = connection();
  if (!got) return unexpected(std::move(got).error());
  Connection& c = **got;
  Display* d = c.display;
  std::vector<DesktopWindow> stack;
  // Bottom to top; the answer is topmost first.
  auto clients = cardinals(d, c.root, c.stacking, XA_WINDOW);
  std::reverse(clients.begin(), clients.end());
  for (const unsigned long id : clients) {
    const ::Window w = id;
    XWindowAttributes attributes;
    // A window that has gone since the list was read is left out.
    if (!XGetWindowAttributes(d, w, &attributes)) continue;
    DesktopWindow out;
    out.id = id;
    int x = 0;
    int y = 0;
    ::Window unused = None;
    // The position in attributes is relative to the parent, which is often the window manager's
    // frame, so the window's own corner is translated to root coordinates instead.
    XTranslateCoordinates(d, w, c.root, 0, 0, &x, &y, &unused);
    // The frame the window manager draws around it belongs to it.
    const auto extents = cardinals(d, w, c.frame_extents, XA_CARDINAL);  // left, right, top, bottom
    int left = 0, right = 0, top = 0, bottom = 0;
    // Anything but a full set of four counts as no frame, and the rectangle is then the client
    // area alone.
    if (extents.size() == 4) {
      left = static_cast<int>(extents[0]);
      right = static_cast<int>(extents[1]);
      top = static_cast<int>(extents[2]);
      bottom = static_cast<int>(extents[3]);
    }
    // A client area of 800x600 at 110,130 with extents 5, 5, 30, 5 becomes 810x635 at 105,100.
    out.frame = Rect{x - left, y - top, static_cast<uint32_t>(std::max(0, attributes.width + left + right)),
                     static_cast<uint32_t>(std::max(0, attributes.height + top + bottom))};
    out.visible = attributes.map_state == IsViewable;
    // Xlib allocates the two strings separately, so each is freed on its own, also the name that
    // is not used.
    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(d, w, &hint)) {
      if (hint.res_class != nullptr) out.class_name = hint.res_class;
      if (hint.res_name != nullptr) XFree(hint.res_name);
      if (hint.res_class != nullptr) XFree(hint.res_class);
    }
    if (const auto pids = cardinals(d, w, c.pid, XA_CARDINAL); !pids.empty()) out.pid = static_cast<int64_t>(pids[0]);
    bool max_v = false;
    bool max_h = false;
    for (const unsigned long s : cardinals(d, w, c.state, XA_ATOM)) {
      if (s == c.state_hidden) out.minimized = true;
      if (s == c.state_max_v) max_v = true;
      if (s == c.state_max_h) max_h = true;
      if (s == c.state_full) out.full_screen = true;
    }
    // Both directions are required: a window stretched to full height alone does not count as
    // maximized.
    out.maximized = max_v && max_h;
    for (const unsigned long t : cardinals(d, w, c.window_type, XA_ATOM)) {
      if (t == c.type_utility || t == c.type_dock || t == c.type_toolbar || t == c.type_menu || t == c.type_splash ||
          t == c.type_notification) {
        out.tool = true;
      }
      // Replaces the class name read from the window above, so this loop has to come after that
      // step.
      if (t == c.type_desktop) out.class_name = "Progman";  // the desktop, looked at as such
    }
    // A window whose smallest and largest sizes agree has no sizing border.
    XSizeHints hints;
    long supplied = 0;
    // The flags are tested first because the sizes mean something only when their flag is set. A
    // minimum and maximum of 400x300 remove the border; equal widths with different heights keep
    // it.
    if (XGetWMNormalHints(d, w, &hints, &supplied) && (hints.flags & PMinSize) && (hints.flags & PMaxSize) &&
        hints.min_width == hints.max_width && hints.min_height == hints.max_height) {
      out.sizing_border = false;
    }
    // An empty input shape lets the pointer through.
    if (c.shape) {
      int count = 0;
      int ordering = 0;
      XRectangle* input = XShapeGetRectangles(d, w, ShapeInput, &count, &ordering);
      // A window that set no input shape reports its default area as one rectangle, so a count of
      // zero means the shape was emptied on purpose.
      out.click_through = count == 0;
      if (input != nullptr) XFree(input);
    }
    stack.push_back(std::move(out));
  }
  return stack;
}

Result<std::vector<TitledWindow>> X11Desktop::titled_windows() {
  // A title is cut to this many characters, as a 512-unit buffer would.
  constexpr std::size_t kMaxTitleChars = 511;
  std::lock_guard lock(mutex_);
  auto got = connection();
  if (!got) return unexpected(std::move(got).error());
  Connection& c = **got;
  Display* d = c.display;
  std::vector<TitledWindow> out;
  for (const unsigned long id : cardinals(d, c.root, c.client_list, XA_WINDOW)) {
    const ::Window w = id;
    XWindowAttributes attributes;
    // Windows that are not mapped on screen, such as ones a window manager unmaps when minimizing,
    // are skipped as well as those already gone.
    if (!XGetWindowAttributes(d, w, &attributes) || attributes.map_state != IsViewable) continue;
    std::string title;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // At most 4 KiB of the title is read: more than 511 characters of UTF-8.
    if (XGetWindowProperty(d, w, c.wm_name, 0, 1024, False, c.utf8_string, &actual, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
      if (format == 8) title.assign(reinterpret_cast<const char*>(data), count);
      XFree(data);
    }
    if (title.empty()) {
      // The older WM_NAME may be in another encoding, so Xlib converts it to UTF-8. It is
      // consulted only when the first property gave no text.
      XTextProperty text{};
      if (XGetWMName(d, w, &text) && text.value != nullptr) {
        char** list = nullptr;
        int items = 0;
        // Negative results are failures, while a positive one counts characters that could not be
        // converted. The comparison therefore accepts a title that was converted in part.
        if (Xutf8TextPropertyToTextList(d, &text, &list, &items) >= Success && list != nullptr) {
          if (items > 0 && list[0] != nullptr) title = std::string(list[0]).substr(0, 4096);
          XFreeStringList(list);
        }
        XFree(text.value);
      }
    }
    if (title.empty()) continue;
    TitledWindow window;
    // Both reads cut by bytes and may split the last character, so the text goes through
    // to_valid_utf8 before its characters are counted.
    window.title = core::truncate_chars(core::to_valid_utf8(title), kMaxTitleChars);
    if (const auto pids = cardinals(d, w, c.pid, XA_CARDINAL); !pids.empty()) window.pid = static_cast<int64_t>(pids[0]);
    out.push_back(std::move(window));
  }
  return out;
}

Result<std::optional<ForegroundWindow>> X11Desktop::foreground() {
  std::lock_guard lock(mutex_);
  auto got = connection();
  if (!got) return unexpected(std::move(got).error());
  Connection& c = **got;
  const auto active = cardinals(c.display, c.root, c.active, XA_WINDOW);
  // No active window is an ordinary answer, given as an empty optional inside a successful result.
  // Errors are kept for a connection that could not be opened.
  if (active.empty() || active[0] == None) return std::optional<ForegroundWindow>();
  ForegroundWindow front;
  front.id = active[0];
  if (const auto pids = cardinals(c.display, active[0], c.pid, XA_CARDINAL); !pids.empty()) {
    front.pid = static_cast<int64_t>(pids[0]);
  }
  return std::optional<ForegroundWindow>(front);
}

Status X11Desktop::activate(NativeWindowId id) {
  std::lock_guard lock(mutex_);
  auto got = connection();
  if (!got) return unexpected(std::move(got).error());
  Connection& c = **got;
  XEvent event{};
  event.xclient.type = ClientMessage;
  // The event names the window to activate but is sent to the root window, where the window
  // manager listens.
  event.xclient.window = static_cast<::Window>(id);
  event.xclient.message_type = c.active;
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // from a pager: the window manager obeys
  event.xclient.data.l[1] = CurrentTime;
  // These two masks direct the event to the client that manages the root's children. Success means
  // the request was sent, not that the window came to the front.
  if (!XSendEvent(c.display, c.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event)) {
    return fail(ErrorCode::Io, "the activation could not be sent");
  }
  // No reply is awaited here, so without the flush the event could sit in Xlib's buffer until some
  // later request.
  XFlush(c.display);
  return Ok{};
}


// These calls share one desktop_ and so one lock: a slow answer from the X server to one of them
// holds up the others, whatever thread they come from.
Result<PointerState> GtkBackend::pointer_impl() { return desktop_.pointer(); }
Result<uint64_t> GtkBackend::idle_ms_impl() { return desktop_.idle_ms(); }
Result<InputSample> GtkBackend::input_sample_impl() { return desktop_.input_sample(); }
Result<std::vector<DesktopWindow>> GtkBackend::desktop_windows_impl() { return desktop_.windows(); }
Result<std::optional<ForegroundWindow>> GtkBackend::foreground_window_impl() { return desktop_.foreground(); }
Status GtkBackend::activate_window_impl(NativeWindowId id) { return desktop_.activate(id); }

}  // namespace tobri::fw::gtk
