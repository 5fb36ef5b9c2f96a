// The backend conformance suite: main-thread dispatch, managed state, events
// to listeners and pages, window labels and state, and the order of the run
// events when the app exits. Instantiated per backend (see the header).
#include "framework/backend_conformance.h"

#include <atomic>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "framework/app_core.h"
#include "framework/sound/sound.h"
#include "framework/testing/test_env.h"

namespace tobri::fw::testing {

// The name becomes the suffix of each instantiated test, so a failure shows the backend and not an
// index.
std::string BackendFactoryName(const ::testing::TestParamInfo<BackendFactory>& info) { return info.param.name; }
// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter in its
// messages, so it has to stay in this namespace, outside the unnamed one.
void PrintTo(const BackendFactory& factory, std::ostream* out) { *out << factory.name; }

namespace {

using ::testing::ElementsAre;

// An app on the backend under test, built on the calling (main) thread.
struct Harness {
  // Members are destroyed in reverse order, so the app goes first and the test environment
  // outlives it.
  TestEnv env;
  std::function<std::vector<Json>(const std::string&)> page_events;
  std::unique_ptr<App> app;

  // `configure` sees the builder before build(), which is the place for hooks such as setup or
  // window events. What those hooks capture by reference has to be declared before the harness, so
  // that it outlives the app.
  explicit Harness(const BackendFactory& factory, const std::function<void(Builder&)>& configure = {}) {
    auto made = factory.make();
    page_events = std::move(made.page_events);
    Builder builder(std::move(made.backend));
    if (configure) configure(builder);
    auto built = std::move(builder).build(TestEnv::config());
    // GoogleTest's fatal assertions return from the function and cannot be used in a constructor,
    // so a failed build is thrown and reported with its message.
    if (!built) throw std::runtime_error(built.error().message);
    app = std::move(built).value();
  }
  AppHandle handle() const { return app->handle(); }
};

// Runs a call as the page in `window` makes it; answers on the main thread.
RecordingSink::Answer invoke_as_page(const AppHandle& app, const std::string& window, const std::string& command,
                                     Json args) {
  auto sink = std::make_shared<RecordingSink>();
  // This hands the call straight to the core, past the backend's transport and its off-main path,
  // so it must be made on the main thread.
  app.core().on_invoke(Invoke{command, std::move(args), window, Reply(sink)});
  return sink->wait();
}

// No position is set here, and the monitor test relies on that to see where a window is placed by
// default.
WindowOptions window_options(const std::string& label) {
  WindowOptions options;
  options.label = label;
  options.url = "index.html";
  return options;
}

// Turns a run event into short text, so that a whole sequence can be compared at once: an exit
// request with code 3 reads "exit-requested:3", and one without a code "exit-requested:none".
std::string describe(const RunEvent& event) {
  switch (event.kind) {
    case RunEvent::Kind::Ready:
      return "ready";
    case RunEvent::Kind::ExitRequested:
      return "exit-requested:" + (event.exit_code ? std::to_string(*event.exit_code) : std::string("none"));
    case RunEvent::Kind::Exit:
      // An exit event is expected to carry a code; one without would read "exit:-1" and fail the
      // comparison.
      return "exit:" + std::to_string(event.exit_code.value_or(-1));
  }
  return "?";
}

TEST_P(BackendConformance, RunOnMainRunsInlineOnTheMainThreadAndQueuesElsewhere) {
  Harness h(GetParam());
  std::vector<std::string> steps;
  const auto main_id = std::this_thread::get_id();
  const int code = h.app->run([&](const AppHandle& app, const RunEvent& event) {
    // The handler is also called for the exit events, so the steps are limited to Ready.
    if (event.kind != RunEvent::Kind::Ready) return;
    EXPECT_TRUE(app.on_main_thread());
    ASSERT_TRUE(app.run_on_main([&] { steps.push_back("inline"); }));
    steps.push_back("after inline");
    std::jthread other([&steps, &main_id, app] {
      EXPECT_FALSE(app.on_main_thread());
      ASSERT_TRUE(app.run_on_main([&steps, &main_id, app] {
        EXPECT_EQ(std::this_thread::get_id(), main_id);
        steps.push_back("queued");
        app.exit(0);
      }));
    });
    // Joining inside the handler works only because run_on_main queues from another thread without
    // waiting for the work to run. If it waited, the main thread and this one would wait for each
    // other.
    other.join();
    steps.push_back("handler done");
  });
  EXPECT_EQ(code, 0);
  // "queued" comes after "handler done" although it was posted before the join returned: posted
  // work waits until the handler gives the loop back. The steps need no lock, as they are added on
  // the main thread alone.
  EXPECT_THAT(steps, ElementsAre("inline", "after inline", "handler done", "queued"));
}

TEST_P(BackendConformance, WorkFromAnotherThreadRunsInTheOrderItWasPosted) {
  Harness h(GetParam());
  std::vector<int> seen;  // main thread only
  // Declared outside the handler so that Ready can return and the loop can run while the thread is
  // still posting. Declared after `seen` and the harness, it is joined before either is destroyed.
  std::jthread poster;
  h.app->run([&](const AppHandle& app, const RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    poster = std::jthread([&seen, app] {
      for (int i = 0; i < 500; ++i) ASSERT_TRUE(app.run_on_main([&seen, i] { seen.push_back(i); }));
      // The exit is posted behind the 500 items in the same queue, so by the time it runs they
      // have all run.
      ASSERT_TRUE(app.run_on_main([app] { app.exit(0); }));
    });
  });
  // Checked with a fatal assertion, since the loop below indexes up to 499.
  ASSERT_EQ(seen.size(), 500u);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(seen[i], i);
}

TEST_P(BackendConformance, WorkQueuedBeforeTheLoopRunsAfterSetupAndReady) {
  std::vector<std::string> steps;
  Harness h(GetParam(), [&](Builder& b) {
    b.setup([&](AppHandle&) -> Status {
      steps.push_back("setup");
      return Ok{};
    });
  });
  const AppHandle app = h.handle();
  // Posted from another thread because on the main thread the work would run inline. The join
  // before run() makes sure it is already queued when the loop starts.
  std::jthread([&] {
    ASSERT_TRUE(app.run_on_main([&] {
      steps.push_back("queued");
      app.exit(0);
    }));
  }).join();
  h.app->run([&](const AppHandle&, const RunEvent& event) {
    if (event.kind == RunEvent::Kind::Ready) steps.push_back("ready");
  });
  EXPECT_THAT(steps, ElementsAre("setup", "ready", "queued"));
}

TEST_P(BackendConformance, NothingRunsOnTheMainThreadOnceTheLoopHasEnded) {
  Harness h(GetParam());
  const AppHandle app = h.handle();
  h.app->run([](const AppHandle& a, const RunEvent& event) {
    if (event.kind == RunEvent::Kind::Ready) a.exit(0);
  });
  // Another thread is used so that the calls need the closed queue. Each must fail with
  // EventLoopClosed; a call that waited for the main thread here would never return.
  std::jthread([&] {
    bool ran = false;
    auto posted = app.run_on_main([&] { ran = true; });
    ASSERT_FALSE(posted);
    EXPECT_EQ(posted.error().code, ErrorCode::EventLoopClosed);
    auto created = app.create_window(window_options("window"));
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().code, ErrorCode::EventLoopClosed);
    EXPECT_FALSE(ran);
  }).join();
}

TEST_P(BackendConformance, StateIsManagedOncePerType) {
  Harness h(GetParam());
  const AppHandle app = h.handle();
  // Types local to the test, so nothing else can have registered them and the first lookup must
  // find nothing.
  struct Counter {
    int n;
  };
  struct Other {};
  EXPECT_EQ(app.try_state<Counter>(), nullptr);
  EXPECT_TRUE(app.manage(std::make_shared<Counter>(Counter{1})));
  // The second object of a type is refused and the first stays in place, which is why n is still 1
  // below.
  EXPECT_FALSE(app.manage(std::make_shared<Counter>(Counter{2})));
  ASSERT_NE(app.try_state<Counter>(), nullptr);
  EXPECT_EQ(app.try_state<Counter>()->n, 1);
  EXPECT_EQ(app.try_state<Other>(), nullptr);
  EXPECT_TRUE(app.manage(std::make_shared<Other>()));
}

TEST_P(BackendConformance, EmitReachesInProcessListenersAndTheWindowsWhosePagesListen) {
  Harness h(GetParam());
  std::vector<Json> heard;
  h.app->run([&](const AppHandle& app, const RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    ASSERT_TRUE(app.create_window(window_options("window")));
    ASSERT_TRUE(app.create_window(window_options("other")));
    // Registers the page's callback number 7 for events aimed at the window "window". The page of
    // "other" never listens.
    const auto listened = invoke_as_page(app, "window", "plugin:event|listen",
                                         {{"event", "demo://changed"},
                                          {"target", {{"kind", "WebviewWindow"}, {"label", "window"}}},
                                          {"handler", 7}});
    ASSERT_TRUE(listened.ok) << listened.value;
    // An in-process listener without a target: it hears emit but not emit_to, not even one to a
    // window whose page listens.
    app.listen("demo://changed", [&](const Json& payload) { heard.push_back(payload); });

    ASSERT_TRUE(app.emit("demo://changed", {{"n", 1}}));           // everyone
    ASSERT_TRUE(app.emit_to("other", "demo://changed", {{"n", 2}}));   // not the page of "window"
    ASSERT_TRUE(app.emit_to("window", "demo://changed", {{"n", 3}}));  // only the page of "window"
    ASSERT_TRUE(app.emit("demo://unrelated", {{"n", 4}}));
    app.exit(0);
  });
  // Of the four events only n=1 was sent to everyone under this name. n=2 and n=3 were aimed at
  // windows, and n=4 has another name.
  EXPECT_THAT(heard, ElementsAre(Json{{"n", 1}}));
  const auto events = h.page_events("window");
  // The page of "window" gets n=1 and n=3. The size is checked fatally before the entries are
  // indexed.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["event"], "demo://changed");
  EXPECT_EQ(events[0]["payload"], (Json{{"n", 1}}));
  EXPECT_EQ(events[0]["handlers"], Json::array({7}));
  EXPECT_EQ(events[1]["payload"], (Json{{"n", 3}}));
  EXPECT_TRUE(h.page_events("other").empty());
}

TEST_P(BackendConformance, EmitFromAnotherThreadReachesThePageOnTheMainThread) {
  Harness h(GetParam());
  h.app->run([&](const AppHandle& app, const RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    ASSERT_TRUE(app.create_window(window_options("window")));
    ASSERT_TRUE(invoke_as_page(app, "window", "plugin:event|listen",
                               {{"event", "demo://tick"}, {"target", {{"kind", "Any"}}}, {"handler", 1}})
                    .ok);
    // The temporary thread is joined while the main thread is still in the handler, so emit has to
    // queue the page's delivery and return. The exit is queued after it, and the event must still
    // reach the page before the loop ends.
    std::jthread([app] {
      ASSERT_TRUE(app.emit("demo://tick", 42));
      ASSERT_TRUE(app.run_on_main([app] { app.exit(0); }));
    }).join();
  });
  const auto events = h.page_events("window");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["payload"], 42);
}

