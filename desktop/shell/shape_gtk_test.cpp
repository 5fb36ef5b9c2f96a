// The built app on the GTK backend, on a private X display with a window
// manager and no compositor: window `main` shows only what its page draws.
// The desktop is a known gradient; outside the collapsed pill and outside the
// open panel every pixel on the screen is the desktop's own. A compositor
// starting clears the window's shape (the page's own transparency takes
// over), and its stopping brings the shape back. Started with a
// compositor that then stops, the window is cut to the pill and draws it as a
// start without one does. A compositor starting after the panel was opened
// and closed again shows the pill and nothing of the panel's earlier frames
// over its desktop. A pinned widget's window shows its rounded tile
// with the desktop in its corners. The screenshots go to
// TOBRI_SCREENSHOT_DIR (default: test-output) as gtk-shape-*.png.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "core/appearance/resolved.h"
#include "core/board/widget.h"
#include "core/core_state.h"
#include "desktop/testing/display.h"
#include "desktop/testing/process.h"
#include "framework/time.h"

extern char** environ;

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;

// Polls `done` for at most 90 s: on a loaded machine the page draws, and a
// screenshot is taken and read back, in seconds.
bool eventually(const std::function<bool()>& done) { return testing::poll_until(done, std::chrono::seconds(90)); }

using testing::Box;
using testing::describe;
using testing::differs;

Box changed(const testing::Shot& shot, const testing::Shot& desktop) { return testing::differing_box(shot, desktop); }

// Screenshots into `png` until two in a row are the same, pixel for pixel
// (the page's animations have ended), and `wanted` holds for the box of the
// pixels that differ from the desktop (at most 90 s).
std::optional<std::pair<testing::Shot, Box>> settled(const fs::path& png, const testing::Shot& desktop,
                                            const std::function<bool(const Box&)>& wanted) {
  std::optional<std::pair<testing::Shot, Box>> found;
  std::string previous;
  const bool done = eventually([&] {
    auto shot = testing::screenshot(png);
    if (!shot || shot->width != desktop.width || shot->height != desktop.height) return false;
    const bool same = shot->rgb == previous;
    previous = shot->rgb;
    if (!same) return false;
    const Box box = changed(*shot, desktop);
    if (box.empty() || !wanted(box)) return false;
    found.emplace(std::move(*shot), box);
    return true;
  });
  if (!done) return std::nullopt;
  return found;
}

// Screenshots into `png` until two in a row are the same (at most 90 s).
std::optional<testing::Shot> steady(const fs::path& png) {
  std::optional<testing::Shot> found;
  std::string previous;
  const bool done = eventually([&] {
    auto shot = testing::screenshot(png);
    if (!shot) return false;
    const bool same = shot->rgb == previous;
    previous = shot->rgb;
    if (same) found = std::move(shot);
    return same;
  });
  if (!done) return std::nullopt;
  return found;
}

// The folder of the screenshots.
fs::path screenshots() {
  const char* dir = std::getenv("TOBRI_SCREENSHOT_DIR");
  const fs::path shots = dir != nullptr && *dir != '\0' ? fs::path(dir) : fs::current_path() / "test-output";
  fs::create_directories(shots);
  return shots;
}

// A point far from window `main` (at the top centre), near the screen's
// bottom-left corner: where the pointer rests away from the pill.
constexpr int kFarX = 5;
int far_y(const testing::Shot& screen) { return screen.height - 24; }
std::string move_far(const testing::Shot& screen) {
  return "xdotool mousemove " + std::to_string(kFarX) + " " + std::to_string(far_y(screen));
}

// The desktop: a gradient from blue at the top to amber at the bottom, so
// that black (what an unblended clear pixel shows) stands out everywhere; the
// pointer away from the pill. Its screenshot, as large as the screen the X
// server reports; none when it could not be made.
std::optional<testing::Shot> paint_desktop(const fs::path& shots) {
  const auto screen = testing::screen_size();
  if (!screen) return std::nullopt;
  // A file of this test's own: the cases run side by side.
  const fs::path wallpaper = testing::private_name(shots / "gtk-shape-wallpaper.png");
  if (!testing::run_shell("convert -size " + std::to_string(screen->width) + "x" + std::to_string(screen->height) +
                          " gradient:'#2f6f9f'-'#d9a441' '" + wallpaper.string() + "'")) {
    return std::nullopt;
  }
  (void)testing::run_shell("display -window root '" + wallpaper.string() + "'");  // sets the root's background and ends
  std::error_code error;
  fs::rename(wallpaper, shots / "gtk-shape-wallpaper.png", error);
  if (!testing::run_shell("xdotool mousemove " + std::to_string(kFarX) + " " + std::to_string(screen->height - 24))) {
    return std::nullopt;
  }
  auto desktop = testing::screenshot(shots / "gtk-shape-desktop.png");
  if (!desktop || desktop->width != screen->width || desktop->height != screen->height ||
      !differs(desktop->at(screen->width / 2, 5), desktop->at(screen->width / 2, far_y(*desktop)))) {
    return std::nullopt;  // not the gradient
  }
  return desktop;
}

