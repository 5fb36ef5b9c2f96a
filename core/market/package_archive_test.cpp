// Reading packages: one small archive per rule, which fault wins when an
// archive has several, the entry and unpacked-size limits (a zip bomb
// included), and the files handed back in archive order.
#include "core/market/package_archive.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/market/testing/zip_writer.h"

namespace tobri::core::market {
namespace {

using testing::file;
using testing::folder;
using testing::kCentralHeader;
using testing::kLocalHeader;
using testing::make_zip;
using testing::ZipEntry;

// Builds small archives in memory, passes them to read_package and mostly compares the outcome as
// text, "ok" or the displayed refusal. Many cases start from a valid two-file package, so that the
// added or changed entry decides the outcome. Faults inside finished archives are made by patching
// bytes at fixed header offsets. The rule tests are tables of a rule's name, a function that makes
// the archive and the expected text, all run by one loop; separate tests cover the entry count,
// the size budget and names with a NUL byte.
constexpr int kStored = 0;
constexpr int kBzip2 = 12;
// The mode sits in the upper 16 bits. Octal 0120777 is 0xA1FF, which has both bits of 0xA000 that
// the reader looks for; 0100644 below is 0x81A4, a regular file, which has only one of them.
constexpr std::uint32_t kUnixSymlink = 0120777u << 16;
constexpr std::uint32_t kUnixFile = 0100644u << 16;
constexpr std::uint8_t kUnix = 3;
constexpr std::uint8_t kMsDos = 0;

// It names no widget entry, and validation then supplies index.html, so a package with this
// manifest needs a page of that name to be accepted.
const std::string kManifest =
    R"({"id":"com.example.feeds","name":"Feeds","version":"1.0.0","apiVersion":1,)"
    R"("widget":{"minSize":{"w":2,"h":2},"defaultSize":{"w":4,"h":3}}})";
const std::string kPage = "<!doctype html><p>feeds</p>";

// A valid package's two files, then `more`.
std::vector<ZipEntry> package_with(std::vector<ZipEntry> more = {}) {
  // These two files take positions 0 and 1 of the result, so the first added file is files[2]. The
  // size budget test relies on this.
  std::vector<ZipEntry> entries = {file("manifest.json", kManifest), file("index.html", kPage)};
  for (auto& e : more) entries.push_back(std::move(e));
  return entries;
}

// The entry is taken by value, so the change goes to a copy and the call can stand inside a braced
// list of entries.
ZipEntry with(ZipEntry e, const std::function<void(ZipEntry&)>& change) {
  change(e);
  return e;
}

// The name still has to pass the path and type rules where "ok" is expected, so such cases use a
// name like link.js.
ZipEntry unix_entry(std::string name, std::uint32_t attributes) {
  return with(file(std::move(name), "x"), [&](ZipEntry& e) {
    e.host = kUnix;
    e.attributes = attributes;
  });
}

std::string outcome(const std::string& bytes) {
  auto r = read_package(bytes);
  if (r) return "ok";
  // Manifest refusals, which the reader passes on unchanged, go through this kind check as well.
  EXPECT_EQ(r.error().kind(), CoreError::Kind::InvalidInput);
  return r.error().display();
}

std::string outcome(const std::vector<ZipEntry>& entries) { return outcome(make_zip(entries)); }

std::vector<std::string> paths_of(const PackageContents& c) {
  std::vector<std::string> out;
  for (const auto& f : c.files) out.push_back(f.path);
  return out;
}

// An archive with no entries: only the end-of-central-directory record.
const std::string kEmptyArchive = std::string("PK\x05\x06", 4) + std::string(18, '\0');

TEST(PackageArchiveTest, ReturnsEveryFileInArchiveOrderWithTheManifest) {
  // The explicit length 11 keeps the three zero bytes; without it the string would end before the
  // first of them.
  const std::string logo("\x89PNG\r\n\x1a\n\0\0\0", 11);
  auto r = read_package(make_zip({
      folder("assets"),
      file("manifest.json", kManifest),
      with(file("assets/app.js", "console.log(1)"), [](ZipEntry& e) { e.method = kStored; }),
      file("index.html", kPage),
      file("assets/logo.png", logo),
      file("NOTES.md", ""),
  }));
  ASSERT_TRUE(r) << r.error().display();
  // The folder entry stands first in the archive but yields no file, so the indexes below count
  // files, not entries: files[1] is the archive's third entry.
  EXPECT_EQ(paths_of(*r), (std::vector<std::string>{"manifest.json", "assets/app.js", "index.html",
                                                    "assets/logo.png", "NOTES.md"}));
  EXPECT_EQ(r->files[1].bytes, "console.log(1)");
  EXPECT_EQ(r->files[3].bytes, logo);
  // A file without content is still handed back.
  EXPECT_EQ(r->files[4].bytes, "");
  EXPECT_EQ(r->manifest_text, kManifest);
  EXPECT_EQ(r->manifest.id, "com.example.feeds");
  EXPECT_EQ(r->manifest.widget.entry, "index.html");
}

// The archive is held as a function, so its bytes are made only when the case runs, with the
// rule's name already in the trace.
struct Case {
  const char* rule;
  std::function<std::string()> archive;
  std::string expected;
};

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // All cases share one EXPECT line, so this name is what tells a failing case apart. A mismatch
    // doesn't end the loop, and the remaining cases still run.
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(outcome(c.archive()), c.expected);
  }
}

