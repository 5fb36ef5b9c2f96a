// Test helpers for an app on the headless backend driven over real HTTP: one
// request on a fresh connection to 127.0.0.1, and an app built on the calling
// (main) thread that a client thread talks to while the app runs.
#pragma once

#include <utility>  // before asio: Boost 1.74's awaitable.hpp uses std::exchange

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
// Beast's parser trips GCC 12's uninitialised-use analysis under the sanitizers
// (a boost::optional it fills before reading).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/beast/http.hpp>
#pragma GCC diagnostic pop

#include "framework/app.h"
#include "framework/headless/headless_backend.h"
#include "framework/testing/test_env.h"

namespace tobri::fw::headless::testing {

struct HttpAnswer {
  int status = 0;
  std::string body;
  Json json() const { return Json::parse(body, nullptr, false); }
};

// One request to 127.0.0.1:port with the Host header naming the origin meant.
inline HttpAnswer send_request(uint16_t port, const std::string& method, const std::string& host,
                               const std::string& target, const Headers& headers = {},
                               const std::string& body = {}) {
  namespace asio = boost::asio;
  namespace http = boost::beast::http;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
  http::request<http::string_body> request{http::string_to_verb(method), target, 11};
  request.set(http::field::host, host);
  for (const auto& [name, value] : headers) request.set(name, value);
  request.body() = body;
  request.prepare_payload();
  http::write(socket, request);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response);
  return HttpAnswer{static_cast<int>(response.result_int()), response.body()};
}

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
  HttpAnswer control(const std::string& method, const std::string& target, const Json& body = nullptr) const {
    std::ifstream in(backend->control_file());
    const auto token = Json::parse(in, nullptr, false)["token"].get<std::string>();
    return send_request(backend->port(), method, "127.0.0.1:" + std::to_string(backend->port()), target,
                        {{"Authorization", "Bearer " + token}}, body.is_null() ? std::string() : body.dump());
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