// Waits for the page of window `main` to answer the start-up probe (a page
// may take minutes to load on a very busy machine).
bool page_answered(testing::AppProcess& app) {
  return app.wait_for_output([](const std::string& out) {
    return out.find("the page answered") != std::string::npos || out.find("page probe failed") != std::string::npos;
  }, std::chrono::seconds(180));
}

// `xwininfo -shape` of a window: its bounding shape as "WxH+X+Y", or "" when
// it has none.
std::optional<std::string> bounding_shape(const std::string& id) {
  const auto info = testing::run_shell("xwininfo -shape -id " + id);
  if (!info) return std::nullopt;
  if (info->find("No window shape defined") != std::string::npos) return std::string();
  const std::string key = "Window shape extents:";
  const auto at = info->find(key);
  if (at == std::string::npos) return std::nullopt;
  std::istringstream rest(info->substr(at + key.size()));
  std::string extents;
  rest >> extents;
  return extents;
}

// A compositing manager started in the background, stopped when asked or
// when the object goes away.
class Compositor {
 public:
  bool start() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char name[] = "xcompmgr";
    char* argv[] = {name, nullptr};
    const int failed = posix_spawnp(&pid_, name, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) pid_ = 0;
    return pid_ != 0;
  }
  void stop() {
    if (pid_ == 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  ~Compositor() { stop(); }

 private:
  pid_t pid_ = 0;
};

TEST(ShapeGtk, WithoutACompositorOnlyThePillAndThePanelCoverTheDesktop) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "run under scripts/with-display.sh --wm";
  const fs::path shots = screenshots();
  const auto desktop = paint_desktop(shots);
  ASSERT_TRUE(desktop);

  testing::UserFolders folders;
  testing::AppProcess app(folders, {}, {{"DISPLAY", display}, {"TOBRI_GTK_PROBE", "1"}});
  ASSERT_TRUE(app.wait_for_output([](const std::string& out) {
    return out.find("the page answered") != std::string::npos || out.find("page probe failed") != std::string::npos;
  }, std::chrono::seconds(180)))
      << app.output() << app.errors();
  EXPECT_NE(app.output().find("no compositor runs"), std::string::npos) << app.output();

  const auto layout = core::appearance::resolve_appearance({}, std::nullopt).layout;
  const int window_w = static_cast<int>(layout.windowWidth);
  const int window_h = static_cast<int>(layout.windowHeight);
  const int screen_w = desktop->width;
  const int mid = screen_w / 2;  // the pill's and the panel's middle column
  const int window_left = (screen_w - window_w) / 2;
  const int pill_w = static_cast<int>(layout.pillWidth);
  const int pill_h = static_cast<int>(layout.pillHeight);
  const int panel_w = static_cast<int>(layout.panelWidth);
  const int panel_h = static_cast<int>(layout.panelHeight);
  // The shoulders and the panel's ears reach up to 7 px beyond the edge in
  // the top rows; a pixel of the page's antialiasing is allowed on every side.
  const auto about = [](int value, int expected, int more) { return value >= expected - 1 && value <= expected + more; };
  const auto is_pill = [&](const Box& b) {
    return about(b.width(), pill_w, 2 * 7 + 1) && about(b.height(), pill_h, 1) && b.top == 0;
  };
  const auto is_panel = [&](const Box& b) {
    return about(b.width(), panel_w, 2 * 7 + 1) && about(b.height(), panel_h, 1) && b.top == 0;
  };

  // Collapsed: only the pill differs from the desktop, centred at the top;
  // the rest of the window's 728 × 384 is the desktop's own pixels.
  const fs::path pill_png = shots / "gtk-shape-pill.png";
  auto pill = settled(pill_png, *desktop, is_pill);
  ASSERT_TRUE(pill) << "the pill never showed alone; see " << pill_png << "\n" << app.output();
  const Box pill_box = pill->second;
  EXPECT_LE(std::abs(pill_box.left + pill_box.right + 1 - screen_w), 1) << describe(pill_box);
  EXPECT_TRUE(differs(pill->first.at(mid, pill_h / 2), desktop->at(mid, pill_h / 2)));
  for (const auto& [x, y] : {std::pair{window_left + 1, 1}, std::pair{window_left + window_w - 2, window_h - 2},
                             std::pair{mid, window_h - 2}, std::pair{mid, pill_h + 4}}) {
    EXPECT_FALSE(differs(pill->first.at(x, y), desktop->at(x, y))) << x << ", " << y;
  }

  const auto ids = testing::run_shell("xdotool search --onlyvisible --name '^Tobri Galdrum$'");
  ASSERT_TRUE(ids && !ids->empty()) << "window main is not on the screen";
  const std::string id = ids->substr(0, ids->find('\n'));
  const auto pill_shape = bounding_shape(id);
  ASSERT_TRUE(pill_shape && !pill_shape->empty()) << "window main has no shape";

  // Open: the shape grows to the panel, still with the desktop around it.
  ASSERT_TRUE(testing::run_shell("xdotool mousemove " + std::to_string(desktop->width / 2) + " 10"));
  const fs::path panel_png = shots / "gtk-shape-panel.png";
  auto panel = settled(panel_png, *desktop, is_panel);
  ASSERT_TRUE(panel) << "the panel never showed; see " << panel_png << "\n" << app.output();
  EXPECT_LE(std::abs(panel->second.left + panel->second.right + 1 - screen_w), 1) << describe(panel->second);
  for (const auto& [x, y] : {std::pair{window_left + 1, window_h - 2}, std::pair{window_left + window_w - 2, window_h - 2},
                             std::pair{mid, panel_h + 4}, std::pair{window_left + 1, panel_h / 2}}) {
    EXPECT_FALSE(differs(panel->first.at(x, y), desktop->at(x, y))) << x << ", " << y;
  }
  EXPECT_TRUE(differs(panel->first.at(mid, panel_h / 2), desktop->at(mid, panel_h / 2)));
  const auto panel_shape = bounding_shape(id);
  ASSERT_TRUE(panel_shape);
  EXPECT_NE(*panel_shape, *pill_shape);

  // Away again: back to the pill.
  ASSERT_TRUE(testing::run_shell(move_far(*desktop)));
  ASSERT_TRUE(eventually([&] { return bounding_shape(id) == pill_shape; })) << app.output();

  // A compositor starts: the window is blended whole, without a shape.
  Compositor compositor;
  ASSERT_TRUE(compositor.start()) << "xcompmgr did not start";
  EXPECT_TRUE(eventually([&] { return bounding_shape(id) == std::string(); })) << app.output();
  // The compositor blends the clear pixels: the window's lower corners show
  // what it draws for the desktop far from the window.
  const auto blended = steady(shots / "gtk-shape-composited.png");
  ASSERT_TRUE(blended) << "the screen never settled under the compositor";
  const auto far = blended->at(kFarX, far_y(*desktop));
  EXPECT_FALSE(differs(blended->at(window_left + 1, window_h - 2), far));
  EXPECT_FALSE(differs(blended->at(window_left + window_w - 2, window_h - 2), far));
  EXPECT_FALSE(differs(blended->at(mid, pill_h + 4), far));
  // It stops: the shape is back, and so is the desktop around the pill.
  compositor.stop();
  EXPECT_TRUE(eventually([&] { return bounding_shape(id) == pill_shape; })) << app.output();
  auto again = settled(shots / "gtk-shape-pill-again.png", *desktop, is_pill);
  EXPECT_TRUE(again) << "the desktop did not come back around the pill";
  EXPECT_NE(app.output().find("a compositor started"), std::string::npos) << app.output();
  EXPECT_NE(app.output().find("the compositor stopped"), std::string::npos) << app.output();

  EXPECT_TRUE(testing::ends_cleanly_on_interrupt(app));
}

