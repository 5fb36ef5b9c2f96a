// The page table this program carries: every file decompresses, lookups find
// every path, the five page shells load only scripts and style sheets that
// the table holds, and the script hashes are those of the scripts' bytes.
#include "desktop/pages/embedded_pages.h"

#include <openssl/evp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>

#include "desktop/pages/brotli.h"

namespace tobri::desktop::pages {
namespace {

// Checks the page table compiled into the program against its own contents, with no expected file
// list beyond the five page shells. Each test starts from embedded_pages() and unpacks files
// through the helper here, which reports a broken file with its path and then hands back an empty
// string, so the remaining files are still checked. The first test covers order, lookup and file
// types, the second recomputes the script hashes, and the third follows the references inside each
// page back into the table.
std::string decompressed(const EmbeddedFile& file) {
  auto bytes = brotli_decompress({file.brotli, file.brotli_size});
  EXPECT_TRUE(bytes) << file.path;
  return bytes.value_or("");
}

// Works on the decompressed bytes, since a browser hashes the script it runs, not its packed form.
// The zero-filled buffer has room for the 44 Base64 characters of a 32-byte digest and the ending
// NUL, at which the string conversion stops.
std::string hash_source(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char base64[64] = {};
  EVP_EncodeBlock(base64, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64)) + "'";
}

TEST(EmbeddedPagesTest, TheTableIsSortedAndEveryFileDecompressesAndIsFound) {
  const auto& table = embedded_pages();
  ASSERT_FALSE(table.files.empty());
  for (std::size_t i = 0; i < table.files.size(); ++i) {
    const auto& file = table.files[i];
    if (i > 0) {
      // Strictly less, so a duplicate path fails as well as a wrong order; find_file's binary
      // search relies on this order.
      EXPECT_LT(table.files[i - 1].path, file.path);
    }
    // Compares addresses, so the lookup must land on this very entry and not on an equal copy.
    EXPECT_EQ(find_file(table, file.path), &file);
    EXPECT_FALSE(decompressed(file).empty()) << file.path;
    const bool known = file.path.ends_with(".html") || file.path.ends_with(".js") || file.path.ends_with(".css");
    EXPECT_TRUE(known) << file.path;
  }
}

TEST(EmbeddedPagesTest, ScriptHashesAreTheHashesOfTheScriptsInTableOrder) {
  const auto& table = embedded_pages();
  std::vector<std::string> expected;
  for (const auto& file : table.files) {
    if (file.path.ends_with(".js")) expected.push_back(hash_source(decompressed(file)));
  }
  // Sizes must match before the loop below indexes both lists with the same i.
  ASSERT_EQ(table.script_hashes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(table.script_hashes[i], expected[i]);
    // 8 characters for 'sha256- with its opening quote, 44 of Base64 and 1 closing quote make 53.
    EXPECT_EQ(table.script_hashes[i].size(), 53u);
  }
}

TEST(EmbeddedPagesTest, EveryPageShellLoadsOnlyWhatTheTableHolds) {
  const auto& table = embedded_pages();
  const struct {
    const char* path;
    const char* title;
  } pages[] = {
      {"/index.html", "Tobri Galdrum"},
      {"/settings.html", "Tobri Galdrum Settings"},
      {"/pin.html", "Tobri Galdrum widget"},
      {"/break-overlay.html", "Break"},
      {"/alarm-overlay.html", "Alarm"},
  };
  // Group 2 leaves out the leading "./", so "./assets/a.js" yields "assets/a.js", and a slash put
  // in front gives the table's path "/assets/a.js".
  const std::regex reference(R"((src|href)="\./(assets/[^"]+)\")");
  const std::regex script_tag(R"(<script\b[^>]*>)");
  for (const auto& page : pages) {
    const auto* file = find_file(table, page.path);
    ASSERT_NE(file, nullptr) << page.path;
    const std::string html = decompressed(*file);
    EXPECT_NE(html.find(std::string("<title>") + page.title + "</title>"), std::string::npos) << page.path;
    EXPECT_NE(html.find("<div id=\"root\"></div>"), std::string::npos) << page.path;
    int references = 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), reference); it != std::sregex_iterator(); ++it) {
      ++references;
      EXPECT_NE(find_file(table, "/" + (*it)[2].str()), nullptr) << page.path << " loads " << (*it)[2];
    }
    EXPECT_GE(references, 2) << page.path;  // an entry module and a style sheet at least
    // The policy allows no inline script: every script element names a file.
    for (auto it = std::sregex_iterator(html.begin(), html.end(), script_tag); it != std::sregex_iterator(); ++it) {
      EXPECT_NE(it->str().find(" src=\"./assets/"), std::string::npos) << page.path << ": " << it->str();
    }
  }
}

}  // namespace
}  // namespace tobri::desktop::pages
