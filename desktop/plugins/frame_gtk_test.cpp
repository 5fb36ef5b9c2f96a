// Plug-in frames on the GTK backend, in real web views on a private X
// display: a page on the app origin under the panel pages' policy (its
// frame-src names the backend's 16 frame origins) holds a sandboxed frame
// of slot 0, which the frame file server answers from the plug-in's folder;
// the frame's own script runs under its policy and reaches the page. With
// the navigation guard on the window, a frame may move to another slot's
// origin but not to the app's own pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "core/base/testing/manual_clock.h"
#include "core/core_state.h"
#include "desktop/pages/pages.h"
#include "desktop/plugins/frame_scheme.h"
#include "desktop/plugins/guard.h"
#include "desktop/plugins/host.h"
#include "desktop/plugins/plugins.h"
#include "framework/gtk/gtk.h"
#include "framework/testing/test_env.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;
using fw::testing::TestEnv;

std::vector<std::string> frame_schemes() {
  std::vector<std::string> schemes;
  for (int slot = 0; slot < kFrameSlots; ++slot) schemes.push_back(frame_scheme_name(slot));
  return schemes;
}

// An app on the GTK backend whose window `main` shows `pages` of the app
// origin (under the panel pages' policy when `policy`), with the frame file
// server and slots 0 and 1 held by plug-ins in `folders`; a page's "report"
// call is kept, and `done` tells when the loop may end.
struct FrameApp {
  TestEnv env;
  std::vector<fw::Json> reports;
  std::vector<std::string> refused;
  std::shared_ptr<core::Core> core;
  std::unique_ptr<fw::App> app;

  void run(const std::map<std::string, std::string>& pages, bool policy, const std::vector<fs::path>& folders,
           std::function<bool(const FrameApp&)> done, bool guard) {
    std::unique_ptr<fw::Backend> backend = fw::gtk::make_gtk_backend();
    const fw::Backend* chosen = backend.get();
    fw::Builder builder(std::move(backend));
    register_frame_schemes(builder);
    builder.page_server([&pages, chosen, policy](const fw::SchemeRequest& request) {
      const auto it = pages.find(request.path);
      if (it == pages.end()) return fw::SchemeResponse{404, {}, {}};
      const std::string type = request.path.ends_with(".js") ? "text/javascript" : "text/html; charset=utf-8";
      fw::SchemeResponse response{200, {{"Content-Type", type}}, it->second};
      if (policy) {
        const fw::PageOrigins origins = chosen->page_origins(frame_schemes());
        response.headers.emplace_back(
            "Content-Security-Policy",
            pages::page_policy(pages::policy_text({}, pages::BridgeOrigins{{origins.app}, origins.schemes}), {}));
      }
      return response;
    });
    builder.command_handler([this, done](const fw::AppHandle& handle, fw::Invoke& call) {
      if (call.command != "report") return false;
      reports.push_back(call.args);
      call.reply.resolve(nullptr);
      if (done(*this)) handle.exit(0);
      return true;
    });
    builder.setup([&, guard, done](fw::AppHandle& handle) -> fw::Status {
      auto opened = core::open_core(env.dir(), std::make_shared<core::testing::ManualClock>(1'700'000'000'000));
      if (!opened) return fw::fail(fw::ErrorCode::Other, "no core");
      core = opened->core;
      publish_frame_file_pool(handle);
      auto host = std::make_shared<PluginHost>(handle, core, net::HttpClient(PluginHost::host_client_options()), "",
                                               "0.0.0");
      for (std::size_t i = 0; i < folders.size(); ++i) host->slots.assign("dev.p" + std::to_string(i), folders[i].string());
      handle.manage(host);
      fw::WindowOptions options;
      options.label = "main";
      options.url = "index.html";
      options.title = "plug-in frame test";
      options.width = 400;
      options.height = 300;
      auto made = handle.create_window(options);
      if (!made) return unexpected(std::move(made).error());
      if (guard) {
        std::vector<std::string> origins = handle.scheme_origins(frame_schemes());
        (void)handle.window("main")->set_frame_guard([this, origins, done, handle](const std::string& uri) {
          if (frame_navigation_allowed(uri, origins)) return true;
          refused.push_back(uri);
          if (done(*this)) handle.exit(0);
          return false;
        });
      }
      return Ok{};
    });
    auto built = std::move(builder).build(TestEnv::config());
    ASSERT_TRUE(built) << built.error().message;
    app = std::move(built).value();
    // The test ends with what `done` waits for; a frame that never loads
    // leaves the loop running until ctest's limit.
    app->run([](const fw::AppHandle&, const fw::RunEvent&) {});
  }
};

