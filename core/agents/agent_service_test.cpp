// AgentService on a real migrated database: reading stored settings (with
// the defaults for anything unreadable), the saving rules and cloudSince,
// and the local token.
#include "core/agents/agent_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "core/base/testing/manual_clock.h"
#include "core/base/testing/temp_dir.h"
#include "core/db/migrate.h"
#include "core/db/testing/fixture.h"
#include "core/json/parse.h"
#include "core/settings/sqlite_settings_store.h"

namespace tobri::core::agents {
namespace {

using core::testing::ManualClock;
using core::testing::TempDir;
using db::testing::checked;
using db::testing::database_at_version;

// Compared character by character with what write_agent_settings gives, so a changed default or
// member order must be changed here too.
constexpr std::string_view kDefaults =
    R"({"local":false,"port":47821,"cloud":false,"cloudSince":null,"access":{"tasks":"write","timer":"write","stats":"read","events":"write"}})";

// Each test gets its own directory, database and service, so nothing stored by one test is seen by
// another.
class AgentServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = database_at_version(dir_.file("tobri.db"), 0);
    checked(db::migrate_database(c));
    db_ = std::make_shared<store::SqliteStore>(std::move(c));
    store_ = std::make_shared<settings::SqliteSettingsStore>(db_);
    service_ = std::make_unique<AgentService>(store_, clock_);
  }
  // Writes past AgentService, so tests can store text that saving would refuse. A failed ASSERT
  // leaves only this helper, not the test that called it.
  void store(std::string_view text) { ASSERT_TRUE(store_->put(kAgentsSettingsKey, text, 1)); }
  std::optional<std::string> stored(std::string_view key) { return store_->get(key).value(); }

  // Declared first and so destroyed last, after the members that hold the database in this
  // directory have let go of it.
  TempDir dir_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(1'700'000'000'000);
  std::shared_ptr<store::SqliteStore> db_;
  std::shared_ptr<settings::SqliteSettingsStore> store_;
  std::unique_ptr<AgentService> service_;
};

// The second check shows that reading does not store the defaults it answers.
TEST_F(AgentServiceTest, NothingStoredReadsTheDefaultsAndWritesNothing) {
  auto s = service_->read_agent_settings();
  ASSERT_TRUE(s);
  EXPECT_EQ(write_agent_settings(*s), kDefaults);
  EXPECT_EQ(stored(kAgentsSettingsKey), std::nullopt);
}

// Results are compared in their written form, so each case covers all fields. Most refused records
// also carry "local":true, which would show if part of a bad record were kept. Port 80 and stats
// "write" are read as they stand, because the limits on them apply only to saving. The two arrays
// give the defaults here, although read_agent_settings_value accepts them.
TEST_F(AgentServiceTest, StoredTextReadsByTheRules) {
  struct Case {
    std::string text;
    std::string expected;  // written form of what is read
  };
  const std::string local_on =
      R"({"local":true,"port":47821,"cloud":false,"cloudSince":null,"access":{"tasks":"write","timer":"write","stats":"read","events":"write"}})";
  const std::vector<Case> cases = {
      {R"({"local":true})", local_on},
      {R"({"local":true,"other":[1,2]})", local_on},
      {"{\"local\":true}  \n\r\t", local_on},
      {R"({"local":true,"access":{"tasks":"read"}})", std::string(kDefaults)},
      {R"({"port":70000})", std::string(kDefaults)},
      {R"({"port":-1})", std::string(kDefaults)},
      {R"({"port":80.5})", std::string(kDefaults)},
      {R"({"local":true,"access":{"tasks":"read","timer":"read","stats":"read","events":"all"}})", std::string(kDefaults)},
      {R"({"local":true} x)", std::string(kDefaults)},
      {R"({"local":true,"local":false})", std::string(kDefaults)},
      {R"({"local":"yes"})", std::string(kDefaults)},
      {"not json", std::string(kDefaults)},
      {"[true, 2000]", std::string(kDefaults)},
      {"[]", std::string(kDefaults)},
      {R"({"port":80,"access":{"tasks":"read","timer":"read","stats":"write","events":"off"}})",
       R"({"local":false,"port":80,"cloud":false,"cloudSince":null,"access":{"tasks":"read","timer":"read","stats":"write","events":"off"}})"},
      {R"({"cloud":true,"cloudSince":5})",
       R"({"local":false,"port":47821,"cloud":true,"cloudSince":5,"access":{"tasks":"write","timer":"write","stats":"read","events":"write"}})"},
  };
  for (const auto& c : cases) {
    store(c.text);
    auto s = service_->read_agent_settings();
    ASSERT_TRUE(s) << c.text;
    EXPECT_EQ(write_agent_settings(*s), c.expected) << c.text;
  }
}

