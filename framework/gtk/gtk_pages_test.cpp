// What the documents in a GTK window can reach, with real pages in real web
// views on a private X display: an app page gets its window's label and
// secret and its calls are taken; a document of another origin gets neither
// and its calls are refused; a window never leaves the app origin, and a link
// the user follows elsewhere (in place, in a new window, through
// window.open) goes to the app's opener under its URL scope, while a link in
// a guarded frame goes nowhere and is put to the guard; a window destroyed
// outside the app frees its label; a request body over the cap is answered 413.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>

#include "framework/acl.h"
#include "framework/gtk/gtk_backend.h"
#include "framework/testing/test_env.h"

namespace tobri::fw::gtk {
namespace {

using fw::testing::TestEnv;

constexpr const char* kTitle = "tobri pages test";

// The opener's scope in these tests: no http(s) link opens, and one scheme
// that no machine has a handler for gets as far as the system's opener.
const std::vector<std::string> kTestOpenerScope{"mailto:*", "tobri-test-none:*"};

// The call every test page makes to tell the test something.
constexpr const char* kReportScript = R"(<script>
function report(args) {
  const w = window.__tobri_window;
  return window.webkit.messageHandlers.ipc.postMessage({cmd: "report", args, secret: w ? w.secret : ""});
}
</script>)";

std::string html(const std::string& body) {
  return std::string("<!doctype html><html><head><meta charset=utf-8>") + kReportScript + "</head><body>" + body +
         "</body></html>";
}

SchemeResponse serve(const std::map<std::string, std::string>& pages, const SchemeRequest& request) {
  const auto it = pages.find(request.path);
  if (it == pages.end()) return SchemeResponse{404, {{"Content-Type", "text/plain"}}, "no such page"};
  return SchemeResponse{200, {{"Content-Type", "text/html; charset=utf-8"}}, it->second};
}

// One report a page made: its window and arguments, and the reply the page
// waits for (the test may hold it).
struct Report {
  std::string window;
  Json args;
  Reply reply;
  std::string what() const { return args.value("what", ""); }
};

// An app on the GTK backend with window `main` on `page` of the app origin;
// `app_pages` and `frame_pages` (on qx-0://localhost) by path.
class PagesApp {
 public:
  using OnReport = std::function<void(PagesApp&, Report&)>;

  // What a window's frames may show, as Window::set_frame_guard takes it.
  using FrameGuard = std::function<bool(const std::string& uri)>;

  // `frame_guard`, when given, guards the frames of window `main`.
  PagesApp(std::map<std::string, std::string> app_pages, std::map<std::string, std::string> frame_pages,
           std::string page, FrameGuard frame_guard = nullptr)
      : app_pages_(std::move(app_pages)), frame_pages_(std::move(frame_pages)), page_(std::move(page)) {
    if (!open_display()) throw std::runtime_error("no display: run under scripts/with-display.sh");
    auto backend = std::make_unique<GtkBackend>(GtkOptions{});
    backend_ = backend.get();
    Builder builder(std::move(backend));
    builder.page_server([this](const SchemeRequest& request) { return serve(app_pages_, request); });
    builder.register_scheme("qx-0", [this](const AppHandle&, const std::string&, SchemeRequest request,
                                           Responder responder) { responder.respond(serve(frame_pages_, request)); });
    builder.facility(command_permissions_facility(
        CommandPermissions({AllowedCommand{"plugin:opener|open_url", {{"*"}}, kTestOpenerScope}})));
    builder.command_handler([this](const AppHandle&, Invoke& call) {
      if (call.command != "report") return false;
      Report report{call.window, call.args, call.reply};
      reports_.push_back(report);
      if (on_report_) on_report_(*this, report);
      return true;
    });
    builder.setup([this, frame_guard = std::move(frame_guard)](AppHandle& app) -> Status {
      WindowOptions options;
      options.label = "main";
      options.url = page_;
      options.title = kTitle;
      options.width = 400;
      options.height = 300;
      options.x = 0;
      options.y = 0;
      auto made = app.create_window(options);
      if (!made) return unexpected(std::move(made).error());
      if (frame_guard) return made->set_frame_guard(frame_guard);
      return Ok{};
    });
    auto built = std::move(builder).build(TestEnv::config());
    if (!built) throw std::runtime_error(built.error().message);
    app_ = std::move(built).value();
  }