fs::path plugin_folder(const TestEnv& env, const std::string& name, const std::map<std::string, std::string>& files) {
  const fs::path folder = env.dir() / "work" / name;
  fs::create_directories(folder);
  for (const auto& [file, text] : files) std::ofstream(folder / file) << text;
  return folder;
}

TEST(PluginFrameGtk, ASlotsFrameLoadsInsideThePanelPagesPolicyAndRunsItsOwnScript) {
  ASSERT_TRUE(fw::gtk::open_display()) << "run under scripts/with-display.sh";
  FrameApp app;
  const fs::path folder = plugin_folder(
      app.env, "dev.frame",
      {{"index.html", "<!doctype html><meta charset=utf-8><script src=\"frame.js\"></script>"},
       {"frame.js", "parent.postMessage({ran: true, search: location.search}, '*');"}});
  const std::map<std::string, std::string> pages{
      {"/index.html", "<!doctype html><meta charset=utf-8><script src=\"page.js\" defer></script>"},
      {"/page.js", R"(
const w = window.__tobri_window;
const report = (args) => window.webkit.messageHandlers.ipc.postMessage({cmd: "report", args, secret: w.secret});
window.addEventListener("message", (e) => report({from: e.origin, seen: e.data}));
const frame = document.createElement("iframe");
frame.setAttribute("sandbox", "allow-scripts");
frame.src = "qx-0://localhost/index.html?view=tile";
document.body.appendChild(frame);
)"}};
  app.run(pages, true, {folder}, [](const FrameApp&) { return true; }, true);

  ASSERT_EQ(app.reports.size(), 1u);
  EXPECT_EQ(app.reports[0]["from"], "null");  // a sandboxed frame's origin is opaque
  EXPECT_EQ(app.reports[0]["seen"]["ran"], true);
  EXPECT_EQ(app.reports[0]["seen"]["search"], "?view=tile");
  EXPECT_EQ(app.refused, std::vector<std::string>{});
}

TEST(PluginFrameGtk, TheGuardLetsAFrameMoveToAnotherSlotButNotToTheAppsPages) {
  ASSERT_TRUE(fw::gtk::open_display()) << "run under scripts/with-display.sh";
  FrameApp app;
  const fs::path first = plugin_folder(
      app.env, "dev.first",
      {{"index.html", "<!doctype html><script src=\"go.js\"></script>"},
       {"go.js", "location.href = 'qx-1://localhost/next.html';"}});
  const fs::path second = plugin_folder(
      app.env, "dev.second",
      {{"next.html", "<!doctype html><script src=\"next.js\"></script>"},
       {"next.js", "parent.postMessage('next', '*'); location.href = 'tobri://localhost/landing.html';"}});
  // No page policy here, so what stops the frame is the guard alone.
  const std::map<std::string, std::string> pages{
      {"/index.html", "<!doctype html><meta charset=utf-8><script src=\"page.js\" defer></script>"},
      {"/landing.html", "<!doctype html><p>landed</p>"},
      {"/page.js", R"(
const w = window.__tobri_window;
const report = (args) => window.webkit.messageHandlers.ipc.postMessage({cmd: "report", args, secret: w.secret});
window.addEventListener("message", (e) => report({seen: e.data}));
const frame = document.createElement("iframe");
frame.src = "qx-0://localhost/index.html";
document.body.appendChild(frame);
)"}};
  app.run(pages, false, {first, second},
          [](const FrameApp& a) { return !a.reports.empty() && !a.refused.empty(); }, true);

  ASSERT_EQ(app.reports.size(), 1u);
  EXPECT_EQ(app.reports[0]["seen"], "next");
  EXPECT_EQ(app.refused, std::vector<std::string>{"tobri://localhost/landing.html"});
}

}  // namespace
}  // namespace tobri::desktop
