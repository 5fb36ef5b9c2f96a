// The marketplace against a fake marketplace on 127.0.0.1 that signs with a
// key made here (the app trusts it through the test trust overrides): the
// catalogue and details with their query rules, the install after
// confirmation with the swap by rename, tampered and withdrawn packages,
// the update check with pending updates and their approval, the blocklist
// turning a plug-in off, and the update thread's turns on the test clock.
// The app is built in process with its own Core on a real database.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fmt/format.h>
#include <thread>

#include "core/base/testing/manual_clock.h"
#include "core/core_state.h"
#include "core/market/testing/signer.h"
#include "desktop/ipc/dispatch.h"
#include "desktop/plugins/host.h"
#include "desktop/plugins/plugins.h"
#include "desktop/plugins/testing/fake_market.h"
#include "desktop/testing/core_app.h"
#include "core/db/testing/fixture.h"
#include "framework/headless/headless_backend.h"
#include "framework/testing/log_capture.h"
#include "framework/testing/test_env.h"
#include "framework/time.h"
#include "net/testing/local_server.h"
#include "net/trust.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
namespace mt = core::market::testing;

constexpr const char* kUnreachable = "Couldn't reach the plugin marketplace. Check your connection and try again.";
constexpr const char* kId = "acme.clock";

// One signing key for the process: the trust overrides take one key, once.
const mt::Signer& signer() {
  static const mt::Signer* kSigner = [] {
    auto* s = new mt::Signer();
    net::install_trust_overrides({"", testing::public_key_hex(*s), ""});
    return s;
  }();
  return *kSigner;
}

using Version = testing::MarketVersion;
using testing::FakeMarket;

Version make_version(const std::string& id, const std::string& version, const json& permissions,
                     const json& domains, const std::string& page = "<p>clock</p>") {
  return testing::make_market_version(signer(), id, version, permissions, domains, page);
}

std::string blocklist_text(const json& entries, int64_t issued_at) {
  return testing::blocklist_text(signer(), entries, issued_at);
}

class Marketplace : public testing::CoreApp {
 protected:
  void SetUp() override {
    (void)signer();
    // White space and trailing slashes around the address are dropped.
    ::setenv("TOBRI_MARKET_URL", ("  " + market_.url() + "//  ").c_str(), 1);
    open_app(time_);
    if (HasFatalFailure()) return;
    fw::AppHandle handle = app_->handle();
    table_.add(register_plugins(handle, core_));
    ::unsetenv("TOBRI_MARKET_URL");
    host_ = handle.try_state<PluginHost>();
    ASSERT_TRUE(host_);
    EXPECT_EQ(host_->market_base_url, market_.url());
    changed_listener_ = handle.listen("plugins://changed", [this](const Json& payload) {
      EXPECT_TRUE(payload.is_null());
      ++changed_;
    });
  }
  void TearDown() override {
    if (app_) app_->handle().unlisten(changed_listener_);
    app_.reset();  // before the fake marketplace it may still be talking to
  }

  static Json confirmed(const json& permissions, const json& domains) {
    return Json{{"permissions", Json::parse(permissions.dump())}, {"domains", Json::parse(domains.dump())}};
  }
  Json install(const std::string& id, const json& permissions = json::array(), const json& domains = json::array()) {
    return ok("plugins_install_market", {{"pluginId", id}, {"confirmed", confirmed(permissions, domains)}});
  }
  // The installed plug-in of that id, as plugins_list answers it.
  Json listed(const std::string& id) {
    for (const auto& p : ok("plugins_list")) {
      if (p["id"] == id) return p;
    }
    return nullptr;
  }
  fs::path plugin_folder(const std::string& id) { return app_->handle().paths().app_data / "plugins" / id; }
  std::vector<std::string> folders_of(const std::string& id) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(plugin_folder(id))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  FakeMarket market_;
  std::shared_ptr<fw::TestTime> time_ = std::make_shared<fw::TestTime>(kStart);
  std::shared_ptr<PluginHost> host_;
  uint64_t changed_listener_ = 0;
  std::atomic<int> changed_{0};
};

