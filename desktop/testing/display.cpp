/*
 * Drives and inspects a real X desktop for the tests, partly through command-line tools (xdotool,
 * xwininfo and ImageMagick's import, identify and stream) and partly through Xlib. The tools go
 * through run_shell, whose output counts only if the command succeeded; the callers parse that
 * text and answer nullopt or false when it is missing or malformed. Effects that take time are
 * awaited with poll_until. Screenshots are read into memory as raw RGB bytes, and the box
 * functions then compare them pixel by pixel. A running X display and the tools must be present.
 */
#include "desktop/testing/display.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

namespace tobri::desktop::testing {

// Gives the command's standard output, or nullopt if it could not start, exited with anything but
// 0 or wrote more than `limit` bytes; the caller cannot tell these apart. The text is run by the
// shell, so quoting is up to the caller.
std::optional<std::string> run_shell(const std::string& command, std::size_t limit) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[65536];
  bool over = false;
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
    // Output of exactly `limit` bytes is still accepted, which screenshot relies on.
    if (out.size() + n > limit) {
      over = true;
      continue;  // drain, so the command is not left writing into a closed pipe
    }
    out.append(buffer, n);
  }
  // pclose stands first so that it runs even when the output was too long; it waits for the child
  // and frees the pipe.
  if (::pclose(pipe) != 0 || over) return std::nullopt;
  return out;
}

// Reads lines such as "WIDTH=1920" into a map. Lines without '=' are skipped, a repeated name
// keeps its last value, and a value that is no number becomes 0.
std::map<std::string, int> shell_values(const std::string& text) {
  std::map<std::string, int> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
  }
  return values;
}

// Tests `done` about every 50 ms. The limit is checked only between rounds, so a slow `done` can
// overrun it, and with a limit of zero `done` is not called at all.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The title is used as a regular expression inside single quotes, so it must hold no quote and its
// special characters act as a pattern. The anchors keep longer titles from matching; of several
// matches the first id is taken.
std::optional<std::string> visible_window(const std::string& title) {
  const auto ids = run_shell("xdotool search --onlyvisible --name '^" + title + "$'");
  if (!ids || ids->empty()) return std::nullopt;
  return ids->substr(0, ids->find('\n'));
}

// Waits for a window of this title whose id differs from `old`, as when a window is closed and
// created anew; nullopt once the limit has passed.
std::optional<std::string> another_visible_window(const std::string& title, const std::string& old,
                                                  std::chrono::milliseconds limit) {
  std::optional<std::string> found;
  (void)poll_until([&] {
    const auto id = visible_window(title);
    if (id && *id != old) found = id;
    return found.has_value();
  }, limit);
  return found;
}

std::optional<std::string> window_below_pointer() {
  const auto location = run_shell("xdotool getmouselocation --shell");
  if (!location) return std::nullopt;
  const auto at = location->find("WINDOW=");
  if (at == std::string::npos) return std::nullopt;
  // Skips the 7 characters of "WINDOW=": for "WINDOW=123" and a line break the length is 10 - 7 =
  // 3. Without a line break the length is huge and substr stops at the end of the text.
  return location->substr(at + 7, location->find('\n', at) - at - 7);
}

std::optional<ScreenSize> screen_size() {
  // A failed command is read as empty text, so it ends in the same nullopt as a missing or zero
  // size.
  const auto values = shell_values(run_shell("xdotool getdisplaygeometry --shell").value_or(""));
  const auto width = values.find("WIDTH");
  const auto height = values.find("HEIGHT");
  if (width == values.end() || height == values.end() || width->second <= 0 || height->second <= 0) return std::nullopt;
  return ScreenSize{width->second, height->second};
}

// Turns key repeat off for the whole X server, not just for this connection, so a held key does
// not count as several presses.
bool stop_key_repeat() {
  Display* display = ::XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  ::XAutoRepeatOff(display);
  // Reading the state back on the same connection makes the server handle the earlier request
  // first, so the answer shows whether it took effect.
  XKeyboardState state{};
  ::XGetKeyboardControl(display, &state);
  ::XCloseDisplay(display);
  return state.global_auto_repeat == AutoRepeatModeOff;
}