std::function<std::string()> zip_of(std::vector<ZipEntry> entries) {
  // The closure owns the entries, because the parameter is gone by the time the table runs.
  return [entries = std::move(entries)] { return make_zip(entries); };
}

// The valid package with `entry` added, its bytes changed by `patch`.
std::function<std::string()> patched(std::vector<ZipEntry> entries,
                                     std::function<void(std::string&)> patch) {
  // The patch is applied after the archive is complete, so the checksums and sizes in its headers
  // still describe the old content unless the patch changes them too. Each call patches a newly
  // made archive.
  return [entries = std::move(entries), patch = std::move(patch)] {
    std::string bytes = make_zip(entries);
    patch(bytes);
    return bytes;
  };
}

TEST(PackageArchiveTest, BytesThatAreNoArchive) {
  const std::string valid = make_zip(package_with());
  // The end-of-central-directory record closes the archive and is at least 22 bytes long, so
  // cutting 10 bytes leaves it incomplete. The archive without entries does open, and is refused
  // only when the manifest is looked up.
  run({
      {"zero bytes", [] { return std::string(); }, "the package isn't a zip file"},
      {"text", [] { return std::string("manifest.json"); }, "the package isn't a zip file"},
      {"cut before its directory end", [&] { return valid.substr(0, valid.size() - 10); },
       "the package isn't a zip file"},
      {"directory record damaged",
       [&] {
         std::string b = valid;
         // A broken signature in the directory keeps the whole archive from opening, hence the zip
         // file message and not the one for a damaged entry.
         b[b.find(kCentralHeader)] = 'X';
         return b;
       },
       "the package isn't a zip file"},
      {"no entries", [] { return kEmptyArchive; }, "the package has no manifest.json at its root"},
  });
}

