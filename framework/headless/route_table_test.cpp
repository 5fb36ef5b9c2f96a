// Control routes: patterns with named segments, and the two ways to miss.
#include "framework/headless/route_table.h"

#include <gtest/gtest.h>

namespace tobri::fw::headless {
namespace {

// Adds a route whose handler answers with `status`, so a match can be told apart.
void add(RouteTable& table, const std::string& method, const std::string& pattern, int status) {
  // Exercises RouteTable through handlers that answer with a number chosen by the test. The number
  // read back through status_of() shows which route find() picked, while the captured parameters
  // and the kind of miss are checked directly on the returned variant. Each test builds its own
  // table, so no routes carry over between them.
  table.add(method, pattern, [status](ControlCall, Responder r) { r.respond({status, {}, {}}); });
}

// Works only for handlers that answer before they return: the responder writes to a local by
// reference, and the value is read right after the call. Zero stays if nothing answered, which is
// why the tests use numbers from 1 up.
int status_of(const RouteTable::Match& match) {
  int status = 0;
  match.handler(ControlCall{}, Responder([&](SchemeResponse r) { status = r.status; }));
  return status;
}

TEST(RouteTableTest, MatchesPatternsAndDecodesTheirSegments) {
  RouteTable table;
  add(table, "GET", "/control/state", 1);
  add(table, "POST", "/control/windows", 2);
  add(table, "POST", "/control/windows/{label}/close", 3);
  add(table, "POST", "/control/windows/{label}/destroy", 4);

  auto found = table.find("POST", "/control/windows/pin%2F01%3Aa/close");
  ASSERT_TRUE(std::holds_alternative<RouteTable::Match>(found));
  auto& match = std::get<RouteTable::Match>(found);
  EXPECT_EQ(status_of(match), 3);
  // The escaped slash must not split the label: the path still has four segments, and
  // "pin%2F01%3Aa" becomes one value.
  EXPECT_EQ(match.params.at("label"), "pin/01:a");

  // Same segment count as the close route, so only the last literal tells the two apart.
  EXPECT_EQ(status_of(std::get<RouteTable::Match>(table.find("POST", "/control/windows/main/destroy"))), 4);
  EXPECT_EQ(status_of(std::get<RouteTable::Match>(table.find("GET", "/control/state"))), 1);
}

TEST(RouteTableTest, ASegmentDecodesEveryWholeEscapeAndKeepsABrokenOneAsWritten) {
  RouteTable table;
  add(table, "POST", "/control/windows/{label}/close", 3);
  // In "%%41" the first percent sign is followed by "%4", which is no escape, so it stays, and
  // "%41" then gives "A". A plus sign is not turned into a space. The value with a zero byte needs
  // its explicit length of 3, or the string would end at "x".
  const struct {
    std::string segment, label;
  } cases[] = {
      {"%41%62", "Ab"},
      {"%c3%A9", "\xC3\xA9"},
      {"a+b%2B", "a+b+"},
      {"%zz%4", "%zz%4"},
      {"a%", "a%"},
      {"%%41", "%A"},
      {"x%00y", std::string("x\0y", 3)},
      {"%5C%2e%2E", "\\.."},
  };
  for (const auto& c : cases) {
    auto found = table.find("POST", "/control/windows/" + c.segment + "/close");
    ASSERT_TRUE(std::holds_alternative<RouteTable::Match>(found)) << c.segment;
    EXPECT_EQ(std::get<RouteTable::Match>(found).params.at("label"), c.label) << c.segment;
  }
}

TEST(RouteTableTest, TellsAnUnknownPathFromAWrongMethod) {
  RouteTable table;
  add(table, "POST", "/control/windows/{label}/close", 3);
  // The path with the empty label still splits into four segments, as the pattern does, so it is
  // the parameter rule that rejects it and not the count. The next two have five and three
  // segments, and the last fails for lack of a leading slash.
  const std::vector<std::pair<std::string, RouteTable::Miss>> misses = {
      {"/control/windows/main/close", RouteTable::Miss::MethodNotAllowed},  // asked with GET below
      {"/control/windows//close", RouteTable::Miss::NotFound},             // an empty segment names nothing
      {"/control/windows/main/close/now", RouteTable::Miss::NotFound},
      {"/control/windows/main", RouteTable::Miss::NotFound},
      {"control/windows/main/close", RouteTable::Miss::NotFound},
  };
  for (const auto& [path, miss] : misses) {
    const auto found = table.find("GET", path);
    ASSERT_TRUE(std::holds_alternative<RouteTable::Miss>(found)) << path;
    EXPECT_EQ(std::get<RouteTable::Miss>(found), miss) << path;
  }
}

TEST(RouteTableTest, ALaterRouteForTheSamePatternReplacesTheEarlierOne) {
  RouteTable table;
  add(table, "GET", "/control/state", 1);
  add(table, "GET", "/control/state", 2);
  // If both routes were kept, the first in the list would win and this would read 1.
  EXPECT_EQ(status_of(std::get<RouteTable::Match>(table.find("GET", "/control/state"))), 2);
}

}  // namespace
}  // namespace tobri::fw::headless
