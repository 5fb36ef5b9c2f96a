// The HTTP server of the bridge and of the agents' endpoint under clients
// that misbehave, over real sockets on 127.0.0.1: bodies and headers past
// their limits, deadlines for the header, the body and the answer, the cap on
// connections, running out of descriptors, and every other way a connection
// ends. Each case ends with the server still answering. Deadlines are made
// short here; no assertion depends on how long anything takes: a test waits
// for a connection to be closed.
#include <utility>  // before asio: Boost 1.74's awaitable.hpp uses std::exchange

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
// Beast's parser trips GCC 12's uninitialised-use analysis under the sanitizers
// (a boost::optional it fills before reading).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#pragma GCC diagnostic pop
#include <gtest/gtest.h>

#include "core/base/testing/temp_dir.h"
#include "framework/http_server.h"
#include "framework/testing/descriptors.h"
#include "framework/testing/http_client.h"
#include "framework/testing/log_capture.h"
#include "framework/testing/raw_connection.h"

namespace tobri::fw {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using namespace std::chrono_literals;

using Client = fw::testing::RawConnection;

// Requests the handler keeps unanswered until the test answers them.
struct Held {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Responder> responders;

  HttpServer::Handler handler() {
    return [this](SchemeRequest, Responder responder) {
      std::lock_guard lock(mutex);
      responders.push_back(std::move(responder));
      arrived.notify_all();
    };
  }
  void wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return responders.size() >= count; });
  }
  void answer_all() {
    std::lock_guard lock(mutex);
    for (auto& responder : responders) responder.respond({200, {}, "late"});
    responders.clear();
  }
};

HttpServer::Handler answer_ok() {
  return [](SchemeRequest request, Responder responder) {
    responder.respond({200, {}, request.method + " " + request.path + " " + std::to_string(request.body.size())});
  };
}

// Polls `done` until it holds; false after half a minute, the guard of a
// test connection's read: a server that never gets there fails the test
// instead of hanging it.
bool within_guard(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

struct Server {
  explicit Server(HttpLimits limits = {}, HttpServer::Handler handler = answer_ok()) {
    auto opened = HttpServer::open(0, limits);
    if (!opened) throw std::runtime_error(opened.error().message);
    server = std::move(opened).value();
    server->start(std::move(handler));
  }
  uint16_t port() const { return server->port(); }
  // Waits until the server has `count` connections open; a failure once the
  // guard has passed.
  void wait_for_connections(std::size_t count) const {
    EXPECT_TRUE(within_guard([&] { return server->open_connections() == count; }))
        << "never " << count << " connections open";
  }
  std::unique_ptr<HttpServer> server;
};

HttpLimits long_deadlines() {
  HttpLimits limits;
  limits.header_timeout = 1h;
  limits.body_timeout = 1h;
  limits.write_timeout = 1h;
  return limits;
}

// Requests the server refuses on its own: the answer comes, the connection
// ends, and the server takes the next connection as before. The limits are
// the real ones (16 MiB of body, 8 KiB of header).
TEST(HttpServerTest, RequestsPastTheLimitsAreRefusedAndTheServerGoesOn) {
  struct Case {
    std::string name;
    std::string request;
    int status;  // 0: the connection ends without an answer
  };
  const std::string big_header(9000, 'h');
  const std::vector<Case> cases = {
      {"a declared body over 16 MiB", "POST /__tobri/ipc HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 17000000\r\n\r\n",
       413},
      {"a declared body over 16 MiB whose bytes keep coming",
       "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 17000000\r\n\r\n" + std::string(1024 * 1024, 'b'), 413},
      {"a chunk of 2^64 - 1 bytes",
       "POST / HTTP/1.1\r\nHost: app.localhost:1\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n", 413},
      {"chunks that add up past 16 MiB",
       "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n800000\r\n" + std::string(0x800000, 'c') +
           "\r\n800000\r\n" + std::string(0x800000, 'c') + "\r\n1\r\n",
       413},
      {"a header over 8 KiB", "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + big_header + "\r\n\r\n", 431},
      {"a request line over 8 KiB", "GET /" + big_header + " HTTP/1.1\r\nHost: x\r\n\r\n", 431},
      {"bytes that are not HTTP", "NOT HTTP AT ALL\r\n\r\n", 0},
      {"a client that stops sending mid-header", "GET / HTTP/1.1\r\nHost:", 0},
  };
  Server server;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      Client client(server.port());
      client.send(c.request);
      if (c.status == 0) client.shutdown_send();
      EXPECT_EQ(client.status(), c.status);
      if (c.status != 0) {
        EXPECT_EQ(client.last_body(), "");
        client.shutdown_send();  // the server reads what is left until the client is done
      }
      EXPECT_TRUE(client.until_closed().second);
    }
    Client next(server.port());
    EXPECT_EQ(next.get("/after"), 200);
    EXPECT_EQ(next.last_body(), "GET /after 0");
  }
  // A body just under the limit is read whole.
  Client client(server.port());
  client.send("POST /full HTTP/1.1\r\nHost: x\r\nContent-Length: 16777216\r\n\r\n" +
              std::string(16 * 1024 * 1024, 'f'));
  EXPECT_EQ(client.status(), 200);
  EXPECT_EQ(client.last_body(), "POST /full 16777216");
}

