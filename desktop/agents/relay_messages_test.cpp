// The relay's wire forms: what the service's messages parse to, which of them
// are refused, and the exact bytes of what the app writes.
#include "desktop/agents/relay_messages.h"

#include <gtest/gtest.h>

namespace tobri::desktop {
namespace {

// Checks the message functions in memory: text goes in, and a variant, an error text or exact
// bytes come out. The parsing tests cover accepted kinds, refusals and the two limits, nesting
// depth and batch length. The others pin the written form of hello, reply and bye, and what
// RelayResults does around close. The tests share no state, so they can run in any order.
TEST(RelayMessages, KnownKindsParse) {
  // Here type comes after primary and extra is a member the record does not name; neither causes a
  // refusal.
  auto welcome = parse_incoming(R"({"primary":false,"type":"welcome","extra":[1]})");
  ASSERT_TRUE(welcome);
  ASSERT_TRUE(std::holds_alternative<incoming::Welcome>(*welcome));
  EXPECT_FALSE(std::get<incoming::Welcome>(*welcome).primary);

  auto primary = parse_incoming("{\"type\":\"primary\",\"primary\":true}\n");
  ASSERT_TRUE(primary);
  EXPECT_TRUE(std::get<incoming::Primary>(*primary).primary);

  auto call = parse_incoming(R"({"type":"call","id":"c1","tool":"add_task","args":{"title":"x"},"agent":"Claude"})");
  ASSERT_TRUE(call);
  const auto& c = std::get<incoming::Call>(*call);
  EXPECT_EQ(c.id, "c1");
  EXPECT_EQ(c.tool, "add_task");
  EXPECT_EQ(c.args, nlohmann::json({{"title", "x"}}));
  EXPECT_EQ(c.agent, std::optional<std::string>("Claude"));

  auto bare = parse_incoming(R"({"type":"call","id":"c2","tool":"t","agent":null})");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(std::get<incoming::Call>(*bare).args.is_null());
  EXPECT_FALSE(std::get<incoming::Call>(*bare).agent);
  // An empty name still counts as a name, unlike null or a missing member.
  auto empty_agent = parse_incoming(R"({"type":"call","id":"c3","tool":"t","agent":""})");
  EXPECT_EQ(std::get<incoming::Call>(*empty_agent).agent, std::optional<std::string>(""));

  auto queued = parse_incoming(
      R"({"type":"queued","items":[{"id":"q1","tool":"add_task","sealed":"abc"},{"id":"q2","tool":"t","sealed":"d","agent":"A"}]})");
  ASSERT_TRUE(queued);
  const auto& items = std::get<incoming::Queued>(*queued).items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].sealed, "abc");
  EXPECT_FALSE(items[0].agent);
  EXPECT_EQ(items[1].agent, std::optional<std::string>("A"));
  // A batch without items is valid and gives an empty vector.
  EXPECT_TRUE(std::get<incoming::Queued>(*parse_incoming(R"({"type":"queued","items":[]})")).items.empty());

  // The members besides type would fail in a known kind: a text for primary, a number for id.
  // Under an unknown kind they are not looked at.
  for (const char* text : {R"({"type":"Welcome"})", R"({"type":"hello","type2":1,"primary":"x"})",
                           R"({"type":"other","id":5})"}) {
    auto r = parse_incoming(text);
    ASSERT_TRUE(r) << text;
    EXPECT_TRUE(std::holds_alternative<incoming::Unknown>(*r)) << text;
  }
}

TEST(RelayMessages, BadMessagesAreRefusedWithTheReadersText) {
  struct Case {
    const char* text;
    const char* says;  // a part of the error text
  };
  // The expected fragments also fix which fault is reported. For example, [1] fails as a
  // non-object before any search for type, and a bare word such as ping fails as JSON, so it never
  // counts as an unknown kind.
  const Case cases[] = {
      {R"({"type":"welcome"})", "missing field `primary`"},
      {R"({"type":"welcome","primary":"true"})", "invalid type"},
      {R"({"type":"welcome","primary":true,"primary":false})", "duplicate field `primary`"},
      {R"({"type":"welcome","type":"welcome","primary":true})", "duplicate field `type`"},
      {R"({"primary":true})", "missing field `type`"},
      {R"({"type":7})", "invalid type"},
      {R"([1])", "invalid type"},
      {R"({"type":"call","id":5,"tool":"t"})", "invalid type"},
      {R"({"type":"call","tool":"t"})", "missing field `id`"},
      {R"({"type":"call","id":"1","tool":"t","agent":3})", "invalid type"},
      {R"({"type":"queued"})", "missing field `items`"},
      {R"({"type":"queued","items":{}})", "invalid type"},
      {R"({"type":"queued","items":[{"id":"1","tool":"t"}]})", "missing field `sealed`"},
      {R"({"type":"welcome","primary":true}{"type":"x"})", "trailing characters"},
      {R"({"type":"welcome","primary":tru})", "expected"},
      {"pong ", "expected"},
      {"ping", "expected"},
      {"", "EOF"},
  };
  for (const Case& c : cases) {
    auto r = parse_incoming(c.text);
    // This has to be an ASSERT, because the next line reads the error, which exists only on a
    // refusal.
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().find(c.says), std::string::npos) << c.text << " -> " << r.error();
  }
}