TEST_F(Marketplace, CatalogAndDetailsFollowTheQueryRules) {
  market_.set("/plugins", 200, R"({"zeta":1,"alpha":[{"b":2,"a":1}]})");
  struct Case {
    std::string typed;
    std::string sent;
  };
  const std::string letters150(150, 'a');
  const std::vector<Case> cases = {
      {"Hello, World!", "Hello+World"},
      {"  focus   timer  ", "focus+++timer"},
      {"!?,.", ""},
      {"", ""},
      {letters150, std::string(100, 'a')},
      {std::string(100, ' ') + "abc", ""},
      {"t\u00e2che-2", "t\u00e2che-2"},
      {"a+b/c%20", "abc20"},
  };
  for (const auto& c : cases) {
    const size_t before = market_.targets().size();
    // The answer comes back with its members in byte order of their keys.
    EXPECT_EQ(ok("plugins_market_catalog", {{"query", c.typed}}).dump(), R"({"alpha":[{"a":1,"b":2}],"zeta":1})");
    ASSERT_EQ(market_.targets().size(), before + 1);
    EXPECT_EQ(market_.targets().back(), "/plugins?app=0.2.2&q=" + c.sent) << c.typed;
  }
  EXPECT_EQ(market_.seen().back().user_agent, "TobriGaldrum/0.2.2");

  // Details: the id check comes before any request.
  market_.set("/plugins/my.plugin-1", 200, R"([1,"two"])");
  EXPECT_EQ(ok("plugins_market_details", {{"pluginId", "my.plugin-1"}}).dump(), R"([1,"two"])");
  EXPECT_EQ(market_.targets().back(), "/plugins/my.plugin-1?app=0.2.2");
  const size_t before = market_.targets().size();
  for (const std::string& bad : std::vector<std::string>{"", "my_plugin", "a/b", "a b", "t\u00e2che", std::string(101, 'a')}) {
    EXPECT_EQ(refused("plugins_market_details", {{"pluginId", bad}}), error("invalidState", "That isn't a plugin id."))
        << bad;
  }
  EXPECT_EQ(market_.targets().size(), before);
  market_.set("/plugins/" + std::string(100, 'a'), 200, "{}");
  EXPECT_EQ(ok("plugins_market_details", {{"pluginId", std::string(100, 'a')}}), Json::object());

  // Failure answers: the marketplace's own message, its "no", or unreachable.
  struct Failure {
    int status;
    std::string body;
    std::string message;
  };
  const std::vector<Failure> failures = {
      {404, R"({"message":"Gone fishing."})", "Gone fishing."},
      {400, R"({"message":""})", ""},
      {403, R"({"reason":"x"})", "The plugin marketplace said no."},
      {403, R"({"message":5})", "The plugin marketplace said no."},
      {500, "<html>oops</html>", kUnreachable},
      {200, "", kUnreachable},
      {200, "<html></html>", kUnreachable},
      {200, "{} {}", kUnreachable},
      {200, std::string(4 * 1024 * 1024 - 1, ' ') + "1", kUnreachable},
  };
  for (const auto& f : failures) {
    market_.set("/plugins/x.y", f.status, f.body);
    EXPECT_EQ(refused("plugins_market_details", {{"pluginId", "x.y"}}), error("invalidState", f.message)) << f.status;
  }
  // One byte under the cap is still read.
  market_.set("/plugins/x.y", 200, std::string(4 * 1024 * 1024 - 2, ' ') + "1");
  EXPECT_EQ(ok("plugins_market_details", {{"pluginId", "x.y"}}), Json(1));
}

