// Manifest validation: every rule with its exact message, which rule wins
// when several are broken, the permissions that used built-in scopes add, and
// the reusable id, version and path rules.
#include "core/plugins/validate.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tobri::core::plugins {
namespace {

using J = nlohmann::ordered_json;

// A valid manifest changed by an RFC 7386 merge patch (null removes a member).
std::string manifest_text(const J& patch = J::object()) {
  // The smallest document the tests start from. It has no "uses", permissions or sections, so
  // whatever a case reports comes from its own patch. The ordered JSON type keeps the members in
  // this order, which the column number in the trailing-characters test relies on.
  J doc = J::parse(R"({"id":"com.example.feeds","name":"Feeds","version":"1.0.0","apiVersion":1,
                       "widget":{"minSize":{"w":2,"h":2},"defaultSize":{"w":4,"h":3}}})");
  // A merge patch goes into objects member by member but replaces arrays whole.
  // {"widget":{"entry":"a.txt"}} therefore keeps both sizes, while a "permissions" list takes the
  // place of the one before it.
  doc.merge_patch(patch);
  return doc.dump();
}

// Gives "ok" or the refusal without its prefix, so the tables can hold the bare sentences. The
// error kind is checked here once for every refusal; EXPECT rather than ASSERT, because ASSERT
// can't be used in a function that returns a value.
std::string outcome(const J& patch) {
  auto r = validate_manifest(manifest_text(patch));
  if (r) return "ok";
  EXPECT_EQ(r.error().kind(), CoreError::Kind::InvalidInput);
  const std::string text = r.error().display();
  const std::string prefix = "manifest.json: ";
  // rfind with position 0 matches at the very start alone. A message without the prefix comes back
  // marked, so it can't equal an expected sentence by chance.
  if (text.rfind(prefix, 0) != 0) return "(no prefix) " + text;
  return text.substr(prefix.size());
}

// `n` uses entries of distinct plug-in services, each with one scope.
J uses_of(int n) {
  // The number in the provider id keeps the keys distinct; equal keys would fall together in the
  // object and the count would come out too low. For n = 17 the providers run from com.example.p0
  // to com.example.p16.
  J uses = J::object();
  for (int i = 0; i < n; ++i) uses["com.example.p" + std::to_string(i) + "/s@1"] = {"read"};
  return uses;
}

// `n` provided services "s0@1", "s1@1", ... declared alike.
J services(int n, const J& declaration) {
  // The numbered names keep the keys apart, so the object really has n members, and each member
  // holds a copy of the same declaration.
  J out = J::object();
  for (int i = 0; i < n; ++i) out["s" + std::to_string(i) + "@1"] = declaration;
  return out;
}

// `make` receives the index, so a caller can give each item its own id. A list of equal items
// would run into the "listed twice" rules instead of the count under test.
J list_of(int n, const std::function<J(int)>& make) {
  J out = J::array();
  for (int i = 0; i < n; ++i) out.push_back(make(i));
  return out;
}

// One scope and one method that needs it: enough to pass check_provided_service, as the case with
// 8 such services shows.
const J kService = J::parse(R"({"scopes":{"read":{"text":"Read"}},"methods":{"get":"read"}})");
// Exactly as long as a reason may be. Its characters are ASCII, so bytes and characters agree; one
// more letter goes over the limit.
const std::string kReason200(200, 'r');

// `what` names the case in a failure, `patch` is merged into the base manifest, and `outcome` is
// what the function of that name must return: "ok" or the message without "manifest.json: ".
struct Case {
  const char* what;
  J patch;
  std::string outcome;
};

// Each case validates a fresh document, so cases don't influence each other, and a mismatch
// doesn't stop the ones after it. The patch is printed along with the name, which is enough to
// rebuild the failing manifest.
void expect_outcomes(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(outcome(c.patch), c.outcome) << c.what << ": " << c.patch.dump();
}

