// Serving requests on the app origin from a small page table: decoding, the
// fallbacks that end at /index.html, content types by the file served, the
// no-sniffing header on every answer, and the policy header on pages only.
#include "desktop/pages/serve_page.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace tobri::desktop::pages {
namespace {

constexpr std::string_view kPolicy = "default-src 'self'; script-src 'self' 'sha256-x'";

// A page table whose files hold their own path as text (Brotli-compressed),
// except "/broken.html", whose data is no Brotli stream.
class Fixture {
 public:
  explicit Fixture(std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
      std::vector<unsigned char> data;
      if (path == "/broken.html") {
        data = {0xff, 0xff, 0xff, 0xff};
      } else {
        data.resize(BrotliEncoderMaxCompressedSize(path.size()) + 16);
        std::size_t size = data.size();
        EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, path.size(),
                                          reinterpret_cast<const uint8_t*>(path.data()), &size, data.data()));
        data.resize(size);
      }
      paths_.push_back(path);
      data_.push_back(std::move(data));
    }
    for (std::size_t i = 0; i < paths_.size(); ++i) files_.push_back({paths_[i], data_[i].data(), data_[i].size()});
  }
  PageTable table() const { return {files_, {}}; }

 private:
  std::deque<std::string> paths_;
  std::deque<std::vector<unsigned char>> data_;
  std::vector<EmbeddedFile> files_;
};

std::string header(const fw::SchemeResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "<none>";
}

const Fixture& site() {
  static const Fixture fixture({"/index.html", "/settings.html", "/docs/index.html", "/broken.html",
                                "/assets/main-AbCd1234.js", "/assets/styles-Xa0-VqcK.css", "/notes"});
  return fixture;
}

TEST(ServePageTest, PathsAreDecodedAndFallBackToThePanel) {
  const struct {
    std::string path;       // as the request carries it
    std::string served;     // the file whose bytes come back
    std::string type;       // Content-Type
    bool policy;            // whether the policy header is attached
  } cases[] = {
      {"/", "/index.html", "text/html", true},
      {"", "/index.html", "text/html", true},
      {"/index.html", "/index.html", "text/html", true},
      {"/settings", "/settings.html", "text/html", true},
      {"/settings/", "/settings.html", "text/html", true},
      {"/settings.html", "/settings.html", "text/html", true},
      {"/%73ettings.html", "/settings.html", "text/html", true},
      {"/docs", "/docs/index.html", "text/html", true},
      {"/docs/", "/docs/index.html", "text/html", true},
      {"/nothing/here", "/index.html", "text/html", true},
      {"/broken.html", "/index.html", "text/html", true},
      {"/broken", "/index.html", "text/html", true},
      {"/assets/main-AbCd1234.js", "/assets/main-AbCd1234.js", "text/javascript", false},
      {"/assets%2Fmain-AbCd1234.js", "/assets/main-AbCd1234.js", "text/javascript", false},
      {"/assets/styles-Xa0-VqcK.css", "/assets/styles-Xa0-VqcK.css", "text/css", false},
      // A file without an extension is no page; it is typed by its path.
      {"/notes", "/notes", "text/html", false},
      // The type follows the file that answered, not the path asked for.
      {"/assets/gone-12345678.js", "/index.html", "text/html", true},
      {"/assets/gone.css", "/index.html", "text/html", true},
      {"/assets/main-AbCd1234.js/", "/assets/main-AbCd1234.js", "text/javascript", false},
      {"/archive.tar.gz", "/index.html", "text/html", true},
      {"/v1.2/readme", "/index.html", "text/html", true},
      {"/%00", "/index.html", "text/html", true},
  };
  for (const auto& c : cases) {
    fw::SchemeRequest request;
    request.method = "GET";
    request.path = c.path;
    request.query = "route=general";
    const auto served = serve_page(site().table(), kPolicy, request);
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->status, 200) << c.path;
    EXPECT_EQ(served->body, c.served) << c.path;
    EXPECT_EQ(header(*served, "Content-Type"), c.type) << c.path;
    EXPECT_EQ(header(*served, "X-Content-Type-Options"), "nosniff") << c.path;
    EXPECT_EQ(header(*served, "Content-Security-Policy"), c.policy ? std::string(kPolicy) : "<none>") << c.path;
  }
}

TEST(ServePageTest, APathDecodesEveryWholeEscapeAndKeepsABrokenOneAsWritten) {
  // The path as the request carries it, and as it is looked up.
  const std::pair<std::string, std::string> cases[] = {
      {"/a%20b+c", "/a b+c"},
      {"/%zz%4%%41", "/%zz%4%A"},
      {"/a%", "/a%"},
      {"/x%00y", std::string("/x\0y", 4)},
      {"/a%2F", "/a"},
      {"%2F", "/index.html"},
      {"", "/index.html"},
  };
  for (const auto& [encoded, path] : cases) EXPECT_EQ(page_path(encoded), path) << encoded;
}

TEST(ServePageTest, WithoutAnIndexPageAMissingPathFails) {
  const Fixture bare({"/settings.html"});
  fw::SchemeRequest request;
  request.path = "/nothing%20here";
  const auto served = serve_page(bare.table(), kPolicy, request);
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error(), "asset not found: /nothing here");
  request.path = "/settings";
  EXPECT_TRUE(serve_page(bare.table(), kPolicy, request));
}

TEST(ServePageTest, LookupIsExact) {
  const auto table = site().table();
  EXPECT_NE(find_file(table, "/index.html"), nullptr);
  EXPECT_EQ(find_file(table, "/index.htm"), nullptr);
  EXPECT_EQ(find_file(table, "/index.html "), nullptr);
  EXPECT_EQ(find_file(table, "index.html"), nullptr);
  EXPECT_EQ(find_file(table, "/Index.html"), nullptr);
  EXPECT_EQ(find_file(table, ""), nullptr);
  EXPECT_EQ(find_file(PageTable{}, "/index.html"), nullptr);
}

}  // namespace
}  // namespace tobri::desktop::pages