// Started without a compositor, the panel opened and closed again: once a
// compositor starts, the window shows the pill and nothing else, none of the
// panel's earlier frames. The compositor's desktop is a plain grey (the root
// names no wallpaper for it), so any pixel outside the pill stands out.
TEST(ShapeGtk, ACompositorStartingAfterThePanelWasOpenShowsOnlyThePill) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "run under scripts/with-display.sh --wm";
  const fs::path shots = screenshots();
  const auto desktop = paint_desktop(shots);
  ASSERT_TRUE(desktop);
  // display names its pixmap in _XSETROOT_ID but does not keep it: the id
  // soon names some later client's pixmap, and a compositor tiles that (an
  // old picture of the screen) as its desktop. Without the name a compositor
  // draws its own plain grey.
  ASSERT_TRUE(testing::run_shell("xprop -root -remove _XSETROOT_ID"));
  const auto below = testing::window_below_pointer();
  ASSERT_TRUE(below);

  testing::UserFolders folders;
  testing::AppProcess app(folders, {}, {{"DISPLAY", display}, {"TOBRI_GTK_PROBE", "1"}});
  ASSERT_TRUE(page_answered(app)) << app.output() << app.errors();
  EXPECT_NE(app.output().find("no compositor runs"), std::string::npos) << app.output();

  const auto layout = core::appearance::resolve_appearance({}, std::nullopt).layout;
  const int pill_w = static_cast<int>(layout.pillWidth);
  const int pill_h = static_cast<int>(layout.pillHeight);
  const int panel_w = static_cast<int>(layout.panelWidth);
  const int panel_h = static_cast<int>(layout.panelHeight);
  const auto about = [](int value, int expected, int more) { return value >= expected - 1 && value <= expected + more; };
  const auto is_pill = [&](const Box& b) {
    return about(b.width(), pill_w, 2 * 7 + 1) && about(b.height(), pill_h, 1) && b.top == 0;
  };
  const auto is_panel = [&](const Box& b) {
    return about(b.width(), panel_w, 2 * 7 + 1) && about(b.height(), panel_h, 1) && b.top == 0;
  };

  ASSERT_TRUE(settled(shots / "gtk-shape-before-compositor.png", *desktop, is_pill))
      << "the pill never showed alone\n" << app.output();
  const auto ids = testing::run_shell("xdotool search --onlyvisible --name '^Tobri Galdrum$'");
  ASSERT_TRUE(ids && !ids->empty()) << "window main is not on the screen";
  const std::string id = ids->substr(0, ids->find('\n'));
  const auto pill_shape = bounding_shape(id);
  ASSERT_TRUE(pill_shape && !pill_shape->empty()) << "window main has no shape";
  const auto geometry = testing::run_shell("xdotool getwindowgeometry --shell " + id);
  ASSERT_TRUE(geometry);
  const auto placed = testing::shell_values(*geometry);

  // The panel opens and closes again, all without a compositor.
  ASSERT_TRUE(testing::run_shell("xdotool mousemove " + std::to_string(desktop->width / 2) + " 10"));
  ASSERT_TRUE(settled(shots / "gtk-shape-panel-before-compositor.png", *desktop, is_panel))
      << "the panel never showed\n" << app.output();
  ASSERT_TRUE(testing::run_shell(move_far(*desktop)));
  ASSERT_TRUE(eventually([&] { return bounding_shape(id) == pill_shape; })) << app.output();

  // A compositor starts: outside the pill, the compositor's desktop and
  // nothing else.
  Compositor compositor;
  ASSERT_TRUE(compositor.start()) << "xcompmgr did not start";
  EXPECT_TRUE(eventually([&] { return bounding_shape(id) == std::string(); })) << app.output();
  // The compositor's desktop: its grey wherever the screen shows no window.
  std::optional<testing::Shot> blended_desktop;
  ASSERT_TRUE(eventually([&] {
    blended_desktop = testing::screenshot(shots / "gtk-shape-compositor-desktop.png");
    return blended_desktop && blended_desktop->width == desktop->width && blended_desktop->height == desktop->height &&
           differs(blended_desktop->at(kFarX, far_y(*desktop)), desktop->at(kFarX, far_y(*desktop)));
  })) << "the compositor never drew its own desktop";
  const auto grey = blended_desktop->at(kFarX, far_y(*desktop));
  for (std::size_t i = 0; i < blended_desktop->rgb.size(); i += 3) {
    for (std::size_t c = 0; c < 3; ++c) blended_desktop->rgb[i + c] = static_cast<char>(grey[c]);
  }
  const fs::path png = shots / "gtk-shape-compositor-started.png";
  // The compositor blends the pill's antialiased edges over its grey, a
  // pixel or two more on each side than over the wallpaper.
  auto pill = settled(png, *blended_desktop, [&](const Box& b) {
    return about(b.width(), pill_w, 2 * 7 + 5) && about(b.height(), pill_h, 1) && b.top == 0;
  });
  ASSERT_TRUE(pill) << "more than the pill shows over the compositor's desktop; see " << png << "\n"
                    << app.output();
  const int mid = desktop->width / 2;
  EXPECT_LE(std::abs(pill->second.left + pill->second.right + 1 - desktop->width), 1) << describe(pill->second);
  EXPECT_TRUE(differs(pill->first.at(mid, pill_h / 2), blended_desktop->at(mid, pill_h / 2)));

  // Still where it was, still on top, still click-through.
  const auto now = testing::run_shell("xdotool getwindowgeometry --shell " + id);
  ASSERT_TRUE(now) << "window main went away";
  const auto values = testing::shell_values(*now);
  EXPECT_EQ(values.at("X"), placed.at("X"));
  EXPECT_EQ(values.at("Y"), placed.at("Y"));
  const auto state = testing::run_shell("xprop -id " + id + " _NET_WM_STATE");
  ASSERT_TRUE(state);
  EXPECT_NE(state->find("_NET_WM_STATE_ABOVE"), std::string::npos) << *state;
  ASSERT_TRUE(testing::run_shell("xdotool mousemove " + std::to_string(mid) + " 200"));
  EXPECT_TRUE(eventually([&] { return testing::window_below_pointer() == below; }));
  EXPECT_NE(app.output().find("a compositor started"), std::string::npos) << app.output();

  EXPECT_TRUE(testing::ends_cleanly_on_interrupt(app));
}