TEST(ValidateManifest, RefusesWhatTheReaderRefuses) {
  // The reader refuses this text before any rule runs, so the id "a", which has too few labels,
  // isn't mentioned. Column 27 is the closing quote of the second "name".
  auto r = validate_manifest(R"({"id":"a","name":"b","name":"c"})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), CoreError::Kind::InvalidInput);
  EXPECT_EQ(r.error().display(), "manifest.json: duplicate field `name` at line 1 column 27");
  EXPECT_EQ(validate_manifest("").error().display(), "manifest.json: EOF while parsing a value at line 1 column 0");
  // The base manifest is 137 bytes on one line, so the added "x" stands in column 138. Any change
  // to the base document's length moves this number.
  EXPECT_EQ(validate_manifest(manifest_text() + "x").error().display(),
            "manifest.json: trailing characters at line 1 column 138");
  EXPECT_EQ(manifest_error("x").display(), "manifest.json: x");
}

// Takes both sides of each limit (16 and 17 entries, scopes of 40 and 41 bytes) and each way a
// service id can fail to be known. The "unknown service" cases with a built-in owner show that
// such a provider is accepted for the exact ids in the built-in table and for nothing else.
TEST(ValidateManifest, ChecksUses) {
  // The base manifest's id is com.example.feeds, which is what makes "com.example.feeds/reading@1"
  // its own service. "com.example.feeds" without a slash is refused earlier, for its form. In the
  // case with "read" and "Write" the first scope passes and the second fails, because scopes are
  // compared with their case.
  expect_outcomes({
      {"16 entries", {{"uses", uses_of(16)}}, "ok"},
      {"17 entries", {{"uses", uses_of(17)}}, "\"uses\" lists more than 16 services"},
      {"no scope", {{"uses", {{"com.example.other/reading@1", J::array()}}}},
       "\"uses\" needs at least one scope for com.example.other/reading@1"},
      {"no built-in scope", {{"uses", {{"galdrum.tobri.timer/timer@1", {"start"}}}}},
       "galdrum.tobri.timer/timer@1 has no scope \"start\""},
      {"a built-in scope after a good one", {{"uses", {{"galdrum.tobri.notes/notes@1", {"read", "Write"}}}}},
       "galdrum.tobri.notes/notes@1 has no scope \"Write\""},
      {"built-in major 2", {{"uses", {{"galdrum.tobri.notes/notes@2", {"read"}}}}},
       "unknown service \"galdrum.tobri.notes/notes@2\""},
      {"built-in owner, other key", {{"uses", {{"galdrum.tobri.tasks/lists@1", {"read"}}}}},
       "unknown service \"galdrum.tobri.tasks/lists@1\""},
      {"no slash", {{"uses", {{"com.example.feeds", {"read"}}}}}, "unknown service \"com.example.feeds\""},
      {"bad key", {{"uses", {{"com.example.other/Reading@1", {"read"}}}}},
       "unknown service \"com.example.other/Reading@1\""},
      {"no provider", {{"uses", {{"/reading@1", {"read"}}}}}, "unknown service \"/reading@1\""},
      {"leading zero", {{"uses", {{"com.example.other/reading@01", {"read"}}}}},
       "unknown service \"com.example.other/reading@01\""},
      {"bad provider id", {{"uses", {{"Com.example/reading@1", {"read"}}}}}, "unknown service \"Com.example/reading@1\""},
      {"split at the first slash", {{"uses", {{"com.example.other/a/b@1", {"read"}}}}},
       "unknown service \"com.example.other/a/b@1\""},
      {"own service", {{"uses", {{"com.example.feeds/reading@1", {"read"}}}}},
       "a plugin can't use its own service \"com.example.feeds/reading@1\""},
      {"plug-in service scopes", {{"uses", {{"com.example.other/reading-list@1", {"read", "write-all", "read-2"}}}}},
       "ok"},
      {"capital scope", {{"uses", {{"com.example.other/reading@1", {"read", "Read"}}}}},
       "com.example.other/reading@1: \"Read\" isn't a valid scope name"},
      {"digit first", {{"uses", {{"com.example.other/reading@1", {"1read"}}}}},
       "com.example.other/reading@1: \"1read\" isn't a valid scope name"},
      {"41 bytes", {{"uses", {{"com.example.other/reading@1", {std::string(41, 's')}}}}},
       "com.example.other/reading@1: \"" + std::string(41, 's') + "\" isn't a valid scope name"},
      {"40 bytes", {{"uses", {{"com.example.other/reading@1", {std::string(40, 's')}}}}}, "ok"},
      // entries are visited in key order, not document order
      {"key order", {{"uses", {{"com.b.x/s@1", J::array()}, {"com.a.x/s@1", J::array()}}}},
       "\"uses\" needs at least one scope for com.a.x/s@1"},
  });
}

TEST(ValidateManifest, ChecksIdNameVersionsAndApiVersion) {
  // 4 + 40 + 1 + 40 + 1 + 15 = 101 bytes, with every label within its 40. The total length is the
  // one rule this id breaks.
  const std::string id_101 = "com." + std::string(40, 'a') + "." + std::string(40, 'b') + "." + std::string(15, 'c');
  ASSERT_EQ(id_101.size(), 101u);
  // The message repeats the refused id as given, so each id case builds its own expected sentence.
  auto id_message = [](const std::string& id) {
    return "\"id\" must be reverse-DNS like \"com.example.weather\" (lowercase letters, digits, dashes), got \"" +
           id + "\"";
  };
  // Tells characters apart from other units: 40 of these are 160 bytes in UTF-8 and would be 80
  // units in UTF-16. The name passes at 40 and fails with one more "x", so code points are what is
  // counted.
  std::string name_40;
  for (int i = 0; i < 40; ++i) name_40 += "\xF0\x9D\x84\x9E";  // U+1D11E, four bytes each
  // The blank cases use no-break, ideographic and em spaces next to plain ones, since trimming
  // follows the Unicode property and not ASCII. A name made of nothing else trims to 0 characters
  // and gets the same message as an empty one.
  expect_outcomes({
      {"weather", {{"id", "weather"}}, id_message("weather")},
      {"com..weather", {{"id", "com..weather"}}, id_message("com..weather")},
      {"com.-weather", {{"id", "com.-weather"}}, id_message("com.-weather")},
      {"Com.example", {{"id", "Com.example"}}, id_message("Com.example")},
      {"101 bytes", {{"id", id_101}}, id_message(id_101)},
      {"digit first, dash last", {{"id", "com.9lives.app-"}}, "ok"},
      {"40 characters in 160 bytes", {{"name", name_40}}, "ok"},
      {"41 characters", {{"name", name_40 + "x"}}, "\"name\" must be 1–40 characters"},
      {"blanks around", {{"name", "  Feeds \u00a0"}}, "ok"},
      {"only spaces", {{"name", "   "}}, "\"name\" must be 1–40 characters"},
      {"only Unicode white space", {{"name", "\u3000\u2003\n"}}, "\"name\" must be 1–40 characters"},
      {"empty", {{"name", ""}}, "\"name\" must be 1–40 characters"},
      {"version 1.2", {{"version", "1.2"}}, "\"version\" must be MAJOR.MINOR.PATCH, got \"1.2\""},
      {"pre-release", {{"version", "0.10.0-beta.2"}}, "ok"},
      {"apiVersion 2", {{"apiVersion", 2}},
       "\"apiVersion\" 2 isn't supported by this version of Tobri Galdrum (supported: [1])"},
      {"apiVersion 0", {{"apiVersion", 0}},
       "\"apiVersion\" 0 isn't supported by this version of Tobri Galdrum (supported: [1])"},
      {"minAppVersion", {{"minAppVersion", "v0.2.2"}}, "\"minAppVersion\" must be MAJOR.MINOR.PATCH, got \"v0.2.2\""},
      {"minAppVersion ok", {{"minAppVersion", "0.2.2"}}, "ok"},
  });
  // Trimming serves the length rule alone; the manifest that comes back must still have the
  // blanks. The ASSERT keeps a refusal from being dereferenced in the line after it.
  auto kept = validate_manifest(manifest_text({{"name", "  Feeds "}}));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->name, "  Feeds ");
}

