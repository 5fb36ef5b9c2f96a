// A plug-in frame on the GTK backend, in a real web view on a private X
// display: a page on the app origin under the panel pages' policy (its
// frame-src names the backend's 16 frame origins) holds a sandboxed frame
// of slot 0, which the frame file server answers from the plug-in's folder;
// the frame's own script runs under its policy and reaches the page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/base/testing/manual_clock.h"
#include "core/core_state.h"
#include "desktop/pages/policy.h"
#include "desktop/plugins/frame_scheme.h"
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

TEST(PluginFrameGtk, ASlotsFrameLoadsInsideThePanelPagesPolicyAndRunsItsOwnScript) {
  ASSERT_TRUE(fw::gtk::open_display()) << "run under scripts/with-display.sh";
  TestEnv env;
  const fs::path folder = env.dir() / "work" / "dev.frame";
  fs::create_directories(folder);
  std::ofstream(folder / "index.html") << "<!doctype html><meta charset=utf-8><script src=\"frame.js\"></script>";
  std::ofstream(folder / "frame.js") << "parent.postMessage({ran: true, search: location.search}, '*');";

  std::unique_ptr<fw::Backend> backend = fw::gtk::make_gtk_backend();
  const fw::Backend* chosen = backend.get();
  fw::Builder builder(std::move(backend));
  register_frame_schemes(builder);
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
  builder.page_server([&pages, chosen](const fw::SchemeRequest& request) {
    const auto it = pages.find(request.path);
    if (it == pages.end()) return fw::SchemeResponse{404, {}, {}};
    const fw::PageOrigins origins = chosen->page_origins(frame_schemes());
    const std::string policy =
        pages::page_policy(pages::policy_text({}, pages::BridgeOrigins{{origins.app}, origins.schemes}), {});
    const std::string type = request.path.ends_with(".js") ? "text/javascript" : "text/html; charset=utf-8";
    return fw::SchemeResponse{200, {{"Content-Type", type}, {"Content-Security-Policy", policy}}, it->second};
  });
  std::vector<fw::Json> reports;
  builder.command_handler([&reports](const fw::AppHandle& app, fw::Invoke& call) {
    if (call.command != "report") return false;
    reports.push_back(call.args);
    call.reply.resolve(nullptr);
    app.exit(0);
    return true;
  });
  std::shared_ptr<core::Core> core;
  builder.setup([&](fw::AppHandle& app) -> fw::Status {
    auto opened = core::open_core(env.dir(), std::make_shared<core::testing::ManualClock>(1'700'000'000'000));
    if (!opened) return fw::fail(fw::ErrorCode::Other, "no core");
    core = opened->core;
    publish_frame_file_pool(app);
    auto host = std::make_shared<PluginHost>(app, core, net::HttpClient(PluginHost::host_client_options()), "", "0.0.0");
    host->slots.assign("dev.frame", folder.string());
    app.manage(host);
    fw::WindowOptions options;
    options.label = "main";
    options.url = "index.html";
    options.title = "plug-in frame test";
    options.width = 400;
    options.height = 300;
    auto made = app.create_window(options);
    if (!made) return unexpected(std::move(made).error());
    return Ok{};
  });
  auto built = std::move(builder).build(TestEnv::config());
  ASSERT_TRUE(built) << built.error().message;
  std::unique_ptr<fw::App> app = std::move(built).value();
  // The test ends with the frame's message; a frame that never loads leaves
  // the loop running until ctest's limit.
  app->run([](const fw::AppHandle&, const fw::RunEvent&) {});

  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["from"], "null");  // a sandboxed frame's origin is opaque
  EXPECT_EQ(reports[0]["seen"]["ran"], true);
  EXPECT_EQ(reports[0]["seen"]["search"], "?view=tile");
}

}  // namespace
}  // namespace tobri::desktop
