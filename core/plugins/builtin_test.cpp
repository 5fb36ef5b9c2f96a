// The built-in plug-ins and services: table order, ranks, and manifests that
// validation accepts unchanged.
#include "core/plugins/builtin.h"

#include <gtest/gtest.h>

#include "core/plugins/manifest_json.h"
#include "core/plugins/validate.h"

namespace tobri::core::plugins {
namespace {

// Holds the built-in tables to values spelled out a second time here, so a changed id, size, flag
// or order fails until both places agree. The first test takes each plug-in from its table row
// through builtin_manifest to text, through validate_manifest to a manifest, and back to text. The
// others check ranks and service lookups, including ids that are nearly right. Expected values are
// paired with table entries by index.
TEST(Builtin, ManifestsPassValidationUnchanged) {
  struct Row {
    Size min_size;
    Size default_size;
    bool pill;
  };
  // One row per entry of BUILTIN_PLUGINS, in its order: tasks, timer, notes, media. The loop runs
  // to the table's size, so a fifth plug-in needs a fifth row here or rows[i] reads past the end.
  const Row rows[] = {{{3, 2}, {6, 4}, true}, {{2, 2}, {3, 3}, true}, {{3, 2}, {6, 3}, false}, {{2, 2}, {6, 3}, true}};
  for (std::size_t i = 0; i < BUILTIN_PLUGINS.size(); ++i) {
    const BuiltinPlugin& plugin = BUILTIN_PLUGINS[i];
    SCOPED_TRACE(plugin.id);
    const std::string text = builtin_manifest(plugin);
    auto validated = validate_manifest(text);
    // Ends the test on a refused manifest, since the lines below dereference the result.
    ASSERT_TRUE(validated) << validated.error().display();
    // Byte equality shows that validation neither dropped, added nor changed anything the writer
    // puts out.
    EXPECT_EQ(write_manifest(*validated), text);
    EXPECT_EQ(validated->id, plugin.id);
    EXPECT_EQ(validated->name, plugin.name);
    EXPECT_EQ(validated->description, std::string(plugin.description));
    EXPECT_EQ(validated->publisher, "Tobri Galdrum");
    EXPECT_EQ(validated->version, "1.0.0");
    EXPECT_EQ(validated->widget.entry, "index.html");
    EXPECT_TRUE(validated->widget.expanded);
    EXPECT_EQ(validated->widget.min_size, rows[i].min_size);
    EXPECT_EQ(validated->widget.default_size, rows[i].default_size);
    EXPECT_EQ(validated->widget.pill, rows[i].pill);
    EXPECT_TRUE(validated->permissions.empty());
  }
  // Pins the exact text, key order included, which the round trip above cannot do: a key renamed
  // in both reader and writer would still pass there. The entry and the empty permissions are
  // written although builtin_manifest assigns neither.
  EXPECT_EQ(builtin_manifest(BUILTIN_PLUGINS[3]),
            R"({"id":"galdrum.tobri.media","name":"Media","version":"1.0.0","apiVersion":1,)"
            R"("publisher":"Tobri Galdrum","description":"What's playing, with play, pause and skip.",)"
            R"("widget":{"entry":"index.html","minSize":{"w":2,"h":2},"defaultSize":{"w":6,"h":3},)"
            R"("expanded":true,"pill":true},"permissions":[]})");
}

TEST(Builtin, RanksTheFourInTheirOrder) {
  const char* ids[] = {"galdrum.tobri.tasks", "galdrum.tobri.timer", "galdrum.tobri.notes", "galdrum.tobri.media"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(BUILTIN_PLUGINS[i].id, ids[i]);
    EXPECT_EQ(builtin_rank(ids[i]), i);
    EXPECT_TRUE(is_builtin_plugin_id(ids[i]));
  }
  // Near misses of a real id: a trailing space, an extra byte, a bare prefix, an upper-case
  // letter, a service id and the empty text. Each must find nothing, because ids are compared
  // whole.
  for (const char* other : {"galdrum.tobri.tasks ", "galdrum.tobri.tasksx", "galdrum.tobri", "Galdrum.tobri.tasks",
                            "galdrum.tobri.timer/timer@1", ""}) {
    EXPECT_FALSE(builtin_rank(other)) << other;
    EXPECT_FALSE(is_builtin_plugin_id(other)) << other;
  }
  EXPECT_EQ(find_builtin_plugin("galdrum.tobri.notes")->widget_kind, "notes");
}

TEST(Builtin, ServicesMapScopesToPermissions) {
  const char* ids[] = {"galdrum.tobri.timer/timer@1", "galdrum.tobri.tasks/tasks@1",
                       "galdrum.tobri.notes/notes@1", "galdrum.tobri.media/media@1"};
  for (std::size_t i = 0; i < 4; ++i) {
    const BuiltinService& s = BUILTIN_SERVICES[i];
    EXPECT_EQ(s.id, ids[i]);
    // Compares addresses: the lookup must return the table's own entry, not an equal copy.
    EXPECT_EQ(find_builtin_service(ids[i]), &s);
    // The id is the owner's id, "/", and a valid key with major 1.
    EXPECT_EQ(s.id.substr(0, s.owner.size()), s.owner);
    EXPECT_TRUE(s.id.ends_with("@1"));
    // Must stop the test on a wrong count, because events[0] is read next.
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_EQ(s.events[0], "changed");
    // Methods name their scope as text, so a misspelt scope in the tables still compiles and shows
    // up only here.
    for (const BuiltinMethod& m : s.methods) EXPECT_NE(s.find_scope(m.scope), nullptr) << m.name;
  }
  EXPECT_EQ(find_builtin_service("galdrum.tobri.timer/timer@1")->find_scope("control")->permission,
            Permission::TimerControl);
  EXPECT_EQ(find_builtin_service("galdrum.tobri.tasks/tasks@1")->find_method("setCurrent")->scope, "write");
  EXPECT_EQ(find_builtin_service("galdrum.tobri.media/media@1")->find_scope("read")->permission,
            Permission::MediaRead);
  EXPECT_EQ(find_builtin_service("galdrum.tobri.notes/notes@1")->find_scope("write")->permission,
            Permission::NotesWrite);
  EXPECT_EQ(find_builtin_service("galdrum.tobri.timer/timer@1")->methods.size(), 7u);
  // The major is part of the id, so another major is simply an unknown service.
  EXPECT_EQ(find_builtin_service("galdrum.tobri.notes/notes@2"), nullptr);
}

}  // namespace
}  // namespace tobri::core::plugins