TEST_P(BackendConformance, ListenersMayCallBackIntoTheAppWhileTheyRun) {
  Harness h(GetParam());
  const AppHandle app = h.handle();
  int echoes = 0;
  // The id exists only once listen() has returned, so the listener captures the variable by
  // reference and reads it when it runs.
  uint64_t self = 0;
  self = app.listen("demo://ping", [&](const Json&) {
    // The listener removes itself, adds another and emits again, all from inside an emit. This
    // would hang or break the iteration if the listeners were called with their lock held or
    // straight from the live list.
    app.unlisten(self);
    app.listen("demo://pong", [&](const Json&) { ++echoes; });
    ASSERT_TRUE(app.emit("demo://pong", nullptr));
  });
  ASSERT_TRUE(app.emit("demo://ping", nullptr));
  // The first ping adds one pong listener and brings the echoes to 1; the second finds nobody.
  // Were the listener still registered, it would add a second pong listener, both would answer,
  // and the count would be 3.
  ASSERT_TRUE(app.emit("demo://ping", nullptr));  // unlistened by now
  EXPECT_EQ(echoes, 1);
  EXPECT_FALSE(app.emit("bad name", nullptr));
}

TEST_P(BackendConformance, ALabelIsTakenUntilItsWindowIsDestroyed) {
  Harness h(GetParam());
  h.app->run([&](const AppHandle& app, const RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    ASSERT_TRUE(app.create_window(window_options("window")));
    // A second window stays open throughout, because losing the last window makes the app ask to
    // exit.
    ASSERT_TRUE(app.create_window(window_options("keeper")));
    auto again = app.create_window(window_options("window"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, ErrorCode::WindowLabelTaken);
    auto invalid = app.create_window(window_options("not a label"));
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().code, ErrorCode::InvalidLabel);
    // The labels come back sorted and not in order of creation: "window" was made first but is
    // listed second.
    EXPECT_THAT(app.window_labels(), ElementsAre("keeper", "window"));

    ASSERT_TRUE(app.window("window")->destroy());
    EXPECT_FALSE(app.window("window").has_value());
    // A Window is only a handle with a label and can be made for a window that is gone; the error
    // comes from the call on it.
    auto gone = Window(app, "window").show();
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().code, ErrorCode::WindowNotFound);
    EXPECT_TRUE(app.create_window(window_options("window")));
    app.exit(0);
  });
}

