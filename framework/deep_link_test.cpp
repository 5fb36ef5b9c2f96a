// The deep-link facility: start links, and a later start's command line.
#include <gtest/gtest.h>

#include "framework/app.h"
#include "framework/headless/headless_backend.h"
#include "framework/testing/test_env.h"

namespace tobri::fw {
namespace {

using testing::TestEnv;

// Builds, without running it, an app on the headless backend whose only link scheme is
// "tobri-galdrum" and whose command line is `args`, the program's name first. A failed build
// throws, because gtest's ASSERT macros cannot be used in a function that returns a value.
std::unique_ptr<App> build_with_links(std::vector<std::string> args) {
  auto config = TestEnv::config(std::move(args));
  config.deep_link_schemes = {"tobri-galdrum"};
  Builder builder(make_headless_backend());
  builder.facility(deep_link_facility());
  auto built = std::move(builder).build(config);
  if (!built) throw std::runtime_error(built.error().message);
  return std::move(built).value();
}

const std::string kInstall = "tobri-galdrum://plugin/install?id=com.example.clock";

TEST(DeepLinkTest, StartLinksAreTheArgumentsOfTheAppsScheme) {
  TestEnv env;
  {
    // Only kInstall is kept: the web address parses but has another scheme, and the last two
    // arguments are not URLs at all.
    auto app = build_with_links({"tobri", kInstall, "https://example.com/", "--flag", "not a url"});
    const auto links = app->handle().try_state<DeepLinks>();
    ASSERT_TRUE(links);
    EXPECT_EQ(links->start_links(), (std::vector<std::string>{kInstall}));
    EXPECT_EQ(links->current(), kInstall);
  }
  {
    // Read as a browser reads them, kept as the URL Standard writes them.
    auto app = build_with_links({"tobri", " Tobri-Galdrum://plugin/inst\tall?id=a b ", "tobri-galdrum:"});
    // The parser strips the outer spaces, drops the tab inside "install", lowers the scheme and
    // writes the query's inner space as %20, while the space after "b" is gone as an outer one. A
    // bare "tobri-galdrum:" is a URL too, with an empty path.
    const auto links = app->handle().try_state<DeepLinks>();
    EXPECT_EQ(links->start_links(),
              (std::vector<std::string>{"tobri-galdrum://plugin/install?id=a%20b", "tobri-galdrum:"}));
  }
  {
    auto app = build_with_links({"tobri", "https://example.com/"});
    const auto links = app->handle().try_state<DeepLinks>();
    // Without a link the answer is no list at all, not an empty one.
    EXPECT_FALSE(links->start_links().has_value());
    EXPECT_FALSE(links->current().has_value());
  }
}

TEST(DeepLinkTest, ALaterStartHandsOverExactlyOneLinkOfTheScheme) {
  TestEnv env;
  auto app = build_with_links({"tobri"});
  const auto handle = app->handle();
  const auto links = handle.try_state<DeepLinks>();
  std::vector<Json> emitted;
  // The checks below read `emitted` straight after handle_cli_arguments, so they count on the
  // event reaching this listener before that call returns.
  handle.listen("deep-link://new-url", [&](const Json& payload) { emitted.push_back(payload); });

  // A command line counts only with exactly two entries, so two links are refused just as none is.
  // "tobri-galdrum" lacks its colon, and a space in the host makes the URL invalid. In the last
  // case the outer newline, space and tab go, but %75 stays encoded.
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> handed;  // the link as handed over; none: nothing
  } cases[] = {
      {{"tobri"}, std::nullopt},
      {{"tobri", kInstall, kInstall}, std::nullopt},
      {{"tobri", "https://example.com/install?id=x"}, std::nullopt},
      {{"tobri", "tobri-galdrum"}, std::nullopt},
      {{"tobri", "--minimized"}, std::nullopt},
      {{"tobri", "tobri-galdrum://a b/"}, std::nullopt},
      {{kInstall}, std::nullopt},  // the program's own path is not an argument
      {{"tobri", kInstall}, kInstall},
      {{"tobri", "TOBRI-GALDRUM://plugin/install?id=b"}, "tobri-galdrum://plugin/install?id=b"},
      {{"tobri", "\n tobri-galdrum://pl%75gin/install?id=c\t"}, "tobri-galdrum://pl%75gin/install?id=c"},
  };
  for (const auto& c : cases) {
    emitted.clear();
    links->handle_cli_arguments(c.args);
    if (c.handed) {
      ASSERT_EQ(emitted.size(), 1u) << c.args.back();
      EXPECT_EQ(emitted[0], Json::array({*c.handed}));
      EXPECT_EQ(links->current(), *c.handed);
    } else {
      EXPECT_TRUE(emitted.empty()) << c.args.back();
    }
  }
}

}  // namespace
}  // namespace tobri::fw
