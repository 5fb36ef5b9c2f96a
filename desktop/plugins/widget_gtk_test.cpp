// A plug-in's widget on the board of the built app on the GTK backend, on a
// private X display with a window manager: "Swatch", written into a folder
// and into a fresh database before the app starts (installed from that
// folder, its widget on board page 0 where the notes were), loads in its
// sandboxed frame from the slot origin the back end gave it, under the panel
// pages' policy. Once its port answers, it claims the pill with the origin
// it sees and then paints its tile one plain colour; the screenshot of the
// open panel shows that colour where the tile is, and the database holds the
// pill it claimed.
#include <signal.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "core/base/clock.h"
#include "core/core_state.h"
#include "core/db/testing/fixture.h"
#include "core/plugins/manifest_json.h"
#include "desktop/testing/display.h"
#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPluginId = "dev.test.swatch";
// The colour the widget paints once its calls came back: #e0338a.
constexpr std::array<int, 3> kSwatch{0xe0, 0x33, 0x8a};

// The widget's page: the frame bridge's handshake and pings, `ready`, then
// `pillSet` with the origin it loaded from; the swatch shows only after both
// answered, and a failed call shows its message instead.
constexpr const char* kIndexHtml = R"(<!doctype html>
<html lang="en">
  <head>
    <meta charset="utf-8" />
    <link rel="stylesheet" href="style.css" />
    <script src="main.js" defer></script>
  </head>
  <body>
    <main id="swatch"><span id="label">Connecting…</span></main>
  </body>
</html>
)";

constexpr const char* kStyleCss = R"(html, body { margin: 0; height: 100%; background: transparent; }
main {
  box-sizing: border-box; height: 100%; display: flex; align-items: flex-end; padding: 10px 12px;
  border-radius: 10px; color: #f4f4f4; font: 600 13px system-ui, sans-serif;
}
main.painted { background: #e0338a; color: #fff; }
main.failed { background: #3a3a3a; }
)";

constexpr const char* kMainJs = R"((() => {
  let port = null;
  let next = 1;
  const pending = new Map();
  const call = (method, params) => new Promise((resolve) => {
    const id = next++;
    pending.set(id, resolve);
    port.postMessage({ id, method, params });
  });
  const show = (text, state) => {
    document.getElementById("label").textContent = text;
    document.getElementById("swatch").className = state;
  };
  window.addEventListener("message", async (event) => {
    if (port || !event.data || event.data.type !== "tobri:init" || !event.ports[0]) return;
    port = event.ports[0];
    port.onmessage = ({ data }) => {
      if (typeof data.ping === "number") return port.postMessage({ pong: data.ping });
      if ("event" in data) return;
      const resolve = pending.get(data.id);
      pending.delete(data.id);
      resolve?.(data);
    };
    const ready = await call("ready");
    if (ready.error) return show(ready.error.message, "failed");
    const origin = location.protocol + "//" + location.host;
    const pill = await call("pillSet", { claim: { text: origin } });
    if (pill.error) return show(pill.error.message, "failed");
    show("Swatch from " + origin, "painted");
  });
})();
)";

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The plug-in's folder and the database the app opens: the default board
// with its notes widget gone, Swatch installed from the folder, and its
// widget in the notes widget's place on page 0.
void install_swatch(const testing::UserFolders& folders) {
  core::plugins::Manifest m;
  m.id = kPluginId;
  m.name = "Swatch";
  m.version = "1.0.0";
  m.api_version = 1;
  m.widget.min_size = {3, 2};
  m.widget.default_size = {6, 3};
  m.widget.pill = true;
  const std::string manifest = core::plugins::write_manifest(m);

  const fs::path folder = folders.root() / "work" / "swatch";
  fs::create_directories(folder);
  const std::map<std::string, std::string> files{
      {"manifest.json", manifest}, {"index.html", kIndexHtml}, {"style.css", kStyleCss}, {"main.js", kMainJs}};
  for (const auto& [name, text] : files) std::ofstream(folder / name) << text;

  fs::create_directories(folders.data_dir());
  auto opened = core::open_core(folders.data_dir(), std::make_shared<core::SystemClock>());
  ASSERT_TRUE(opened) << opened.error().debug();
  const nlohmann::json source{{"kind", "folder"}, {"path", folder.string()}};
  const std::string now = std::to_string(core::system_unix_ms());
  opened->core->store->with([&](core::store::Connection& c) {
    core::db::testing::exec(c, "UPDATE widgets SET deleted = 1 WHERE kind = 'notes';"
                               "INSERT INTO plugins (id, manifest, source, enabled, installed_at, updated_at) VALUES (" +
                                   quoted(kPluginId) + ", " + quoted(manifest) + ", " + quoted(source.dump()) + ", 1, " +
                                   now + ", " + now + ");");
  });
  auto added = opened->core->widgets.add_widget(core::board::WidgetKind::Plugin, std::string(kPluginId), 0);
  ASSERT_TRUE(added) << added.error().debug();
  EXPECT_EQ(added->page, 0);
  EXPECT_EQ(added->rect, (core::board::Rect{6, 3, 6, 3}));
}

