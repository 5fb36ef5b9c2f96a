// Plug-in setting values: each kind's fit, defaults, the merge with what is
// stored, and the write of one value.
#include "core/plugins/plugin_settings.h"

#include <gtest/gtest.h>

#include "core/json/write.h"
#include "core/plugins/testing/plugin_db.h"
#include "core/settings/sqlite_settings_store.h"

namespace tobri::core::plugins {
namespace {

using db::testing::checked;
using nlohmann::json;
using testing::PluginDb;

// Checks setting values at two levels. The first tests call whole_number, resolve_setting_value
// and setting_default_value on specs built in memory, and compare the written JSON text, so that 1
// and 1.0 count as different results. The fixture tests then run a PluginSettingsService over a
// database with one installed plug-in: they put raw text under its settings key, read the merged
// object back through the service, and look at the stored row to see whether it changed.
SettingSpec spec(SettingKind kind, const char* key = "k") { return {key, "Label", std::nullopt, std::move(kind)}; }

json parsed(const char* text) { return json::parse(text); }

TEST(SettingValuesTest, WholeNumbersBecomeIntegers) {
  EXPECT_EQ(tobri::json::write(whole_number(5.0)), "5");
  EXPECT_EQ(tobri::json::write(whole_number(-3.0)), "-3");
  // An integer has no negative zero, so the sign is lost here.
  EXPECT_EQ(tobri::json::write(whole_number(-0.0)), "0");
  EXPECT_EQ(tobri::json::write(whole_number(2.5)), "2.5");
  // The limit is exclusive: 1e15 stays a double and keeps its ".0", while 999999999999999, one
  // less, becomes an integer.
  EXPECT_EQ(tobri::json::write(whole_number(1e15)), "1000000000000000.0");
  EXPECT_EQ(tobri::json::write(whole_number(999'999'999'999'999.0)), "999999999999999");
  // JSON has no infinity, so the written form is null.
  EXPECT_EQ(tobri::json::write(whole_number(std::numeric_limits<double>::infinity())), "null");
}

TEST(SettingValuesTest, EachKindTakesOnlyWhatFitsIt) {
  const SettingSpec toggle = spec(ToggleSetting{true});
  // The options mix a string with an integer. "1" fits but "1.0" does not, though nlohmann's own
  // == holds 1 and 1.0 equal, so matching has to look at the number's type too.
  const SettingSpec choice = spec(ChoiceSetting{{{json("a"), "A"}, {json(1u), "One"}}, json("a")});
  // The range is 1 to 10. 10 fits, 11 and 0.99 do not, and 2.5 fits unrounded although the step is
  // 1.
  const SettingSpec number = spec(NumberSetting{1, 10, 1, 3, std::nullopt});
  // The limit of 5 is not in bytes: "abcdé" is five characters but six bytes in UTF-8 and still
  // fits.
  const SettingSpec text = spec(TextSetting{"", std::nullopt, 5});
  struct Case {
    // A reference, so each spec has to be a named local that outlives the loop.
    const SettingSpec& spec;
    const char* candidate;
    const char* result;  // nullptr: does not fit
  };
  for (const Case& c : {
           Case{toggle, "false", "false"}, Case{toggle, "\"true\"", nullptr}, Case{toggle, "null", nullptr},
           Case{choice, "\"a\"", "\"a\""}, Case{choice, "1", "1"}, Case{choice, "1.0", nullptr},
           Case{choice, "\"A\"", nullptr},
           Case{number, "7.0", "7"}, Case{number, "2.5", "2.5"}, Case{number, "10", "10"}, Case{number, "11", nullptr},
           Case{number, "0.99", nullptr}, Case{number, "\"5\"", nullptr},
           Case{text, "\"abcdé\"", "\"abcdé\""}, Case{text, "\"abcdef\"", nullptr}, Case{text, "\"\"", "\"\""},
           Case{text, "5", nullptr},
       }) {
    const auto fitted = resolve_setting_value(c.spec, parsed(c.candidate));
    if (c.result) {
      ASSERT_TRUE(fitted) << c.candidate;
      EXPECT_EQ(tobri::json::write(*fitted), c.result) << c.candidate;
    } else {
      // The streamed message runs only when the expectation fails, which is when fitted holds a
      // value to dereference.
      EXPECT_FALSE(fitted) << c.candidate << " -> " << tobri::json::write(*fitted);
    }
  }
}

TEST(SettingValuesTest, DefaultsPerKind) {
  EXPECT_EQ(tobri::json::write(setting_default_value(spec(ToggleSetting{}))), "false");
  EXPECT_EQ(tobri::json::write(setting_default_value(spec(TextSetting{}))), "\"\"");
  EXPECT_EQ(tobri::json::write(setting_default_value(spec(NumberSetting{0, 10, 1, 3.0, std::nullopt}))), "3");
  EXPECT_EQ(tobri::json::write(setting_default_value(spec(NumberSetting{0, 10, 1, 0.5, std::nullopt}))), "0.5");
  // Number defaults go through the same normalising as stored values, so -0.0 is written as 0.
  EXPECT_EQ(tobri::json::write(setting_default_value(spec(NumberSetting{-1, 10, 1, -0.0, std::nullopt}))), "0");
  // A choice's default stays exactly as declared: 1.0 is not turned into 1, which would no longer
  // match its option.
  EXPECT_EQ(tobri::json::write(setting_default_value(spec(ChoiceSetting{{{json(1.0), "x"}}, json(1.0)}))), "1.0");
}

class PluginSettingsTest : public ::testing::Test {
 protected:
  PluginSettingsTest()
      : settings(std::make_shared<settings::SqliteSettingsStore>(db.store)),
        service(db.plugins, settings, db.clock_ptr()) {
    // Declared in the order sound, accent, interval. The expected texts below list them by key
    // instead, as the result is an object with sorted keys.
    db.install("com.example.a",
               {{"settings",
                 {{{"key", "sound"}, {"label", "Sound"}, {"type", "toggle"}, {"default", true}},
                  {{"key", "accent"}, {"label", "Accent"}, {"type", "choice"},
                   {"options", {{{"value", "blue"}, {"label", "Blue"}}, {{"value", "red"}, {"label", "Red"}}}},
                   {"default", "blue"}},
                  {{"key", "interval"}, {"label", "Interval"}, {"type", "number"}, {"min", 1}, {"max", 60},
                   {"step", 1}, {"default", 5}}}}});
  }
  // Writes past the service, so a test can store text that set_plugin_setting would not produce. A
  // failed ASSERT leaves only this helper, not the test that called it.
  void store_text(const std::string& text) {
    ASSERT_TRUE(settings->put("plugin_settings/com.example.a", text, 1));
  }
  std::string read() { return tobri::json::write(checked(service.read_plugin_settings("com.example.a"))); }