TEST_F(Marketplace, InstallsASignedPackageAfterConfirmationAndRefusesTamperedAndWithdrawnOnes) {
  const json perms = {"network", "notifications"};
  const json domains = {"api.example.com"};
  const Version v1 = make_version(kId, "1.0.0", perms, domains);
  market_.offer(kId, "1.0.0", v1);

  // What the user confirmed must be what the marketplace signed, in order.
  const std::string changed = "The plugin's permissions changed since you looked \u2014 open it again";
  struct Mismatch {
    json permissions;
    json domains;
  };
  for (const auto& m : std::vector<Mismatch>{{{"notifications", "network"}, domains},
                                             {perms, {"API.example.com"}},
                                             {{"network"}, domains},
                                             {perms, json::array()}}) {
    EXPECT_EQ(refused("plugins_install_market", {{"pluginId", kId}, {"confirmed", confirmed(m.permissions, m.domains)}}),
              error("invalidState", changed));
  }
  EXPECT_EQ(market_.count("/plugins/acme.clock/"), 0u);  // nothing downloaded

  const Json installed = install(kId, perms, domains);
  const fs::path v1_folder = plugin_folder(kId) / "1.0.0";
  EXPECT_EQ(installed["source"], (Json{{"kind", "marketplace"}, {"path", v1_folder.string()}}));
  EXPECT_EQ(listed(kId)["source"]["kind"], "marketplace");
  EXPECT_EQ(listed(kId)["manifest"]["version"], "1.0.0");
  EXPECT_EQ(folders_of(kId), std::vector<std::string>{"1.0.0"});
  EXPECT_TRUE(fs::exists(v1_folder / "index.html"));
  EXPECT_EQ(changed_, 0);  // the install command sends no event

  // One byte changed in the package: refused, the installed version stays.
  const Version v2 = make_version(kId, "1.1.0", perms, domains, "<p>clock 2</p>");
  std::string tampered = v2.package;
  tampered[tampered.size() / 2] ^= 0x01;
  market_.offer(kId, "1.1.0", Version{tampered, v2.descriptor});
  EXPECT_EQ(refused("plugins_install_market", {{"pluginId", kId}, {"confirmed", confirmed(perms, domains)}}),
            error("invalidInput", "the package isn't the one the marketplace signed"));
  EXPECT_EQ(listed(kId)["manifest"]["version"], "1.0.0");
  EXPECT_EQ(folders_of(kId), std::vector<std::string>{"1.0.0"});

  // Other refusals of the details and the download.
  market_.set("/plugins/acme.clock/1.1.0/download", 404, "");
  EXPECT_EQ(refused("plugins_install_market", {{"pluginId", kId}, {"confirmed", confirmed(perms, domains)}}),
            error("invalidState", "That plugin version isn't available any more."));
  // The status is looked at before the body: a failure page longer than any
  // package is still a version that isn't there; a 200 that long is the
  // package of the wrong size.
  const std::string long_body(5'242'881 + 1000, 'x');
  for (const int status : {404, 500}) {
    market_.set("/plugins/acme.clock/1.1.0/download", status, long_body);
    EXPECT_EQ(refused("plugins_install_market", {{"pluginId", kId}, {"confirmed", confirmed(perms, domains)}}),
              error("invalidState", "That plugin version isn't available any more."))
        << status;
  }
  market_.set("/plugins/acme.clock/1.1.0/download", 200, long_body);
  EXPECT_EQ(refused("plugins_install_market", {{"pluginId", kId}, {"confirmed", confirmed(perms, domains)}}),
            error("invalidInput", "the package isn't the size the marketplace signed"));
  market_.offer("other.plugin", "1.0.0", v2);
  EXPECT_EQ(refused("plugins_install_market", {{"pluginId", "other.plugin"}, {"confirmed", confirmed(perms, domains)}}),
            error("invalidState", "The marketplace sent a different plugin."));
  market_.set("/plugins/acme.clock", 200, R"({"descriptor":null,"name":"Clock"})");
  EXPECT_EQ(refused("plugins_install_market", {{"pluginId", kId}, {"confirmed", confirmed(perms, domains)}}),
            error("invalidState", "That plugin isn't available right now."));
  const mt::Signer stranger;
  market_.set("/plugins/acme.clock", 200, json{{"descriptor", stranger.signed_text("{}")}}.dump());
  EXPECT_EQ(refused("plugins_install_market", {{"pluginId", kId}, {"confirmed", confirmed(perms, domains)}}),
            error("invalidInput", "the marketplace signature doesn't match"));

  // The good 1.1.0 replaces 1.0.0 by rename; a left-over temporary folder goes, a plain file stays.
  market_.offer(kId, "1.1.0", v2);
  fs::create_directories(plugin_folder(kId) / ".1.0.5-123");
  std::ofstream(plugin_folder(kId) / "note.txt") << "keep";
  EXPECT_EQ(install(kId, perms, domains)["manifest"]["version"], "1.1.0");
  EXPECT_EQ(folders_of(kId), (std::vector<std::string>{"1.1.0", "note.txt"}));
  EXPECT_EQ(listed(kId)["source"]["path"], (plugin_folder(kId) / "1.1.0").string());
  // The same version again takes the place of its folder.
  std::ofstream(plugin_folder(kId) / "1.1.0" / "stray.js") << "x";
  EXPECT_EQ(install(kId, perms, domains)["manifest"]["version"], "1.1.0");
  EXPECT_EQ(folders_of(kId), (std::vector<std::string>{"1.1.0", "note.txt"}));
  EXPECT_FALSE(fs::exists(plugin_folder(kId) / "1.1.0" / "stray.js"));
  EXPECT_TRUE(fs::exists(plugin_folder(kId) / "1.1.0" / "index.html"));

  // A withdrawn version is refused before anything is downloaded.
  market_.set("/plugins/blocklist", 200,
              json{{"blocklist", blocklist_text({{{"id", kId}, {"versions", {"1.2.0"}}, {"reason", "It leaks."}}}, 10)}}.dump());
  market_.set("/plugins/updates", 200, R"({"updates":[]})");
  EXPECT_EQ(ok("plugins_check_updates"), Json(nullptr));  // 1.1.0 is not listed: nothing is blocked
  EXPECT_EQ(listed(kId)["enabled"], true);
  const Version v3 = make_version(kId, "1.2.0", perms, domains);
  market_.offer(kId, "1.2.0", v3);
  const size_t downloads = market_.count("/plugins/acme.clock/");
  EXPECT_EQ(refused("plugins_install_market", {{"pluginId", kId}, {"confirmed", confirmed(perms, domains)}}),
            error("invalidState", "Tobri Galdrum removed this version for safety: It leaks."));
  EXPECT_EQ(market_.count("/plugins/acme.clock/"), downloads);
}

