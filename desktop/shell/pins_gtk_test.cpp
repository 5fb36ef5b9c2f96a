// The built app on the GTK backend, on a private X display with a window
// manager (openbox): a pinned widget's window moved by another client
// (xdotool windowmove) and then destroyed from outside (xdotool windowclose),
// round after round. Each move reaches the stored pin; the window made again
// after each destroy shows at the stored place, and the stored place stays
// where the window shows: none of the new window's first reports (the
// window manager taking it in, mapping it) is stored as a move.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "core/board/widget.h"
#include "core/core_state.h"
#include "desktop/shell/pin_frames_testing.h"
#include "desktop/testing/display.h"
#include "desktop/testing/process.h"
#include "framework/time.h"

namespace tobri::desktop {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPinTitle = "Tobri Galdrum widget";

using testing::Frame;
using testing::Place;

std::string describe(const std::optional<Place>& place) { return place ? testing::describe(*place) : "(none)"; }

// The notes widget pinned at 400,350 before the start; its id.
std::string seed(const testing::UserFolders& folders) { return testing::seed(folders, Frame{400, 350, 320, 240}); }

// The stored place of the pin, read from the app's database file alongside
// the running app; none when it cannot be read.
std::optional<Place> stored_place(const std::filesystem::path& db_path, const std::string& id) {
  const auto frame = testing::stored_frame(db_path, id);
  return frame ? std::optional<Place>(frame->place()) : std::nullopt;
}

// Where the X server shows the window; none when it cannot tell.
std::optional<Place> shown_place(const std::string& window) {
  const auto frame = testing::shown_frame(window);
  return frame ? std::optional<Place>(frame->place()) : std::nullopt;
}

// Whether `holds` stays true, asked every 50 ms, for `span`. The window
// system and the app's writer have long answered by then; a place stored
// wrongly after that would show at the next round's first look.
bool stays(const std::function<bool()>& holds, std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    if (!holds()) return false;
    std::this_thread::sleep_for(50ms);
  }
  return holds();
}

TEST(PinsGtk, APinMovedAndDestroyedFromOutsideComesBackAtItsPlaceAndTheStoredPlaceStaysThere) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "run under scripts/with-display.sh --wm";
  testing::UserFolders folders;
  const std::string id = seed(folders);
  ASSERT_FALSE(id.empty());
  const std::filesystem::path db = folders.data_dir() / "tobri.db";
  testing::AppProcess app(folders, {}, {{"DISPLAY", display}});
  const auto everything = [&] { return app.output() + app.errors(); };

  std::optional<std::string> window;
  ASSERT_TRUE(testing::poll_until([&] { return (window = testing::visible_window(kPinTitle)).has_value(); }, 60s))
      << everything();
  ASSERT_TRUE(testing::poll_until([&] { return shown_place(*window) == Place{400, 350}; }, 60s))
      << describe(shown_place(*window)) << "\n" << everything();

  constexpr int kRounds = 20;
  Place last{400, 350};
  for (int round = 0; round < kRounds; ++round) {
    const Place place{120 + (round * 37) % 700, 90 + (round * 53) % 500};
    const std::string what = "round " + std::to_string(round) + " at " + describe(place);
    ASSERT_TRUE(testing::run_shell("xdotool windowmove " + *window + " " + std::to_string(place.x) + " " +
                                   std::to_string(place.y)))
        << what;
    ASSERT_TRUE(testing::poll_until([&] { return shown_place(*window) == place; }, 60s))
        << what << ": shown at " << describe(shown_place(*window));
    // The move reaches the store (after the writer's quiet period).
    ASSERT_TRUE(testing::poll_until([&] { return stored_place(db, id) == place; }, 60s))
        << what << ": stored " << describe(stored_place(db, id)) << "\n" << everything();

    ASSERT_TRUE(testing::run_shell("xdotool windowclose " + *window)) << what;
    const auto remade = testing::another_visible_window(kPinTitle, *window);
    ASSERT_TRUE(remade) << what << ": not made again\n" << everything();
    window = remade;
    last = place;
    ASSERT_TRUE(testing::poll_until([&] { return shown_place(*window) == place; }, 60s))
        << what << ": made again at " << describe(shown_place(*window));
    EXPECT_TRUE(stays([&] { return stored_place(db, id) == place && shown_place(*window) == place; }, 2500ms))
        << what << ": stored " << describe(stored_place(db, id)) << ", shown at " << describe(shown_place(*window))
        << "\n" << everything();
    if (::testing::Test::HasFailure()) break;
  }

  EXPECT_FALSE(app.wait(0ms)) << everything();
  EXPECT_EQ(everything().find("CRITICAL"), std::string::npos) << everything();
  EXPECT_TRUE(testing::ends_cleanly_on_interrupt(app));
  // The place survives the app.
  EXPECT_EQ(stored_place(db, id), last) << describe(stored_place(db, id));
}

}  // namespace
}  // namespace tobri::desktop