// The box of the pixels within a screenshot's noise of `colour`; empty when none is.
testing::Box box_of(const testing::Shot& shot, const std::array<int, 3>& colour) {
  testing::Box box{shot.width, shot.height, -1, -1};
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (testing::differs(shot.at(x, y), colour)) continue;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x);
      box.bottom = std::max(box.bottom, y);
    }
  }
  if (box.right < 0) return testing::Box{};
  return box;
}

TEST(PluginWidgetGtk, AFolderPluginsWidgetLoadsFromItsSlotOriginOnTheBoardAndCallsTheApp) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "run under scripts/with-display.sh";
  testing::UserFolders folders;
  ASSERT_NO_FATAL_FAILURE(install_swatch(folders));
  ASSERT_TRUE(testing::run_shell("xdotool mousemove 640 1000"));
  testing::AppProcess app(folders, {}, {{"DISPLAY", display}});

  // The open shortcut pins the panel open; the board shows page 0.
  ASSERT_TRUE(app.wait_for_output([](const std::string& out) { return out.find("toggle hotkey: ") != std::string::npos; },
                                  std::chrono::seconds(60)))
      << app.output() << app.errors();
  std::optional<std::string> id;
  ASSERT_TRUE(testing::poll_until([&] { return (id = testing::visible_window("Tobri Galdrum")).has_value(); }))
      << app.output() << app.errors();
  ASSERT_TRUE(testing::pin_panel_open(app)) << app.output() << app.errors();
  const auto geometry = testing::run_shell("xdotool getwindowgeometry --shell " + *id);
  ASSERT_TRUE(geometry);
  const auto window = testing::shell_values(*geometry);

  // The swatch shows once the frame loaded, its port answered and its calls came back.
  const fs::path png = testing::screenshot_dir() / "gtk-plugin-widget.png";
  testing::Box swatch;
  ASSERT_TRUE(testing::poll_until(
      [&] {
        const auto shot = testing::screenshot(png);
        if (!shot) return false;
        swatch = box_of(*shot, kSwatch);
        return swatch.width() > 100 && swatch.height() > 50;
      },
      std::chrono::seconds(60)))
      << "no swatch on the screen (" << testing::describe(swatch) << ")\n" << app.output() << app.errors();

  // It sits inside window `main`, in the right half of the panel below the
  // timer: where the board's tile at columns 6..11, rows 3..5 is.
  const int left = window.at("X");
  const int top = window.at("Y");
  const int width = window.at("WIDTH");
  const int height = window.at("HEIGHT");
  EXPECT_GE(swatch.left, left + width / 2 - 20) << testing::describe(swatch) << " in " << *geometry;
  EXPECT_LE(swatch.right, left + width) << testing::describe(swatch) << " in " << *geometry;
  EXPECT_GE(swatch.top, top + height / 3) << testing::describe(swatch) << " in " << *geometry;
  EXPECT_LE(swatch.bottom, top + height) << testing::describe(swatch) << " in " << *geometry;

  EXPECT_TRUE(testing::ends_cleanly_on_interrupt(app));

  // The pill the widget claimed, with the origin its page loaded from.
  auto opened = core::open_core(folders.data_dir(), std::make_shared<core::SystemClock>());
  ASSERT_TRUE(opened) << opened.error().debug();
  const std::string claim = opened->core->store->with([](core::store::Connection& c) {
    return core::db::testing::dump(c, "SELECT claim FROM plugin_pill WHERE plugin_id = 'dev.test.swatch'");
  });
  const nlohmann::json pill = nlohmann::json::parse(claim, nullptr, false);
  ASSERT_TRUE(pill.is_object()) << claim;
  EXPECT_TRUE(std::regex_match(pill.value("text", std::string()), std::regex("qx-[0-9]+://localhost"))) << claim;
}

}  // namespace
}  // namespace tobri::desktop
