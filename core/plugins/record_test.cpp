// The stored form of a plug-in's source and the record's wire form.
#include "core/plugins/record.h"

#include <gtest/gtest.h>

#include "core/plugins/manifest_json.h"
#include "core/plugins/testing/plugin_db.h"

namespace tobri::core::plugins {
namespace {

// Checks the JSON forms of plug-in sources and of the installed record. Sources are written and
// read back, then read from hand-made texts that should be accepted or refused with a given
// message. The last test fills a record by hand and compares its whole JSON text, so member order
// and nulls count as well as values.
TEST(PluginSourceTest, WrittenSourcesReadBack) {
  // The quotes in the last path show that text is escaped on writing and restored on reading.
  for (const PluginSource& s : {PluginSource::bundled(), PluginSource::folder("/dev/weather"),
                                PluginSource::marketplace("/data/plugins/a \"b\"")}) {
    auto back = read_source(write_source(s));
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, s);
  }
  EXPECT_EQ(write_source(PluginSource::bundled()), R"({"kind":"bundled"})");
  EXPECT_EQ(write_source(PluginSource::folder("/x")), R"({"kind":"folder","path":"/x"})");
}

TEST(PluginSourceTest, KindMayStandAnywhereAndOtherMembersAreIgnored) {
  auto folder = read_source(R"({"path":"/p","kind":"folder","extra":[1]})");
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, PluginSource::folder("/p"));
  // The path is dropped, not kept: the result equals bundled(), whose path is empty.
  auto bundled = read_source(R"({"kind":"bundled","path":"/ignored"})");
  ASSERT_TRUE(bundled);
  EXPECT_EQ(*bundled, PluginSource::bundled());
}

TEST(PluginSourceTest, RefusedSources) {
  struct Case {
    const char* text;
    const char* message_part;
  };
  // Each text has one fault, and only part of the message is compared. The first shows that kind
  // names are case-sensitive, the last that a valid object followed by more text is still refused.
  for (const Case& c : {
           Case{R"({"kind":"Folder","path":"/p"})", "unknown variant `Folder`, expected one of `folder`, `marketplace`, `bundled`"},
           Case{R"({"kind":"folder"})", "missing field `path`"},
           Case{R"({"kind":"folder","path":"/a","path":"/b"})", "duplicate field `path`"},
           Case{R"({"kind":"marketplace","path":1})", "invalid type"},
           Case{R"({"path":"/p"})", "missing field `kind`"},
           Case{R"(["folder"])", "invalid type"},
           Case{R"({"kind":"bundled"} x)", "trailing"},
       }) {
    auto s = read_source(c.text);
    ASSERT_FALSE(s) << c.text;
    EXPECT_NE(s.error().to_string().find(c.message_part), std::string::npos)
        << c.text << " -> " << s.error().to_string();
  }
}

TEST(InstalledPluginWireTest, EveryMemberInOrderWithNullsForNone) {
  InstalledPlugin p;
  p.manifest = *read_manifest(testing::manifest_text("com.example.a"));
  // Set by hand, as nothing in the struct ties id to manifest.id.
  p.id = p.manifest.id;
  p.source = PluginSource::folder("/f");
  // The manifest declares no permissions, yet this grant is written: the wire form takes the lists
  // as they are and does not compare them with the manifest.
  p.grants = {{Permission::Files, GrantState::Ask}};
  p.scope_grants = {{"acme.reader/list@1", "read", GrantState::Ask, std::nullopt, false}};
  // Two different times, so that a swap of the two members would show.
  p.installed_at = 5;
  p.updated_at = 7;
  EXPECT_EQ(installed_plugin_json(p).dump(),
            R"({"id":"com.example.a","manifest":{"id":"com.example.a","name":"Sample","version":"1.0.0",)"
            R"("apiVersion":1,"widget":{"entry":"index.html","minSize":{"w":2,"h":2},"defaultSize":{"w":3,"h":2},)"
            R"("expanded":false,"pill":false},"permissions":[]},"source":{"kind":"folder","path":"/f"},)"
            R"("enabled":true,"grants":[{"permission":"files","state":"ask"}],)"
            R"("scopeGrants":[{"service":"acme.reader/list@1","scope":"read","state":"ask","text":null,"sensitive":false}],)"
            R"("blocked":null,"installedAt":5,"updatedAt":7})");
}

}  // namespace
}  // namespace tobri::core::plugins