// Started while a compositor runs, the window draws with the GPU; once the
// compositor stops it is cut to the pill, and the pill shows whole, as in a
// start without a compositor: every row of it differs from the desktop, and
// nothing around it does.
TEST(ShapeGtk, AWindowStartedWithACompositorDrawsItsPillOnceTheCompositorStops) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "run under scripts/with-display.sh --wm";
  const fs::path shots = screenshots();
  const auto desktop = paint_desktop(shots);
  ASSERT_TRUE(desktop);

  Compositor compositor;
  ASSERT_TRUE(compositor.start()) << "xcompmgr did not start";
  testing::UserFolders folders;
  testing::AppProcess app(folders, {}, {{"DISPLAY", display}, {"TOBRI_GTK_PROBE", "1"}});
  ASSERT_TRUE(page_answered(app)) << app.output() << app.errors();
  EXPECT_NE(app.output().find("a compositor runs"), std::string::npos) << app.output();
  const auto ids = testing::run_shell("xdotool search --onlyvisible --name '^Tobri Galdrum$'");
  ASSERT_TRUE(ids && !ids->empty()) << "window main is not on the screen";
  const std::string id = ids->substr(0, ids->find('\n'));
  EXPECT_TRUE(eventually([&] { return bounding_shape(id) == std::string(); }));
  (void)steady(shots / "gtk-shape-started-composited.png");

  compositor.stop();
  EXPECT_TRUE(eventually([&] {
    const auto shape = bounding_shape(id);
    return shape && !shape->empty();
  })) << app.output();
  const auto layout = core::appearance::resolve_appearance({}, std::nullopt).layout;
  const int pill_w = static_cast<int>(layout.pillWidth);
  const int pill_h = static_cast<int>(layout.pillHeight);
  const fs::path png = shots / "gtk-shape-compositor-stopped.png";
  auto pill = settled(png, *desktop, [&](const Box& b) {
    return b.top == 0 && b.height() >= pill_h - 1 && b.height() <= pill_h + 1 && b.width() >= pill_w - 1 &&
           b.width() <= pill_w + 2 * 7 + 1;
  });
  ASSERT_TRUE(pill) << "the pill never showed alone; see " << png << "\n" << app.output();
  // Every row of the pill's middle differs from the desktop.
  const Box box = pill->second;
  for (int y = box.top; y <= box.bottom; ++y) {
    EXPECT_TRUE(differs(pill->first.at(desktop->width / 2, y), desktop->at(desktop->width / 2, y))) << "row " << y;
  }
  // What the page draws inside the pill shows: the face's light eyes on the
  // dark pill (GL drawing cut to a shape shows the pill all black, for good).
  // The page loads again when the compositor stops and the eyes blink, so a
  // screenshot without them is looked at again.
  int light = 0;
  const auto count_light = [&](const testing::Shot& shot) {
    light = 0;
    for (int y = box.top; y <= box.bottom; ++y) {
      for (int x = box.left; x <= box.right; ++x) {
        const auto p = shot.at(x, y);
        if (p[0] + p[1] + p[2] > 600) ++light;
      }
    }
    return light > 20;
  };
  EXPECT_TRUE(count_light(pill->first) || eventually([&] {
    const auto shot = testing::screenshot(png);
    return shot && shot->width == pill->first.width && shot->height == pill->first.height && count_light(*shot);
  })) << "the pill shows none of what the page draws in it (" << light << " light pixels); see " << png;
  EXPECT_NE(app.output().find("the compositor stopped"), std::string::npos) << app.output();

  EXPECT_TRUE(testing::ends_cleanly_on_interrupt(app));
}