TEST(ValidateManifest, ChecksWidgetAndIcon) {
  const std::string entry = "\"widget.entry\" must be a relative path to an .html file";
  const std::string icon = "\"icon\" must be a relative path to an .svg, .png or .webp file";
  const std::string sizes = "widget sizes must be between 2×2 and 12×6 cells";
  // Arguments are minimum width and height, then default width and height. All four are set, so
  // none of the base manifest's sizes remain after the merge.
  auto sized = [](int mw, int mh, int dw, int dh) {
    return J{{"widget", {{"minSize", {{"w", mw}, {"h", mh}}}, {"defaultSize", {{"w", dw}, {"h", dh}}}}}};
  };
  // The long entries count the suffix: 195 + 5 = 200 bytes pass and 196 + 5 = 201 don't. "min 13
  // wide" also has a default 13 wide, so the range is the one rule broken. "default 4x1" lies
  // below its minimum as well, yet gets the range message because that check runs first. "huge"
  // replaces just the default height and shows that a far negative number is refused, not wrapped
  // into the range.
  expect_outcomes({
      {"index.html", {{"widget", {{"entry", "index.html"}}}}, "ok"},
      {"app/main.html", {{"widget", {{"entry", "app/main.html"}}}}, "ok"},
      {"./index.html", {{"widget", {{"entry", "./index.html"}}}}, entry},
      {"/index.html", {{"widget", {{"entry", "/index.html"}}}}, entry},
      {"app//main.html", {{"widget", {{"entry", "app//main.html"}}}}, entry},
      {"app\\main.html", {{"widget", {{"entry", "app\\main.html"}}}}, entry},
      {"C:main.html", {{"widget", {{"entry", "C:main.html"}}}}, entry},
      {"index.HTML", {{"widget", {{"entry", "index.HTML"}}}}, entry},
      {"index.htm", {{"widget", {{"entry", "index.htm"}}}}, entry},
      {"201 bytes", {{"widget", {{"entry", std::string(196, 'a') + ".html"}}}}, entry},
      {"200 bytes", {{"widget", {{"entry", std::string(195, 'a') + ".html"}}}}, "ok"},
      {"icon.PNG", {{"icon", "icon.PNG"}}, icon},
      {"img/icon.webp", {{"icon", "img/icon.webp"}}, "ok"},
      {"icon.svg", {{"icon", "icon.svg"}}, "ok"},
      {"../icon.png", {{"icon", "../icon.png"}}, icon},
      {"icon.gif", {{"icon", "icon.gif"}}, icon},
      {"2x2 and 12x6", sized(2, 2, 12, 6), "ok"},
      {"default 4x1", sized(2, 2, 4, 1), sizes},
      {"min 13 wide", sized(13, 2, 13, 2), sizes},
      {"default 7 high", sized(2, 2, 2, 7), sizes},
      {"min 1 wide", sized(1, 2, 2, 2), sizes},
      {"huge", {{"widget", {{"defaultSize", {{"h", -9223372036854775807LL}}}}}}, sizes},
      {"default below min", sized(4, 2, 3, 3), "\"widget.defaultSize\" must be at least \"widget.minSize\""},
      {"default lower than min", sized(2, 3, 2, 2), "\"widget.defaultSize\" must be at least \"widget.minSize\""},
  });
}