  ~PagesApp() {
    for (const guint source : sources_) g_source_remove(source);
  }

  // Runs the app until a report handler calls done().
  void run(OnReport on_report) {
    on_report_ = std::move(on_report);
    app_->run([](const AppHandle&, const RunEvent&) {});
  }
  void done() {
    finished_ = true;
    app_->handle().exit(0);
  }

  AppHandle handle() const { return app_->handle(); }
  GtkBackend& backend() const { return *backend_; }
  const std::vector<Report>& reports() const { return reports_; }
  bool finished() const { return finished_; }

  // Runs `then` on the main thread once `ready` holds; checked on each turn
  // of the loop, a few milliseconds apart.
  void when(std::function<bool()> ready, std::function<void()> then) {
    struct Wait {
      PagesApp* app;
      std::function<bool()> ready;
      std::function<void()> then;
      guint source = 0;
    };
    auto* wait = new Wait{this, std::move(ready), std::move(then)};
    wait->source = g_timeout_add_full(
        G_PRIORITY_DEFAULT, 5,
        [](gpointer data) -> gboolean {
          auto* wait = static_cast<Wait*>(data);
          if (!wait->ready()) return G_SOURCE_CONTINUE;
          auto& sources = wait->app->sources_;
          sources.erase(std::remove(sources.begin(), sources.end(), wait->source), sources.end());
          wait->then();
          return G_SOURCE_REMOVE;
        },
        wait, [](gpointer data) { delete static_cast<Wait*>(data); });
    sources_.push_back(wait->source);
  }

  // A click of the first mouse button in the middle of window `main`'s web
  // view, handed to it as GTK hands the window system's: the page sees a
  // click the user made.
  void click() {
    when([] { return true; },
         [] {
           GtkWindow* found = nullptr;
           GList* all = gtk_window_list_toplevels();
           for (GList* it = all; it != nullptr; it = it->next) {
             const char* title = gtk_window_get_title(GTK_WINDOW(it->data));
             if (title != nullptr && std::string(title) == kTitle && gtk_widget_get_visible(GTK_WIDGET(it->data))) {
               found = GTK_WINDOW(it->data);
             }
           }
           g_list_free(all);
           ASSERT_NE(found, nullptr);
           GtkWidget* view = gtk_bin_get_child(GTK_BIN(found));
           ASSERT_NE(view, nullptr);
           GdkWindow* window = gtk_widget_get_window(view);
           GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
           const auto time = static_cast<guint32>(g_get_monotonic_time() / 1000);
           for (const GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
             GdkEvent* event = gdk_event_new(type);
             event->button.window = GDK_WINDOW(g_object_ref(window));
             event->button.time = time;
             event->button.x = 200;
             event->button.y = 150;
             event->button.button = 1;
             gdk_event_set_device(event, pointer);
             gtk_main_do_event(event);
             gdk_event_free(event);
           }
         });
  }