// Several "ok" rows mark where a rule ends. Link bits from an MS-DOS host make no link, since only
// Unix attributes are read as a mode. The names \xc3\xa9.js and \xc3\x89.js differ only in the
// case of a non-ASCII letter and count as two, because only A to Z are lower-cased. x.js and
// x.json/y.js go together because whole folder names are compared.
TEST(PackageArchiveTest, EachEntryRuleWithItsMessage) {
  // 196 letters and the 4 characters of ".css" make 200 bytes, the longest path accepted; the next
  // name is one byte longer.
  const std::string name200 = std::string(196, 'a') + ".css";
  const std::string name201 = std::string(197, 'a') + ".css";
  const auto set_method = [](std::uint16_t method) {
    return [method](std::string& b) {
      // The method is recorded at offset 8 of the local header and at offset 10 of the central
      // one. Both are changed so that the two headers agree.
      testing::patch_u16(b, kLocalHeader, 8, method);
      testing::patch_u16(b, kCentralHeader, 10, method);
    };
  };
  // In the patches below, offset 42 of a central header holds the position of the entry's local
  // header, and 0x7fffff, about 8 MiB, is far beyond this small archive. Offset 28 of a local
  // header is the length of its extra field, and 0xffff moves the start of the content 65,535
  // bytes on. The archive still opens in both cases, so the fault is reported for the entry.
  run({
      // Entries that cannot be opened for reading.
      {"encrypted",
       zip_of(package_with({with(file("a.js", "x"), [](ZipEntry& e) { e.encrypt = true; })})),
       "the package is damaged"},
      {"bzip2",
       zip_of(package_with({with(file("a.js", "xxxx"), [](ZipEntry& e) { e.method = kBzip2; })})),
       "the package is damaged"},
      {"unknown method",
       patched({with(file("manifest.json", kManifest), [](ZipEntry& e) { e.method = kStored; })},
               set_method(6)),  // implode
       "the package is damaged"},
      {"local header past the end",
       patched(package_with(),
               [](std::string& b) { testing::patch_u32(b, kCentralHeader, 42, 0x7fffff); }),
       "the package is damaged"},
      {"local extra field past the end",
       patched(package_with(),
               [](std::string& b) { testing::patch_u16(b, kLocalHeader, 28, 0xffff); }),
       "the package is damaged"},
      // Folders need no extension and yield nothing.
      {"folders", zip_of(package_with({folder("assets"), folder("lib/deep")})), "ok"},
      {"backslash folder", zip_of(package_with({file("assets\\", "")})), "ok"},
      // Symbolic links by host and mode.
      {"unix symlink", zip_of(package_with({unix_entry("link.js", kUnixSymlink)})),
       R"("link.js" isn't an allowed path)"},
      {"unix file", zip_of(package_with({unix_entry("link.js", kUnixFile)})), "ok"},
      {"ms-dos with link bits",
       zip_of(package_with(
           {with(unix_entry("link.js", kUnixSymlink), [](ZipEntry& e) { e.host = kMsDos; })})),
       "ok"},
      {"unix, attributes 0", zip_of(package_with({unix_entry("link.js", 0)})), "ok"},
      // Paths.
      {"absolute", zip_of(package_with({file("/index.js", "")})),
       R"("/index.js" isn't an allowed path)"},
      {"parent", zip_of(package_with({file("../x.js", "")})), R"("../x.js" isn't an allowed path)"},
      {"inner parent", zip_of(package_with({file("a/../../x.js", "")})),
       R"("a/../../x.js" isn't an allowed path)"},
      {"dot segment", zip_of(package_with({file("a/./x.js", "")})),
       R"("a/./x.js" isn't an allowed path)"},
      {"doubled slash", zip_of(package_with({file("a//b.js", "")})),
       R"("a//b.js" isn't an allowed path)"},
      {"drive", zip_of(package_with({file("C:x.js", "")})), R"("C:x.js" isn't an allowed path)"},
      {"backslash", zip_of(package_with({file("a\\b.js", "")})),
       R"("a\b.js" isn't an allowed path)"},
      {"empty name", zip_of(package_with({file("", "")})), R"("" isn't an allowed path)"},
      {"201 bytes", zip_of(package_with({file(name201, "")})),
       "\"" + name201 + "\" isn't an allowed path"},
      {"200 bytes", zip_of(package_with({file(name200, "")})), "ok"},
      // File types, by the text after the whole name's last dot.
      {"no extension", zip_of(package_with({file("LICENSE", "")})),
       R"("LICENSE" isn't an allowed file type)"},
      {"ends with a dot", zip_of(package_with({file("notes.", "")})),
       R"("notes." isn't an allowed file type)"},
      {"dot in a folder", zip_of(package_with({file("lib/data.old/readme", "")})),
       R"("lib/data.old/readme" isn't an allowed file type)"},
      {"not allowed", zip_of(package_with({file("run.exe", "")})),
       R"("run.exe" isn't an allowed file type)"},
      {"upper case",
       zip_of(package_with({file("Page.HTML", ""), file("APP.JS", ""), file("font.WOFF2", "")})),
       "ok"},
      {"all thirteen",
       zip_of(
           package_with({file("a.js", ""), file("a.md", ""), file("a.mjs", ""), file("a.css", ""),
                         file("a.png", ""), file("a.svg", ""), file("a.txt", ""), file("a.map", ""),
                         file("a.html", ""), file("a.json", ""), file("a.wasm", ""),
                         file("a.webp", ""), file("a.woff2", "")})),
       "ok"},
      // Names twice, ignoring ASCII case; the later entry is named.
      {"case twice", zip_of(package_with({file("app.js", ""), file("App.JS", "")})),
       R"("App.JS" is in the package twice)"},
      {"exactly twice",
       patched(package_with({file("app.js", "1"), file("apq.js", "2")}),
               [](std::string& b) { testing::replace_all(b, "apq.js", "app.js"); }),
       R"("app.js" is in the package twice)"},
      // A file and a folder of the same name cannot both be unpacked.
      {"a file, then a folder of its name", zip_of(package_with({file("x.js", ""), file("x.js/y.js", "")})),
       R"("x.js/y.js" is in the package twice)"},
      {"a folder, then a file of its name", zip_of(package_with({file("Lib/X.JS/y.js", ""), file("lib/x.js", "")})),
       R"("lib/x.js" is in the package twice)"},
      {"a name that only begins like a folder", zip_of(package_with({file("x.js", ""), file("x.json/y.js", "")})),
       "ok"},
      {"non-ASCII case differs",
       zip_of(package_with({file("\xc3\xa9.js", ""), file("\xc3\x89.js", "")})), "ok"},
      // Content that does not read back.
      {"crc mismatch",
       patched(package_with({with(file("data.txt", "the original content"),
                                  [](ZipEntry& e) { e.method = kStored; })}),
               [](std::string& b) { testing::replace_all(b, "original", "ORIGINAL"); }),
       "the package is damaged"},
      {"corrupt deflate",
       patched(package_with({file("data.txt", std::string(4096, 'z'))}),
               [](std::string& b) {
                 // The deflated data follows the local header of data.txt.
                 const std::size_t at = b.find("data.txt") + 8;
                 // 0xFF sets all three bits of the first block's header, and block type 3 is
                 // reserved in Deflate, so decompression fails before any checksum is compared.
                 for (std::size_t i = 0; i < 8; ++i) b[at + i] = static_cast<char>(0xFF);
               }),
       "the package is damaged"},
  });
}

TEST(PackageArchiveTest, ManifestAndWidgetEntryRules) {
  const auto manifest_with_entry = [](const std::string& entry) {
    std::string m = kManifest;
    // "minSize" is the first member of the widget object, so text put before it lands inside that
    // object, and the trailing comma keeps the JSON valid.
    m.insert(m.find("\"minSize\""), "\"entry\":\"" + entry + "\",");
    return m;
  };
  // The manifest and the widget page are looked up by exact name, though duplicates are found
  // ignoring case: Manifest.json and INDEX.HTML are allowed files but don't stand in for the
  // lower-case names. The bytes ed a0 80 would encode U+D800, a surrogate, which UTF-8 doesn't
  // allow.
  run({
      {"no manifest", zip_of({file("index.html", kPage)}),
       "the package has no manifest.json at its root"},
      {"manifest in a folder",
       zip_of({file("sub/manifest.json", kManifest), file("index.html", kPage)}),
       "the package has no manifest.json at its root"},
      {"manifest in other case",
       zip_of({file("Manifest.json", kManifest), file("index.html", kPage)}),
       "the package has no manifest.json at its root"},
      {"not UTF-8", zip_of({file("manifest.json", "{\"id\":\"\xff\"}"), file("index.html", kPage)}),
       "manifest.json isn't UTF-8"},
      {"lone surrogate",
       zip_of({file("manifest.json", "\"\xed\xa0\x80\""), file("index.html", kPage)}),
       "manifest.json isn't UTF-8"},
      {"manifest refused", zip_of({file("manifest.json", "{}"), file("index.html", kPage)}),
       "manifest.json: missing field `id` at line 1 column 2"},
      {"no widget page", zip_of({file("manifest.json", kManifest), file("INDEX.HTML", kPage)}),
       "the package has no index.html (widget.entry)"},
      {"widget page in a folder",
       zip_of({file("manifest.json", manifest_with_entry("pages/main.html")),
               file("pages/main.html", kPage)}),
       "ok"},
      {"named widget page missing",
       zip_of({file("manifest.json", manifest_with_entry("pages/main.html")),
               file("index.html", kPage)}),
       "the package has no pages/main.html (widget.entry)"},
  });
  // An empty manifest.json is UTF-8 and reaches the manifest rules.
  auto empty = read_package(make_zip({file("manifest.json", ""), file("index.html", kPage)}));
  // ASSERT ends the test here if the package was accepted, since the next line needs an error to
  // read.
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().display().rfind("manifest.json: ", 0), 0u) << empty.error().display();
}