TEST(ValidateManifest, ChecksPermissionsAndReasons) {
  // Expected for a missing, a blank and an overlong reason alike, since all three fail the same
  // 1–200 test.
  const std::string needs_files = "\"justifications\" needs a reason (1–200 characters) for \"files\"";
  // The reason of 200 has a space on each side, 202 characters in all, and passes because it is
  // trimmed before counting. In "declared then used" the manifest lists "peek" twice itself;
  // adding permissions from "uses" doesn't tidy that up, so the repeat is still refused.
  expect_outcomes({
      {"no reason needed", {{"permissions", {"notifications", "clipboard:write", "media:read", "timer:read", "audio:play", "peek"}}},
       "ok"},
      {"files without reason", {{"permissions", {"files"}}}, needs_files},
      // the first files is judged before the second is seen as a repeat
      {"files twice without reason", {{"permissions", {"files", "files"}}}, needs_files},
      {"files twice with reason", {{"permissions", {"files", "files"}}, {"justifications", {{"files", "To read"}}}},
       "permission \"files\" is listed twice"},
      {"reason of spaces", {{"permissions", {"files"}}, {"justifications", {{"files", " \t "}}}}, needs_files},
      {"reason of 200", {{"permissions", {"files"}}, {"justifications", {{"files", " " + kReason200 + " "}}}}, "ok"},
      {"reason of 201", {{"permissions", {"files"}}, {"justifications", {{"files", kReason200 + "r"}}}}, needs_files},
      {"reasons for others are ignored", {{"permissions", {"peek"}}, {"justifications", {{"network", ""}, {"nothing", ""}}}},
       "ok"},
      {"background and alarms need reasons", {{"permissions", {"alarms"}}},
       "\"justifications\" needs a reason (1–200 characters) for \"alarms\""},
      // a built-in scope's permission is judged like a declared one
      {"used timer control", {{"uses", {{"galdrum.tobri.timer/timer@1", {"control"}}}}},
       "\"justifications\" needs a reason (1–200 characters) for \"timer:control\""},
      {"declared then used", {{"permissions", {"peek", "peek"}}, {"uses", {{"galdrum.tobri.timer/timer@1", {"read"}}}}},
       "permission \"peek\" is listed twice"},
  });
}

