// Test helpers for an app on the headless backend driven over real HTTP (the
// shared client, framework/testing/http_client.h): an app built on the
// calling (main) thread that a client thread talks to while the app runs.
#pragma once

#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "framework/app.h"
#include "framework/headless/headless_backend.h"
#include "framework/testing/http_client.h"
#include "framework/testing/test_env.h"

namespace tobri::fw::headless::testing {

// An app on the headless backend, built on this (the main) thread.
struct HeadlessApp {
  fw::testing::TestEnv env;
  HeadlessBackend* backend = nullptr;
  std::unique_ptr<App> app;

  explicit HeadlessApp(const std::function<void(Builder&)>& configure = {}) {
    auto owned = std::make_unique<HeadlessBackend>();
    backend = owned.get();
    Builder builder(std::move(owned));
    if (configure) configure(builder);
    auto built = std::move(builder).build(fw::testing::TestEnv::config());
    if (!built) throw std::runtime_error(built.error().message);
    app = std::move(built).value();
  }

  AppHandle handle() const { return app->handle(); }

  // A control call with the run's token; `body` null sends no body.
  fw::testing::HttpAnswer control(const std::string& method, const std::string& target,
                                  const Json& body = nullptr) const {
    std::ifstream in(backend->control_file());
    const auto token = Json::parse(in, nullptr, false)["token"].get<std::string>();
    return fw::testing::send_request(backend->port(), method, "127.0.0.1:" + std::to_string(backend->port()),
                                     target, {{"Authorization", "Bearer " + token}},
                                     body.is_null() ? std::string() : body.dump());
  }

  // Runs the app on this thread and `client` on another; the app exits when
  // the client is done.
  int run_with_client(const std::function<void(const AppHandle&)>& client) {
    std::jthread worker;
    return app->run([&](const AppHandle& handle, const RunEvent& event) {
      if (event.kind != RunEvent::Kind::Ready) return;
      worker = std::jthread([&client, handle] {
        client(handle);
        (void)handle.run_on_main([handle] { handle.exit(0); });
      });
    });
  }
};

}  // namespace tobri::fw::headless::testing