// Asks the window manager to close the window by sending _NET_CLOSE_WINDOW to the root window.
// True means that the request was sent, not that the window has closed.
bool close_as_window_manager(const std::string& id) {
  char* end = nullptr;
  const unsigned long window = std::strtoul(id.c_str(), &end, 10);
  // Takes decimal ids only, as xdotool prints them: "0x1a" stops at the 'x' and is refused, as are
  // empty text and 0.
  if (id.empty() || end == nullptr || *end != '\0' || window == 0) return false;
  Display* display = ::XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = ::XInternAtom(display, "_NET_CLOSE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = 2;  // the source: a pager, as a user's own tool
  // The two masks direct the event to the client that manages the root's children, the window
  // manager. The sync after it makes sure the server has handled the request before the connection
  // closes.
  const Status sent = ::XSendEvent(display, DefaultRootWindow(display), False,
                                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
  ::XSync(display, False);
  ::XCloseDisplay(display);
  return sent != 0;
}

// Presses the app's shortcut until its log reports one more pinning. The log is the only sign
// used, so the app must write both texts searched for here in just this wording.
bool pin_panel_open(const AppProcess& app) {
  static const std::string kPinned = "open shortcut pressed: pinning the panel open";
  const auto count = [&] {
    const std::string out = app.output();
    std::size_t n = 0;
    for (auto at = out.find(kPinned); at != std::string::npos; at = out.find(kPinned, at + 1)) ++n;
    return n;
  };
  // Counted before the first press, so that a pinning from earlier in the run is not taken for
  // this one.
  const std::size_t before = count();
  // The shortcut the app took (a window manager may hold the first choice:
  // metacity holds Alt+`), in xdotool's words.
  std::string keys = "alt+grave";
  static const std::string kTaken = "toggle hotkey: ";
  const std::string out = app.output();
  if (const auto at = out.find(kTaken); at != std::string::npos) {
    const std::string accelerator = out.substr(at + kTaken.size(), out.find('\n', at) - at - kTaken.size());
    static const std::map<std::string, std::string> kWords = {
        {"Control", "ctrl"}, {"Alt", "alt"}, {"Shift", "shift"}, {"Super", "super"}, {"Backquote", "grave"}};
    std::string words;
    std::size_t from = 0;
    // Translates word by word: "Control+Shift+Backquote" becomes "ctrl+shift+grave". The bound
    // includes the end, so a trailing '+' or an empty accelerator yields an empty word, which is
    // not in the map.
    while (from <= accelerator.size()) {
      const std::size_t plus = std::min(accelerator.find('+', from), accelerator.size());
      const auto word = kWords.find(accelerator.substr(from, plus - from));
      // One unknown word drops the whole translation and leaves the default alt+grave, since half
      // a shortcut would press the wrong keys.
      if (word == kWords.end()) {
        words.clear();
        break;
      }
      words += (words.empty() ? "" : "+") + word->second;
      from = plus + 1;
    }
    if (!words.empty()) keys = words;
  }
  // A press may go unnoticed, so it is repeated up to three times with 10 seconds of waiting after
  // each. If xdotool itself fails, there is no retry.
  for (int presses = 0; presses < 3; ++presses) {
    if (!run_shell("xdotool key " + keys)) return false;
    if (poll_until([&] { return count() > before; }, std::chrono::seconds(10))) return true;
  }
  return false;
}

std::filesystem::path screenshot_dir() {
  const char* dir = std::getenv("TOBRI_SCREENSHOT_DIR");
  // An empty variable counts as unset and falls back to test-output in the working directory.
  const std::filesystem::path shots =
      dir != nullptr && *dir != '\0' ? std::filesystem::path(dir) : std::filesystem::current_path() / "test-output";
  std::filesystem::create_directories(shots);
  return shots;
}

// Adds up the differences of the three channels, so slight shifts in colour pass: 8 in each makes
// 24 and is still equal, while 9, 8 and 8 make 25 and differ.
bool differs(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 24;
}

std::string describe(const Box& box) {
  std::ostringstream out;
  out << box.width() << "x" << box.height() << " at (" << box.left << ", " << box.top << ")";
  return out.str();
}

std::optional<Box> shape_box(const std::string& id) {
  const auto info = run_shell("xwininfo -shape -id " + id + " 2>/dev/null");
  if (!info) return std::nullopt;
  const std::string label = "Window shape extents:";
  const auto at = info->find(label);
  if (at == std::string::npos) return std::nullopt;
  int width = 0, height = 0, left = 0, top = 0;
  // %d reads the sign as well, so "300x200+10+20" gives 300, 200, 10 and 20, and a window partly
  // off the screen gives negative offsets.
  if (std::sscanf(info->c_str() + at + label.size(), " %dx%d%d%d", &width, &height, &left, &top) != 4) {
    return std::nullopt;
  }
  // The right and bottom edges are the last pixels inside: left 10 and width 300 give right 309.
  return Box{left, top, left + width - 1, top + height - 1};
}

namespace {

template <class Reference>
Box box_of_differences(const Shot& shot, Reference reference) {
  // Starts inside out, so the first differing pixel sets all four edges. `right` stays at -1 only
  // if none differed, which is tested at the end.
  Box box{shot.width, shot.height, -1, -1};
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (!differs(shot.at(x, y), reference(x, y))) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  if (box.right < 0) return Box{};
  return box;
}

}  // namespace

Box differing_box(const Shot& shot, const std::array<int, 3>& colour) {
  return box_of_differences(shot, [&](int, int) { return colour; });
}

// Walks over the size of `shot`, so `other` must be at least as wide and as high.
Box differing_box(const Shot& shot, const Shot& other) {
  return box_of_differences(shot, [&](int x, int y) { return other.at(x, y); });
}

// Stays in the target's folder so that the later rename does not cross file systems. The process
// id and the counter keep parallel processes and threads apart, and the file name comes last so
// that its extension still tells the tools the format.
std::filesystem::path private_name(const std::filesystem::path& path) {
  static std::atomic<unsigned> made{0};
  return path.parent_path() /
         (".part-" + std::to_string(::getpid()) + "-" + std::to_string(made++) + "-" + path.filename().string());
}

// Captures to a private name first, so a reader of `png` never sees a half-written image. The
// picture appears there only after its pixels have been read in full.
std::optional<Shot> screenshot(const std::filesystem::path& png) {
  const std::filesystem::path part = private_name(png);
  const auto taken = [&]() -> std::optional<Shot> {
    if (!run_shell("import -window root '" + part.string() + "'")) return std::nullopt;
    const auto size = run_shell("identify -format '%w %h' '" + part.string() + "'", 64);
    if (!size) return std::nullopt;
    Shot shot;
    std::istringstream(*size) >> shot.width >> shot.height;
    // Bounds the size before it is multiplied, which keeps the buffer to at most 4096 x 4096 x 3
    // bytes.
    if (shot.width <= 0 || shot.height <= 0 || shot.width > 4096 || shot.height > 4096) return std::nullopt;
    const std::size_t bytes = static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height) * 3;
    // Three bytes per pixel, so 2 x 2 pixels need 12. The same number is the limit: more output
    // fails in run_shell, less fails the size check below.
    auto rgb = run_shell("stream -map rgb -storage-type char '" + part.string() + "' -", bytes);
    if (!rgb || rgb->size() != bytes) return std::nullopt;
    shot.rgb = std::move(*rgb);
    return shot;
  }();
  // Taking the error code keeps a failed rename or removal from throwing; the result depends only
  // on the pixels already in memory.
  std::error_code error;
  if (taken) {
    std::filesystem::rename(part, png, error);
  } else {
    std::filesystem::remove(part, error);
  }
  return taken;
}

}  // namespace tobri::desktop::testing