TEST(ValidateManifest, ChecksDeclarationCounts) {
  // Templates for one valid stat and one valid toggle. Cases use them as they are when they want a
  // repeat, and through the builders below when they want distinct entries.
  J stat = {{"id", "s"}, {"label", "S"}, {"unit", "count"}};
  J toggle = {{"key", "k"}, {"label", "K"}, {"type", "toggle"}};
  // Copies the template for each item and replaces its id, giving s0, s1 and so on. The template
  // itself stays unchanged for the cases that list it directly.
  auto stats = [&](int n) { return list_of(n, [&](int i) { J s = stat; s["id"] = "s" + std::to_string(i); return s; }); };
  // The same for settings, where the identifying member is "key" in place of "id".
  auto settings = [&](int n) {
    return list_of(n, [&](int i) { J s = toggle; s["key"] = "k" + std::to_string(i); return s; });
  };
  // "stat twice" puts another stat between the two equal ones, so comparing neighbours alone
  // wouldn't pass. In "services in key order" b@1 is written first and both services are bad; the
  // message names a@1, because provided services are visited by key.
  expect_outcomes({
      {"8 services", {{"provides", services(8, kService)}}, "ok"},
      {"9 services", {{"provides", services(9, kService)}}, "\"provides\" lists more than 8 services"},
      {"a bad service", {{"provides", {{"Reading@1", kService}}}},
       "\"provides\" key \"Reading@1\" must be name@major, like \"reading-list@1\""},
      {"services in key order",
       {{"provides", {{"b@1", {{"scopes", J::object()}, {"methods", J::object()}}}, {"a@1", {{"scopes", J::object()}, {"methods", J::object()}}}}}},
       "a@1 needs 1–8 scopes"},
      {"8 stats", {{"stats", stats(8)}}, "ok"},
      {"9 stats", {{"stats", stats(9)}}, "\"stats\" lists more than 8 metrics"},
      {"stat twice", {{"stats", {stat, {{"id", "x"}, {"label", "X"}, {"unit", "count"}}, stat}}}, "stat \"s\" is listed twice"},
      // each stat's own rules come before the repeat
      {"bad repeated stat", {{"stats", {stat, {{"id", "s"}, {"label", ""}, {"unit", "count"}}}}},
       "stat \"s\" needs a label of 1–40 characters"},
      {"24 settings", {{"settings", settings(24)}}, "ok"},
      {"25 settings", {{"settings", settings(25)}}, "\"settings\" lists more than 24 settings"},
      {"setting twice", {{"settings", {toggle, toggle}}}, "setting \"k\" is listed twice"},
      {"bad repeated setting", {{"settings", {toggle, {{"key", "k"}, {"label", ""}, {"type", "toggle"}}}}},
       "setting \"k\" needs a label of 1–60 characters"},
  });
}