TEST(RelayMessages, NestingStopsAt127Levels) {
  const auto nested = [](int levels) {
    // The message object is the first level; args holds the rest.
    std::string open, close;
    // The comma operator keeps both appends in the loop body, so opening and closing brackets stay
    // equal in number. For 127 levels it adds 126 pairs, and the object around them makes the last
    // level.
    for (int i = 1; i < levels; ++i) open += "[", close += "]";
    return R"({"type":"call","id":"1","tool":"t","args":)" + (open.empty() ? std::string("0") : open + close) + "}";
  };
  // The two calls sit on either side of the limit, so a shift by one level in either direction
  // fails the test.
  EXPECT_TRUE(parse_incoming(nested(127)));
  EXPECT_FALSE(parse_incoming(nested(128)));
}

TEST(RelayMessages, BatchesHaveABound) {
  std::string items;
  // The <= makes this run 1001 times, one item over the bound. The comma goes before each item but
  // the first.
  for (std::size_t i = 0; i <= kQueuedItemsMax; ++i) {
    items += std::string(i ? "," : "") + R"({"id":"1","tool":"t","sealed":"s"})";
  }
  EXPECT_FALSE(parse_incoming(R"({"type":"queued","items":[)" + items + "]}"));
}

TEST(RelayMessages, WrittenFormsAreCompactAndInByteOrder) {
  HelloContent hello;
  hello.app_version = "0.2.2";
  hello.device_id = "dev";
  hello.device_name = "My PC";
  // 43 symbols is the unpadded base64url length of 32 bytes: ten groups of three bytes give 40,
  // and the last two bytes give 3 more.
  hello.public_key = std::string(43, 'A');
  // The name member is given before area and expected after it, which shows that sorting reaches
  // objects inside arrays.
  hello.tools = nlohmann::json::array({{{"name", "add_task"}, {"area", "tasks"}}});
  // The since member was left at its default and is written as 0 rather than left out.
  EXPECT_EQ(message_text(hello_message(hello)),
            R"({"app":"0.2.2","device":{"id":"dev","name":"My PC"},"publicKey":")" + std::string(43, 'A') +
                R"(","since":0,"tools":[{"area":"tasks","name":"add_task"}],"type":"hello","v":1})");

  EXPECT_EQ(message_text(reply_message("result", "c1", nlohmann::json{{"b", 1}, {"a", 2}})),
            R"({"id":"c1","ok":true,"type":"result","value":{"a":2,"b":1}})");
  const Expected<nlohmann::json, CommandError> failed =
      unexpected(CommandError{CommandErrorKind::PermissionDenied, "Agents are turned off in Tobri Galdrum."});
  EXPECT_EQ(message_text(reply_message("ack", "q1", failed)),
            R"({"error":{"code":"permissionDenied","message":"Agents are turned off in Tobri Galdrum."},"id":"q1","ok":false,"type":"ack"})");
  EXPECT_EQ(message_text(bye_message()), R"({"type":"bye"})");
}

TEST(RelayMessages, ResultsAfterCloseAreDropped) {
  RelayResults results;
  results.put(1);
  results.put(2);
  // Taking empties the queue, so 1 and 2 come out once and in the order they were put.
  EXPECT_EQ(results.take_all(), (std::vector<nlohmann::json>{1, 2}));
  results.put(3);
  // The 3 is still waiting here and the 4 arrives afterwards; the empty result below shows that
  // both are gone.
  results.close();
  results.put(4);
  EXPECT_TRUE(results.take_all().empty());
}

}  // namespace
}  // namespace tobri::desktop