 private:
  TestEnv env_;
  const std::map<std::string, std::string> app_pages_;
  const std::map<std::string, std::string> frame_pages_;
  const std::string page_;
  GtkBackend* backend_ = nullptr;  // owned by the app
  std::unique_ptr<App> app_;
  OnReport on_report_;
  std::vector<Report> reports_;  // main thread
  std::vector<guint> sources_;
  bool finished_ = false;
};

// A JSON value whose objects compare without regard to the order of their
// members: the engine's structured copies do not keep it.
nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(value.dump()); }

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(GtkPages, AnAppPageHasItsWindowsBridgeAndAFrameOfAnotherOriginHasNothing) {
  const std::string app_page = html(R"(
<script>
const w = window.__tobri_window;
window.addEventListener("message", (e) => report({what: "frame", from: e.origin, seen: e.data}));
report({what: "app", label: w ? w.label : null, secret: w ? w.secret.length : 0, origin: location.origin});
</script>
<iframe src="qx-0://localhost/frame.html"></iframe>)");
  // A document of another origin inside the window: it finds no secret, can
  // read none from the page around it, and what it posts is refused.
  const std::string frame_page = R"(<!doctype html><script>
(async () => {
  const out = {bridge: typeof window.__tobri_window, origin: location.origin};
  try { out.parent = typeof parent.__tobri_window; } catch (e) { out.parent = "blocked"; }
  const ipc = window.webkit.messageHandlers.ipc;
  out.plain = await ipc.postMessage({cmd: "report", args: {what: "stolen"}});
  out.guessed = await ipc.postMessage({cmd: "report", args: {what: "stolen"}, secret: "0".repeat(64)});
  parent.postMessage(out, "*");
})();
</script>)";
  PagesApp app({{"/index.html", app_page}}, {{"/frame.html", frame_page}}, "index.html");
  app.run([](PagesApp& app, Report&) {
    const auto& reports = app.reports();
    const bool app_seen = std::any_of(reports.begin(), reports.end(), [](const Report& r) { return r.what() == "app"; });
    const bool frame_seen =
        std::any_of(reports.begin(), reports.end(), [](const Report& r) { return r.what() == "frame"; });
    if (app_seen && frame_seen) app.done();
  });
  ASSERT_TRUE(app.finished());
  for (const auto& report : app.reports()) {
    EXPECT_EQ(report.window, "main");
    if (report.what() == "app") {
      EXPECT_EQ(unordered(report.args),
                unordered(Json{{"what", "app"}, {"label", "main"}, {"secret", 64}, {"origin", "tobri://localhost"}}));
    } else if (report.what() == "frame") {
      const Json refused{{"ok", false}, {"error", "unknown window"}};
      EXPECT_EQ(report.args["from"], "qx-0://localhost");
      EXPECT_EQ(unordered(report.args["seen"]), unordered(Json{{"bridge", "undefined"},
                                                               {"origin", "qx-0://localhost"},
                                                               {"parent", "blocked"},
                                                               {"plain", refused},
                                                               {"guessed", refused}}));
    } else {
      ADD_FAILURE() << "unexpected report " << report.args;
    }
  }
}

TEST(GtkPages, ALargeMessageIsReadAwayFromTheMainThreadAndAnswered) {
  // Past the size read where it arrives: read on the blocking pool, then
  // handed to the app and answered like any other call.
  const std::string app_page = html(R"(
<script>
report({what: "large", pad: "x".repeat(100000)}).then((value) => report({what: "answered", value}));
</script>)");
  PagesApp app({{"/index.html", app_page}}, {}, "index.html");
  app.run([](PagesApp& app, Report& report) {
    if (report.what() == "large") report.reply.resolve(report.args["pad"].get_ref<const std::string&>().size());
    if (report.what() == "answered") app.done();
  });
  ASSERT_TRUE(app.finished());
  ASSERT_EQ(app.reports().size(), 2u);
  EXPECT_EQ(app.reports()[0].window, "main");
  EXPECT_EQ(unordered(app.reports()[1].args),
            unordered(Json{{"what", "answered"}, {"value", {{"ok", true}, {"value", 100000}}}}));
}

// Each case of a table below is a test of its own: every case starts an app
// of its own (and with it the web engine's processes), which on a busy
// machine takes seconds, so that the cases run side by side and each has a
// time limit of its own.

// Where a page sends its window, and where the window ends: still on the
// page (the document was refused before it was shown), or back on its page
// (the engine made the document without asking).
struct LeaveCase {
  const char* name;
  const char* target;
  const char* last;
};

class GtkPagesLeave : public ::testing::TestWithParam<LeaveCase> {};