TEST(ValidateManifest, ChecksNetworkAndBackground) {
  // Numbered subdomains h0.example.com, h1.example.com and so on, each an allowed host, so the
  // number of hosts is the sole thing that can be refused.
  auto hosts = [](int n) { return list_of(n, [](int i) { return J("h" + std::to_string(i) + ".example.com"); }); };
  // The permission without its section, which is a broken manifest by itself. No reason is given,
  // and the case with 20 domains still passes, so this permission needs none.
  const J network = {{"permissions", {"network"}}};
  // Takes `base` by value: the merge changes a copy, and `network` can be used again by the next
  // case.
  auto with = [](J base, const J& more) {
    base.merge_patch(more);
    return base;
  };
  // In the local-name case the first host passes and "printer.lan" is reported; "localhost" after
  // it isn't reached. The background cases with the permission carry a reason, since
  // check_permissions runs earlier and must have nothing to refuse for the section rule to be
  // seen.
  expect_outcomes({
      {"network without section", network,
       "the \"network\" permission needs \"network\": { \"domains\": [...] }"},
      {"no domains", with(network, {{"network", {{"domains", J::array()}}}}), "\"network.domains\" needs 1–20 hosts"},
      {"20 domains", with(network, {{"network", {{"domains", hosts(20)}}}}), "ok"},
      {"21 domains", with(network, {{"network", {{"domains", hosts(21)}}}}), "\"network.domains\" needs 1–20 hosts"},
      {"a local name", with(network, {{"network", {{"domains", {"api.example.com", "printer.lan", "localhost"}}}}}),
       "\"printer.lan\" isn't an allowed host (a public domain like \"api.example.com\" or \"*.example.com\"; no IPs, "
       "ports or local names)"},
      {"section without permission", {{"network", {{"domains", {"api.example.com"}}}}},
       "\"network\" is set but the \"network\" permission isn't listed"},
      {"background without section", {{"permissions", {"background"}}, {"justifications", {{"background", "Sync"}}}},
       "the \"background\" permission needs \"background\": { \"budget\": \"low\" | \"medium\" | \"high\" }"},
      {"background with section",
       {{"permissions", {"background"}}, {"justifications", {{"background", "Sync"}}}, {"background", {{"budget", "low"}}}},
       "ok"},
      {"section without background", {{"background", {{"budget", "high"}}}},
       "\"background\" is set but the \"background\" permission isn't listed"},
  });
}

// Each case breaks two rules; the earlier rule is reported.
TEST(ValidateManifest, ReportsTheEarlierOfTwoBrokenRules) {
  // Wrong in one point, the capital in the id; label and unit are fine. The same holds for the
  // setting below, whose key has a dash.
  const J bad_stat = {{"stats", {{{"id", "S"}, {"label", "S"}, {"unit", "count"}}}}};
  const J bad_setting = {{"settings", {{{"key", "a-b"}, {"label", "L"}, {"type", "toggle"}}}}};
  // Merges two patches into one that breaks both rules. The first is taken by value, so bad_stat
  // and bad_setting stay as they were for the next case.
  auto both = [](J a, const J& b) {
    a.merge_patch(b);
    return a;
  };
  // The cases follow check_manifest from "uses" to the background, each pairing a rule with one
  // that comes after it. Moving a check past its neighbour therefore changes at least one message
  // here. Partial patches rely on the merge: {"minSize":{"w":1}} keeps the height 2 of the base
  // and breaks the width alone.
  expect_outcomes({
      {"uses before id", {{"uses", uses_of(17)}, {"id", "Bad"}}, "\"uses\" lists more than 16 services"},
      {"uses scope before id", {{"uses", {{"galdrum.tobri.timer/timer@1", {"x"}}}}, {"id", "Bad"}},
       "galdrum.tobri.timer/timer@1 has no scope \"x\""},
      {"id before name", {{"id", "bad"}, {"name", ""}},
       "\"id\" must be reverse-DNS like \"com.example.weather\" (lowercase letters, digits, dashes), got \"bad\""},
      {"name before version", {{"name", ""}, {"version", "1"}}, "\"name\" must be 1–40 characters"},
      {"version before apiVersion", {{"version", "1"}, {"apiVersion", 2}}, "\"version\" must be MAJOR.MINOR.PATCH, got \"1\""},
      {"apiVersion before minAppVersion", {{"apiVersion", 2}, {"minAppVersion", "x"}},
       "\"apiVersion\" 2 isn't supported by this version of Tobri Galdrum (supported: [1])"},
      {"minAppVersion before entry", {{"minAppVersion", "x"}, {"widget", {{"entry", "a.txt"}}}},
       "\"minAppVersion\" must be MAJOR.MINOR.PATCH, got \"x\""},
      {"entry before icon", {{"widget", {{"entry", "a.txt"}}}, {"icon", "i.gif"}},
       "\"widget.entry\" must be a relative path to an .html file"},
      {"icon before sizes", {{"icon", "i.gif"}, {"widget", {{"minSize", {{"w", 1}}}}}},
       "\"icon\" must be a relative path to an .svg, .png or .webp file"},
      {"sizes before permissions", {{"widget", {{"minSize", {{"w", 1}}}}}, {"permissions", {"files"}}},
       "widget sizes must be between 2×2 and 12×6 cells"},
      {"permissions before provides", {{"permissions", {"files"}}, {"provides", services(9, kService)}},
       "\"justifications\" needs a reason (1–200 characters) for \"files\""},
      {"provides before stats", both(bad_stat, {{"provides", {{"x@0", kService}}}}),
       "\"provides\" key \"x@0\" must be name@major, like \"reading-list@1\""},
      {"stats before settings", both(bad_stat, bad_setting), "stat id \"S\" must be 1–32 of a-z, 0-9 and _"},
      {"settings before network", both(bad_setting, {{"permissions", {"network"}}}),
       "setting key \"a-b\" must be 1–40 letters, digits or _"},
      {"network before background",
       {{"network", {{"domains", {"api.example.com"}}}}, {"background", {{"budget", "low"}}}},
       "\"network\" is set but the \"network\" permission isn't listed"},
  });
}

