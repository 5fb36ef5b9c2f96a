// Install links as a user hands them to the built app: each link of
// install_links.json through a real second start, all of them as the links a
// start is made with, and as a page's "deep-link://new-url" event. The line
// each link must log, or that it logs none, is what Node's URL class reads in
// it (install_links_test.mjs checks the table against Node).
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

using namespace testing;
using nlohmann::json;

constexpr std::string_view kLinksLog = "[tobri_desktop_lib::plugins::links][INFO] ";
// Handed on after the table: once its line is written, every row's is.
const std::string kLastLink = "tobri-galdrum://plugin/install?id=end.of.table";
const std::string kLastLine = "install link for plugin end.of.table";

struct LinkRow {
  std::string link;
  std::optional<std::string> line;  // none: a second start hands nothing on
};

std::vector<LinkRow> link_table() {
  std::ifstream in(TOBRI_INSTALL_LINKS);
  const json rows = json::parse(in);
  std::vector<LinkRow> table;
  for (const json& row : rows) {
    table.push_back({row.at("link"), row.at("line").is_null() ? std::nullopt : std::optional<std::string>(row["line"])});
  }
  return table;
}

// The lines the link handler wrote, in order, without their prefix.
std::vector<std::string> links_log(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find(kLinksLog);
    if (at != std::string::npos) lines.push_back(line.substr(at + kLinksLog.size()));
  }
  return lines;
}

// The lines the table's rows must log in order, and the last link's.
std::vector<std::string> expected_log(const std::vector<LinkRow>& table) {
  std::vector<std::string> lines;
  for (const LinkRow& row : table) {
    if (row.line) lines.push_back(*row.line);
  }
  lines.push_back(kLastLine);
  return lines;
}

bool wrote_last_line(const AppProcess& app) {
  return app.wait_for_output([](const std::string& out) {
    const auto lines = links_log(out);
    return !lines.empty() && lines.back() == kLastLine;
  });
}

TEST(InstallLinks, ASecondStartReadsItsLinkAsABrowserDoes) {
  const std::vector<LinkRow> table = link_table();
  RunningApp app;
  for (const LinkRow& row : table) {
    AppProcess second(app.folders(), {row.link});
    ASSERT_EQ(second.wait(), 0) << row.link;
  }
  AppProcess last(app.folders(), {kLastLink});
  ASSERT_EQ(last.wait(), 0);
  ASSERT_TRUE(wrote_last_line(app.process())) << app.process().output();
  EXPECT_EQ(links_log(app.process().output()), expected_log(table));
}

TEST(InstallLinks, TheLinksAStartIsMadeWithAreReadAsABrowserReadsThem) {
  const std::vector<LinkRow> table = link_table();
  std::vector<std::string> args;
  for (const LinkRow& row : table) args.push_back(row.link);
  args.push_back(kLastLink);
  UserFolders folders;
  AppProcess app(folders, args, kTestClockEnv);
  const auto bridge = wait_for_bridge(folders, app);
  ASSERT_TRUE(bridge) << app.output() << app.errors();
  ASSERT_TRUE(wait_for_set_up(*bridge, app)) << app.output() << app.errors();
  advance_clock(*bridge, std::chrono::seconds(3));
  ASSERT_TRUE(wrote_last_line(app)) << app.output();
  EXPECT_EQ(links_log(app.output()), expected_log(table));
}

// The event's payload is read as the handler reads a second start's link:
// spaces, tabs and new lines where a browser drops them; an element that is
// no URL drops the whole event.
TEST(InstallLinks, ADeepLinkEventIsReadAsABrowserReadsItsLinks) {
  const std::vector<LinkRow> table = link_table();
  RunningApp app;
  const std::string main = app.open_window("main");
  const auto emit = [&](const json& links) {
    const auto answer = app.call(main, "plugin:event|emit", {{"event", "deep-link://new-url"}, {"payload", links}});
    ASSERT_EQ(answer.status, 200) << answer.body;
    ASSERT_EQ(answer.json().value("ok", false), true) << answer.body;
  };
  json handed = json::array();
  for (const LinkRow& row : table) {
    if (row.line) handed.push_back(row.link);
  }
  emit(handed);
  emit(json::array({kLastLink, "tobri-galdrum://plug in/install?id=acme.x"}));
  emit(json::array({kLastLink}));
  ASSERT_TRUE(wrote_last_line(app.process())) << app.process().output();
  EXPECT_EQ(links_log(app.process().output()), expected_log(table));
}

}  // namespace
}  // namespace tobri::desktop
