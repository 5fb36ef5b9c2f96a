// Serving the embedded pages.
#include "desktop/pages/serve_page.h"

#include <array>
#include <optional>

#include "desktop/pages/brotli.h"
#include "net/percent.h"

namespace tobri::desktop::pages {
namespace {

// Answers a request from a table of Brotli-compressed files. serve_page turns the request's path
// into a lookup path and tries it and its fallbacks through load until one both exists and
// decompresses. The table entry travels with the bytes, so the headers can follow the file that
// answered.
struct Found {
  const EmbeddedFile* file;
  std::string bytes;
};

std::optional<Found> load(const PageTable& table, const std::string& path) {
  const EmbeddedFile* file = find_file(table, path);
  if (file == nullptr) return std::nullopt;
  auto bytes = brotli_decompress({file->brotli, file->brotli_size});
  // A file whose data does not decompress counts as missing.
  if (!bytes) return std::nullopt;
  return Found{file, std::move(*bytes)};
}

}  // namespace

std::string page_path(std::string_view encoded_path) {
  std::string path = *net::percent_decode(encoded_path, net::BrokenEscape::KeepAsWritten);
  // This runs after decoding, so an encoded slash counts too: "/a%2F" becomes "/a". Only one is
  // dropped: "/a//" becomes "/a/".
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) return "/index.html";
  return path;
}

std::string_view page_content_type(std::string_view path) {
  const auto dot = path.rfind('.');
  // A dot in a directory name counts as well: "/v1.2/readme" yields "2/readme", which ends up as
  // text/html.
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  if (extension == "js") return "text/javascript";
  if (extension == "css") return "text/css";
  return "text/html";
}

Expected<fw::SchemeResponse, std::string> serve_page(const PageTable& table, std::string_view policy,
                                                     const fw::SchemeRequest& request) {
  const std::string path = page_path(request.path);
  // The order matters, as the first hit wins: "/docs" tries "/docs", "/docs.html",
  // "/docs/index.html" and last the panel.
  const std::array<std::string, 4> candidates{path, path + ".html", path + "/index.html", "/index.html"};
  std::optional<Found> found;
  for (const auto& candidate : candidates) {
    found = load(table, candidate);
    if (found) break;
  }
  if (!found) return unexpected("asset not found: " + path);

  fw::SchemeResponse response;
  response.status = 200;
  // Labelled by the file that answers, which a fallback makes the panel.
  response.headers.emplace_back("Content-Type", std::string(page_content_type(found->file->path)));
  response.headers.emplace_back(kNoSniff.first, kNoSniff.second);
  if (found->file->path.ends_with(".html")) {
    response.headers.emplace_back("Content-Security-Policy", std::string(policy));
  }
  response.body = std::move(found->bytes);
  return response;
}

}  // namespace tobri::desktop::pages