TEST_F(Marketplace, AFailedInstallLeavesNoFolderBehind) {
  struct Case {
    std::string name;
    Version version;
    Json answer;
  };
  const Case cases[] = {
      // A file and a folder of the same name cannot both be unpacked.
      {"x.js and x.js/y.js",
       testing::make_market_version(signer(), kId, "1.0.0", json::array(), json::array(), "<p>clock</p>",
                                    json::object(), {mt::file("x.js", "1"), mt::file("x.js/y.js", "2")}),
       error("invalidInput", R"("x.js/y.js" is in the package twice)")},
      // Unpacked and moved into place, then refused by the store's checks.
      {"a newer app",
       testing::make_market_version(signer(), kId, "1.0.0", json::array(), json::array(), "<p>clock</p>",
                                    json{{"minAppVersion", "9.0.0"}}),
       error("invalidInput", "Clock needs Tobri Galdrum 9.0.0 or newer")},
  };
  for (const Case& c : cases) {
    market_.offer(kId, "1.0.0", c.version);
    EXPECT_EQ(refused("plugins_install_market", {{"pluginId", kId}, {"confirmed", confirmed(json::array(), json::array())}}), c.answer)
        << c.name;
    EXPECT_FALSE(fs::exists(plugin_folder(kId))) << c.name;
    EXPECT_TRUE(listed(kId).is_null()) << c.name;
  }
}