TEST_P(BackendConformance, WindowsCanBeMadeAndChangedFromAnotherThread) {
  std::vector<WindowEvent> seen;
  Harness h(GetParam(), [&](Builder& b) {
    b.on_window_event([&](const AppHandle&, const WindowEvent& e) { seen.push_back(e); });
  });
  std::jthread worker;
  h.app->run([&](const AppHandle& app, const RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    // The worker must not be joined in this handler: its window calls need results from the main
    // thread, which can serve them only once the handler has returned to the loop.
    worker = std::jthread([app] {
      // The app ends however the steps end (a failed assertion returns early).
      struct ExitAtEnd {
        AppHandle app;
        // Runs on each way out of the lambda, including the early return of a failed assertion;
        // otherwise the loop would go on and the test would hang.
        ~ExitAtEnd() { app.exit(0); }
      } exit_at_end{app};
      auto window = app.create_window(window_options("window"));
      ASSERT_TRUE(window);
      ASSERT_TRUE(window->set_position(Point{100, 50}));
      ASSERT_TRUE(window->set_size(Size{640, 480}));
      ASSERT_TRUE(window->set_always_on_top(true));
      ASSERT_TRUE(window->set_click_through(true));
      ASSERT_TRUE(window->hide());
      // Read while the window is hidden: position, size, layer and click-through must be kept for
      // a window that does not show.
      auto state = window->state();
      ASSERT_TRUE(state);
      EXPECT_EQ(state->position.x, 100);
      EXPECT_EQ(state->position.y, 50);
      EXPECT_EQ(state->size.width, 640u);
      EXPECT_EQ(state->size.height, 480u);
      EXPECT_TRUE(state->always_on_top);
      EXPECT_TRUE(state->click_through);
      EXPECT_FALSE(state->visible);
      ASSERT_TRUE(window->show());
      EXPECT_TRUE(window->state()->visible);
      // The shape is kept as set (what shows of it is the window system's
      // business), and an empty one is the whole window again.
      ASSERT_TRUE(window->set_shape({Rect{10, 0, 200, 30}, Rect{20, 30, 180, 4}}));
      // The state is a snapshot taken by value in the call, so it has to be fetched again after
      // each change.
      state = window->state();
      ASSERT_TRUE(state);
      ASSERT_EQ(state->shape.size(), 2u);
      EXPECT_EQ(state->shape[1].x, 20);
      EXPECT_EQ(state->shape[1].height, 4u);
      ASSERT_TRUE(window->set_shape({}));
      EXPECT_TRUE(window->state()->shape.empty());
    });
  });
  // The worker asks for the exit in its last destructor, so run() can return while that thread is
  // still finishing.
  worker.join();
  std::vector<WindowEventKind> kinds;
  for (const auto& e : seen) {
    // Only moves and resizes are compared, as other kinds may be reported in between. The single
    // position and size change must give exactly one event each, in that order; a repeated report
    // or one for the initial placement fails the test.
    if (e.kind == WindowEventKind::Moved || e.kind == WindowEventKind::Resized) kinds.push_back(e.kind);
  }
  std::string reported;  // what the window system reported, for a failure's message
  for (const auto& e : seen) {
    if (e.kind == WindowEventKind::Moved) reported += fmt::format(" moved to {},{};", e.position.x, e.position.y);
    if (e.kind == WindowEventKind::Resized) reported += fmt::format(" resized to {}x{};", e.size.width, e.size.height);
  }
  EXPECT_THAT(kinds, ElementsAre(WindowEventKind::Moved, WindowEventKind::Resized)) << reported;
  EXPECT_EQ(seen.front().label, "window");
}