TEST(ValidateManifest, AddsThePermissionsOfUsedBuiltinScopes) {
  // `permissions` is the whole expected list in its order, the declared ones included, not just
  // what was added.
  struct Growth {
    const char* what;
    J patch;
    std::vector<Permission> permissions;
  };
  // In the tasks case "tasks:write" is declared, and the scopes are read, write, read. The first
  // read is appended, write is already there, and so is the second read, which leaves write, read.
  // Reasons are given where the added permissions need them; without them check_permissions would
  // refuse the manifest. The timer and media reads pass without any.
  const Growth cases[] = {
      {"timer control",
       {{"uses", {{"galdrum.tobri.timer/timer@1", {"control"}}}}, {"justifications", {{"timer:control", "Start it"}}}},
       {Permission::TimerControl}},
      {"appended after the declared ones, once",
       {{"permissions", {"tasks:write"}},
        {"uses", {{"galdrum.tobri.tasks/tasks@1", {"read", "write", "read"}}}},
        {"justifications", {{"tasks:read", "r"}, {"tasks:write", "w"}}}},
       {Permission::TasksWrite, Permission::TasksRead}},
      {"service ids in key order: media before timer",
       {{"uses", {{"galdrum.tobri.timer/timer@1", {"read"}}, {"galdrum.tobri.media/media@1", {"read"}}}}},
       {Permission::MediaRead, Permission::TimerRead}},
      {"plug-in services add nothing", {{"uses", {{"com.example.other/reading@1", {"read"}}}}}, {}},
  };
  for (const Growth& c : cases) {
    // Puts the case's name on a failure of either check below.
    SCOPED_TRACE(c.what);
    auto m = validate_manifest(manifest_text(c.patch));
    // Stops the test at a refusal, since the line after it reads through `m`; the printed error
    // says which rule stood in the way.
    ASSERT_TRUE(m) << m.error().display();
    // Vectors compare element by element, so a wrong order fails as well as a missing or repeated
    // permission.
    EXPECT_EQ(m->permissions, c.permissions);
  }
}

TEST(ParseVersion, ReadsThreeNumbersAndAnOptionalSuffix) {
  struct Case {
    const char* text;
    std::optional<Version> version;
  };
  // 18446744073709551615 is the largest 64-bit value and passes; one more is refused instead of
  // wrapping to 0. "-beta" has its dash at the start, which leaves no numbers at all. In
  // "1.2.3+build" no dash cuts the text, so the third part is "3+build" and fails as a number.
  const Case cases[] = {
      {"1.2.3", Version{1, 2, 3, true}},
      {"0.10.0-beta.2", Version{0, 10, 0, false}},
      {"01.2.3", Version{1, 2, 3, true}},
      {"1.2.3-a-b", Version{1, 2, 3, false}},
      {"18446744073709551615.0.0", Version{18446744073709551615u, 0, 0, true}},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1.2.3-", std::nullopt},
      {"v1.2.3", std::nullopt},
      {"1.2.3+build", std::nullopt},
      {"1..3", std::nullopt},
      {"", std::nullopt},
      {"-beta", std::nullopt},
      {"1.2.+3", std::nullopt},
      {"1.2. 3", std::nullopt},
      {"18446744073709551616.0.0", std::nullopt},
      {"100000000000000000000.0.0", std::nullopt},
  };
  // Compares optionals, so one line covers both kinds of case: a refused text must equal nullopt,
  // and an accepted one must match in its numbers and its release flag.
  for (const Case& c : cases) EXPECT_EQ(parse_version(c.text), c.version) << c.text;
}