TEST_F(Marketplace, UpdatesWithTheSamePermissionsInstallAndOthersWaitForApproval) {
  const json perms = {"notifications"};
  market_.offer(kId, "1.0.0", make_version(kId, "1.0.0", perms, json::array()));
  install(kId, perms);
  market_.set("/plugins/blocklist", 200, json{{"blocklist", blocklist_text(json::array(), 1)}}.dump());

  // No offer: nothing changes, no event.
  market_.set("/plugins/updates", 200, R"({"updates":[]})");
  EXPECT_EQ(ok("plugins_check_updates"), Json(nullptr));
  EXPECT_EQ(market_.targets().back(), "/plugins/updates?app=0.2.2&installed=acme.clock@1.0.0");
  EXPECT_EQ(changed_, 0);

  // The same permissions and domains: installed at once.
  const Version v11 = make_version(kId, "1.1.0", perms, json::array());
  market_.offer(kId, "1.1.0", v11);
  market_.set("/plugins/updates", 200,
              json{{"updates", {{{"id", kId}, {"version", "1.1.0"}, {"descriptor", v11.descriptor}, {"extra", 1}},
                                {{"id", "not.installed"}, {"version", "1.0.0"}, {"descriptor", nullptr}}}}}
                  .dump());
  EXPECT_EQ(ok("plugins_check_updates"), Json(nullptr));
  EXPECT_EQ(listed(kId)["manifest"]["version"], "1.1.0");
  EXPECT_EQ(folders_of(kId), std::vector<std::string>{"1.1.0"});
  EXPECT_EQ(changed_, 1);
  EXPECT_EQ(ok("plugins_pending_updates"), Json::array());

  // A descriptor signed for another version than offered is passed over.
  const Version v12 = make_version(kId, "1.2.0", {"notifications", "network"}, {"api.example.com"});
  market_.offer(kId, "1.2.0", v12);
  market_.set("/plugins/updates", 200,
              json{{"updates", {{{"id", kId}, {"version", "1.3.0"}, {"descriptor", v12.descriptor}}}}}.dump());
  EXPECT_EQ(ok("plugins_check_updates"), Json(nullptr));
  EXPECT_EQ(ok("plugins_pending_updates"), Json::array());
  EXPECT_EQ(changed_, 1);

  // One malformed entry fails the whole check; nothing of it is stored.
  market_.set("/plugins/updates", 200,
              json{{"updates", {{{"id", kId}, {"version", "1.2.0"}, {"descriptor", v12.descriptor}},
                                {{"id", kId}, {"version", 12}}}}}
                  .dump());
  EXPECT_EQ(refused("plugins_check_updates"), error("invalidState", kUnreachable));
  market_.set("/plugins/updates", 200, R"({"offers":[]})");
  EXPECT_EQ(refused("plugins_check_updates"), error("invalidState", kUnreachable));
  EXPECT_EQ(ok("plugins_pending_updates"), Json::array());

  // A permission and a domain more: it waits, and the installed version stays.
  market_.set("/plugins/updates", 200,
              json{{"updates", {{{"id", kId}, {"version", "1.2.0"}, {"descriptor", v12.descriptor}}}}}.dump());
  EXPECT_EQ(ok("plugins_check_updates"), Json(nullptr));
  EXPECT_EQ(changed_, 2);
  const Json waiting = Json::parse(
      R"([{"id":"acme.clock","version":"1.2.0","permissions":["notifications","network"],"domains":["api.example.com"]}])");
  EXPECT_EQ(ok("plugins_pending_updates"), waiting);
  EXPECT_EQ(listed(kId)["manifest"]["version"], "1.1.0");
  // Offered again: replaced, announced again, still one entry.
  EXPECT_EQ(ok("plugins_check_updates"), Json(nullptr));
  EXPECT_EQ(changed_, 3);
  EXPECT_EQ(ok("plugins_pending_updates"), waiting);

  // A failed download keeps it waiting; approval installs it and it is gone.
  market_.set("/plugins/acme.clock/1.2.0/download", 500, "");
  EXPECT_EQ(refused("plugins_apply_update", {{"pluginId", kId}}),
            error("invalidState", "That plugin version isn't available any more."));
  EXPECT_EQ(ok("plugins_pending_updates"), waiting);
  market_.offer(kId, "1.2.0", v12);
  const Json applied = ok("plugins_apply_update", {{"pluginId", kId}});
  EXPECT_EQ(applied["manifest"]["version"], "1.2.0");
  EXPECT_EQ(applied["source"]["kind"], "marketplace");
  EXPECT_EQ(ok("plugins_pending_updates"), Json::array());
  EXPECT_EQ(refused("plugins_apply_update", {{"pluginId", kId}}),
            error("invalidState", "There's no update waiting for this plugin."));
  EXPECT_EQ(refused("plugins_apply_update", {{"pluginId", "no such / id"}}),
            error("invalidState", "There's no update waiting for this plugin."));

  // The installed version, or an older one, offered with the same rights
  // is never installed on its own: it waits for the user.
  market_.set("/plugins/updates", 200,
              json{{"updates", {{{"id", kId}, {"version", "1.1.0"}, {"descriptor", v11.descriptor}}}}}.dump());
  EXPECT_EQ(ok("plugins_check_updates"), Json(nullptr));
  EXPECT_EQ(listed(kId)["manifest"]["version"], "1.2.0");
  EXPECT_EQ(ok("plugins_pending_updates")[0]["version"], "1.1.0");
}

