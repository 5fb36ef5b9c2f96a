// Service keys, one provided service and one stat: each rule with its message,
// and which rule is reported when several are broken.
#include "core/plugins/declaration_checks.h"

#include <gtest/gtest.h>

#include "core/json/read.h"
#include "core/plugins/services_json.h"
#include "core/plugins/stat_json.h"

namespace tobri::core::plugins {
namespace {

// Runs the rules for service keys, provided services and stats over tables of inputs and compares
// the whole outcome text. Keys go straight to the check, while services and stats are written as
// JSON and pass through their readers first, so a row depends on both reader and check.
// check_service and check_stat fold the result into one string: the rule's message, "ok" for a
// pass, or "unreadable: " with the reader's error. That prefix keeps malformed JSON in a row from
// looking like a broken rule.
TEST(ServiceKey, IsNameAtMajor) {
  // Upper edges that must still pass: 999 is the highest major, and the last name is exactly 40
  // bytes. "a-@1" shows that a dash may end a name, though it may not begin one.
  const char* valid[] = {"reading-list@1", "a@999", "feed2@10", "a-@1",
                         "a234567890123456789012345678901234567890@1"};
  // "reading-list@1000" has a four-digit major, "reading@+1" a sign where only digits may stand,
  // and the last name is 41 bytes, one more than the longest valid one above.
  const char* invalid[] = {"reading-list@0", "reading-list@01", "reading-list@1000", "Reading@1",
                           "reading@",       "@1",              "reading",           "-x@1",
                           "reading@1@2",    "2read@1",         "read_ing@1",        "reading@+1",
                           "a2345678901234567890123456789012345678901@1"};
  for (const char* key : valid) EXPECT_TRUE(is_valid_service_key(key)) << key;
  for (const char* key : invalid) EXPECT_FALSE(is_valid_service_key(key)) << key;
}

// Builds an object with the declaration as its single member, so "r@1" and {...} become
// {"r@1":{...}}. The key is pasted in without escaping, so it must not hold a quote or a
// backslash.
std::string check_service(std::string_view key, std::string_view declaration) {
  auto services = json::read(R"({")" + std::string(key) + R"(":)" + std::string(declaration) + "}",
                             read_provided_services);
  if (!services) return "unreadable: " + services.error().to_string();
  // The object was built with one member, so begin() is the declaration under test. The error
  // return above has to come first, because there is no map to look into when reading fails.
  return check_provided_service(key, services->begin()->second).value_or("ok");
}

// n members named m0, m1, ... each mapped to `value`, as JSON object members.
std::string numbered(std::string_view prefix, int n, std::string_view value) {
  // `value` is pasted as raw JSON, so a string must bring its own quotes: numbered("e", 2,
  // R"("read")") gives "e0":"read","e1":"read". The braces around the members are left to the
  // caller.
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += ',';
    out += "\"" + std::string(prefix) + std::to_string(i) + "\":" + std::string(value);
  }
  return out;
}

TEST(CheckProvidedService, AppliesTheRulesInOrder) {
  // A valid "scopes" member without a trailing comma, so rows append the rest beginning with ",".
  // It declares "read" alone, which is why a row that uses "write" fails with an undeclared scope.
  const std::string scope = R"("scopes":{"read":{"text":"Read your list"}})";
  struct Case {
    std::string key;
    std::string declaration;
    const char* outcome;
  };
  // Most limits are tried on both sides of the edge: 8 scopes pass and 9 fail, a text of 80
  // characters passes and 81 fails, 16 events pass and 17 fail. For methods the rows try 0 and 33,
  // both refused. Rows that break several rules at once fix which message wins, so reordering the
  // checks in check_provided_service changes their outcome even though the same declarations are
  // refused.
  const Case cases[] = {
      {"reading-list@1", "{" + scope + R"(,"methods":{"getItems":"read"},"events":{"changed":"read"}})", "ok"},
      {"reading-list@01", "{" + scope + R"(,"methods":{"get":"read"}})",
       "\"provides\" key \"reading-list@01\" must be name@major, like \"reading-list@1\""},
      {"r@1", R"({"scopes":{},"methods":{"get":"read"}})", "r@1 needs 1–8 scopes"},
      {"r@1", R"({"scopes":{)" + numbered("s", 9, R"({"text":"t"})") + R"(},"methods":{"get":"s0"}})",
       "r@1 needs 1–8 scopes"},
      {"r@1", R"({"scopes":{)" + numbered("s", 8, R"({"text":"t"})") + R"(},"methods":{"get":"s0"}})", "ok"},
      {"r@1", R"({"scopes":{"Read":{"text":"t"}},"methods":{"get":"Read"}})",
       "r@1: scope \"Read\" must be lowercase letters, digits and dashes"},
      {"r@1", R"({"scopes":{"read":{"text":"  "}},"methods":{"get":"read"}})",
       "r@1: scope \"read\" needs a text of 1–80 characters"},
      {"r@1", R"({"scopes":{"read":{"text":")" + std::string(80, 't') + R"("}},"methods":{"get":"read"}})", "ok"},
      {"r@1", R"({"scopes":{"read":{"text":")" + std::string(81, 't') + R"("}},"methods":{"get":"read"}})",
       "r@1: scope \"read\" needs a text of 1–80 characters"},
      // scopes in name order: "b" is judged before "c"
      {"r@1", R"({"scopes":{"c":{"text":""},"b":{"text":""}},"methods":{"get":"b"}})",
       "r@1: scope \"b\" needs a text of 1–80 characters"},
      {"r@1", "{" + scope + R"(,"methods":{}})", "r@1 needs 1–32 methods"},
      {"r@1", "{" + scope + R"(,"methods":{)" + numbered("m", 33, R"("read")") + "}}", "r@1 needs 1–32 methods"},
      {"r@1", "{" + scope + R"(,"methods":{"get":"read"},"events":{)" + numbered("e", 16, R"("read")") + "}}", "ok"},
      {"r@1", "{" + scope + R"(,"methods":{"get":"read"},"events":{)" + numbered("e", 17, R"("read")") + "}}",
       "r@1 has more than 16 events"},
      {"r@1", "{" + scope + R"(,"methods":{"get_items":"read"}})",
       "r@1: method \"get_items\" must be letters and digits, starting with a letter"},
      {"r@1", "{" + scope + R"(,"methods":{"2get":"read"}})",
       "r@1: method \"2get\" must be letters and digits, starting with a letter"},
      {"r@1", "{" + scope + R"(,"methods":{"get-items":"read"}})",
       "r@1: method \"get-items\" must be letters and digits, starting with a letter"},
      {"r@1", "{" + scope + R"(,"methods":{"get":"write"}})", "r@1: method \"get\" needs undeclared scope \"write\""},
      {"r@1", "{" + scope + R"(,"methods":{"get":"read"},"events":{"on-change":"read"}})",
       "r@1: event \"on-change\" must be letters and digits, starting with a letter"},
      {"r@1", "{" + scope + R"(,"methods":{"get":"read"},"events":{"changed":"write"}})",
       "r@1: event \"changed\" needs undeclared scope \"write\""},
      // scopes before methods, the method counts before any method's name, methods before events
      {"r@1", R"({"scopes":{"Bad":{"text":"t"}},"methods":{"bad-name":"x"}})",
       "r@1: scope \"Bad\" must be lowercase letters, digits and dashes"},
      {"r@1", "{" + scope + R"(,"methods":{"bad-name":"read"},"events":{)" + numbered("e", 17, R"("read")") + "}}",
       "r@1 has more than 16 events"},
      {"r@1", "{" + scope + R"(,"methods":{"get":"nope"},"events":{"bad-name":"read"}})",
       "r@1: method \"get\" needs undeclared scope \"nope\""},
      // methods in name order: upper case before lower case
      {"r@1", "{" + scope + R"(,"methods":{"zed":"x","Abc":"y"}})", "r@1: method \"Abc\" needs undeclared scope \"y\""},
  };
  // Prints the declaration with a mismatch, since the outcome alone may not tell rows apart: two
  // rows expect "r@1 needs 1–8 scopes". A failed row does not stop the later ones.
  for (const Case& c : cases) EXPECT_EQ(check_service(c.key, c.declaration), c.outcome) << c.declaration;
}

// read_metric_specs reads a list, so the single declaration is wrapped in "[" and "]" and taken
// back with front(). An unreadable declaration returns before that.
std::string check_stat(const std::string& declaration) {
  auto stats = json::read("[" + declaration + "]", read_metric_specs);
  if (!stats) return "unreadable: " + stats.error().to_string();
  return check_metric_spec(stats->front()).value_or("ok");
}

// Covers the id, the label and the retention, in the order check_metric_spec judges them.
TEST(CheckMetricSpec, AppliesTheRulesInOrder) {
  struct Case {
    std::string declaration;
    const char* outcome;
  };
  // An id of 32 bytes passes and one of 33 fails. The label of 40 letters with a space at each end
  // is 42 characters long but passes, because it is trimmed before counting; " \t " trims to
  // nothing and fails. The \t is a JSON escape inside a raw string, so it is the reader that turns
  // it into a tab. Retentions of 0 and 3651 get past the reader and are refused by the check,
  // which therefore holds the limits of 1 and 3650. Leaving retention out passes too.
  const Case cases[] = {
      {R"({"id":"focus_min","label":"Focus","unit":"minutes"})", "ok"},
      {R"({"id":"_x","label":"X","unit":"count"})", "ok"},
      {R"({"id":"2024","label":"Year","unit":"count","retention":3650})", "ok"},
      {R"({"id":"a","label":"A","unit":"count","retention":"forever"})", "ok"},
      {R"({"id":"Focus","label":"F","unit":"count"})", "stat id \"Focus\" must be 1–32 of a-z, 0-9 and _"},
      {R"({"id":"focus-min","label":"F","unit":"count"})", "stat id \"focus-min\" must be 1–32 of a-z, 0-9 and _"},
      {R"({"id":"","label":"F","unit":"count"})", "stat id \"\" must be 1–32 of a-z, 0-9 and _"},
      {R"({"id":")" + std::string(33, 'a') + R"(","label":"F","unit":"count"})",
       "stat id \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\" must be 1–32 of a-z, 0-9 and _"},
      {R"({"id":")" + std::string(32, 'a') + R"(","label":"F","unit":"count"})", "ok"},
      {R"({"id":"a","label":" \t ","unit":"count"})", "stat \"a\" needs a label of 1–40 characters"},
      {R"({"id":"a","label":")" + std::string(41, 'l') + R"(","unit":"count"})",
       "stat \"a\" needs a label of 1–40 characters"},
      {R"({"id":"a","label":" )" + std::string(40, 'l') + R"( ","unit":"count"})", "ok"},
      {R"({"id":"a","label":"A","unit":"count","retention":0})", "stat \"a\" retention must be 1–3650 days or \"forever\""},
      {R"({"id":"a","label":"A","unit":"count","retention":3651})",
       "stat \"a\" retention must be 1–3650 days or \"forever\""},
      // the id is judged first, then the label
      {R"({"id":"A","label":"","unit":"count","retention":0})", "stat id \"A\" must be 1–32 of a-z, 0-9 and _"},
      {R"({"id":"a","label":"","unit":"count","retention":0})", "stat \"a\" needs a label of 1–40 characters"},
  };
  // Compares the full message, so a change of wording in check_metric_spec has to be made in the
  // rows as well.
  for (const Case& c : cases) EXPECT_EQ(check_stat(c.declaration), c.outcome) << c.declaration;
}

}  // namespace
}  // namespace tobri::core::plugins