TEST_P(BackendConformance, AWindowMovesBetweenTheBottomAndTheTopLayerAtRunTime) {
  Harness h(GetParam());
  h.app->run([&](const AppHandle& app, const RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    WindowOptions options = window_options("window");
    options.always_on_top = true;
    auto window = app.create_window(options);
    ASSERT_TRUE(window);
    const auto layers = [&] {
      const auto state = window->state();
      // When the state cannot be read this gives true for both layers, a pair that no check below
      // expects, so the comparison fails and no empty result is dereferenced.
      return state ? std::pair{state->always_on_top, state->always_on_bottom} : std::pair{true, true};
    };
    // The window starts on top; asking for the bottom layer must clear the top flag without a
    // separate call, and the reverse holds two lines on.
    ASSERT_TRUE(window->set_always_on_bottom(true));
    EXPECT_EQ(layers(), std::pair(false, true));
    ASSERT_TRUE(window->set_always_on_top(true));
    EXPECT_EQ(layers(), std::pair(true, false));
    ASSERT_TRUE(window->set_always_on_top(false));
    ASSERT_TRUE(window->set_always_on_bottom(true));
    // Hiding and showing again must not lose the layer, which a window system may forget when a
    // window is unmapped.
    ASSERT_TRUE(window->hide());
    ASSERT_TRUE(window->show());
    EXPECT_EQ(layers(), std::pair(false, true));
    ASSERT_TRUE(window->set_always_on_bottom(false));
    EXPECT_EQ(layers(), std::pair(false, false));
    EXPECT_FALSE(Window(app, "gone").set_always_on_bottom(true));
    app.exit(0);
  });
}

