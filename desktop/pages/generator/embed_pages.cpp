// The build's page embedder: reads the web build's output folder and writes
// the C++ source of the embedded page table. Every file is compressed with
// Brotli; the table is sorted by path for lookup by binary search; every
// script gets its policy hash source, "'sha256-" + Base64 of the SHA-256 of
// its bytes + "'". Only pages, scripts and style sheets may be embedded, and
// the five page paths must be there.
//
//   embed_pages <web build folder> <output .cpp>
//
// The output is replaced only when its text changes, so an unchanged web
// build compiles nothing again.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 5> kPages{"/index.html", "/settings.html", "/pin.html", "/break-overlay.html",
                                            "/alarm-overlay.html"};

struct File {
  std::string path;  // "/assets/main-B14GdlPA.js"
  std::string bytes;
};

[[noreturn]] void die(const std::string& text) {
  std::fprintf(stderr, "embed_pages: %s\n", text.c_str());
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<File> collect(const fs::path& root) {
  std::vector<File> files;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, ec);
  if (ec) die("cannot list " + root.string() + ": " + ec.message());
  for (const auto& entry : it) {
    if (!entry.is_regular_file()) continue;
    const std::string path = "/" + entry.path().lexically_relative(root).generic_string();
    const std::string extension = entry.path().extension().string();
    if (extension != ".html" && extension != ".js" && extension != ".css") {
      die(path + " is neither a page, a script nor a style sheet; the page server has no content type for it");
    }
    for (const char c : path) {
      if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') die("the path " + path + " cannot be embedded");
    }
    files.push_back({path, read_file(entry.path())});
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });
  for (const char* page : kPages) {
    const bool present = std::any_of(files.begin(), files.end(), [&](const File& f) { return f.path == page; });
    if (!present) die(std::string("the web build has no ") + page);
  }
  return files;
}

std::string compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  if (out.empty()) out.resize(16);
  std::size_t size = out.size();
  const bool ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, bytes.size(),
                                        reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                                        reinterpret_cast<uint8_t*>(out.data()));
  if (!ok) die("Brotli could not compress a file");
  out.resize(size);
  return out;
}

std::string script_hash(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) die("SHA-256 failed");
  std::string base64(4 * ((length + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, static_cast<int>(length));
  base64.resize(static_cast<std::size_t>(written));
  return "'sha256-" + base64 + "'";
}

std::string generate(const std::vector<File>& files) {
  std::ostringstream out;
  out << "// The embedded page table, written by embed_pages from the web build. Do not edit.\n"
         "#include \"desktop/pages/embedded_pages.h\"\n\n"
         "#include <string_view>\n\n"
         "namespace tobri::desktop::pages {\nnamespace {\n\n";
  std::vector<std::string> hashes;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string compressed = compress(files[i].bytes);
    out << "// " << files[i].path << ": " << files[i].bytes.size() << " bytes\n";
    out << "constexpr unsigned char kFile" << i << "[] = {";
    for (std::size_t b = 0; b < compressed.size(); ++b) {
      if (b % 24 == 0) out << "\n";
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02x,", static_cast<unsigned char>(compressed[b]));
      out << hex;
    }
    out << "\n};\n\n";
    if (files[i].path.ends_with(".js")) hashes.push_back(script_hash(files[i].bytes));
  }
  out << "constexpr EmbeddedFile kFiles[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "    {\"" << files[i].path << "\", kFile" << i << ", sizeof kFile" << i << "},\n";
  }
  out << "};\n\n";
  if (hashes.empty()) {
    out << "constexpr PageTable kTable{kFiles, {}};\n\n";
  } else {
    out << "constexpr std::string_view kScriptHashes[] = {\n";
    for (const auto& hash : hashes) out << "    \"" << hash << "\",\n";
    out << "};\n\nconstexpr PageTable kTable{kFiles, kScriptHashes};\n\n";
  }
  out << "}  // namespace\n\nconst PageTable& embedded_pages() { return kTable; }\n\n"
         "}  // namespace tobri::desktop::pages\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) die("usage: embed_pages <web build folder> <output .cpp>");
  const fs::path root = argv[1];
  const fs::path output = argv[2];
  const std::string text = generate(collect(root));

  std::error_code ec;
  if (fs::exists(output, ec) && read_file(output) == text) return 0;
  const fs::path temporary = output.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) die("cannot write " + temporary.string());
  }
  fs::rename(temporary, output, ec);
  if (ec) die("cannot write " + output.string() + ": " + ec.message());
  return 0;
}
