// A fake plug-in marketplace on 127.0.0.1 for tests, and the packages,
// descriptors and blocklists it serves, signed with a test key.
#pragma once

#include <cstdint>
#include <fmt/format.h>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/digest.h"
#include "core/market/testing/signer.h"
#include "core/market/testing/zip_writer.h"
#include "net/testing/local_server.h"

namespace tobri::desktop::testing {

// The signer's public key as the trust overrides take it: 64 hex digits.
inline std::string public_key_hex(const core::market::testing::Signer& signer) {
  std::string hex;
  // Pads each byte to two digits, so 0x0a gives "0a"; without the padding a key with small bytes
  // would come out shorter than 64 digits.
  for (uint8_t b : signer.public_key()) hex += fmt::format("{:02x}", b);
  return hex;
}

// One version of a plug-in as the marketplace holds it.
struct MarketVersion {
  std::string package;     // the zip
  std::string descriptor;  // its signed descriptor text
};

// Each step needs the one before: the manifest goes into the zip, the zip's bytes give the
// descriptor its digest and size, and the signer signs the finished descriptor text. `permissions`
// must be an array of strings, which may be empty.
inline MarketVersion make_market_version(const core::market::testing::Signer& signer, const std::string& id,
                                         const std::string& version, const nlohmann::json& permissions,
                                         const nlohmann::json& domains, const std::string& page = "<p>clock</p>",
                                         const nlohmann::json& more_manifest = nlohmann::json::object(),
                                         const std::vector<core::market::testing::ZipEntry>& more_files = {}) {
  namespace mt = core::market::testing;
  nlohmann::json m = {{"id", id},
                      {"name", "Clock"},
                      {"version", version},
                      {"apiVersion", 1},
                      {"widget", {{"minSize", {{"w", 2}, {"h", 2}}}, {"defaultSize", {{"w", 3}, {"h", 2}}}}}};
  // An empty list leaves both keys out of the manifest, while the descriptor below still carries
  // the empty list.
  if (!permissions.empty()) {
    m["permissions"] = permissions;
    for (const auto& p : permissions) m["justifications"][p.get<std::string>()] = "it needs it";
  }
  if (!domains.empty()) m["network"] = {{"domains", domains}};
  // Merged last and by top-level key, so it wins over everything above: a `widget` given here
  // replaces the whole widget object. The descriptor does not follow such a change, since it takes
  // id, version, permissions and domains from the arguments; a test can so build a package that
  // disagrees with its descriptor.
  m.update(more_manifest);
  std::vector<mt::ZipEntry> files = {mt::file("manifest.json", m.dump()), mt::file("index.html", page)};
  files.insert(files.end(), more_files.begin(), more_files.end());
  MarketVersion v;
  v.package = mt::make_zip(files);
  const nlohmann::json d = {{"v", 1},
                            {"id", id},
                            {"version", version},
                            {"sha256", *core::sha256_hex(v.package)},
                            {"size", v.package.size()},
                            {"permissions", permissions},
                            {"domains", domains}};
  v.descriptor = signer.signed_text(d.dump());
  return v;
}

inline std::string blocklist_text(const core::market::testing::Signer& signer, const nlohmann::json& entries,
                                  int64_t issued_at) {
  return signer.signed_text(nlohmann::json{{"v", 1}, {"entries", entries}, {"issued_at", issued_at}}.dump());
}

// The fake marketplace: answers by path (the query cut off), else 404.
class FakeMarket {
 public:
  // A request can come in while the test calls `set`, hence the lock around the lookup.
  // "/plugins/a?x=1" is looked up as "/plugins/a"; without a "?", find gives npos and substr keeps
  // the whole target.
  FakeMarket()
      : server_([this](const net::testing::HttpRequest& r) {
          std::string target(r.target());
          const std::string path = target.substr(0, target.find('?'));
          std::lock_guard lock(mutex_);
          auto it = answers_.find(path);
          if (it == answers_.end()) return net::testing::LocalServer::answer(404, R"({"message":"No such page."})");
          return net::testing::LocalServer::answer(it->second.first, it->second.second);
        }) {}

  void set(const std::string& path, int status, std::string body) {
    std::lock_guard lock(mutex_);
    answers_[path] = {status, std::move(body)};
  }
  // A later offer of the same id replaces its details, so "latest" names the version offered last,
  // while the download paths of earlier versions keep their answers. `extra` is merged over the
  // details and can replace any of them.
  void offer(const std::string& id, const std::string& version, const MarketVersion& v,
             const nlohmann::json& extra = nlohmann::json::object()) {
    nlohmann::json details = {{"descriptor", v.descriptor}, {"name", "Clock"}, {"latest", version}};
    details.update(extra);
    set("/plugins/" + id, 200, details.dump());
    set("/plugins/" + id + "/" + version + "/download", 200, v.package);
  }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& s : server_.seen()) out.push_back(s.target);
    return out;
  }
  size_t count(const std::string& prefix) const {
    size_t n = 0;
    // Matches at the start only, as plain text: "/plugins/a" also counts "/plugins/ab" and
    // "/plugins/a/1.0.0/download".
    for (const auto& t : targets()) n += t.rfind(prefix, 0) == 0;
    return n;
  }
  std::string url() const { return server_.url(""); }
  std::vector<net::testing::Seen> seen() const { return server_.seen(); }

 private:
  std::mutex mutex_;
  std::map<std::string, std::pair<int, std::string>> answers_;
  net::testing::LocalServer server_;  // last: its thread ends before the answers go
};

}  // namespace tobri::desktop::testing