// Answers that end the connection: the client asked for it, or its request
// was refused and the client stays without sending or closing (the server
// reads what it still sends for at most the header deadline).
TEST(HttpServerTest, AConnectionEndsAfterTheAnswerWhenItIsTheLast) {
  HttpLimits limits = long_deadlines();
  limits.header_timeout = 100ms;
  Server server(limits);
  struct Case {
    std::string name;
    std::string request;
    int status;
  };
  const std::vector<Case> cases = {
      {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", 200},
      {"Connection: close", "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 200},
      {"refused, the client stays", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 17000000\r\n\r\n", 413},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(server.port());
    client.send(c.request);
    EXPECT_EQ(client.status(), c.status);
    EXPECT_TRUE(client.until_closed().second);
    server.wait_for_connections(0);  // while the client's end is still open
  }
}

// Each deadline closes a connection that a client holds without finishing
// its part; the other deadlines are an hour long, so only the one named can
// have closed it.
TEST(HttpServerTest, EachDeadlineClosesAConnectionThatStalls) {
  struct Case {
    std::string name;
    std::chrono::milliseconds HttpLimits::*deadline;
    std::string sent;
    int answered;  // the answer that comes before the end, 0: none
  };
  const std::vector<Case> cases = {
      {"header: nothing sent", &HttpLimits::header_timeout, "", 0},
      {"header: half a header", &HttpLimits::header_timeout, "GET / HTTP/1.1\r\nHost: x\r\n", 0},
      {"header: idle after an answer", &HttpLimits::header_timeout, "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 200},
      {"body: 3 of 10 bytes", &HttpLimits::body_timeout, "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc",
       0},
      {"body: a chunked body without its end", &HttpLimits::body_timeout,
       "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpLimits limits = long_deadlines();
    limits.*c.deadline = 100ms;
    Server server(limits);
    Client client(server.port());
    if (!c.sent.empty()) client.send(c.sent);
    if (c.answered != 0) {
      EXPECT_EQ(client.status(), c.answered);
    }
    const auto [bytes, closed] = client.until_closed();
    EXPECT_TRUE(closed);
    EXPECT_EQ(bytes, 0u);
    server.wait_for_connections(0);
  }
}

// Everything a connection receives for `requests`, sent at once, until the
// server ends it.
std::string whole_exchange(uint16_t port, const std::string& requests) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
  const timeval guard{60, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  asio::write(socket, asio::buffer(requests));
  std::string received;
  std::vector<char> chunk(64 * 1024);
  fw::testing::GuardedReads reads{socket.native_handle()};
  for (;;) {
    error_code ec;
    const std::size_t n = reads.read_some(asio::buffer(chunk), ec);
    received.append(chunk.data(), n);
    if (ec) return received;
  }
}

// The tests' client gives up on a server that takes the connection and never
// answers once its time limit has passed, instead of hanging the test.
TEST(HttpServerTest, TheTestsClientGivesUpOnAServerThatNeverAnswers) {
  asio::io_context io;
  tcp::acceptor silent(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));  // never accepts
  const auto answer = fw::testing::send_request(silent.local_endpoint().port(), "GET", "x", "/", {}, {}, 1s);
  EXPECT_EQ(answer.status, 0);
}

// An answer given on another thread is written to the socket by that thread
// (as far as the socket takes it at once); it must be the very bytes the
// server's own thread writes, whatever the answer and the connection.
TEST(HttpServerTest, AnAnswerFromAnotherThreadIsTheSameBytesAsFromTheServersThread) {
  const auto answer_for = [](const SchemeRequest& request) -> SchemeResponse {
    const Headers json{{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
    if (request.path == "/missing") return {404, json, R"({"error":"no such route"})"};
    if (request.path == "/empty") return {204, {}, {}};
    if (request.path == "/none") return {200, {}, {}};
    // More than a socket takes at once: the server's thread writes the rest.
    if (request.path == "/big") return {200, json, std::string(8 * 1024 * 1024, 'b')};
    return {200, json, R"({"ok":true,"value":null})"};
  };
  std::mutex mutex;
  std::vector<std::jthread> workers;  // joined after the servers are gone
  Server here(long_deadlines(), [&](SchemeRequest request, Responder responder) {
    responder.respond(answer_for(request));
  });
  Server elsewhere(long_deadlines(), [&](SchemeRequest request, Responder responder) {
    std::lock_guard lock(mutex);
    workers.emplace_back([&answer_for, request = std::move(request), responder = std::move(responder)] {
      responder.respond(answer_for(request));
    });
  });

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"kept alive, then closed",
       "GET /small HTTP/1.1\r\nHost: x\r\n\r\n"
       "GET /missing HTTP/1.1\r\nHost: x\r\n\r\n"
       "GET /big HTTP/1.1\r\nHost: x\r\n\r\n"
       "GET /empty HTTP/1.1\r\nHost: x\r\n\r\n"
       "GET /none HTTP/1.1\r\nHost: x\r\n\r\n"
       "HEAD /small HTTP/1.1\r\nHost: x\r\n\r\n"
       "GET /small HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"},
      {"HTTP/1.0", "GET /small HTTP/1.0\r\n\r\n"},
      {"HTTP/1.0 kept alive", "GET /small HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /big HTTP/1.0\r\n\r\n"},
  };
  for (const auto& [name, requests] : cases) {
    const std::string expected = whole_exchange(here.port(), requests);
    EXPECT_EQ(whole_exchange(elsewhere.port(), requests), expected) << name;
    EXPECT_EQ(expected.rfind("HTTP/1.", 0), 0u) << name;
  }
  const std::string first = whole_exchange(here.port(), cases.front().second);
  EXPECT_GT(first.size(), 8u * 1024 * 1024);
  EXPECT_NE(first.find("HTTP/1.1 404 Not Found\r\n"), std::string::npos);
  EXPECT_NE(first.find("HTTP/1.1 204 No Content\r\n"), std::string::npos);
}

// A client that asks for a big answer and never reads it is cut off at the
// write deadline.
TEST(HttpServerTest, TheWriteDeadlineClosesAConnectionThatDoesNotReadItsAnswer) {
  const std::size_t size = 64 * 1024 * 1024;
  HttpLimits limits = long_deadlines();
  limits.write_timeout = 100ms;
  Held held;
  Server server(limits, held.handler());
  Client client(server.port());
  client.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  held.wait_for(1);
  {
    std::lock_guard lock(held.mutex);
    held.responders.front().respond({200, {}, std::string(size, 'z')});
    held.responders.clear();
  }
  server.wait_for_connections(0);
  const auto [bytes, closed] = client.until_closed();
  EXPECT_TRUE(closed);
  EXPECT_LT(bytes, size);

  Client next(server.port());
  next.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  held.wait_for(1);
  held.answer_all();
  EXPECT_EQ(next.status(), 200);
}

// A client that goes away while its answer is being prepared: writing the
// answer fails, the connection is dropped, and the server goes on.
TEST(HttpServerTest, AClientGoneBeforeItsAnswerIsDropped) {
  Held held;
  Server server(long_deadlines(), held.handler());
  Client client(server.port());
  client.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  held.wait_for(1);
  client.reset();
  held.answer_all();
  server.wait_for_connections(0);

  Client next(server.port());
  next.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  held.wait_for(1);
  held.answer_all();
  EXPECT_EQ(next.status(), 200);
  EXPECT_EQ(next.last_body(), "late");
}

// The bodies held at once are bounded across all connections: a body that
// does not fit beside the ones whose requests wait for their answers gets
// 503, declared or chunked; once those are answered there is room again.
TEST(HttpServerTest, BodiesHeldAtOnceAreBounded) {
  HttpLimits limits = long_deadlines();
  limits.max_bodies_bytes = 100'000;
  Held held;
  Server server(limits, held.handler());
  Client first(server.port());
  first.send("POST /1 HTTP/1.1\r\nHost: x\r\nContent-Length: 60000\r\n\r\n" + std::string(60'000, 'a'));
  held.wait_for(1);

  Client declared(server.port());
  declared.send("POST /2 HTTP/1.1\r\nHost: x\r\nContent-Length: 60000\r\n\r\n");
  EXPECT_EQ(declared.status(), 503);
  Client chunked(server.port());
  chunked.send("POST /3 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
  bool refused = false;
  for (int i = 0; i < 8 && !refused; ++i) refused = !chunked.try_send("2710\r\n" + std::string(10'000, 'b') + "\r\n");
  EXPECT_EQ(chunked.status(), 503);

  held.answer_all();
  EXPECT_EQ(first.status(), 200);
  first.close();
  declared.close();
  chunked.close();
  server.wait_for_connections(0);
  Client later(server.port());
  later.send("POST /4 HTTP/1.1\r\nHost: x\r\nContent-Length: 90000\r\n\r\n" + std::string(90'000, 'c'));
  held.wait_for(1);
  held.answer_all();
  EXPECT_EQ(later.status(), 200);
}

// A head check answers from the head alone: the body is never read (the
// client never sends it), and the connection ends after the answer; a
// request it lets through reaches the handler with its body.
TEST(HttpServerTest, AHeadCheckAnswersBeforeTheBody) {
  auto opened = HttpServer::open(0, long_deadlines());
  ASSERT_TRUE(opened);
  auto server = std::move(opened).value();
  server->start(answer_ok(), [](const SchemeRequest& head) -> std::optional<SchemeResponse> {
    if (head.header("X-Key") == "k") return std::nullopt;
    return SchemeResponse{401, {}, "no key"};
  });
  Client refused(server->port());
  refused.send("POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 16777215\r\n\r\n");
  EXPECT_EQ(refused.status(), 401);
  EXPECT_EQ(refused.last_body(), "no key");
  refused.shutdown_send();
  EXPECT_TRUE(refused.until_closed().second);

  Client without_body(server->port());
  EXPECT_EQ(without_body.get("/b"), 401);
  EXPECT_EQ(without_body.get("/c"), 401);  // no body left unread: the connection goes on

  Client let_through(server->port());
  let_through.send("POST /d HTTP/1.1\r\nHost: x\r\nX-Key: k\r\nContent-Length: 3\r\n\r\nabc");
  EXPECT_EQ(let_through.status(), 200);
  EXPECT_EQ(let_through.last_body(), "POST /d 3");
}

// Whether a declared length past the limit is refused before the head check
// is the server's: by default it is (413 whatever the route), while a server
// whose checks all come first answers a request it refuses from its head,
// whatever length the head announces, and holds only the one it lets
// through to the limit.
TEST(HttpServerTest, WhetherTheLengthComesBeforeTheHeadCheckIsTheServers) {
  struct Case {
    bool length_first;
    std::string path;
    int status;
  };
  const std::vector<Case> cases = {
      {true, "/elsewhere", 413}, {true, "/open", 413}, {false, "/elsewhere", 404}, {false, "/open", 413}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + (c.length_first ? ", length first" : ", checks first"));
    HttpStyle style;
    style.length_before_checks = c.length_first;
    auto opened = HttpServer::open(0, long_deadlines(), style);
    ASSERT_TRUE(opened);
    auto server = std::move(opened).value();
    server->start(answer_ok(), [](const SchemeRequest& head) -> std::optional<SchemeResponse> {
      if (head.path == "/open") return std::nullopt;
      return SchemeResponse{404, {}, "no such route"};
    });
    Client client(server->port());
    client.send("POST " + c.path + " HTTP/1.1\r\nHost: x\r\nContent-Length: 17000000\r\n\r\n");
    EXPECT_EQ(client.status(), c.status);
    client.shutdown_send();
    EXPECT_TRUE(client.until_closed().second);
  }
}

// A GET or a HEAD takes no body: one its head announces is never read. The
// request is answered from its head (the handler sees no body) and the
// connection ends after the answer; meanwhile it holds nothing of the
// bodies' budget and may be closed to make room, so clients that announce
// bodies and never send them keep no one else from an answer.
TEST(HttpServerTest, AGetOrAHeadIsAnsweredFromItsHeadWhateverBodyItAnnounces) {
  HttpLimits limits = long_deadlines();
  limits.body_timeout = 5s;  // without the rule, an unsent body ends the connection without an answer
  limits.max_connections = 4;
  limits.max_bodies_bytes = 100'000;
  Server server(limits);
  const std::vector<std::pair<std::string, std::string>> heads = {
      {"GET /g", "Content-Length: 1\r\n"},
      {"GET /big", "Content-Length: 16777215\r\n"},
      {"HEAD /h", "Content-Length: 50000\r\n"},
      {"GET /c", "Transfer-Encoding: chunked\r\n"},
      {"GET /k", "Content-Length: 1\r\nConnection: keep-alive\r\n"},
  };
  std::vector<std::unique_ptr<Client>> announcing;
  for (std::size_t i = 0; i < 8; ++i) {
    const auto& [line, fields] = heads[i % heads.size()];
    SCOPED_TRACE(line);
    auto client = std::make_unique<Client>(server.port());
    client->send(line + " HTTP/1.1\r\nHost: x\r\n" + fields + "\r\n");
    if (line.starts_with("HEAD")) {
      // No body comes with the answer to a HEAD; its header says what a GET would get.
      client->shutdown_send();
      EXPECT_TRUE(client->until_closed().second);
    } else {
      EXPECT_EQ(client->status(), 200);
      EXPECT_EQ(client->last_body(), line + " 0");
    }
    announcing.push_back(std::move(client));
  }
  // Every connection is taken; those that announced bodies make room, and
  // the whole budget is free.
  Client next(server.port());
  next.send("POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 90000\r\n\r\n" + std::string(90'000, 'p'));
  EXPECT_EQ(next.status(), 200);
  EXPECT_EQ(next.last_body(), "POST /p 90000");
  // The connection ended after its answer: what the client sends next is dropped.
  Client again(server.port());
  again.send("GET /1 HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nGET /2 HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(again.status(), 200);
  EXPECT_EQ(again.last_body(), "GET /1 0");
  again.shutdown_send();
  EXPECT_TRUE(again.until_closed().second);
}

// A chunked body's size lines (with their extensions) and its trailer wait
// in the connection's buffer until they end: they are held to the header's
// limit, past it a size line gets 413 and a trailer 431. Chunks within it
// are read as before, trailer and all.
TEST(HttpServerTest, AChunkedBodysSizeLinesAndTrailerAreHeldToTheHeadersLimit) {
  HttpLimits limits = long_deadlines();
  limits.body_timeout = 5s;  // without a bound, an endless size line ends without an answer
  Server server(limits);
  const std::string head = "POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    std::string name;
    std::string body;
    int status;
  };
  const std::vector<Case> cases = {
      {"an endless extension", "3;e=" + std::string(1 << 20, 'e'), 413},
      {"an endless extension of the last chunk", "3\r\nabc\r\n0;e=" + std::string(1 << 20, 'e'), 413},
      {"an endless chunk size", std::string(1 << 20, '0'), 413},
      {"a large trailer", "3\r\nabc\r\n0\r\nX-T: " + std::string(64 * 1024, 't') + "\r\n\r\n", 431},
      {"an endless trailer", "3\r\nabc\r\n0\r\nX-T: " + std::string(1 << 20, 't'), 431},
      {"many trailer fields", "3\r\nabc\r\n00\r\n" + [] {
         std::string fields;
         for (int i = 0; i < 4000; ++i) fields += "X-" + std::to_string(i) + ": v\r\n";
         return fields;
       }(), 431},
      {"within the limit", "3;name=value;q=\"quoted\"\r\nabc\r\n2\r\nde\r\n0\r\nX-Trailer: t\r\n\r\n", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(server.port());
    client.send(head);
    client.try_send(c.body);  // the server may end the connection first
    EXPECT_EQ(client.status(), c.status);
    if (c.status == 200) {
      EXPECT_EQ(client.last_body(), "POST /c 5");
    } else {
      client.shutdown_send();
      EXPECT_TRUE(client.until_closed().second);
    }
  }
  Client next(server.port());
  EXPECT_EQ(next.get("/after"), 200);
}

// A client that sends "Expect: 100-continue" waits for the interim answer
// before it sends the body: it comes once the head's checks and the bodies'
// budget let the body be read, and never for a request answered from its
// head.
TEST(HttpServerTest, ABodyThatWaitsForContinueGetsItOnceItMayBeRead) {
  HttpLimits limits = long_deadlines();
  limits.body_timeout = 5s;  // without the interim answer, neither side sends
  limits.max_bodies_bytes = 100'000;
  auto opened = HttpServer::open(0, limits);
  ASSERT_TRUE(opened);
  auto server = std::move(opened).value();
  server->start(answer_ok(), [](const SchemeRequest& head) -> std::optional<SchemeResponse> {
    if (head.path == "/refused") return SchemeResponse{401, {}, "no"};
    return std::nullopt;
  });

  Client client(server->port());
  for (const char* expect : {"100-continue", "100-Continue"}) {
    client.send("POST /up HTTP/1.1\r\nHost: x\r\nExpect: " + std::string(expect) + "\r\nContent-Length: 3\r\n\r\n");
    EXPECT_EQ(client.status(), 100);
    client.send("abc");
    EXPECT_EQ(client.status(), 200);
    EXPECT_EQ(client.last_body(), "POST /up 3");
  }
  // Answered from the head: the final answer comes at once, and no body is read.
  const std::vector<std::pair<std::string, int>> answered_at_once = {
      {"POST /refused HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n", 401},
      {"POST /large HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 200000\r\n\r\n", 503},
      {"GET /get HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n", 200},
  };
  for (const auto& [request, status] : answered_at_once) {
    SCOPED_TRACE(request);
    Client refused(server->port());
    refused.send(request);
    EXPECT_EQ(refused.status(), status);
  }
}

// What a handler holds for a body (its parsed value, say) counts in the
// same budget as the bodies' bytes: a body that does not fit beside it gets
// 503 until the hold is given back, from any thread. Once a request or a
// hold of 512 KiB or more is over, the server says so on its thread.
TEST(HttpServerTest, WhatAHandlerHoldsForABodyCountsInTheBudget) {
  HttpLimits limits = long_deadlines();
  limits.max_bodies_bytes = 2 * HttpServer::kLargeHold;
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t large_ends = 0;
  auto opened = HttpServer::open(0, limits);
  ASSERT_TRUE(opened);
  auto server = std::move(opened).value();
  server->start(answer_ok(), {}, [&] {
    std::lock_guard lock(mutex);
    ++large_ends;
    ended.notify_all();
  });
  const auto wait_for_ends = [&](std::size_t count) {
    std::unique_lock lock(mutex);
    ended.wait(lock, [&] { return large_ends >= count; });
  };
  const std::string large(HttpServer::kLargeHold, 'b');
  const std::string request = "POST /b HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(large.size()) +
                              "\r\n\r\n" + large;

  EXPECT_EQ(server->hold_for_body(2 * HttpServer::kLargeHold + 1), nullptr);
  auto hold = server->hold_for_body(HttpServer::kLargeHold + 1);
  ASSERT_NE(hold, nullptr);
  EXPECT_EQ(server->bodies_held(), HttpServer::kLargeHold + 1);
  {
    Client client(server->port());
    client.send(request);
    EXPECT_EQ(client.status(), 503);
  }
  std::thread([moved = std::move(hold)]() mutable { moved.reset(); }).join();
  wait_for_ends(1);
  EXPECT_EQ(server->bodies_held(), 0u);

  Client client(server->port());
  client.send(request);
  EXPECT_EQ(client.status(), 200);
  EXPECT_EQ(client.last_body(), "POST /b " + std::to_string(large.size()));
  wait_for_ends(2);  // the request's own share, once it was answered
  // Small bodies and holds say nothing.
  EXPECT_EQ(client.get("/small"), 200);
  server->hold_for_body(100).reset();
  EXPECT_EQ(client.get("/small"), 200);
  std::lock_guard lock(mutex);
  EXPECT_EQ(large_ends, 2u);
}

// A file answer is read as it goes out, whatever its size, and the
// connection goes on after it.
TEST(HttpServerTest, AFileAnswerIsSentAsItIsRead) {
  core::testing::TempDir dir;  // a file of this test's own, whatever runs beside it
  const std::string path = dir.file("file_answer");
  std::string bytes;
  for (int i = 0; bytes.size() < 3 * 1024 * 1024 + 7; ++i) bytes += std::to_string(i) + ",";
  {
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  Server server(long_deadlines(), [&](SchemeRequest, Responder responder) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    SchemeResponse answer{200, {{"Content-Type", "text/plain"}}, {}};
    answer.file = std::make_shared<const FileBody>(fd, bytes.size());
    responder.respond(std::move(answer));
  });
  Client client(server.port());
  EXPECT_EQ(client.get("/file"), 200);
  EXPECT_EQ(client.last_body(), bytes);
  EXPECT_EQ(client.get("/file"), 200);  // the connection goes on after it
  EXPECT_EQ(client.last_body(), bytes);
}

// A server whose head check asks for a stream on "/stream" (subprotocol
// "tobri-test"), and whose streams send what the test puts in the outbox;
// room for 4 streams unless the limits say.
struct StreamServer {
  explicit StreamServer(HttpLimits limits, bool with_streams = true) {
    if (with_streams && limits.max_streams == 0) limits.max_streams = 4;
    auto opened = HttpServer::open(0, limits);
    if (!opened) throw std::runtime_error(opened.error().message);
    server = std::move(opened).value();
    HttpServer::StreamHandler streams;
    if (with_streams) {
      streams = [this](SchemeRequest head, std::shared_ptr<Stream> stream) -> StreamSource {
        std::lock_guard lock(mutex);
        EXPECT_EQ(head.path, "/stream");
        this->streams.push_back(stream);
        return [this]() -> std::optional<std::string> {
          std::lock_guard lock(mutex);
          if (outbox.empty()) return std::nullopt;
          std::string next = std::move(outbox.front());
          outbox.erase(outbox.begin());
          return next;
        };
      };
    }
    server->start(
        answer_ok(),
        [](const SchemeRequest& head) {
          HeadVerdict verdict;
          if (head.path == "/stream") verdict.stream = "tobri-test";
          return verdict;
        },
        {}, std::move(streams));
  }
  void put(std::vector<std::string> messages) {
    std::lock_guard lock(mutex);
    outbox.insert(outbox.end(), messages.begin(), messages.end());
  }
  std::shared_ptr<Stream> stream(std::size_t at) {
    std::lock_guard lock(mutex);
    return at < streams.size() ? streams[at] : nullptr;
  }
  std::unique_ptr<HttpServer> server;
  std::mutex mutex;
  std::vector<std::string> outbox;
  std::vector<std::shared_ptr<Stream>> streams;
};

// A WebSocket client of the tests, offering "other" and "tobri-test".
struct StreamClient {
  explicit StreamClient(uint16_t port) : ws(io) {
    ws.next_layer().connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
    const timeval guard{30, 0};
    ::setsockopt(ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& request) { request.set(http::field::sec_websocket_protocol, "other, tobri-test"); }));
  }
  // The handshake's error, and the subprotocol the server chose.
  error_code handshake() {
    websocket::response_type response;
    error_code ec;
    ws.handshake(response, "x", "/stream", ec);
    protocol = std::string(response[http::field::sec_websocket_protocol]);
    return ec;
  }
  // The next message; empty with `ec` set when the stream ended.
  std::string read(error_code& ec) {
    boost::beast::flat_buffer buffer;
    ws.read(buffer, ec);
    return boost::beast::buffers_to_string(buffer.data());
  }
  asio::io_context io;
  websocket::stream<tcp::socket> ws;
  std::string protocol;
};

// A stream sends its source's messages at the start and after each wake,
// takes no place from requests (a stream past the streams' room gets 503),
// ends with a close frame when the app closes it (its seat comes free), and
// ends when its client goes or sends more than a stream's message may hold.
TEST(HttpServerTest, AStreamSendsWhatItsSourceGivesAndEndsWithEitherSide) {
  HttpLimits limits = long_deadlines();
  limits.max_connections = 1;
  limits.max_streams = 1;
  limits.fresh_grace = 50ms;
  StreamServer server(limits);
  server.put({"first", "second"});
  StreamClient client(server.server->port());
  ASSERT_FALSE(client.handshake());
  EXPECT_EQ(client.protocol, "tobri-test");
  error_code ec;
  EXPECT_EQ(client.read(ec), "first");
  EXPECT_EQ(client.read(ec), "second");
  ASSERT_TRUE(within_guard([&] { return server.stream(0) != nullptr; }));
  server.put({"third", "fourth"});
  server.stream(0)->wake();
  EXPECT_EQ(client.read(ec), "third");
  EXPECT_EQ(client.read(ec), "fourth");
  ASSERT_FALSE(ec);

  Client newcomer(server.server->port());
  EXPECT_EQ(newcomer.get("/while-streaming"), 200);
  EXPECT_EQ(newcomer.get("/and-again"), 200);
  newcomer.close();
  StreamClient second(server.server->port());
  EXPECT_TRUE(second.handshake());  // 503: the one seat is held
  server.stream(0)->close("done here");
  client.read(ec);
  EXPECT_EQ(ec, websocket::error::closed);
  EXPECT_EQ(client.ws.reason().reason, "done here");
  EXPECT_TRUE(within_guard([&] { return server.stream(0)->ended(); }));
  server.stream(0)->wake();  // nothing, once ended
  Client after(server.server->port());
  EXPECT_EQ(after.get("/after"), 200);
  after.close();
  ASSERT_TRUE(within_guard([&] { return server.server->open_connections() == 0; }));
  StreamClient third(server.server->port());
  ASSERT_FALSE(third.handshake());  // the seat came free
  ASSERT_TRUE(within_guard([&] { return server.stream(1) != nullptr; }));
  third.ws.next_layer().close();
  ASSERT_TRUE(within_guard([&] { return server.stream(1)->ended(); }));

  for (const bool long_message : {false, true}) {
    SCOPED_TRACE(long_message ? "a message past the bound" : "the client goes");
    ASSERT_TRUE(within_guard([&] { return server.server->open_connections() == 0; }));
    const std::size_t at = long_message ? 3 : 2;
    StreamClient next(server.server->port());
    ASSERT_FALSE(next.handshake());
    ASSERT_TRUE(within_guard([&] { return server.stream(at) != nullptr; }));
    if (long_message) {
      next.ws.write(asio::buffer(std::string(kStreamMessageBytes + 1, 'x')), ec);
      next.read(ec);  // the server's close, answered
      EXPECT_EQ(ec, websocket::error::closed);
      EXPECT_EQ(next.ws.reason().code, websocket::close_code::too_big);
    } else {
      next.ws.next_layer().close();
    }
    EXPECT_TRUE(within_guard([&] { return server.stream(at)->ended(); }));
  }
}

// A request the head check would stream that is no WebSocket upgrade gets
// the handshake's refusal, and on a server without a stream handler an
// upgrade gets 503; either way the server goes on.
TEST(HttpServerTest, AStreamThatCannotStartIsRefused) {
  HttpLimits limits = long_deadlines();
  {
    StreamServer server(limits);
    Client plain(server.server->port());
    const int status = plain.get("/stream");
    EXPECT_TRUE(status == 400 || status == 426) << status;
    Client next(server.server->port());
    EXPECT_EQ(next.get("/next"), 200);
  }
  {
    StreamServer server(limits, false);
    StreamClient client(server.server->port());
    EXPECT_TRUE(client.handshake());
    Client next(server.server->port());
    EXPECT_EQ(next.get("/next"), 200);
  }
}

// Past the cap a new connection takes the place of the oldest one that waits
// for a request.
TEST(HttpServerTest, PastTheCapTheOldestWaitingConnectionMakesRoom) {
  HttpLimits limits = long_deadlines();
  limits.max_connections = 2;
  Server server(limits);
  Client oldest(server.port());
  Client second(server.port());
  server.wait_for_connections(2);

  Client newest(server.port());
  EXPECT_EQ(newest.get("/new"), 200);
  EXPECT_TRUE(oldest.until_closed().second);
  EXPECT_EQ(second.get("/second"), 200);
  EXPECT_EQ(newest.get("/again"), 200);
  EXPECT_EQ(server.server->open_connections(), 2u);
}

// Past the cap with every connection busy, the new one is refused.
TEST(HttpServerTest, PastTheCapWithEveryConnectionBusyANewOneGets503) {
  HttpLimits limits = long_deadlines();
  limits.max_connections = 2;
  Held held;
  Server server(limits, held.handler());
  Client first(server.port());
  Client second(server.port());
  first.send("GET /1 HTTP/1.1\r\nHost: x\r\n\r\n");
  second.send("GET /2 HTTP/1.1\r\nHost: x\r\n\r\n");
  held.wait_for(2);

  Client refused(server.port());
  refused.send("GET /3 HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(refused.status(), 503);
  EXPECT_EQ(refused.last_body(), "");
  refused.shutdown_send();
  EXPECT_TRUE(refused.until_closed().second);

  held.answer_all();
  EXPECT_EQ(first.status(), 200);
  EXPECT_EQ(second.status(), 200);
}

// A big answer, from a file that takes no room on the disk: more than the
// sockets' buffers hold, so a client that stops reading holds its writer. The
// file is in a folder of its own: tests that run at once in other processes
// neither truncate nor remove it under a writer (which would end the writer's
// connection and free its place).
struct SparseFile {
  SparseFile() {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) throw std::runtime_error("no sparse file");
    ::close(fd);
  }
  HttpServer::Handler answer() const {
    return [this](SchemeRequest, Responder responder) {
      SchemeResponse answer{200, {}, {}};
      answer.file = std::make_shared<const FileBody>(::open(path.c_str(), O_RDONLY | O_CLOEXEC), size);
      responder.respond(std::move(answer));
    };
  }
  core::testing::TempDir dir;
  const std::string path = dir.file("sparse_answer");
  const std::uint64_t size = 64 * 1024 * 1024;
};

// A writer whose client took less than stall_bytes of its answer within
// stall_window has stalled: past the cap it makes room before anyone is
// refused, and within the guests' share (three of four connections here) a
// guest's does the same for a guest. A writer within its window keeps its
// place. A window of 0 makes every writer a stalled one at once, an hour none.
TEST(HttpServerTest, AStalledWriterMakesRoomBeforeAnyoneIsRefused) {
  struct Case {
    std::string name;
    bool guests;
    std::chrono::milliseconds window;
    int status;
  };
  const std::vector<Case> cases = {
      {"past the cap, stalled", false, 0ms, 200},
      {"past the cap, within the window", false, 1h, 503},
      {"past the guests' share, stalled", true, 0ms, 200},
      {"past the guests' share, within the window", true, 1h, 503},
  };
  SparseFile file;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpLimits limits = long_deadlines();
    limits.stall_window = c.window;
    limits.max_connections = c.guests ? 4 : 2;
    auto opened = HttpServer::open(0, limits);
    ASSERT_TRUE(opened);
    auto server = std::move(opened).value();
    server->start(file.answer(), [guests = c.guests](const SchemeRequest&) {
      return HeadVerdict(std::nullopt, guests ? Standing::guest : Standing::stranger);
    });
    std::vector<std::unique_ptr<Client>> writers;
    for (std::size_t i = 0; i < (c.guests ? 3u : 2u); ++i) {
      writers.push_back(std::make_unique<Client>(server->port()));
      writers.back()->send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
      ASSERT_EQ(writers.back()->header_status(), 200);  // and nothing more is read
    }
    Client newcomer(server->port());
    newcomer.send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
    const int status = newcomer.header_status();
    EXPECT_EQ(status, c.status);
    if (status == 200 && c.status == 200) {
      const auto [bytes, closed] = writers.front()->until_closed();  // the oldest made room
      EXPECT_TRUE(closed);
      EXPECT_LT(bytes, file.size);
    }
  }
}

// Past the cap, with every connection busy writing answers that strangers and
// guests do not read, a request that shows the server's credentials is still
// answered: its head is read beside the cap, and the oldest connection writing
// a stranger's answer (else a guest's) is closed to make room for it. A
// stranger's request there gets 503, and a known caller's connection is never
// closed for another's. Four connections, three of them the guests' share;
// nothing stalls within the hour.
TEST(HttpServerTest, PastTheCapAKnownCallerFindsRoomThatStrangersAndGuestsCannotTake) {
  struct Case {
    std::string name;
    std::vector<std::string> downloads;  // who holds each connection, oldest first
    bool idle_newcomer;                  // a connection that sends nothing comes before the known caller
    int status;                          // the known caller's answer
    int closed;                          // the download closed for it; -1: none
  };
  const std::vector<Case> cases = {
      {"three guests and a stranger", {"guest", "guest", "guest", "stranger"}, false, 200, 3},
      {"four strangers", {"stranger", "stranger", "stranger", "stranger"}, false, 200, 0},
      {"a stranger and three guests, after one that sends nothing", {"stranger", "guest", "guest", "guest"}, true,
       200, 0},
      {"two guests and two known callers", {"known", "guest", "known", "guest"}, false, 200, 1},
      {"four known callers", {"known", "known", "known", "known"}, false, 503, -1},
  };
  SparseFile file;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpLimits limits = long_deadlines();
    limits.stall_window = 1h;
    limits.max_connections = 4;
    limits.max_on_trial = 1;  // the one that sends nothing makes room there for the known caller
    auto opened = HttpServer::open(0, limits);
    ASSERT_TRUE(opened);
    auto server = std::move(opened).value();
    const auto big = file.answer();
    server->start(
        [&big](SchemeRequest request, Responder responder) {
          if (request.path.starts_with("/big/")) return big(std::move(request), std::move(responder));
          responder.respond({200, {}, "answered " + request.path});
        },
        [](const SchemeRequest& head) {
          if (head.path.ends_with("guest")) return HeadVerdict(std::nullopt, Standing::guest);
          if (head.path.ends_with("known")) return HeadVerdict(std::nullopt, Standing::known);
          return HeadVerdict(std::nullopt, Standing::stranger);
        });
    std::vector<std::unique_ptr<Client>> downloads;
    for (const auto& who : c.downloads) {
      downloads.push_back(std::make_unique<Client>(server->port()));
      downloads.back()->send("GET /big/" + who + " HTTP/1.1\r\nHost: x\r\n\r\n");
      ASSERT_EQ(downloads.back()->header_status(), 200);  // and nothing more is read
    }
    Client stranger(server->port());
    stranger.send("GET /stranger HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(stranger.status(), 503);
    std::optional<Client> idle;
    if (c.idle_newcomer) idle.emplace(server->port());

    Client known(server->port());
    known.send("GET /known HTTP/1.1\r\nHost: x\r\n\r\n");
    const int status = known.status();
    EXPECT_EQ(status, c.status);
    if (status != c.status) continue;
    if (status == 200) {
      EXPECT_EQ(known.last_body(), "answered /known");
    }
    if (c.closed >= 0) {
      const auto [bytes, closed] = downloads[static_cast<std::size_t>(c.closed)]->until_closed();
      EXPECT_TRUE(closed);
      EXPECT_LT(bytes, file.size);
    }
    if (idle) {
      EXPECT_EQ(idle->until_closed(), std::make_pair(std::size_t{0}, true));
    }
  }
}

// Past the cap, a connection that has sent nothing takes no one's place: one
// accepted before it, whose first head has not come yet, keeps its place and
// is answered when its request comes; the newcomer waits on trial.
TEST(HttpServerTest, PastTheCapANewcomerThatSendsNothingTakesNoPlace) {
  HttpLimits limits = long_deadlines();
  limits.stall_window = 1h;
  limits.fresh_grace = 1h;
  limits.max_connections = 2;
  SparseFile file;
  const auto big = file.answer();
  Server server(limits, [&big](SchemeRequest request, Responder responder) {
    if (request.path == "/big") return big(std::move(request), std::move(responder));
    responder.respond({200, {}, "answered " + request.path});
  });
  Client busy(server.port());
  busy.send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_EQ(busy.header_status(), 200);  // and nothing more is read
  Client first(server.port());
  server.wait_for_connections(2);

  Client newcomer(server.port());
  // Until the newcomer is in (on trial), or has closed `first` to get in.
  ASSERT_TRUE(within_guard([&] { return server.server->open_connections() == 3 || first.anything_came(); }));
  ASSERT_TRUE(first.try_send("GET /first HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(first.status(), 200);
  EXPECT_EQ(first.last_body(), "answered /first");
}

// The answers a server gives on its own are in its own words, and a server
// that answers a body that stops coming gets its 413 both when the body's
// deadline passes and when the client ends early; the connection ends after
// each.
TEST(HttpServerTest, AServersOwnAnswersAreInItsWords) {
  HttpLimits limits = long_deadlines();
  limits.body_timeout = 100ms;
  limits.max_body_bytes = 1000;
  HttpStyle style;
  style.refusal = [](int status) {
    return SchemeResponse{status, {{"Content-Type", "text/plain"}}, "refused " + std::to_string(status)};
  };
  style.answer_unfinished_body = true;
  auto opened = HttpServer::open(0, limits, style);
  ASSERT_TRUE(opened);
  auto server = std::move(opened).value();
  server->start(answer_ok());
  struct Case {
    std::string name;
    std::string request;
    bool ends_early;
    int status;
  };
  const std::vector<Case> cases = {
      {"a body past the limit", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1001\r\n\r\n", false, 413},
      {"a header past the limit", "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'h') + "\r\n\r\n",
       false, 431},
      {"a body that stops coming", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc", false, 413},
      {"a chunked body that stops coming", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc",
       false, 413},
      {"a body that ends early", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc", true, 413},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(server->port());
    client.send(c.request);
    if (c.ends_early) client.shutdown_send();
    EXPECT_EQ(client.status(), c.status);
    EXPECT_EQ(client.last_body(), "refused " + std::to_string(c.status));
    if (!c.ends_early) client.shutdown_send();
    EXPECT_TRUE(client.until_closed().second);
  }
  Client next(server->port());
  EXPECT_EQ(next.get("/after"), 200);
}

// Winding down takes no new request on a connection that waits for one (it
// closes), and still answers a request under way, once the server object is
// gone too; that connection ends after its answer.
TEST(HttpServerTest, WindingDownAnswersTheRequestsUnderWay) {
  Held held;
  auto opened = HttpServer::open(0, long_deadlines());
  ASSERT_TRUE(opened);
  auto server = std::move(opened).value();
  server->start(held.handler());
  Client busy(server->port());
  busy.send("GET /busy HTTP/1.1\r\nHost: x\r\n\r\n");
  held.wait_for(1);
  Client idle(server->port());
  while (server->open_connections() != 2) std::this_thread::sleep_for(1ms);

  server->wind_down();
  server.reset();
  EXPECT_TRUE(idle.until_closed().second);
  held.answer_all();
  EXPECT_EQ(busy.status(), 200);
  EXPECT_EQ(busy.last_body(), "late");
  EXPECT_TRUE(busy.until_closed().second);
}

// Out of descriptors, accepting pauses instead of failing again and again;
// a connection that closes ends the pause, and the waiting client is served.
TEST(HttpServerTest, OutOfDescriptorsAcceptingPausesUntilOneIsFree) {
  if (!testing::kMayTakeEveryDescriptor) GTEST_SKIP() << "this build's checker needs descriptors of its own";
  HttpLimits limits = long_deadlines();
  limits.accept_pause = 1h;  // only a closing connection can end the pause
  Server server(limits);
  Client open_one(server.port());
  EXPECT_EQ(open_one.get(), 200);
  Client waiting(server.port(), /*connect_now=*/false);  // its descriptor is made before they run out

  testing::EveryDescriptorTaken taken;
  ASSERT_TRUE(taken.taken());
  waiting.connect(server.port());  // completes in the backlog; accepting it fails
  while (server.server->accept_pauses() == 0) std::this_thread::sleep_for(1ms);

  taken.give_back();
  open_one.close();  // the server's end closes, which ends the pause

  EXPECT_EQ(waiting.get(), 200);
  EXPECT_EQ(server.server->accept_pauses(), 1u);
}

// Accepting that fails is in the log at most once a minute: runs of failures
// with accepted connections between them (a process short of descriptors
// under a flood of connections) give one line, not one a run, and one line
// that it works again.
TEST(HttpServerTest, AcceptFailuresAreLoggedAtMostOnceAMinute) {
  if (!testing::kMayTakeEveryDescriptor) GTEST_SKIP() << "this build's checker needs descriptors of its own";
  testing::LogCapture log;
  HttpLimits limits = long_deadlines();
  limits.accept_pause = 1h;  // only a closing connection can end the pause
  Server server(limits);
  auto open_one = std::make_unique<Client>(server.port());
  EXPECT_EQ(open_one->get(), 200);
  std::vector<std::unique_ptr<Client>> waiting;
  for (std::size_t run = 1; run <= 2; ++run) {
    // Their descriptors are made before they run out.
    waiting.push_back(std::make_unique<Client>(server.port(), /*connect_now=*/false));
    auto next_one = std::make_unique<Client>(server.port(), /*connect_now=*/false);
    {
      testing::EveryDescriptorTaken taken;
      ASSERT_TRUE(taken.taken());
      waiting.back()->connect(server.port());  // completes in the backlog; accepting it fails
      ASSERT_TRUE(within_guard([&] { return server.server->accept_pauses() == run; }));
    }
    open_one->close();  // ends the pause: the waiting one is accepted
    EXPECT_EQ(waiting.back()->get(), 200);
    next_one->connect(server.port());
    EXPECT_EQ(next_one->get(), 200);
    open_one = std::move(next_one);
  }
  const std::string text = log.text();
  std::size_t lines = 0;
  for (auto at = text.find("accepting a connection failed"); at != std::string::npos;
       at = text.find("accepting a connection failed", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << text;
  // The first run's end is told once; the second run, within the minute,
  // is counted into the next line instead.
  EXPECT_EQ(log.count("accepting connections works again after "), 1u) << text;
}

// The sockets of this process now (the test's clients and the servers' own).
std::size_t sockets_open() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(entry.path(), ec);
    if (!ec && target.native().starts_with("socket:")) ++count;
  }
  return count;
}

// A server for the room among connections: a request's standing is in its
// path (".../guest", ".../known", else a stranger's); "/big/..." is answered
// with a 64 MiB file (a download nobody need read), "/held/..." when the
// server goes, anything else at once.
// It tells the sockets it holds: this process's less the listener and the
// test's clients (each Client holds one socket from its start). Its trial
// holds a quarter of the cap unless the limits say otherwise.
struct RoomServer {
  RoomServer(const HttpLimits& given, const SparseFile& file) : limits(given) {
    if (limits.max_on_trial == 0) limits.max_on_trial = (limits.max_connections + 3) / 4;
    auto opened = HttpServer::open(0, limits);
    if (!opened) throw std::runtime_error(opened.error().message);
    server = std::move(opened).value();
    baseline = sockets_open();  // the listener and whatever else the process holds
    server->start(
        [this, big = file.answer()](SchemeRequest request, Responder responder) {
          if (request.path.starts_with("/big/")) return big(std::move(request), std::move(responder));
          if (request.path.starts_with("/held/")) {
            std::lock_guard lock(mutex);
            return held_answers.push_back(std::move(responder));
          }
          responder.respond({200, {}, "answered " + request.path});
        },
        [this](const SchemeRequest& head) {
          {
            std::lock_guard lock(mutex);
            heads.push_back(head.path);
          }
          seen.notify_all();
          if (head.path == "/block") hold_here();
          if (head.path.ends_with("guest")) return HeadVerdict(std::nullopt, Standing::guest);
          if (head.path.ends_with("known")) return HeadVerdict(std::nullopt, Standing::known);
          return HeadVerdict(std::nullopt, Standing::stranger);
        });
  }
  uint16_t port() const { return server->port(); }
  // The most sockets the server may hold: the cap, the trial and one more
  // there (or one it has just accepted), a quarter of the cap leaving.
  std::size_t most_sockets() const {
    return limits.max_connections + limits.max_on_trial + 1 + (limits.max_connections + 3) / 4;
  }
  std::size_t sockets(std::size_t clients) const { return sockets_open() - baseline - clients; }
  // Waits until the head check has seen a head for `path`.
  bool saw_head(const std::string& path) {
    std::unique_lock lock(mutex);
    return seen.wait_for(lock, 30s, [&] { return std::find(heads.begin(), heads.end(), path) != heads.end(); });
  }
  // A request on a fresh connection, kept until the end of the test by
  // `held`: its status, and whether it came within `within` (a bound far
  // above what the server takes, and far below the deadlines it would wait
  // for otherwise).
  std::pair<int, bool> ask(const std::string& request, std::vector<std::unique_ptr<Client>>& held,
                           std::chrono::milliseconds within) {
    held.push_back(std::make_unique<Client>(port()));
    const auto start = std::chrono::steady_clock::now();
    held.back()->send(request);
    const int status = held.back()->status();
    return {status, std::chrono::steady_clock::now() - start < within};
  }

  HttpLimits limits;
  std::unique_ptr<HttpServer> server;
  std::size_t baseline = 0;
  std::mutex mutex;
  std::condition_variable seen;
  std::vector<std::string> heads;
  std::vector<Responder> held_answers;

  // A head of "/block" holds the server's thread in the head check until the
  // test releases it (or half a minute has passed).
  void hold_here() {
    std::unique_lock lock(mutex);
    blocked = true;
    seen.notify_all();
    seen.wait_for(lock, 30s, [&] { return !blocked; });
    blocked = false;
  }
  bool wait_until_blocked() {
    std::unique_lock lock(mutex);
    return seen.wait_for(lock, 30s, [&] { return blocked; });
  }
  void release_block() {
    {
      std::lock_guard lock(mutex);
      blocked = false;
    }
    seen.notify_all();
  }
  bool blocked = false;
};

// How long a known caller may take to be answered beyond the server's own
// waits here (the fresh grace or the stall window): slack for a loaded
// machine, far short of the deadlines (an hour or a minute) a server that
// has no room for it would keep it waiting.
constexpr auto kSlack = 2s;

// What held the server up before, each in a small server: connections that
// send nothing beside a flood of refused heads kept open (the refused ones
// were drained outside every count, as many as came), a known caller's
// connection that has not sent its head yet against a stranger's or a guest's
// head read first (it lost its place), and known callers' bodies that never
// come against a control request and a call (503 until the body deadline).
TEST(HttpServerTest, EverySocketCountsAndAKnownCallerFindsRoom) {
  struct Case {
    std::string name;
    std::function<void(HttpLimits&)> limits;
    std::function<void(RoomServer&, std::vector<std::unique_ptr<Client>>&)> run;
  };
  const std::string over_long = "GET /x HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(9000, 'p') + "\r\n\r\n";
  const std::vector<Case> cases = {
      {"refused heads beside connections that send nothing",
       [](HttpLimits& limits) { limits.fresh_grace = 100ms; },
       [&](RoomServer& server, std::vector<std::unique_ptr<Client>>& held) {
         for (std::size_t i = 0; i < server.limits.max_connections; ++i) {
           held.push_back(std::make_unique<Client>(server.port()));
         }
         ASSERT_TRUE(within_guard([&] { return server.server->open_connections() == server.limits.max_connections; }));
         for (int i = 0; i < 40; ++i) {
           held.push_back(std::make_unique<Client>(server.port()));
           held.back()->try_send(over_long);
           EXPECT_EQ(held.back()->status(), 431);  // and the client keeps its end open
           ASSERT_LE(server.sockets(held.size()), server.most_sockets()) << "after " << i + 1 << " refused heads";
         }
         const auto [status, in_time] =
             server.ask("GET /call/known HTTP/1.1\r\nHost: x\r\n\r\n", held, server.limits.fresh_grace + kSlack);
         EXPECT_EQ(status, 200);
         EXPECT_TRUE(in_time);
         EXPECT_LE(server.sockets(held.size()), server.most_sockets());
       }},
      {"a flood of refused heads never read, beside connections that send nothing",
       [](HttpLimits& limits) { limits.fresh_grace = 100ms; },
       [&](RoomServer& server, std::vector<std::unique_ptr<Client>>& held) {
         for (std::size_t i = 0; i < server.limits.max_connections; ++i) {
           held.push_back(std::make_unique<Client>(server.port()));
         }
         // Many at once, none read: refusals are written and their
         // connections leave while others push them out of the leaving room.
         for (int i = 0; i < 600; ++i) {
           held.push_back(std::make_unique<Client>(server.port()));
           held.back()->try_send(over_long);
         }
         const auto [status, in_time] =
             server.ask("GET /call/known HTTP/1.1\r\nHost: x\r\n\r\n", held, server.limits.fresh_grace + kSlack);
         EXPECT_EQ(status, 200);
         EXPECT_TRUE(in_time);
         EXPECT_LE(server.sockets(held.size()), server.most_sockets());
       }},
      {"a known caller's connection behind places that have sent nothing for their grace and a full trial",
       [](HttpLimits& limits) {
         limits.max_connections = 8;
         limits.fresh_grace = 200ms;
       },
       [&](RoomServer& server, std::vector<std::unique_ptr<Client>>& held) {
         for (std::size_t i = 0; i < server.limits.max_connections; ++i) {
           held.push_back(std::make_unique<Client>(server.port()));
         }
         ASSERT_TRUE(within_guard([&] { return server.server->open_connections() == server.limits.max_connections; }));
         std::this_thread::sleep_for(server.limits.fresh_grace + 100ms);  // their grace has passed
         Client known(server.port());
         // More newcomers that send nothing than the trial holds.
         for (std::size_t i = 0; i < (server.limits.max_connections + 3) / 4 + 1; ++i) {
           held.push_back(std::make_unique<Client>(server.port()));
         }
         std::this_thread::sleep_for(300ms);  // accepted by now on any machine but a stalled one
         ASSERT_TRUE(known.try_send("GET /call/known HTTP/1.1\r\nHost: x\r\n\r\n"));
         EXPECT_EQ(known.status(), 200);
         EXPECT_LE(server.sockets(held.size() + 1), server.most_sockets());
       }},
      {"a known caller's connection that has sent nothing, against a stranger's head",
       [](HttpLimits& limits) {
         limits.max_connections = 2;
         limits.fresh_grace = 30s;  // its head comes within the grace, whatever the machine
       },
       [&](RoomServer& server, std::vector<std::unique_ptr<Client>>& held) {
         for (const std::string newcomer : {"/stranger", "/x/guest"}) {
           SCOPED_TRACE(newcomer);
           held.clear();
           ASSERT_TRUE(within_guard([&] { return server.server->open_connections() == 0; }));
           held.push_back(std::make_unique<Client>(server.port()));
           held.back()->send("GET /big/stranger HTTP/1.1\r\nHost: x\r\n\r\n");
           ASSERT_EQ(held.back()->header_status(), 200);  // and nothing more is read
           Client known(server.port());
           ASSERT_TRUE(within_guard([&] { return server.server->open_connections() == 2; }));
           Client other(server.port());
           other.send("GET " + newcomer + " HTTP/1.1\r\nHost: x\r\n\r\n");
           ASSERT_TRUE(server.saw_head(newcomer));
           ASSERT_TRUE(known.try_send("GET /call/known HTTP/1.1\r\nHost: x\r\n\r\n"));
           EXPECT_EQ(known.status(), 200);
           EXPECT_EQ(known.last_body(), "answered /call/known");
           EXPECT_EQ(other.status(), 503);
         }
       }},
      {"known callers' bodies that never come, against a control request and a call",
       [](HttpLimits& limits) { limits.stall_window = 300ms; },
       [&](RoomServer& server, std::vector<std::unique_ptr<Client>>& held) {
         for (std::size_t i = 0; i < server.limits.max_connections + 4; ++i) {
           held.push_back(std::make_unique<Client>(server.port()));
           held.back()->send("POST /call/known HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nsome");
         }
         ASSERT_TRUE(within_guard([&] { return server.server->open_connections() >= server.limits.max_connections; }));
         for (const std::string path : {"/control/known", "/call/known"}) {
           SCOPED_TRACE(path);
           const auto [status, in_time] = server.ask("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n", held,
                                                     server.limits.stall_window + kSlack);
           EXPECT_EQ(status, 200);
           EXPECT_TRUE(in_time);
           EXPECT_LE(server.sockets(held.size()), server.most_sockets());
         }
       }},
  };
  SparseFile file;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpLimits limits = long_deadlines();
    limits.max_connections = 8;
    limits.stall_window = 1h;
    c.limits(limits);
    RoomServer server(limits, file);
    std::vector<std::unique_ptr<Client>> held;
    c.run(server, held);
  }
}

// A head that has come is answered, or refused with 503, but its connection
// is never closed to make room, whatever comes after it: silent newcomers
// filling the trial while it waits there for a place; a flood of them
// between a known caller's connection and its head; known callers that
// reconnect for every call beside strangers that hold the places; a
// newcomer accepted the moment a head has come. Room comes only from
// connections that have sent nothing. The trial holds a quarter of the cap
// unless a case says otherwise.
TEST(HttpServerTest, AHeadThatHasComeIsAnsweredOrRefusedNeverClosedToMakeRoom) {
  struct Case {
    std::string name;
    std::function<void(HttpLimits&)> limits;
    std::function<void(RoomServer&, std::vector<std::unique_ptr<Client>>&)> run;
  };
  // Connections that send nothing, `count` of them, once the server has
  // accepted them all.
  const auto hold_silent = [](RoomServer& server, std::vector<std::unique_ptr<Client>>& held, std::size_t count) {
    const std::size_t before = server.server->accepted_connections();
    for (std::size_t i = 0; i < count; ++i) held.push_back(std::make_unique<Client>(server.port()));
    ASSERT_TRUE(within_guard([&] { return server.server->accepted_connections() >= before + count; }));
  };
  std::vector<Case> cases;
  for (const std::string who : {"stranger", "guest", "known"}) {
    cases.push_back(
        {"a " + who + "'s head waiting on trial for a place, then silent newcomers past the trial's room",
         [](HttpLimits& limits) { limits.fresh_grace = 300ms; },
         [=](RoomServer& server, std::vector<std::unique_ptr<Client>>& held) {
           hold_silent(server, held, server.limits.max_connections);
           const std::string path = "/page/" + who;
           Client head(server.port());
           head.send("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
           ASSERT_TRUE(server.saw_head(path));
           hold_silent(server, held, server.limits.max_on_trial + 1);
           EXPECT_EQ(head.status(), 200);
           EXPECT_EQ(head.last_body(), "answered " + path);
         }});
  }
  for (const std::size_t before_head : {0, 4, 12}) {
    cases.push_back(
        {"a known caller's head after " + std::to_string(before_head) + " silent newcomers, a trial of 16",
         [](HttpLimits& limits) {
           limits.fresh_grace = 300ms;
           limits.max_on_trial = 16;
         },
         [=](RoomServer& server, std::vector<std::unique_ptr<Client>>& held) {
           hold_silent(server, held, server.limits.max_connections);
           Client caller(server.port());
           hold_silent(server, held, before_head + 1);  // the caller is in too
           caller.send("GET /call/known HTTP/1.1\r\nHost: x\r\n\r\n");
           hold_silent(server, held, 3);
           EXPECT_EQ(caller.status(), 200);
         }});
  }
  cases.push_back(
      {"known callers that reconnect for every call, beside strangers holding every place, a trial of 16",
       [](HttpLimits& limits) {
         limits.fresh_grace = 50ms;
         limits.stall_window = 50ms;
         limits.max_on_trial = 16;  // every caller's connection fits: none is closed while it is silent
       },
       [=](RoomServer& server, std::vector<std::unique_ptr<Client>>& held) {
         hold_silent(server, held, server.limits.max_connections);
         std::mutex mutex;
         std::vector<std::string> unanswered;
         std::vector<std::thread> callers;
         for (int caller = 0; caller < 12; ++caller) {
           callers.emplace_back([&, caller] {
             for (int call = 0; call < 40; ++call) {
               Client client(server.port());
               const bool sent = client.try_send("GET /call/known HTTP/1.1\r\nHost: x\r\n\r\n");
               const int status = client.status();
               if (!sent || (status != 200 && status != 503)) {
                 std::lock_guard lock(mutex);
                 unanswered.push_back(std::to_string(caller) + "." + std::to_string(call) + ": " +
                                      std::to_string(status));
               }
             }
           });
         }
         for (auto& caller : callers) caller.join();
         EXPECT_TRUE(unanswered.empty()) << unanswered.size() << " calls closed unanswered, the first "
                                         << unanswered.front();
       }});
  cases.push_back(
      {"a newcomer accepted in the same turn as a head that came on a full trial",
       [](HttpLimits& limits) { limits.max_connections = 4; },  // a trial of one
       [=](RoomServer& server, std::vector<std::unique_ptr<Client>>& held) {
         // Three of the places: requests the handler holds for as long as
         // the case lasts.
         for (int i = 0; i < 3; ++i) {
           held.push_back(std::make_unique<Client>(server.port()));
           held.back()->send("GET /held/" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n");
           ASSERT_TRUE(server.saw_head("/held/" + std::to_string(i)));
         }
         int closed = 0;
         for (int round = 0; round < 50; ++round) {
           const std::size_t accepted = server.server->accepted_connections();
           Client blocker(server.port());  // the last place
           Client caller(server.port());   // the trial
           ASSERT_TRUE(within_guard([&] { return server.server->accepted_connections() == accepted + 2; }));
           // While the server's thread is held in the blocker's head check, a
           // newcomer connects and the caller's head comes: the server sees
           // both at once.
           blocker.send("GET /block HTTP/1.1\r\nHost: x\r\n\r\n");
           ASSERT_TRUE(server.wait_until_blocked());
           Client newcomer(server.port());
           caller.send("GET /control/known HTTP/1.1\r\nHost: x\r\n\r\n");
           server.release_block();
           const int status = caller.status();
           if (status != 200 && status != 503) ++closed;
           for (Client* client : {&blocker, &caller, &newcomer}) client->close();
           ASSERT_TRUE(within_guard([&] { return server.server->open_connections() == 3; }));
         }
         EXPECT_EQ(closed, 0) << "of 50";
       }});
  cases.push_back(
      {"heads that have not come whole refused together for known callers' heads read at once",
       [](HttpLimits& limits) {
         limits.max_connections = 4;  // one leaving at a time
         limits.max_on_trial = 8;
         limits.fresh_grace = 50ms;
       },
       [=](RoomServer& server, std::vector<std::unique_ptr<Client>>& held) {
         int unanswered = 0;
         for (int round = 0; round < 10; ++round) {
           std::vector<std::unique_ptr<Client>> slow;
           std::vector<std::unique_ptr<Client>> callers;
           const std::size_t accepted = server.server->accepted_connections();
           for (int i = 0; i < 4; ++i) {
             slow.push_back(std::make_unique<Client>(server.port()));
             slow.back()->send("GET /slow HTTP/1.1\r\nHost: ");
           }
           // Three callers and the blocker below: a place for each.
           for (int i = 0; i < 3; ++i) callers.push_back(std::make_unique<Client>(server.port()));
           ASSERT_TRUE(within_guard([&] { return server.server->accepted_connections() == accepted + 7; }));
           std::this_thread::sleep_for(150ms);  // the slow heads are past their grace
           // The callers' heads come while the server's thread is held, so
           // that it reads them in one go and refuses a slow head for each.
           Client blocker(server.port());
           blocker.send("GET /block HTTP/1.1\r\nHost: x\r\n\r\n");
           ASSERT_TRUE(server.wait_until_blocked());
           for (auto& caller : callers) caller->send("GET /call/known HTTP/1.1\r\nHost: x\r\n\r\n");
           server.release_block();
           for (auto& caller : callers) EXPECT_EQ(caller->status(), 200);
           for (auto& client : slow) {
             const int status = client->status();
             if (status != 503) ++unanswered;
           }
           blocker.close();
           for (auto& caller : callers) caller->close();
           for (auto& client : slow) client->close();
           ASSERT_TRUE(within_guard([&] { return server.server->open_connections() == 0; }));
         }
         EXPECT_EQ(unanswered, 0) << "of 40 slow heads closed without their 503";
       }});
  cases.push_back(
      {"a newcomer on a trial that slow heads past their grace hold",
       [](HttpLimits& limits) {
         limits.max_connections = 4;
         limits.max_on_trial = 4;
         limits.fresh_grace = 1s;
       },
       [=](RoomServer& server, std::vector<std::unique_ptr<Client>>& held) {
         for (int i = 0; i < 4; ++i) {  // every place busy for as long as the case lasts
           held.push_back(std::make_unique<Client>(server.port()));
           held.back()->send("GET /held/" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n");
           ASSERT_TRUE(server.saw_head("/held/" + std::to_string(i)));
         }
         std::vector<std::unique_ptr<Client>> slow;
         for (int i = 0; i < 4; ++i) {
           slow.push_back(std::make_unique<Client>(server.port()));
           slow.back()->send("GET /slow HTTP/1.1\r\nHost: ");
         }
         ASSERT_TRUE(within_guard([&] { return server.server->accepted_connections() == 8; }));
         std::this_thread::sleep_for(1200ms);  // past their grace
         // The newcomer whose head comes a moment after its connection, and
         // the next newcomers, within its grace: slow heads make the room.
         Client newcomer(server.port());
         ASSERT_TRUE(within_guard([&] { return server.server->accepted_connections() == 9; }));
         std::vector<std::unique_ptr<Client>> next;
         for (int i = 0; i < 2; ++i) next.push_back(std::make_unique<Client>(server.port()));
         ASSERT_TRUE(within_guard([&] { return server.server->accepted_connections() == 11; }));
         newcomer.send("GET /late/known HTTP/1.1\r\nHost: x\r\n\r\n");
         EXPECT_EQ(newcomer.status(), 503);  // every place is with the handler
         for (auto& client : slow) client->close();
       }});
  SparseFile file;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpLimits limits = long_deadlines();
    limits.max_connections = 8;
    limits.stall_window = 1h;
    c.limits(limits);
    RoomServer server(limits, file);
    std::vector<std::unique_ptr<Client>> held;
    c.run(server, held);
  }
}

// Clients of every kind held open in any mix, chosen at random from a seed
// (printed; TOBRI_ROOM_SEED replays one): after each step the server holds no
// more sockets than its groups allow, no connection that a request has begun
// to come on has been closed without an answer (a trickled head, a body that
// never comes: they may get 503), a head that comes a few steps after its
// connection is answered (a known caller's with 200), and a control request
// and a known call are answered (200) within the server's own waits (the
// stall window, with known bodies that never come among the holders) and
// some slack. The
// limits are short, so that the waits are; the deadlines are long, so that
// only making room ends what a client holds. Known callers' requests under
// way are what may keep the others out: the bodies that never come stay
// fewer than the places and the trial together, short of which no promise
// holds.
TEST(HttpServerTest, WhateverClientsHoldTheSocketsAreBoundedAndKnownCallersAreAnswered) {
  enum Kind {
    silent,
    trickle,
    over_long,
    stranger,
    guest_download,
    known_call,
    known_hog,
    control,
    late_known,
    late_page,
    kinds
  };
  const char* const names[] = {"silent",
                               "trickle",
                               "over-long head",
                               "stranger's request",
                               "guest's download",
                               "known call",
                               "known body that never comes",
                               "control request",
                               "known call whose head comes late",
                               "page whose head comes late"};
  std::uint32_t seed = std::random_device{}();
  if (const char* given = std::getenv("TOBRI_ROOM_SEED")) {
    seed = static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10));
  }
  std::printf("seed %u (TOBRI_ROOM_SEED=%u replays it)\n", seed, seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const auto pick = [&](std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); };
  // Those that hold what they hold longest come more often.
  const auto some_kind = [&] {
    const Kind often[] = {silent, over_long, known_hog};
    return pick(2) == 0 ? often[pick(3)] : static_cast<Kind>(pick(kinds));
  };

  SparseFile file;
  for (int round = 0; round < 8; ++round) {
    HttpLimits limits;
    limits.max_connections = 8;
    limits.header_timeout = 60s;
    limits.body_timeout = 60s;
    limits.write_timeout = 60s;
    limits.stall_window = 200ms;
    limits.fresh_grace = 50ms;
    RoomServer server(limits, file);
    struct Holder {
      Kind kind;
      std::unique_ptr<Client> client;
      std::size_t sent = 0;  // of a trickled head
      int head_in = 0;       // steps until a late head comes
      bool request_came = false;  // bytes of a request not answered yet were sent
    };
    std::vector<Holder> held;
    std::vector<std::unique_ptr<Client>> probes;
    const std::string slow_head = "GET /slow HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(4000, 's');
    const std::size_t most_hogs = limits.max_connections + (limits.max_connections + 3) / 4 - 1;
    // Opens a holder of `kind` (a silent one for a body that never comes
    // past the most of them) and does what it does first.
    const auto open = [&](Kind kind, int step) {
      const auto hogs = std::count_if(held.begin(), held.end(), [](const Holder& h) { return h.kind == known_hog; });
      if (kind == known_hog && static_cast<std::size_t>(hogs) >= most_hogs) kind = silent;
      Holder holder{kind, std::make_unique<Client>(server.port())};
      Client& client = *holder.client;
      switch (kind) {
        case silent: break;
        case trickle:
          holder.request_came = client.try_send(slow_head.substr(0, ++holder.sent));
          break;
        case over_long:
          if (client.try_send("GET /x HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(9000, 'p') + "\r\n\r\n")) {
            client.status();
          }
          break;
        case stranger:
          if (client.try_send("GET /page HTTP/1.1\r\nHost: x\r\n\r\n")) client.status();
          break;
        case guest_download:  // and nothing more is read
          if (client.try_send("GET /big/guest HTTP/1.1\r\nHost: x\r\n\r\n")) client.header_status();
          break;
        case known_call:
        case control: {
          client.send(kind == control ? "GET /control/known HTTP/1.1\r\nHost: x\r\n\r\n"
                                      : "GET /call/known HTTP/1.1\r\nHost: x\r\n\r\n");
          const auto start = std::chrono::steady_clock::now();
          EXPECT_EQ(client.status(), 200) << "step " << step << ": " << names[kind];
          EXPECT_LT(std::chrono::steady_clock::now() - start, limits.stall_window + kSlack) << names[kind];
          break;
        }
        case known_hog:
          holder.request_came =
              client.try_send("POST /call/known HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nsome");
          break;
        case late_known:
        case late_page: holder.head_in = 1 + static_cast<int>(pick(3)); break;
        case kinds: break;
      }
      held.push_back(std::move(holder));
      return std::string(names[kind]);
    };
    for (int step = 0; step < 60; ++step) {
      std::string did;
      if (!held.empty() && (held.size() >= 32 || pick(10) < 2)) {
        const std::size_t at = pick(held.size());
        did = std::string("closed a ") + names[held[at].kind];
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(at));
      } else {
        did = "opened";
        if (pick(4) == 0) {  // a burst of one kind
          const Kind kind = some_kind();
          for (std::size_t count = limits.max_connections; count > 0; --count) did += " a " + open(kind, step);
        } else {
          for (std::size_t count = 1 + pick(3); count > 0; --count) did += " a " + open(some_kind(), step);
        }
      }
      SCOPED_TRACE("step " + std::to_string(step) + " of round " + std::to_string(round) + ": " + did);
      for (auto& holder : held) {
        if (holder.kind == trickle && holder.sent < slow_head.size()) {
          holder.client->try_send(slow_head.substr(holder.sent++, 1));
        }
        if (holder.head_in > 0 && --holder.head_in == 0) {
          // Closed while it had sent nothing, it is gone; else its head comes.
          if (holder.client->closed_with_nothing()) continue;
          const bool known = holder.kind == late_known;
          holder.client->try_send(known ? "GET /call/known HTTP/1.1\r\nHost: x\r\n\r\n"
                                        : "GET /page HTTP/1.1\r\nHost: x\r\n\r\n");
          const int status = holder.client->status();
          if (known) {
            EXPECT_EQ(status, 200) << names[holder.kind];
          } else {
            EXPECT_TRUE(status == 200 || status == 503) << names[holder.kind] << ": " << status;
          }
        }
      }
      for (auto& holder : held) {
        EXPECT_FALSE(holder.request_came && holder.client->closed_with_nothing())
            << "a " << names[holder.kind] << " closed without an answer";
      }
      EXPECT_LE(server.sockets(held.size() + probes.size()), server.most_sockets());
      for (const std::string path : {"/control/known", "/call/known"}) {
        const auto [status, in_time] =
            server.ask("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n", probes, limits.stall_window + kSlack);
        EXPECT_EQ(status, 200) << path;
        EXPECT_TRUE(in_time) << path;
      }
      // Now and then the probes stay, as known callers' idle connections.
      if (pick(2) == 0) {
        for (auto& probe : probes) held.push_back({known_call, std::move(probe)});
      }
      probes.clear();
      if (::testing::Test::HasFailure()) return;  // the seed and the step are in the failure
    }
  }
}

}  // namespace
}  // namespace tobri::fw