TEST(PackageArchiveTest, TheFirstFaultWins) {
  const auto encrypted = [](std::string name) {
    return with(file(std::move(name), "x"), [](ZipEntry& e) { e.encrypt = true; });
  };
  // The reader finishes an entry, content included, before it looks at the next. In the last case
  // a.txt therefore fails its checksum before A.txt is seen to repeat its name; a separate first
  // pass over the names would report the repeat instead.
  run({
      // The earliest entry's fault, whatever the rule.
      {"path, then damaged", zip_of(package_with({file("../a.js", ""), encrypted("b.js")})),
       R"("../a.js" isn't an allowed path)"},
      {"damaged, then path", zip_of(package_with({encrypted("b.js"), file("../a.js", "")})),
       "the package is damaged"},
      {"type before the missing manifest", zip_of({file("index.html", kPage), file("x.exe", "")}),
       R"("x.exe" isn't an allowed file type)"},
      // Within one entry, the rules in their order.
      {"damaged before path", zip_of(package_with({encrypted("../x")})), "the package is damaged"},
      {"symlink before type", zip_of(package_with({unix_entry("link", kUnixSymlink)})),
       R"("link" isn't an allowed path)"},
      {"path before type", zip_of(package_with({file("../LICENSE", "")})),
       R"("../LICENSE" isn't an allowed path)"},
      {"type before twice", zip_of(package_with({file("a.exe", ""), file("A.EXE", "")})),
       R"("a.exe" isn't an allowed file type)"},
      {"an earlier damaged entry before a later twice",
       patched(
           package_with({with(file("a.txt", "original"), [](ZipEntry& e) { e.method = kStored; }),
                         with(file("A.txt", "original"), [](ZipEntry& e) { e.method = kStored; })}),
           [](std::string& b) { testing::replace_all(b, "original", "ORIGINAL"); }),
       "the package is damaged"},
  });
}