TEST_P(BackendConformance, ThereIsOnePrimaryMonitorAndANewWindowIsOnIt) {
  Harness h(GetParam());
  h.app->run([&](const AppHandle& app, const RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    const auto monitors = app.monitors();
    ASSERT_FALSE(monitors.empty());
    EXPECT_EQ(std::count_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; }), 1);
    const auto primary = app.primary_monitor();
    ASSERT_TRUE(primary);
    auto window = app.create_window(window_options("window"));
    ASSERT_TRUE(window);
    const auto current = window->current_monitor();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->id, primary->id);
    // Created without a position: centred on the primary monitor.
    const auto state = window->state();
    ASSERT_TRUE(state);
    // Compares horizontal centres: on a monitor at x=0 and 1920 wide, a window 640 wide belongs at
    // x=640, and both sides give 960. The widths are cast to signed because a monitor's x can be
    // negative, and mixing it with an unsigned width would wrap.
    EXPECT_EQ(state->position.x + static_cast<int32_t>(state->size.width) / 2,
              primary->bounds.x + static_cast<int32_t>(primary->bounds.width) / 2);
    app.exit(0);
  });
}

TEST_P(BackendConformance, AnExitRequestCanBePreventedAndTheNextOneEndsTheLoop) {
  Harness h(GetParam());
  std::vector<std::string> events;
  int requests = 0;
  const int code = h.app->run([&](const AppHandle& app, const RunEvent& event) {
    events.push_back(describe(event));
    if (event.kind == RunEvent::Kind::Ready) app.exit(3);
    // The counter rises only for exit requests. The first, with code 3, is prevented and asks
    // again with 5 from inside the handler; the second finds the counter at 2 and goes through, so
    // run() returns 5.
    if (event.kind == RunEvent::Kind::ExitRequested && ++requests == 1) {
      event.prevent();
      app.exit(5);
    }
  });
  EXPECT_EQ(code, 5);
  EXPECT_THAT(events, ElementsAre("ready", "exit-requested:3", "exit-requested:5", "exit:5"));
}

TEST_P(BackendConformance, ClosingTheLastWindowAsksToExitWithoutACode) {
  std::vector<std::string> seen;
  Harness h(GetParam(), [&](Builder& b) {
    b.on_window_event([&](const AppHandle&, const WindowEvent& e) {
      if (e.kind == WindowEventKind::CloseRequested) seen.push_back("close-requested:" + e.label);
      if (e.kind == WindowEventKind::Destroyed) seen.push_back("destroyed:" + e.label);
    });
  });
  const int code = h.app->run([&](const AppHandle& app, const RunEvent& event) {
    if (event.kind == RunEvent::Kind::Ready) {
      ASSERT_TRUE(app.create_window(window_options("window")));
      ASSERT_TRUE(app.create_window(window_options("second")));
      // Closing "second" brings no exit request, since "window" is still open; closing that one
      // does.
      ASSERT_TRUE(app.window("second")->close());
      ASSERT_TRUE(app.window("window")->close());
      // Ready is left out of the list, which then starts with the window events.
      return;
    }
    seen.push_back(describe(event));
  });
  // The request carries no code, and the loop then ends with 0.
  EXPECT_EQ(code, 0);
  EXPECT_THAT(seen, ElementsAre("close-requested:second", "destroyed:second", "close-requested:window",
                                "destroyed:window", "exit-requested:none", "exit:0"));
}

