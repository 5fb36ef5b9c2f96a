// For the tests on a real X display (scripts/with-display.sh): shell commands
// with a bounded answer, xdotool's readings, polling while the window system
// answers in its own time, and screenshots read back as pixels.
#pragma once

#include <array>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "desktop/testing/process.h"

namespace tobri::desktop::testing {

// Runs a shell command; its standard output (at most `limit` bytes), or none
// when it failed or said more.
std::optional<std::string> run_shell(const std::string& command, std::size_t limit = std::size_t{1} << 20);

// KEY=VALUE lines (xdotool --shell) as numbers.
std::map<std::string, int> shell_values(const std::string& text);

// Polls `done` every 50 ms until it holds or `limit` has passed.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

// The first visible window titled exactly `title`; none when there is none.
std::optional<std::string> visible_window(const std::string& title);

// A visible window titled exactly `title` other than `old` (the window made
// again after `old` went), waited for up to `limit`; none when none showed.
std::optional<std::string> another_visible_window(const std::string& title, const std::string& old,
                                                  std::chrono::milliseconds limit = std::chrono::seconds(60));

// The top-level window under the pointer as xdotool reports it; none when it cannot tell.
std::optional<std::string> window_below_pointer();

// The screen's size in pixels, as the X server reports it; none when it cannot tell.
struct ScreenSize {
  int width = 0;
  int height = 0;
};
std::optional<ScreenSize> screen_size();

// Turns the key repeat of the display off: a key that a slow xdotool on a
// busy machine holds a moment too long repeats otherwise. For the tests'
// own displays only; false when the display cannot be opened or keeps it on.
bool stop_key_repeat();

// Asks the window manager to close window `id` (xdotool's decimal id) as its
// own close does, Alt+F4 or a title bar's button: a _NET_CLOSE_WINDOW message
// to the root window, which the window manager answers with WM_DELETE_WINDOW.
// Unlike a key press it does not depend on which window has the focus. False
// when the display cannot be opened or the id is not a number.
bool close_as_window_manager(const std::string& id);

// Presses the open shortcut (the one `app` reports it took, Alt+` when it
// reports none) until `app` reports that it pinned the panel open, at most
// three presses, each given 10 s: a press the app did not get (its grab not
// yet in place on a loaded display) changes nothing, so pressing again
// cannot close the panel. False when no press was handled.
bool pin_panel_open(const AppProcess& app);

// The folder the screenshots go to: TOBRI_SCREENSHOT_DIR, else ./test-output; made when missing.
std::filesystem::path screenshot_dir();

// A screenshot's pixels, 8-bit RGB by rows.
struct Shot {
  int width = 0;
  int height = 0;
  std::string rgb;

  std::array<int, 3> at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return {static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
            static_cast<unsigned char>(rgb[i + 2])};
  }
};

// Whether two pixels differ more than a screenshot's noise (a sum of 24 over the channels).
bool differs(const std::array<int, 3>& a, const std::array<int, 3>& b);

// A box of pixels, edges inclusive; empty when no pixel is in it.
struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;
  bool empty() const { return right < left; }
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
  friend bool operator==(const Box&, const Box&) = default;
};

// "WxH at (x, y)".
std::string describe(const Box& box);

// The box of a window's bounding shape in its own coordinates, as the X server
// reports it (xwininfo -shape); none when it cannot tell.
std::optional<Box> shape_box(const std::string& id);

// The box of the pixels of `shot` that differ from `colour`, or from the
// same pixel of `other` (a screenshot of the same size).
Box differing_box(const Shot& shot, const std::array<int, 3>& colour);
Box differing_box(const Shot& shot, const Shot& other);

// Takes a screenshot of the root window into `png` and reads its pixels back
// (ImageMagick's import and stream); none when either fails or the screen is
// larger than any display these tests make. The picture is taken into a file
// of the process's own and then renamed to `png`, so that tests running side
// by side may name the same file.
std::optional<Shot> screenshot(const std::filesystem::path& png);

// A file name beside `path` that no other process or call uses, for a file
// made and then renamed to `path` (or removed).
std::filesystem::path private_name(const std::filesystem::path& path);

// Interrupts the app (SIGINT) and checks that it ends within 30 s with code 0;
// a failure carries what the app wrote.
inline ::testing::AssertionResult ends_cleanly_on_interrupt(AppProcess& app) {
  app.signal(SIGINT);
  const auto code = app.wait(std::chrono::seconds(30));
  if (!code) return ::testing::AssertionFailure() << "the app did not end";
  if (*code != 0) return ::testing::AssertionFailure() << "code " << *code << "\n" << app.output() << app.errors();
  return ::testing::AssertionSuccess();
}

}  // namespace tobri::desktop::testing