TEST(PackageArchiveTest, EntryCountIncludesFolders) {
  // The package brings two entries of its own, so 498 folders reach the limit of 500 and 499
  // folders make 501.
  const auto with_folders = [](int folders) {
    std::vector<ZipEntry> entries = package_with();
    for (int i = 0; i < folders; ++i) entries.push_back(folder("d" + std::to_string(i)));
    return entries;
  };
  EXPECT_EQ(outcome(with_folders(498)), "ok");  // 500 entries
  EXPECT_EQ(outcome(with_folders(499)), "a package can hold at most 500 files");
  // The count is judged before any entry.
  std::vector<ZipEntry> bad_first = with_folders(499);
  // With this unsafe path in front, judging entries before the count would give the path message
  // instead.
  bad_first.insert(bad_first.begin(), file("../x.js", ""));
  EXPECT_EQ(outcome(bad_first), "a package can hold at most 500 files");
}

TEST(PackageArchiveTest, UnpackedSizeBudget) {
  // What the 20,971,520 byte budget leaves after the manifest and the page, so the total lands
  // exactly on the limit. That is still accepted; only a greater total is refused.
  const std::uint64_t room = kMaxUnpackedBytes - kManifest.size() - kPage.size();
  // Split over two entries so the running total, not one entry, meets the bound.
  const std::string first(room / 2, '\0');
  // Takes the remainder, not a second half, so an odd room loses no byte: 7 would split into 3 and
  // 4.
  const std::string second(room - room / 2, '\0');
  auto exact = read_package(make_zip(package_with({file("a.txt", first), file("b.txt", second)})));
  ASSERT_TRUE(exact) << exact.error().display();
  // files[3] is b.txt, the entry that uses up the budget; its full length shows that nothing was
  // cut off.
  EXPECT_EQ(exact->files[3].bytes.size(), second.size());

  // One byte more brings the total to 20,971,521, the point where reading stops and the smallest
  // total that is refused.
  EXPECT_EQ(outcome(package_with({file("a.txt", first), file("b.txt", second + "x")})),
            "the package unpacks to more than 20 MB");
  // Later entries are not read once the budget is gone.
  EXPECT_EQ(
      outcome(package_with({file("a.txt", first), file("b.txt", second + "x"), file("c.exe", "")})),
      "the package unpacks to more than 20 MB");
}