  // Members are built in this order, and both settings and service take parts of db, so db has to
  // stay first.
  PluginDb db;
  std::shared_ptr<settings::SqliteSettingsStore> settings;
  PluginSettingsService service;
};

TEST_F(PluginSettingsTest, StoredValuesThatFitWinOverDefaults) {
  const std::string defaults = R"({"accent":"blue","interval":5,"sound":true})";
  EXPECT_EQ(read(), defaults);
  // Text that is not one whole JSON object is dropped entirely: the sound value ahead of the stray
  // x is not rescued.
  for (const char* unreadable : {"[]", "7", "{\"sound\":false", "{\"sound\":false} x", ""}) {
    store_text(unreadable);
    EXPECT_EQ(read(), defaults) << unreadable;
  }
  // Here each key is judged alone: sound is kept, 7.0 becomes 7, green is no option and falls back
  // to blue, and the undeclared gone is left out.
  store_text(R"({"sound":false,"interval":7.0,"accent":"green","gone":1})");
  EXPECT_EQ(read(), R"({"accent":"blue","interval":7,"sound":false})");
  // Reading never rewrites what is stored.
  EXPECT_EQ(checked(settings->get("plugin_settings/com.example.a")),
            R"({"sound":false,"interval":7.0,"accent":"green","gone":1})");
}

TEST_F(PluginSettingsTest, SettingOneValueRewritesTheWholeObject) {
  // The write starts from the merged values, so "loud" is replaced by the default true and gone
  // disappears from the database, while interval keeps its 30.
  store_text(R"({"sound":"loud","interval":30,"gone":1})");
  // Moves the clock off its start so that updated_at can only match if the write used the current
  // time.
  db.clock().advance(3);
  EXPECT_EQ(tobri::json::write(checked(service.set_plugin_setting("com.example.a", "accent", "red"))),
            R"({"accent":"red","interval":30,"sound":true})");
  EXPECT_EQ(db.dump("SELECT value, updated_at FROM settings WHERE key = 'plugin_settings/com.example.a'"),
            R"({"accent":"red","interval":30,"sound":true}|)" + std::to_string(PluginDb::kStart + 3) + "\n");

  auto undeclared = service.set_plugin_setting("com.example.a", "volume", 1);
  EXPECT_EQ(undeclared.error().display(), "setting volume not found");
  // One above the maximum of 60. The message names the setting by its label, not its key.
  auto unfit = service.set_plugin_setting("com.example.a", "interval", 61);
  EXPECT_EQ(unfit.error().kind(), CoreError::Kind::InvalidInput);
  EXPECT_EQ(unfit.error().display(), "that isn't a valid value for \"Interval\"");
  EXPECT_EQ(service.read_plugin_settings("com.example.none").error().display(), "plugin com.example.none not found");
}

TEST_F(PluginSettingsTest, ThePluginsStateDoesNotMatterButRemovalDoes) {
  // Blocking also turns the plug-in off, so this one call covers both states.
  ASSERT_TRUE(db.plugins->set_blocked("com.example.a", std::string("x"), 1));
  EXPECT_TRUE(service.read_plugin_settings("com.example.a"));
  ASSERT_TRUE(db.plugins->remove("com.example.a", 2));
  EXPECT_EQ(service.read_plugin_settings("com.example.a").error().display(), "plugin com.example.a not found");
}

}  // namespace
}  // namespace tobri::core::plugins