// A pinned widget's window without a compositor: its tile with rounded
// corners, and the desktop's own pixels in the corners cut away.
TEST(ShapeGtk, APinnedWidgetShowsItsRoundedTileAndTheDesktopInItsCorners) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "run under scripts/with-display.sh --wm";
  const fs::path shots = screenshots();
  const auto desktop = paint_desktop(shots);
  ASSERT_TRUE(desktop);

  testing::UserFolders folders;
  {
    fs::create_directories(folders.data_dir());
    auto opened = core::open_core(folders.data_dir(), std::make_shared<fw::SystemTime>());
    ASSERT_TRUE(opened) << opened.error().debug();
    auto& store = *opened->core->widgets.store();
    auto list = store.list_with_pins();
    ASSERT_TRUE(list);
    std::string id;
    for (const auto& w : *list) {
      if (w.kind == core::board::WidgetKind::Tasks) id = w.id;
    }
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(store.pin(id, {core::board::PinLayer::Top, {200, 500, 320, 240}, true}, 1));
  }
  testing::AppProcess app(folders, {}, {{"DISPLAY", display}, {"TOBRI_GTK_PROBE", "1"}});
  ASSERT_TRUE(page_answered(app)) << app.output() << app.errors();
  std::optional<std::string> pin_id;
  ASSERT_TRUE(eventually([&] { return (pin_id = testing::visible_window("Tobri Galdrum widget")).has_value(); }))
      << app.output();
  const auto shape = bounding_shape(*pin_id);
  ASSERT_TRUE(shape);
  EXPECT_EQ(*shape, "320x240+0+0");

  const auto geometry = testing::run_shell("xdotool getwindowgeometry --shell " + *pin_id);
  ASSERT_TRUE(geometry);
  const auto values = testing::shell_values(*geometry);
  const int left = values.at("X");
  const int top = values.at("Y");
  ASSERT_EQ(values.at("WIDTH"), 320);
  ASSERT_EQ(values.at("HEIGHT"), 240);

  // The tile is drawn: pixels inside differ from the desktop, the box of what
  // differs is the window's (the pill of window `main` is far above it).
  const fs::path png = shots / "gtk-shape-pin.png";
  auto shot = settled(png, *desktop, [&](const Box& b) { return b.bottom >= top + 239; });
  ASSERT_TRUE(shot) << "the pinned widget never showed; see " << png << "\n" << app.output();
  const auto& pixels = shot->first;
  // The corners cut away (radius 22) show the desktop; just inside them, and
  // the middle of each edge, the tile.
  for (const auto& [x, y] : {std::pair{left, top}, std::pair{left + 319, top}, std::pair{left, top + 239},
                             std::pair{left + 319, top + 239}, std::pair{left + 3, top + 3},
                             std::pair{left + 316, top + 236}}) {
    EXPECT_FALSE(differs(pixels.at(x, y), desktop->at(x, y))) << x - left << ", " << y - top;
  }
  for (const auto& [x, y] : {std::pair{left + 8, top + 8}, std::pair{left + 311, top + 231},
                             std::pair{left + 160, top + 1}, std::pair{left + 1, top + 120},
                             std::pair{left + 160, top + 120}}) {
    EXPECT_TRUE(differs(pixels.at(x, y), desktop->at(x, y))) << x - left << ", " << y - top;
  }
  // Around the window, the desktop.
  for (const auto& [x, y] : {std::pair{left - 2, top + 120}, std::pair{left + 322, top + 120},
                             std::pair{left + 160, top + 242}}) {
    EXPECT_FALSE(differs(pixels.at(x, y), desktop->at(x, y))) << x - left << ", " << y - top;
  }

  EXPECT_TRUE(testing::ends_cleanly_on_interrupt(app));
}

}  // namespace
}  // namespace tobri::desktop
