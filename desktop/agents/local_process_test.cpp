// The built app's local MCP endpoint against text that another program stored:
// a task title with bytes that are not UTF-8, listed over MCP and over the
// bridge, comes out with U+FFFD in their place, and the app keeps running;
// and the limits both of the app's servers keep, in one table over real HTTP.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "desktop/testing/page_calls.h"
#include "desktop/testing/process.h"
#include "framework/testing/raw_connection.h"

namespace tobri::desktop {
namespace {

using namespace testing;
using Json = nlohmann::json;

uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

// Runs one statement on the database file as another program would, while
// the app has it open.
void write_from_outside(const std::filesystem::path& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(db, 30000);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
  EXPECT_EQ(sqlite3_changes(db), 1);
  sqlite3_free(error);
  sqlite3_close(db);
}

class LocalMcpProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = free_port();
    page_.value("agents_set_settings", {{"settings", {{"local", true}, {"port", port_}}}});
    ASSERT_EQ(page_.value("agents_status")["local"], "listening");
    token_ = page_.value("agents_token").get<std::string>();
  }

  // One JSON-RPC call over HTTP.
  HttpAnswer mcp(const Json& message) const {
    const fw::Headers headers = {{"Authorization", "Bearer " + token_}, {"Content-Type", "application/json"}};
    return send_request(port_, "POST", fmt::format("127.0.0.1:{}", port_), "/mcp", headers, message.dump(),
                        std::chrono::seconds(30));
  }
  Json tool(int id, const std::string& name, const Json& arguments = Json::object()) const {
    auto answer = mcp({{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
                       {"params", {{"name", name}, {"arguments", arguments}}}});
    EXPECT_EQ(answer.status, 200) << name << ": " << answer.body;
    if (answer.status != 200) return nullptr;
    return answer.json()["result"];
  }

  RunningApp app_;
  PageCalls page_{app_};
  uint16_t port_ = 0;
  std::string token_;
};

TEST_F(LocalMcpProcess, ATitleThatIsNotUtf8IsListedWithAReplacementCharacter) {
  const Json added = tool(1, "add_task", {{"title", "AxB"}});
  ASSERT_EQ(added["isError"], false) << added.dump();
  const std::string id = added["structuredContent"]["id"].get<std::string>();
  // The bytes 41 ff 42.
  write_from_outside(app_.folders().data_dir() / "tobri.db",
                     "UPDATE tasks SET title = CAST(X'41FF42' AS TEXT) WHERE id = '" + id + "'");
  const std::string replaced = "A\xEF\xBF\xBD" "B";

  const Json listed = tool(2, "list_tasks");
  ASSERT_EQ(listed["isError"], false) << listed.dump();
  ASSERT_EQ(listed["structuredContent"]["tasks"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["structuredContent"]["tasks"][0]["title"], replaced);
  const Json text = Json::parse(listed["content"][0]["text"].get<std::string>());
  EXPECT_EQ(text["tasks"][0]["title"], replaced);

  // The app is still there and answers both its roads.
  EXPECT_FALSE(app_.process().wait(std::chrono::milliseconds(0)));
  EXPECT_EQ(mcp({{"jsonrpc", "2.0"}, {"id", 3}, {"method", "ping"}}).status, 200);
  const Json widgets = page_.value("widgets_list");
  std::string widget;
  for (const Json& w : widgets) {
    if (w["kind"] == "tasks") widget = w["id"].get<std::string>();
  }
  ASSERT_FALSE(widget.empty()) << widgets.dump();
  const Json tasks = page_.value("tasks_list", {{"widgetId", widget}});
  ASSERT_EQ(tasks.size(), 1u) << tasks.dump();
  EXPECT_EQ(tasks[0]["title"], replaced);
}

// The bridge keeps the last value of a name given twice inside the
// arguments; the settings record and its access object refuse it, as their
// reader does, in either form of each (by position the access object is the
// fifth value), and however many other names the call repeats before it.
// Everything else inside the arguments keeps the last value.
TEST_F(LocalMcpProcess, ASettingsNameGivenTwiceIsRefused) {
  const std::string secret = app_.open_window("main");
  const std::string levels = R"({"tasks":"read","timer":"read","stats":"read","events":"read")";  // left open
  const std::string access = R"("access":)" + levels + "}";
  // Every record keeps the test's port.
  const std::string port = fmt::format(R"("port":{})", port_);
  const std::string by_position = fmt::format("[true,{},false,null,", port_);
  // More names given twice than the bridge's reading keeps.
  std::string many = R"({"n":0)";
  for (int i = 0; i < 65; ++i) many += R"(,"n":0)";
  many += "}";
  const auto settings = [](const std::string& value) { return R"({"settings":)" + value + "}"; };
  const auto after_many = [&](const std::string& value) { return R"({"pad":)" + many + R"(,"settings":)" + value + "}"; };
  struct Case {
    std::string args;
    std::string refusal;  // empty: saved
  };
  const std::vector<Case> cases = {
      {settings("{" + port + R"(,"local":false,"local":true})"), "duplicate field `local`"},
      {settings("{" + port + R"(,"local":true,"access":)" + levels + R"(,"tasks":"off"}})"), "duplicate field `tasks`"},
      {settings("{" + port + R"(,"local":true,"other":1,"other":2,)" + access + "}"), "duplicate field `other`"},
      {settings("{" + port + R"(,"local":true,"other":{"a":1,"a":2},)" + access + "}"), ""},
      {settings("{" + port + R"(,"local":true,)" + access + "}"), ""},
      {settings(by_position + levels + R"(,"tasks":"off"}])"), "duplicate field `tasks`"},
      {settings(by_position + levels + R"(,"other":{"a":1,"a":2}}])"), ""},
      {after_many(R"({"port":2000,)" + port + "}"), "duplicate field `port`"},
      {after_many(by_position + levels + R"(,"tasks":"off"}])"), "duplicate field `tasks`"},
      {after_many("{" + port + R"(,"local":true,)" + access + "}"), ""},
      {settings(R"({"other":)" + many + "," + port + R"(,"local":true,"local":true})"), "duplicate field `local`"},
      {settings(R"({"other":)" + many + "," + port + R"(,"local":true,)" + access + "}"), ""},
      // Of `settings` given twice the last counts, whatever the first held.
      {R"({"settings":{"local":false,"local":false},"settings":{)" + port + R"(,"local":true,)" + access + "}}", ""},
      {R"({"settings":{)" + port + R"(,"local":true,)" + access + R"(},"settings":[true,2000,true,null,)" + levels +
           R"(,"tasks":"off"}]})",
       "duplicate field `tasks`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.substr(0, 120));
    const auto answer = app_.call_text(secret, R"({"cmd":"agents_set_settings","args":)" + c.args + "}");
    ASSERT_EQ(answer.status, 200) << answer.body;
    const Json body = answer.json();
    if (c.refusal.empty()) {
      EXPECT_EQ(body["ok"], true) << body.dump();
    } else {
      EXPECT_EQ(body["ok"], false) << body.dump();
      EXPECT_NE(body.dump().find(c.refusal), std::string::npos) << body.dump();
    }
  }
  // A name given twice in the arguments themselves keeps its last value.
  const auto last = app_.call_text(
      secret, R"({"cmd":"agents_set_settings","args":{"settings":{"local":false},"settings":{)" + port +
                  R"(,"local":true,)" + access + "}}}");
  EXPECT_EQ(last.json()["ok"], true) << last.body;
  EXPECT_EQ(page_.value("agents_get_settings")["access"]["tasks"], "read");
}


// One of the app's two servers as the limit table reaches it: a route that
// reads a JSON body, and the head lines that pass its checks.
struct ServerUnderTest {
  std::string name;
  uint16_t port = 0;
  std::string route;
  std::string credentials;
};

// What a server answers: a status (0: the connection ends without one), and
// the body when it matters.
struct Outcome {
  int status = 0;
  std::optional<std::string> body;
};

// A request of the table, sent raw on a connection of its own.
struct LimitRow {
  std::string name;
  std::string method;     // the server's route unless `target` names another
  std::string target;
  std::string fields;     // header lines after the credentials
  std::string body;       // sent after the head, as it is
  bool stops_early = false;  // the client then ends its sending side
  Outcome bridge;
  Outcome mcp;
};

std::string json_text_of(std::size_t size) {
  const std::string open = R"({"text":")";
  return open + std::string(size - open.size() - 2, 'a') + "\"}";
}
std::string sized(const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n"; }
std::string chunked_in(const std::string& body, std::size_t chunk) {
  std::string out;
  for (std::size_t at = 0; at < body.size(); at += chunk) {
    const std::string part = body.substr(at, chunk);
    out += fmt::format("{:x}\r\n{}\r\n", part.size(), part);
  }
  return out + "0\r\n\r\n";
}

// The bridge's and the endpoint's limits are one reading of requests: the
// bridge's values (an 8 KiB header, a 16 MiB body, a declared length held to
// it before the checks) and the endpoint's (a 16 KiB header, a 1 MiB body,
// "Request too large.", every check first, a body that stops early answered)
// differ, every other rule is the same, and each server goes on answering
// after each row.
TEST_F(LocalMcpProcess, BothServersKeepOneTableOfLimits) {
  const auto& bridge = app_.bridge();
  const std::vector<ServerUnderTest> servers = {
      {"bridge", bridge.port, "/control/clipboard",
       fmt::format("Host: 127.0.0.1:{}\r\nAuthorization: Bearer {}\r\n", bridge.port, bridge.token)},
      {"mcp", port_, "/mcp", fmt::format("Host: 127.0.0.1:{}\r\nAuthorization: Bearer {}\r\n", port_, token_)},
  };
  const std::string small = R"({"text":"hi"})";
  const std::string over_a_mib = json_text_of(1024 * 1024 + 1);
  const std::string too_large = "Request too large.";
  const std::string not_found = "Not found. The MCP endpoint is /mcp.";
  const std::vector<LimitRow> rows = {
      {"a small body", "POST", "", sized(small), small, false, {200}, {200}},
      {"a 12 KiB header: past the bridge's 8 KiB, within the endpoint's 16 KiB", "POST", "",
       "X-Pad: " + std::string(12 * 1024, 'p') + "\r\n" + sized(small), small, false, {431, ""}, {200}},
      {"a header past 16 KiB", "POST", "", "X-Pad: " + std::string(17 * 1024, 'p') + "\r\n" + sized(small), small,
       false, {431, ""}, {431, ""}},
      {"a body of 1 MiB and one byte", "POST", "", sized(over_a_mib), over_a_mib, false, {200}, {413, too_large}},
      {"a chunked body past 1 MiB", "POST", "", "Transfer-Encoding: chunked\r\n", chunked_in(over_a_mib, 256 * 1024),
       false, {200}, {413, too_large}},
      {"a declared body past 16 MiB", "POST", "", "Content-Length: 16777217\r\n", "", false, {413, ""},
       {413, too_large}},
      {"a chunk extension past the header's size", "POST", "", "Transfer-Encoding: chunked\r\n",
       "d;e=" + std::string(20 * 1024, 'e') + "\r\n" + small + "\r\n0\r\n\r\n", false, {413, ""}, {413, too_large}},
      {"a trailer past the header's size", "POST", "", "Transfer-Encoding: chunked\r\n",
       "d\r\n" + small + "\r\n0\r\nX-T: " + std::string(20 * 1024, 't') + "\r\n\r\n", false, {431, ""}, {431, ""}},
      {"a body that ends before its length", "POST", "", "Content-Length: 100\r\n", small, true, {0}, {413, too_large}},
      {"a route the checks refuse, with a body past every limit", "POST", "/nowhere", "Content-Length: 16777217\r\n",
       "", false, {413, ""}, {404, not_found}},
      {"a GET that announces a body: answered from its head", "GET", "", "Content-Length: 5\r\n", "", false, {200},
       {405, "Use POST."}},
  };
  for (const auto& server : servers) {
    for (const auto& row : rows) {
      SCOPED_TRACE(server.name + ": " + row.name);
      const Outcome& expected = server.name == "bridge" ? row.bridge : row.mcp;
      fw::testing::RawConnection client(server.port);
      const std::string target = row.target.empty() ? server.route : row.target;
      client.try_send(row.method + " " + target + " HTTP/1.1\r\n" + server.credentials + row.fields + "\r\n" +
                      row.body);
      if (row.stops_early) client.shutdown_send();
      EXPECT_EQ(client.status(), expected.status);
      if (expected.body) {
        EXPECT_EQ(client.last_body(), *expected.body);
      }
    }
    // A body announced with "Expect: 100-continue" comes once the server says so.
    fw::testing::RawConnection waits(server.port);
    waits.send("POST " + server.route + " HTTP/1.1\r\n" + server.credentials + "Expect: 100-continue\r\n" +
               sized(small) + "\r\n");
    EXPECT_EQ(waits.status(), 100) << server.name;
    waits.send(small);
    EXPECT_EQ(waits.status(), 200) << server.name;
  }
  EXPECT_FALSE(app_.process().wait(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace tobri::desktop