TEST_F(Marketplace, ABlocklistEntryTurnsTheMarketplacePluginOff) {
  market_.offer(kId, "1.0.0", make_version(kId, "1.0.0", json::array(), json::array()));
  install(kId);
  market_.set("/plugins/updates", 200, R"({"updates":[]})");
  ASSERT_TRUE(host_->slots.assign(kId, "x"));

  // An answer without a blocklist text fails the check on request.
  market_.set("/plugins/blocklist", 200, R"({"blocklist":null})");
  EXPECT_EQ(refused("plugins_check_updates"), error("invalidState", kUnreachable));

  // Built-ins are never blocked; the listed marketplace plug-in is, with one event.
  const json entries = {{{"id", "galdrum.tobri.timer"}, {"reason", "no"}},
                        {{"id", kId}, {"versions", json::array()}, {"reason", "It mines coins."}},
                        {{"id", kId}, {"reason", "second"}}};
  market_.set("/plugins/blocklist", 200, json{{"blocklist", blocklist_text(entries, 50)}}.dump());
  EXPECT_EQ(ok("plugins_check_updates"), Json(nullptr));
  EXPECT_EQ(changed_, 1);
  const Json blocked = listed(kId);
  EXPECT_EQ(blocked["enabled"], false);
  EXPECT_EQ(blocked["blocked"], "It mines coins.");
  EXPECT_EQ(listed("galdrum.tobri.timer")["enabled"], true);
  EXPECT_FALSE(host_->slots.slot_of(kId));
  EXPECT_EQ(core_->settings.get("plugins.blocklist_issued_at").value(), std::optional<std::string>("50"));
  EXPECT_EQ(refused("plugins_set_enabled", {{"pluginId", kId}, {"enabled", true}}),
            error("invalidState", "It was removed by Tobri Galdrum for safety: It mines coins."));

  // The same list again blocks nothing new and sends nothing; an older one is ignored.
  EXPECT_EQ(ok("plugins_check_updates"), Json(nullptr));
  EXPECT_EQ(changed_, 1);
  market_.set("/plugins/blocklist", 200, json{{"blocklist", blocklist_text(json::array(), 49)}}.dump());
  EXPECT_EQ(ok("plugins_check_updates"), Json(nullptr));
  EXPECT_EQ(core_->settings.get("plugins.blocklist_issued_at").value(), std::optional<std::string>("50"));
  // The host still holds the accepted list: the version cannot come back.
  EXPECT_EQ(refused("plugins_install_market", {{"pluginId", kId}, {"confirmed", confirmed(json::array(), json::array())}}),
            error("invalidState", "Tobri Galdrum removed this version for safety: It mines coins."));
  EXPECT_EQ(listed(kId)["blocked"], "It mines coins.");
}

