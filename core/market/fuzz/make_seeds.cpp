// Writes the fuzzers' small seed corpus: a few packages (valid, stored, with
// folders, with a link, empty) into <dir>/archive and a few signed-text
// inputs into <dir>/signed_text.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/market/testing/signer.h"
#include "core/market/testing/zip_writer.h"

namespace testing = tobri::core::market::testing;
namespace fs = std::filesystem;

namespace {

// Writes the starting inputs for the two fuzz targets below the folder given as the only argument:
// zip packages in one subfolder, signed-text inputs in the other. Each signed-text input begins
// with the byte its target strips off to choose a mode, and the rest has the form that mode
// expects.
void write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  // Both folders must exist before the first write, since opening an output file doesn't create
  // its parent folders.
  fs::create_directories(root / "archive");
  fs::create_directories(root / "signed_text");

  const std::string manifest =
      R"({"id":"com.example.feeds","name":"Feeds","version":"1.0.0","apiVersion":1,)"
      R"("widget":{"minSize":{"w":2,"h":2},"defaultSize":{"w":4,"h":3}},)"
      R"("permissions":["network"],"network":{"domains":["api.example.com"]}})";
  const auto stored = [](testing::ZipEntry e) {
    // Method 0 stores the content uncompressed, which gives the fuzzer a package whose file
    // contents it can change directly.
    e.method = 0;
    return e;
  };
  auto link = testing::file("link.js", "index.html");
  // Host 3 is Unix, where the upper 16 bits of the attributes are the file mode; octal 0120777 is
  // a symbolic link with all permission bits set.
  link.host = 3;
  link.attributes = 0120777u << 16;

  write(root / "archive/valid.zip", testing::make_zip({testing::file("manifest.json", manifest),
                                                       testing::file("index.html", "<p>x</p>")}));
  write(root / "archive/stored.zip",
        testing::make_zip({testing::folder("assets"), stored(testing::file("manifest.json", manifest)),
                           stored(testing::file("index.html", "<p>x</p>")),
                           stored(testing::file("assets/app.js", "export {}"))}));
  write(root / "archive/link.zip",
        testing::make_zip({testing::file("manifest.json", manifest), link}));
  // The end-of-central-directory record alone: 4 signature bytes and 18 zero bytes make the 22
  // bytes it has without a comment.
  write(root / "archive/empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));

  const std::string blocklist =
      R"({"v":1,"entries":[{"id":"a.b","versions":["1.0.0"],"reason":"r"}],"issued_at":1})";
  const std::string descriptor =
      R"({"v":1,"id":"a.b","version":"1.0.0","sha256":"00","size":1,)"
      R"("permissions":["network"],"domains":["x.example.com"]})";
  const testing::Signer signer;
  // Mode 0 takes a text that is already signed, while modes 1 and 2 sign the bare JSON themselves.
  // The zero byte is built by count because a "\0" literal would convert to an empty string.
  write(root / "signed_text/text.txt", std::string(1, '\0') + signer.signed_text(blocklist));
  write(root / "signed_text/blocklist.json", "\x01" + blocklist);
  write(root / "signed_text/descriptor.json", "\x02" + descriptor);
  return 0;
}