TEST_P(BackendConformance, AClosePreventedByTheAppKeepsTheWindow) {
  Harness h(GetParam(), [&](Builder& b) {
    b.on_window_event([](const AppHandle&, const WindowEvent& e) {
      if (e.kind == WindowEventKind::CloseRequested) e.prevent();
    });
  });
  h.app->run([&](const AppHandle& app, const RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    ASSERT_TRUE(app.create_window(window_options("window")));
    // A prevented close is not an error: the call succeeds and the window stays.
    ASSERT_TRUE(app.window("window")->close());
    EXPECT_TRUE(app.window("window").has_value());
    // exit() does not go through the windows' close requests, so a handler that refuses each close
    // cannot keep the loop running.
    app.exit(0);
  });
}

TEST_P(BackendConformance, AFailedExitRequestAfterTheLoopEndedEndsTheProcess) {
  // This style runs the test binary again for the child process. A plain fork would copy only the
  // calling thread, which is unreliable in a program that has started others.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The app is built, run and ended inside the statement, so all of it happens in the child. With
  // no loop left to stop, exit(7) must end the process itself; if it returned, the abort would end
  // the child by a signal and the check would fail.
  EXPECT_EXIT(
      {
        Harness h(GetParam());
        h.app->run([](const AppHandle& app, const RunEvent& event) {
          if (event.kind == RunEvent::Kind::Ready) app.exit(0);
        });
        h.handle().exit(7);
        std::abort();  // not reached
      },
      ::testing::ExitedWithCode(7), "");
}

// The sound hooks: called from any thread while the loop runs, never with
// bytes that are not a WAV image, and not at all once the app shut down.
TEST_P(BackendConformance, SoundsPlayFromAnyThreadUntilTheAppShutsDown) {
  Harness h(GetParam());
  // A tenth of a second of a quiet 22050 Hz tone, as a 16-bit mono image.
  std::vector<uint8_t> wav{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                           1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a'};
  // 2205 samples of two bytes each, a tenth of the 22050 in a second, make 4410 bytes.
  const uint32_t data = 2 * 2205;
  // WAV numbers are stored with the lowest byte first, whatever the byte order of the machine.
  for (uint32_t v : {data}) wav.insert(wav.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  for (int i = 0; i < 2205; ++i) wav.insert(wav.end(), {uint8_t(i % 2 ? 0x00 : 0x10), uint8_t(0)});
  // The RIFF size leaves out its own 8-byte chunk header: 40 bytes above, 4 for the data size and
  // 4410 of samples make 4454, so 4446 is written into bytes 4 to 7, which were left zero until
  // the length was known.
  const uint32_t riff = static_cast<uint32_t>(wav.size() - 8);
  for (int i = 0; i < 4; ++i) wav[4 + i] = uint8_t(riff >> (8 * i));

  h.app->run([&](const AppHandle& app, const RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    EXPECT_TRUE(app.sound().play_wav(wav));
    std::jthread other([&wav, app] {
      EXPECT_TRUE(app.sound().play_wav(wav));  // cuts off the first
      EXPECT_TRUE(app.sound().play_system_sound());
      // The first 20 bytes begin like a WAV image but stop before its format fields, so the
      // framework must refuse them.
      EXPECT_FALSE(app.sound().play_wav(std::vector<uint8_t>(wav.begin(), wav.begin() + 20)));
    });
    // The main thread waits here while the other one plays, so a sound call that needed the main
    // thread would hang the test.
    other.join();
    app.exit(0);
  });
  const auto app = h.handle();
  // Destroys the app while a copied handle remains. The handle must stay usable, and its sound
  // calls must answer EventLoopClosed and not reach a backend that has shut down.
  h.app.reset();
  EXPECT_EQ(app.sound().play_wav(wav).error().code, ErrorCode::EventLoopClosed);
  EXPECT_EQ(app.sound().play_system_sound().error().code, ErrorCode::EventLoopClosed);
}

}  // namespace
}  // namespace tobri::fw::testing