TEST(ParseVersion, OrdersByNumbersThenReleaseAfterPreRelease) {
  // Dereferences without a check, so each text given to it must be a valid version.
  auto v = [](const char* text) { return *parse_version(text); };
  EXPECT_LT(v("1.2.3"), v("1.2.4"));
  EXPECT_LT(v("1.2.9"), v("1.3.0"));
  EXPECT_LT(v("1.9.9"), v("2.0.0"));
  // Numbers, not text: compared as strings, "0.10.0" would come before "0.9.0".
  EXPECT_LT(v("0.9.0"), v("0.10.0"));
  // The numbers are equal here, so the release flag decides, and false orders before true. In the
  // next line the patch number differs and the flag isn't reached.
  EXPECT_LT(v("1.0.0-rc.1"), v("1.0.0"));
  EXPECT_LT(v("1.0.0"), v("1.0.1-alpha"));
  // The suffix's text isn't stored, so no order between two pre-releases of the same numbers can
  // be read from a Version.
  EXPECT_EQ(v("1.0.0-alpha"), v("1.0.0-beta"));
  EXPECT_EQ(v("01.002.3"), v("1.2.3"));
}

TEST(PluginId, FollowsTheLabelRules) {
  // 40 + 1 + 40 + 1 + 18 = 100 bytes, which reaches the total limit and the label limit at once.
  const std::string longest = std::string(40, 'a') + "." + std::string(40, 'b') + "." + std::string(18, 'c');
  ASSERT_EQ(longest.size(), 100u);
  for (const std::string& id : std::vector<std::string>{"com.example.weather", "com.9lives.app-", "a.b", "0.0", longest}) {
    EXPECT_TRUE(is_valid_plugin_id(id)) << id;
  }
  // The extra "c" makes the last label 19 bytes, still allowed, so the total of 101 is what
  // refuses it. The id with 41 letters is 43 bytes in all and fails for its label alone.
  // ".com.example" and "com.example." each contain an empty label.
  for (const std::string& id : std::vector<std::string>{"weather", "com..weather", "com.-weather", "Com.example",
                                                       ".com.example", "com.example.", "com.exa_mple", "com.ex ample",
                                                       "", longest + "c", std::string(41, 'a') + ".b"}) {
    EXPECT_FALSE(is_valid_plugin_id(id)) << id;
  }
}

TEST(SafeRelativePath, RefusesWhatCouldLeaveTheFolder) {
  // Spaces, non-ASCII bytes and names that begin with a dot are all accepted, and "..b" is an
  // ordinary name because a segment must be exactly ".." to be refused. The last path is at the
  // 200-byte limit.
  for (const std::string& path : std::vector<std::string>{"index.html", "app/main.html", "a b/\xC3\xA9.png", ".hidden/x",
                                                         "a/..b/c", std::string(200, 'p')}) {
    EXPECT_TRUE(is_safe_relative_path(path)) << path;
  }
  // "a/.." is refused although it would lead back to the folder itself: segments are refused one
  // by one and never resolved. "a:b" falls to the same rule as "C:a", since a colon is refused
  // wherever it stands.
  for (const std::string& path : std::vector<std::string>{"", "/index.html", "index.html/", "a//b", "./a", "a/./b", "../a",
                                                         "a/..", ".", "..", "a\\b", "C:a", "a:b", std::string(201, 'p')}) {
    EXPECT_FALSE(is_safe_relative_path(path)) << path;
  }
}

}  // namespace
}  // namespace tobri::core::plugins
