// The marketplace in the test program, over the bridge, against a fake
// marketplace on 127.0.0.1 that signs with a key made here (the program
// trusts it through TOBRI_TEST_MARKET_KEY): the catalogue, a signed package
// installed after confirmation, a tampered one refused, an update that asks
// for more waiting for approval after the update thread's first turn on the
// test clock, and a blocklist entry turning the plug-in off while a page
// listens.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/market/testing/signer.h"
#include "desktop/plugins/testing/fake_market.h"
#include "desktop/testing/page_calls.h"
#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakeMarket;
using testing::PageCalls;
using testing::RunningApp;

constexpr const char* kId = "acme.clock";

// Polls the page's events until plugins://changed comes (each poll answers
// as soon as events are queued, else after the poll timeout with none).
// Answers how many came; zero when a poll came back empty first.
int heard_changed(const RunningApp& app, const PageCalls& page, uint64_t& after) {
  int changed = 0;
  for (int polls = 0; polls < 20 && changed == 0; ++polls) {
    const auto answer = app.poll(page.secret(), after);
    const json body = answer.json();
    if (answer.status != 200 || !body.is_object() || !body.contains("events")) return -1;
    if (body["events"].empty()) break;
    for (const auto& e : body["events"]) {
      if (e.value("event", "") == "plugins://changed") {
        EXPECT_TRUE(e["payload"].is_null()) << e.dump();
        ++changed;
      }
    }
    after = body.value("next", after);
  }
  return changed;
}

TEST(MarketplaceOverTheBridge, InstallsRefusesUpdatesAndBlocksAgainstASigningMarketplace) {
  const core::market::testing::Signer signer;
  FakeMarket market;
  market.set("/plugins", 200, R"({"plugins":[{"id":"acme.clock","name":"Clock","latest":"1.0.0"}],"zeta":1})");
  market.set("/plugins/blocklist", 200, json{{"blocklist", testing::blocklist_text(signer, json::array(), 1)}}.dump());
  market.set("/plugins/updates", 200, R"({"updates":[]})");

  RunningApp app(TOBRI_TEST_BINARY, {{"TOBRI_TEST_CLOCK", "1"},
                                     {"TOBRI_MARKET_URL", market.url()},
                                     {"TOBRI_TEST_MARKET_KEY", testing::public_key_hex(signer)}});
  PageCalls page(app, "settings");
  ASSERT_FALSE(page.secret().empty());
  ASSERT_EQ(page.invoke("plugin:event|listen",
                        {{"event", "plugins://changed"}, {"target", {{"kind", "Any"}}}, {"handler", 3}})["ok"],
            true);
  uint64_t after = 0;

  auto listed = [&](const std::string& id) -> json {
    for (const auto& p : page.value("plugins_list")) {
      if (p["id"] == id) return p;
    }
    return nullptr;
  };
  auto install = [&](const json& permissions, const json& domains) {
    return page.invoke("plugins_install_market",
                       {{"pluginId", kId}, {"confirmed", {{"permissions", permissions}, {"domains", domains}}}});
  };

  // The catalogue, as the marketplace sent it (members in key order).
  EXPECT_EQ(page.value("plugins_market_catalog", {{"query", "clock"}}),
            json::parse(R"({"plugins":[{"id":"acme.clock","latest":"1.0.0","name":"Clock"}],"zeta":1})"));
  ASSERT_FALSE(market.targets().empty());
  EXPECT_EQ(market.targets().back(), "/plugins?app=0.2.2&q=clock");

  // A signed package, installed after confirmation.
  const json perms = {"notifications"};
  market.offer(kId, "1.0.0", testing::make_market_version(signer, kId, "1.0.0", perms, json::array()));
  const json installed = install(perms, json::array());
  ASSERT_EQ(installed["ok"], true) << installed.dump();
  EXPECT_EQ(installed["value"]["id"], kId);
  const json v1 = listed(kId);
  ASSERT_TRUE(v1.is_object());
  EXPECT_EQ(v1["source"]["kind"], "marketplace");
  EXPECT_EQ(v1["manifest"]["version"], "1.0.0");
  EXPECT_EQ(v1["enabled"], true);

  // One byte changed in the package: refused, the installed version stays.
  const auto v11 = testing::make_market_version(signer, kId, "1.1.0", perms, json::array(), "<p>clock 2</p>");
  std::string tampered = v11.package;
  tampered[tampered.size() / 2] ^= 0x01;
  market.offer(kId, "1.1.0", testing::MarketVersion{tampered, v11.descriptor});
  EXPECT_EQ(install(perms, json::array()),
            (json{{"ok", false},
                  {"error", {{"kind", "invalidInput"}, {"message", "the package isn't the one the marketplace signed"}}}}));
  EXPECT_EQ(listed(kId)["manifest"]["version"], "1.0.0");

  // An update that asks for a permission and a domain more: the thread's
  // first turn, a minute after start, puts it in the waiting list.
  const json more = {"notifications", "network"};
  const json domains = {"api.example.com"};
  const auto v12 = testing::make_market_version(signer, kId, "1.2.0", more, domains);
  market.offer(kId, "1.2.0", v12);
  market.set("/plugins/updates", 200,
             json{{"updates", {{{"id", kId}, {"version", "1.2.0"}, {"descriptor", v12.descriptor}}}}}.dump());
  EXPECT_EQ(market.count("/plugins/updates?"), 0u);
  // The thread arms its first wait as the app starts; should that come after
  // a step, the next step reaches it.
  int changed = 0;
  for (int step = 0; step < 3 && changed == 0; ++step) {
    app.advance_clock(60s);
    changed = heard_changed(app, page, after);
  }
  ASSERT_EQ(changed, 1);
  EXPECT_EQ(market.count("/plugins/updates?"), 1u);
  EXPECT_EQ(market.count("/plugins/blocklist"), 1u);
  EXPECT_EQ(page.value("plugins_pending_updates"),
            json::parse(R"([{"id":"acme.clock","version":"1.2.0","permissions":["notifications","network"],"domains":["api.example.com"]}])"));
  EXPECT_EQ(listed(kId)["manifest"]["version"], "1.0.0");

  const json applied = page.value("plugins_apply_update", {{"pluginId", kId}});
  EXPECT_EQ(applied["manifest"]["version"], "1.2.0");
  EXPECT_EQ(applied["source"]["kind"], "marketplace");
  EXPECT_EQ(page.value("plugins_pending_updates"), json::array());
  EXPECT_EQ(listed(kId)["manifest"]["version"], "1.2.0");

  // A blocklist entry for it: the check turns it off and the page hears it.
  market.set("/plugins/updates", 200, R"({"updates":[]})");
  market.set("/plugins/blocklist", 200,
             json{{"blocklist", testing::blocklist_text(signer, {{{"id", kId}, {"reason", "It mines coins."}}}, 50)}}
                 .dump());
  EXPECT_EQ(page.value("plugins_check_updates"), nullptr);
  EXPECT_EQ(heard_changed(app, page, after), 1);
  const json blocked = listed(kId);
  EXPECT_EQ(blocked["enabled"], false);
  EXPECT_EQ(blocked["blocked"], "It mines coins.");
  EXPECT_EQ(page.error("plugins_set_enabled", {{"pluginId", kId}, {"enabled", true}}),
            (json{{"kind", "invalidState"}, {"message", "It was removed by Tobri Galdrum for safety: It mines coins."}}));
}

}  // namespace
}  // namespace tobri::desktop