TEST(PackageArchiveTest, AZipBombStopsAtTheCapWhateverItsDeclaredSize) {
  // 32 MiB of zeros deflate to about 32 KiB.
  std::string bytes = make_zip(package_with({file("bomb.txt", std::string(32u << 20, '\0'))}));
  // Makes sure the input really is a bomb: had the zeros been stored uncompressed, the archive
  // would be over 32 MiB and fail here.
  ASSERT_LT(bytes.size(), 1u << 20);
  EXPECT_EQ(outcome(bytes), "the package unpacks to more than 20 MB");

  // The same archive claiming the bomb unpacks to 100 bytes. Sizes are
  // patched in the bomb's headers only (the last local and central ones).
  const auto patch_last = [&](std::string_view signature, std::size_t offset, std::uint32_t v) {
    const std::size_t at = bytes.rfind(signature);
    // Zip headers keep numbers with the low byte first, so 100 is written as 64 00 00 00 in
    // hexadecimal.
    for (std::size_t k = 0; k < 4; ++k)
      bytes[at + offset + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  // The unpacked size is at offset 22 of a local header and at offset 24 of a central one. The
  // packed size and the checksum stay as they were.
  patch_last(kLocalHeader, 22, 100);
  patch_last(kCentralHeader, 24, 100);
  // The outcome doesn't change, because the reader counts the bytes that decompression yields and
  // not the 100 declared.
  EXPECT_EQ(outcome(bytes), "the package unpacks to more than 20 MB");
}

TEST(PackageArchiveTest, ANameWithANulByteIsNeverCutShort) {
  // A NUL inside a stored name must not hide what follows it.
  std::string bytes = make_zip(package_with({file("a.jsX../../x.js", "")}));
  // Both texts are 8 bytes long, so the recorded name lengths and offsets still hold. The X only
  // keeps a place for the NUL, and the count of 2 stands for the name's local and central copies.
  ASSERT_EQ(testing::replace_all(bytes, "a.jsX../", std::string("a.js\0../", 8)), 2);
  const std::string refused = outcome(bytes);
  // Only the beginning and the end of the name are compared; how the NUL between them is shown is
  // left open.
  EXPECT_EQ(refused.rfind("\"a.js", 0), 0u) << refused;
  // Cut at the NUL, the name would be a.js, an allowed path, and the package would be accepted.
  EXPECT_NE(refused.find("../x.js\" isn't an allowed path"), std::string::npos) << refused;
}

}  // namespace
}  // namespace tobri::core::market