TEST_F(Marketplace, TheStoredIssueTimeReadsWithOneOptionalSign) {
  market_.set("/plugins/updates", 200, R"({"updates":[]})");
  market_.set("/plugins/blocklist", 200, json{{"blocklist", blocklist_text(json::array(), -3)}}.dump());
  // A blocklist issued at -3 is older than any stored time that reads as more.
  struct Case {
    std::string stored;
    bool applied;
  };
  const std::vector<Case> cases = {
      {"-5", true},    {"+-5", false}, {"-+5", false}, {"--5", false}, {"+7", false},
      {"-", false},    {"+", false},   {"", false},    {"-9223372036854775808", true},
      {"-9223372036854775809", false}, {" -5", false}, {"-5 ", false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(core_->settings.put_setting("plugins.blocklist_issued_at", c.stored)) << c.stored;
    EXPECT_EQ(ok("plugins_check_updates"), Json(nullptr)) << c.stored;
    EXPECT_EQ(core_->settings.get("plugins.blocklist_issued_at").value(),
              std::optional<std::string>(c.applied ? "-3" : c.stored))
        << c.stored;
  }
}

TEST_F(Marketplace, TheUpdateThreadRunsAMinuteAfterStartThenEverySixHours) {
  market_.offer(kId, "1.0.0", make_version(kId, "1.0.0", json::array(), json::array()));
  install(kId);
  market_.set("/plugins/blocklist", 503, "{}");  // a failing blocklist step does not skip the updates step
  market_.set("/plugins/updates", 200, R"({"updates":[]})");
  // The thread's first wait is armed on the test clock.
  while (time_->armed() < 1) std::this_thread::yield();
  auto turns_seen = [&] { return market_.count("/plugins/updates?"); };
  auto wait_for_turn = [&](size_t n) {
    while (turns_seen() < n || time_->armed() < 1) std::this_thread::yield();
  };
  time_->advance(std::chrono::seconds(59));
  EXPECT_EQ(market_.count("/plugins/blocklist"), 0u);
  time_->advance(std::chrono::seconds(1));
  wait_for_turn(1);
  EXPECT_EQ(market_.count("/plugins/blocklist"), 1u);
  time_->advance(std::chrono::seconds(21'599));
  EXPECT_EQ(turns_seen(), 1u);
  time_->advance(std::chrono::seconds(1));
  wait_for_turn(2);
  EXPECT_EQ(market_.count("/plugins/blocklist"), 2u);
  EXPECT_EQ(turns_seen(), 2u);
}

// A plug-in row whose manifest an outside edit damaged is left out of the
// update thread's turns with one warning, and told again only after it read
// (or went) in between; the healthy plug-in is still asked about each turn.
TEST_F(Marketplace, TheUpdateThreadWarnsOnceOfAPluginRowThatDoesNotRead) {
  fw::testing::LogCapture log;
  market_.offer(kId, "1.0.0", make_version(kId, "1.0.0", json::array(), json::array()));
  install(kId);
  market_.set("/plugins/blocklist", 503, "{}");
  market_.set("/plugins/updates", 200, R"({"updates":[]})");
  const auto exec = [&](const std::string& sql) {
    core_->store->with([&](core::store::Connection& c) { core::db::testing::exec(c, sql); });
  };
  const std::string damaged =
      "INSERT INTO plugins (id, manifest, source, enabled, installed_at, updated_at) VALUES "
      "('dev.broken', '{', '{\"kind\":\"marketplace\",\"path\":\"/p\"}', 1, 1, 1)";
  exec(damaged);
  while (time_->armed() < 1) std::this_thread::yield();
  auto turns_seen = [&] { return market_.count("/plugins/updates?"); };
  auto turn = [&](size_t n, std::chrono::seconds wait) {
    time_->advance(wait);
    while (turns_seen() < n || time_->armed() < 1) std::this_thread::yield();
  };
  const std::string warning = "plugin updates left out plugin dev.broken: ";
  turn(1, std::chrono::seconds(60));
  EXPECT_EQ(log.count(warning), 1u) << log.text();
  const std::vector<std::string> targets = market_.targets();
  const auto asked = std::find_if(targets.rbegin(), targets.rend(),
                                  [](const std::string& t) { return t.rfind("/plugins/updates?", 0) == 0; });
  ASSERT_NE(asked, targets.rend());
  EXPECT_NE(asked->find("installed=" + std::string(kId) + "@1.0.0"), std::string::npos) << *asked;
  turn(2, std::chrono::hours(6));
  EXPECT_EQ(log.count(warning), 1u) << "told once";
  exec("DELETE FROM plugins WHERE id = 'dev.broken'");
  turn(3, std::chrono::hours(6));
  exec(damaged);
  turn(4, std::chrono::hours(6));
  EXPECT_EQ(log.count(warning), 2u) << "told again after it went";
}

}  // namespace
}  // namespace tobri::desktop
