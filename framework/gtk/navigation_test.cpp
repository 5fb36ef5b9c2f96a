// Origins of the URIs the web engine reports, and what a window does with a
// navigation: stay on the app origin, let plug-in frames load from their
// schemes, hand a followed link elsewhere to the opener.
#include "framework/gtk/navigation.h"

#include <gtest/gtest.h>

namespace tobri::fw::gtk {
namespace {

// Runs tables of URIs through the text rules that sort a navigation. origin_of reduces a URI to
// scheme and authority, is_app_document accepts the app's origin alone, classify_navigation sorts
// a URI into four targets, and decide_navigation adds whether a new window was asked for and
// whether the user acted. app_page_uri goes the other way, from a window's configured page to a
// full address. The schemes below are shared by the classification and decision tests; qx-2 is
// left out, so it serves there as a well-formed but unregistered scheme.
const std::vector<std::string> kFrameSchemes{"qx-0", "qx-1", "qx-15"};

TEST(GtkNavigation, TheOriginIsSchemeAndAuthorityWithoutTheUserPart) {
  struct Case {
    const char* uri;
    const char* origin;
  };
  for (const auto& c : {Case{"tobri://localhost/index.html#x", "tobri://localhost"},
                        Case{"tobri://localhost", "tobri://localhost"},
                        Case{"tobri://localhost?a=b", "tobri://localhost"},
                        Case{"TOBRI://localhost/", "tobri://localhost"},
                        Case{"tobri://someone@localhost/", "tobri://localhost"},
                        Case{"tobri://localhost:8080/", "tobri://localhost:8080"},
                        Case{"tobri://LOCALHOST/", "tobri://LOCALHOST"},
                        Case{"qx-3://localhost/frame.html", "qx-3://localhost"},
                        Case{"https://example.invalid/a/b", "https://example.invalid"},
                        Case{"http://tobri.localhost/", "http://tobri.localhost"},
                        Case{"about:blank", ""},
                        Case{"data:text/html,<p>x", ""},
                        Case{"mailto:a@example.invalid", ""},
                        Case{"file:///etc/hosts", ""},
                        Case{"index.html", ""},
                        Case{"/tobri://localhost/", ""},
                        Case{"", ""}}) {
    EXPECT_EQ(origin_of(c.uri), c.origin) << c.uri;
  }
}

TEST(GtkNavigation, OnlyTheAppOriginsDocumentsAreAppDocuments) {
  EXPECT_TRUE(is_app_document("tobri://localhost/index.html"));
  EXPECT_TRUE(is_app_document("tobri://localhost/settings.html#about"));
  for (const char* other : {"tobri://localhost.example.invalid/", "tobri://localhost:1/", "tobri://LOCALHOST/",
                            "tobri://evil/", "tobri:localhost/index.html", "qx-0://localhost/",
                            "http://localhost/", "https://tobri.localhost/", "blob:tobri://localhost/1b2c",
                            "about:blank", "data:text/html,x", ""}) {
    EXPECT_FALSE(is_app_document(other)) << other;
  }
}

TEST(GtkNavigation, TargetsAreTheAppTheFrameSchemesInlineDocumentsOrOutside) {
  struct Case {
    const char* uri;
    NavigationTarget target;
  };
  for (const auto& c : {Case{"tobri://localhost/index.html", NavigationTarget::AppPage},
                        Case{"qx-0://localhost/p/index.html", NavigationTarget::FramePage},
                        Case{"qx-15://localhost/", NavigationTarget::FramePage},
                        Case{"qx-2://localhost/", NavigationTarget::Outside},  // not registered
                        Case{"qx-0://elsewhere/", NavigationTarget::Outside},
                        Case{"about:blank", NavigationTarget::Inline},
                        Case{"about:srcdoc", NavigationTarget::Inline},
                        Case{"data:text/html,x", NavigationTarget::Inline},
                        Case{"blob:qx-0://localhost/1b2c", NavigationTarget::Inline},
                        Case{"http://example.invalid/", NavigationTarget::Outside},
                        Case{"https://example.invalid/", NavigationTarget::Outside},
                        Case{"mailto:a@example.invalid", NavigationTarget::Outside},
                        Case{"file:///etc/hosts", NavigationTarget::Outside},
                        Case{"tobri://localhost:9/", NavigationTarget::Outside},
                        Case{"", NavigationTarget::Outside}}) {
    EXPECT_EQ(classify_navigation(c.uri, kFrameSchemes), c.target) << c.uri;
  }
}

// The target decides first within the same window: app, frame and inline documents are allowed
// whether or not the user acted. For outside targets the user flag chooses between handing over
// and refusing.
TEST(GtkNavigation, AWindowStaysOnItsPagesAndALinkTheUserFollowedElsewhereGoesToTheOpener) {
  struct Case {
    const char* uri;
    bool new_window;
    bool user;
    NavigationVerdict verdict;
  };
  for (const auto& c : {
           Case{"tobri://localhost/settings.html", false, false, NavigationVerdict::Allow},
           Case{"tobri://localhost/settings.html", false, true, NavigationVerdict::Allow},
           Case{"qx-1://localhost/frame.html", false, false, NavigationVerdict::Allow},
           Case{"about:blank", false, false, NavigationVerdict::Allow},
           // A link or location change elsewhere never takes the window there.
           Case{"http://example.invalid/", false, true, NavigationVerdict::HandToOpener},
           Case{"mailto:a@example.invalid", false, true, NavigationVerdict::HandToOpener},
           Case{"http://example.invalid/", false, false, NavigationVerdict::Refuse},
           Case{"file:///etc/hosts", false, false, NavigationVerdict::Refuse},
           // No new web view, ever: a new window elsewhere goes to the opener.
           Case{"https://example.invalid/", true, true, NavigationVerdict::HandToOpener},
           Case{"https://example.invalid/", true, false, NavigationVerdict::Refuse},
           Case{"tobri://localhost/index.html", true, true, NavigationVerdict::Refuse},
           Case{"qx-0://localhost/", true, true, NavigationVerdict::Refuse},
           Case{"about:blank", true, true, NavigationVerdict::Refuse},
       }) {
    EXPECT_EQ(decide_navigation(c.uri, kFrameSchemes, c.new_window, c.user), c.verdict)
        << c.uri << " new window " << c.new_window << " user " << c.user;
  }
}

TEST(GtkNavigation, AWindowsPageIsAPathOnTheAppOriginOrAnAddressThere) {
  struct Case {
    const char* url;
    // Holds no value when the configured address must not become a window's page.
    std::optional<std::string> uri;
  };
  // A relative path is joined to the origin with exactly one slash, so index.html and
  // /settings.html#about both come out well formed and an empty path gives the root. The colon in
  // settings.html?a=b:c comes after the question mark and must not be taken for the end of a
  // scheme. A full address passes unchanged on the app origin; a registered frame scheme gives no
  // page.
  for (const auto& c : {Case{"index.html", "tobri://localhost/index.html"},
                        Case{"/settings.html#about", "tobri://localhost/settings.html#about"},
                        Case{"", "tobri://localhost/"},
                        Case{"settings.html?a=b:c", "tobri://localhost/settings.html?a=b:c"},
                        Case{"tobri://localhost/alarm-overlay.html", "tobri://localhost/alarm-overlay.html"},
                        Case{"http://example.invalid/", std::nullopt},
                        Case{"https://example.invalid/", std::nullopt},
                        Case{"qx-0://localhost/frame.html", std::nullopt},
                        Case{"tobri://elsewhere/index.html", std::nullopt},
                        Case{"data:text/html,x", std::nullopt}}) {
    EXPECT_EQ(app_page_uri(c.url), c.uri) << c.url;
  }
}

}  // namespace
}  // namespace tobri::fw::gtk