INSTANTIATE_TEST_SUITE_P(Targets, GtkPagesLeave,
                         ::testing::Values(LeaveCase{"Data", "data:text/html,hello", "still"},
                                           LeaveCase{"FrameOrigin", "qx-0://localhost/top.html", "still"},
                                           LeaveCase{"AboutBlank", "about:blank", "loaded"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(GtkPagesLeave, AWindowDoesNotLeaveTheAppOrigin) {
  // The page sends its window elsewhere once, where the test tells it to.
  const std::string page = html(R"(<script>
const w = window.__tobri_window;
report({what: "loaded", href: location.href, label: w ? w.label : null}).then((reply) => {
  if (!reply.value) return;
  location.href = reply.value;
  report({what: "sent"}).then(() => report({what: "still", href: location.href}));
});
</script>)");
  const std::string top = html(R"(<script>report({what: "top", bridge: typeof window.__tobri_window});</script>)");
  const LeaveCase& c = GetParam();
  PagesApp app({{"/index.html", page}}, {{"/top.html", top}}, "index.html");
  int loads = 0;
  app.run([&](PagesApp& app, Report& report) {
    if (report.what() == "loaded" && ++loads == 1) {
      // Nor can the app itself take a window off the app origin.
      const Window window(app.handle(), "main");
      for (const char* away : {"https://example.invalid/", "qx-0://localhost/top.html", "tobri://elsewhere/"}) {
        const auto moved = window.navigate(away);
        ASSERT_FALSE(moved) << away;
        EXPECT_EQ(moved.error().message,
                  fmt::format("`{}` is not a page of the app: windows show only the app's pages", away));
      }
      WindowOptions options;
      options.label = "away";
      options.url = "http://example.invalid/";
      EXPECT_FALSE(app.handle().create_window(options));
      report.reply.resolve(Json(c.target));
    } else if (report.what() == "loaded") {
      report.reply.resolve(Json());
      app.done();
    } else if (report.what() == "sent" && std::string(c.last) == "still") {
      // Answered once the document is refused: the page is then still there to hear it.
      Reply held = report.reply;
      const std::string target = c.target;
      app.when([&app, target] { return contains(app.backend().refused_navigations("main"), target); },
               [held] { held.resolve(Json()); });
    } else if (report.what() == "still") {
      app.done();
    }
  });
  ASSERT_TRUE(app.finished());
  EXPECT_TRUE(contains(app.backend().refused_navigations("main"), c.target));
  const Report& last = app.reports().back();
  EXPECT_EQ(last.what(), c.last);
  EXPECT_EQ(last.args["href"], "tobri://localhost/index.html");
  for (const auto& report : app.reports()) EXPECT_NE(report.what(), "top");
  EXPECT_EQ(app.handle().window_labels(), std::vector<std::string>{"main"});
}

// A link the user follows, and what the opener answers for its address.
struct FollowCase {
  const char* name;
  const char* body;  // fills the window, so that a click anywhere follows it
  const char* url;
  const char* answer;
};

class GtkPagesFollow : public ::testing::TestWithParam<FollowCase> {};

INSTANTIATE_TEST_SUITE_P(
    Links, GtkPagesFollow,
    ::testing::Values(FollowCase{"Link", R"(<a href="http://example.invalid/away">away</a>)", "http://example.invalid/away",
                                 "Not allowed to open url http://example.invalid/away"},
                      FollowCase{"LinkToANewWindow", R"(<a target="_blank" href="tobri-test-none:x">away</a>)",
                                 "tobri-test-none:x", "could not open tobri-test-none:x"},
                      FollowCase{"WindowOpen",
                                 R"(<a href="#" onclick="window.open('https://example.invalid/popup'); return false">away</a>)",
                                 "https://example.invalid/popup", "Not allowed to open url https://example.invalid/popup"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(GtkPagesFollow, ALinkTheUserFollowsElsewhereGoesToTheOpenerAndTheWindowStays) {
  const FollowCase& c = GetParam();
  const std::string page = html(std::string(R"(<style>a{position:fixed;inset:0;display:block}</style>)") + c.body +
                                R"(<script>
window.addEventListener("load", () =>
report({what: "ready"}).then(() => report({what: "still", href: location.href})));
</script>)");
  PagesApp app({{"/index.html", page}}, {}, "index.html");
  app.run([](PagesApp& app, Report& report) {
    if (report.what() == "ready") {
      app.click();
      Reply held = report.reply;
      app.when([&app] { return !app.backend().opener_answers("main").empty(); },
               [held] { held.resolve(Json()); });
    }
    if (report.what() == "still") app.done();
  });
  ASSERT_TRUE(app.finished());
  const auto answers = app.backend().opener_answers("main");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["url"], c.url);
  EXPECT_EQ(answers[0]["ok"], false);
  EXPECT_NE(answers[0]["value"].get<std::string>().find(c.answer), std::string::npos) << answers[0];
  EXPECT_TRUE(contains(app.backend().refused_navigations("main"), c.url));
  ASSERT_EQ(app.reports().size(), 2u);
  EXPECT_EQ(unordered(app.reports()[1].args), unordered(Json{{"what", "still"}, {"href", "tobri://localhost/index.html"}}));
  EXPECT_EQ(app.handle().window_labels(), std::vector<std::string>{"main"});
}

// Where a link in a guarded frame leads.
struct GuardedCase {
  const char* name;
  const char* target;
};

class GtkPagesGuarded : public ::testing::TestWithParam<GuardedCase> {};

INSTANTIATE_TEST_SUITE_P(Targets, GtkPagesGuarded,
                         ::testing::Values(GuardedCase{"Https", "https://example.invalid/away"},
                                           GuardedCase{"Http", "http://example.invalid/plain"},
                                           GuardedCase{"UnknownScheme", "tobri-test-none:x"},
                                           GuardedCase{"AboutBlank", "about:blank"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(GtkPagesGuarded, ALinkInAGuardedFrameGoesNowhereAndIsPutToTheGuard) {
  // The frame fills the window and its link fills the frame: the click is
  // the user's, in the frame. The page tells when the frame has loaded, and
  // again if the frame leaves its document.
  const std::string page = html(R"(<style>body{margin:0}iframe{position:fixed;inset:0;width:100%;height:100%;border:0}</style>
<iframe sandbox="allow-scripts" src="qx-0://localhost/link.html"></iframe>
<script>
let loads = 0;
document.querySelector("iframe").addEventListener("load", () =>
  report({what: ++loads === 1 ? "ready" : "left"}));
</script>)");
  const char* target = GetParam().target;
  const std::string frame = fmt::format(
      R"(<!doctype html><style>body{{margin:0}}a{{position:fixed;inset:0;display:block}}</style><a href="{}">away</a>)",
      target);
  std::vector<std::string> judged;  // what the guard refused, main thread
  PagesApp app({{"/index.html", page}}, {{"/link.html", frame}}, "index.html", [&judged](const std::string& uri) {
    if (uri.rfind("qx-0://localhost/", 0) == 0) return true;
    judged.push_back(uri);
    return false;
  });
  const std::string url = target;
  app.run([url](PagesApp& app, Report& report) {
    if (report.what() == "ready") {
      app.click();
      // Anything handed on from the decision is queued by then; done comes after it.
      app.when([&app, url] { return contains(app.backend().refused_navigations("main"), url); },
               [&app] { app.backend().later([&app] { app.done(); }); });
    }
    if (report.what() == "left") app.done();
  });
  ASSERT_TRUE(app.finished());
  EXPECT_EQ(judged, std::vector<std::string>{url});
  EXPECT_TRUE(app.backend().opener_answers("main").empty()) << app.backend().opener_answers("main")[0];
  for (const auto& report : app.reports()) EXPECT_NE(report.what(), "left");
}

// The GTK window of this title, if one exists.
GtkWidget* toplevel_titled(const std::string& title) {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* it = all; it != nullptr; it = it->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(it->data));
    if (t != nullptr && title == t) found = GTK_WIDGET(it->data);
  }
  g_list_free(all);
  return found;
}

// Windows shaped as the settings window, a pinned widget and the break overlay.
WindowOptions shaped_window(const std::string& label) {
  WindowOptions options;
  options.label = label;
  if (label == "settings") {
    options.theme = WindowTheme::Dark;
    options.background_color = Color{0x16, 0x16, 0x19, 0xff};
  } else if (label == "pin-w1") {
    options.transparent = true;
    options.decorations = false;
    options.shadow = false;
    options.skip_taskbar = true;
    options.focused = false;
  } else {
    options.decorations = false;
    options.always_on_top = true;
  }
  return options;
}

struct DestroyedCase {
  const char* name;
  const char* label;
};

class GtkPagesDestroyed : public ::testing::TestWithParam<DestroyedCase> {};

INSTANTIATE_TEST_SUITE_P(Windows, GtkPagesDestroyed,
                         ::testing::Values(DestroyedCase{"Settings", "settings"}, DestroyedCase{"Pin", "pin-w1"},
                                           DestroyedCase{"BreakOverlay", "break-overlay"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(GtkPagesDestroyed, AWindowDestroyedOutsideTheAppFreesItsLabelForANewOne) {
  const std::string page = html(R"(<script>
const w = window.__tobri_window;
report({what: "loaded", label: w ? w.label : null});
</script>)");
  WindowOptions options = shaped_window(GetParam().label);
  options.url = "index.html";
  options.title = "tobri pages test " + options.label;
  options.width = 300;
  options.height = 200;
  PagesApp app({{"/index.html", page}}, {}, "index.html");
  int loads = 0;
  bool gone = false;
  std::vector<std::string> labels_after;
  Status again = Ok{};
  app.run([&](PagesApp& app, Report& report) {
    if (report.window == "main" && report.what() == "loaded") {
      ASSERT_TRUE(app.handle().create_window(options));
      return;
    }
    if (report.window != options.label) return;
    if (++loads == 2) {
      app.done();
      return;
    }
    // The X window goes away under the app, as when xkill or another
    // client destroys it.
    GtkWidget* window = toplevel_titled(options.title);
    ASSERT_NE(window, nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = true; }),
                     &gone);
    const std::string close =
        fmt::format("xdotool search --onlyvisible --name '^{}$' windowclose %@", options.title);
    ASSERT_EQ(std::system(close.c_str()), 0);
    app.when([&gone] { return gone; },
             [&] {
               labels_after = app.handle().window_labels();
               // Opened again as the app opens it: a new window under the same label.
               auto made = app.handle().create_window(options);
               if (!made) {
                 again = unexpected(std::move(made).error());
                 app.done();
               }
             });
  });
  ASSERT_TRUE(app.finished());
  EXPECT_TRUE(gone);
  EXPECT_EQ(labels_after, std::vector<std::string>{"main"});
  EXPECT_TRUE(again) << again.error().message;
  EXPECT_EQ(loads, 2);
  std::vector<std::string> both{"main", options.label};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(app.handle().window_labels(), both);
}

TEST(GtkPages, ARequestBodyOverTheCapIsAnswered413) {
  const std::string fetches = fmt::format(R"(
const cap = {};
const status = (p) => p.then((r) => r.status, (e) => "failed: " + e);
const post = (url, body) => status(fetch(url, {{method: "POST", body}}));
)",
                                          kMaxRequestBodyBytes);
  const std::string page = html(std::string("<script>") + fetches + R"(
window.addEventListener("message", async (e) => {
  report({what: "body",
          over: await post("/upload", new Uint8Array(cap + 1)),
          at: await post("/upload", new Uint8Array(cap)),
          small: await post("/upload", "x"),
          page: await status(fetch("/index.html")),
          frame: e.data});
});
</script><iframe src="qx-0://localhost/upload.html"></iframe>)");
  // The same on a frame scheme, from a document of that origin.
  const std::string frame = std::string("<!doctype html><script>") + fetches + R"(
(async () => parent.postMessage({over: await post("/upload", new Uint8Array(cap + 1)),
                                 page: await status(fetch("/upload.html"))}, "*"))();
</script>)";
  PagesApp app({{"/index.html", page}}, {{"/upload.html", frame}}, "index.html");
  app.run([](PagesApp& app, Report& report) {
    if (report.what() == "body") app.done();
  });
  ASSERT_TRUE(app.finished());
  ASSERT_EQ(app.reports().size(), 1u);
  EXPECT_EQ(unordered(app.reports()[0].args), unordered(Json{{"what", "body"},
                                                             {"over", 413},
                                                             {"at", 405},
                                                             {"small", 405},
                                                             {"page", 200},
                                                             {"frame", {{"over", 413}, {"page", 200}}}}));
}

}  // namespace
}  // namespace tobri::fw::gtk