// The case with port 80 and stats Write breaks both rules and expects the port's message, which
// pins the order of the checks.
TEST_F(AgentServiceTest, SavingChecksThePortFirstThenStats) {
  struct Case {
    uint16_t port;
    AccessLevel stats;
    std::string error;  // empty: saved
  };
  const std::vector<Case> cases = {
      {1023, AccessLevel::Read, "the port must be 1024–65535"},
      {80, AccessLevel::Write, "the port must be 1024–65535"},
      {47821, AccessLevel::Write, "stats can only be read"},
      {1024, AccessLevel::Read, ""},
      {65535, AccessLevel::Off, ""},
  };
  for (const auto& c : cases) {
    AgentSettings s;
    s.port = c.port;
    s.access.stats = c.stats;
    // The cases share one database, so a refused save must leave whatever the case before it left:
    // nothing at first.
    auto before = stored(kAgentsSettingsKey);
    auto saved = service_->save_agent_settings(s);
    if (c.error.empty()) {
      ASSERT_TRUE(saved) << c.port;
      // cloud is off and cloud_since empty in these records, so saving changes no field and `s`
      // itself can be compared.
      EXPECT_EQ(stored(kAgentsSettingsKey), write_agent_settings(s));
    } else {
      ASSERT_FALSE(saved) << c.port;
      EXPECT_EQ(saved.error().kind(), CoreError::Kind::InvalidInput);
      EXPECT_EQ(saved.error().display(), c.error);
      EXPECT_EQ(stored(kAgentsSettingsKey), before);
    }
  }
}

// Follows one record through on, still on, off and on again. The times the caller gives, 42 and 7,
// must never come back.
TEST_F(AgentServiceTest, CloudSinceIsSetWhenTheRelayIsSwitchedOnAndKeptWhileOn) {
  AgentSettings s;
  s.cloud = true;
  s.cloud_since = 42;  // ignored
  auto first = service_->save_agent_settings(s);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->cloud_since, clock_->now_ms());
  const int64_t since = clock_->now_ms();

  // Moves the clock from 1,700,000,000,000 to 1,700,000,060,000, so a time set anew by the second
  // save would differ from `since`.
  clock_->advance(60'000);
  s.cloud_since = 7;
  auto again = service_->save_agent_settings(s);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->cloud_since, since);
  // Reads the record again, to show that the kept time was stored and not just answered.
  EXPECT_EQ(service_->read_agent_settings()->cloud_since, since);

  s.cloud = false;
  auto off = service_->save_agent_settings(s);
  ASSERT_TRUE(off);
  EXPECT_EQ(off->cloud_since, std::nullopt);
  // Looks at the stored text itself: the member stays in the record as null and is not left out.
  EXPECT_NE(stored(kAgentsSettingsKey)->find(R"("cloudSince":null)"), std::string::npos);

  // Cloud on while the stored record says on without a time: now.
  store(R"({"cloud":true})");
  s.cloud = true;
  // The stored record has cloud on but no cloud_since, so there is no time to keep although the
  // relay was already on.
  EXPECT_EQ(service_->save_agent_settings(s)->cloud_since, clock_->now_ms());
}

TEST_F(AgentServiceTest, TokenIsMadeOnceKeptAndReplacedOnRotation) {
  auto first = service_->get_or_create_agent_token();
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), kAgentTokenLength);
  EXPECT_EQ(first->substr(0, 3), "tg_");
  for (char c : first->substr(3)) {
    EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << c;
    // The ULID alphabet leaves out I, L, O and U, and lower-casing cannot bring them in.
    EXPECT_EQ(std::string("ilou").find(c), std::string::npos) << c;
  }
  // A second call must find the stored token and not make another.
  EXPECT_EQ(service_->get_or_create_agent_token().value(), *first);

  auto rotated = service_->new_agent_token();
  ASSERT_TRUE(rotated);
  EXPECT_NE(*rotated, *first);
  EXPECT_EQ(stored(kAgentsTokenKey), *rotated);

  // The row exists but is empty, which must count as having no token.
  ASSERT_TRUE(store_->put(kAgentsTokenKey, "", 1));
  auto fresh = service_->get_or_create_agent_token();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->size(), kAgentTokenLength);

  std::set<std::string> many;
  for (int i = 0; i < 20; ++i) many.insert(service_->new_agent_token().value());
  // A set drops duplicates, so 20 entries mean that no two tokens were equal, although the manual
  // clock stood still throughout.
  EXPECT_EQ(many.size(), 20u);
}

// Calls the reader directly, without the step that turns errors into defaults, so refusals can be
// seen. Short arrays pass and a sixth element is refused; access with three areas is refused, and
// so is "Write", because level names must match in case.
TEST(AgentSettingsValue, ArraysReadByPositionAndAccessNeedsAllFourAreas) {
  struct Case {
    std::string text;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"{}", true},
      {"[true, 2000]", true},
      {R"([true, 2000, false, null, ["read","read","read","off"]])", true},
      {R"([true, 2000, false, null, ["read","read","read","off"], 1])", false},
      {R"({"access":{"tasks":"write","timer":"write","stats":"read"}})", false},
      {R"({"access":{"tasks":"Write","timer":"write","stats":"read","events":"write"}})", false},
      {R"({"port":65536})", false},
      {R"({"cloudSince":1.5})", false},
      {"5", false},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.text);
    // Every text must be valid JSON, even "5", so a refusal below can only come from the record
    // reader.
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(read_agent_settings_value(*v).has_value(), c.ok) << c.text;
  }
}

}  // namespace
}  // namespace tobri::core::agents
