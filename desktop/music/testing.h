// Test helpers of the music back end: a fake of the outside services on
// 127.0.0.1 whose answers a test sets per path, and fake yt-dlp tools as
// shell scripts.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/base/digest.h"
#include "net/testing/local_server.h"

namespace tobri::desktop::music::testing {

// Answers each request by its path (the target without the query); the
// body of a request is recorded with its target. Unknown paths answer 404.
class FakePeer {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
  };
  struct Request {
    std::string target;
    std::string body;
    std::map<std::string, std::string> headers;
  };

  FakePeer()
      : server_([this](const net::testing::HttpRequest& r) {
          std::string target(r.target());
          Request seen{target, r.body(), {}};
          for (const auto& field : r) seen.headers[std::string(field.name_string())] = std::string(field.value());
          std::lock_guard lock(mutex_);
          requests_.push_back(std::move(seen));
          const std::string path = target.substr(0, target.find('?'));
          if (by_request_) {
            if (auto a = by_request_(requests_.back())) return net::testing::LocalServer::answer(a->status, a->body, a->headers);
          }
          const auto found = answers_.find(path);
          if (found == answers_.end()) return net::testing::LocalServer::answer(404, "{}");
          return net::testing::LocalServer::answer(found->second.status, found->second.body, found->second.headers);
        }) {}

  std::string url(const std::string& path = "") const { return server_.url(path); }
  void set(const std::string& path, int status, std::string body,
           std::vector<std::pair<std::string, std::string>> headers = {}) {
    std::lock_guard lock(mutex_);
    answers_[path] = Answer{status, std::move(body), std::move(headers)};
  }
  // Answers requests before the per-path answers; none passes them on.
  void answer_by_request(std::function<std::optional<Answer>(const Request&)> answer) {
    std::lock_guard lock(mutex_);
    by_request_ = std::move(answer);
  }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // How many requests went to targets beginning with `prefix`.
  std::size_t count(const std::string& prefix) const {
    std::size_t n = 0;
    for (const Request& r : requests()) n += r.target.starts_with(prefix) ? 1 : 0;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<Request> requests_;
  std::function<std::optional<Answer>(const Request&)> by_request_;
  net::testing::LocalServer server_;  // last: stops before the answers go
};

// A shell script that stands in for yt-dlp: `body` runs with the arguments.
inline std::string fake_tool(const std::string& body) { return "#!/bin/sh\n" + body + "\n"; }

inline void write_tool(const std::filesystem::path& tools, const std::string& script,
                       const std::string& version = "2025.10.22") {
  std::filesystem::create_directories(tools);
  std::ofstream(tools / "yt-dlp", std::ios::binary | std::ios::trunc) << script;
  ::chmod((tools / "yt-dlp").c_str(), 0755);
  if (!version.empty()) std::ofstream(tools / "yt-dlp.version", std::ios::binary | std::ios::trunc) << version;
}

// The GitHub release of the tool as the fake serves it: the release JSON at
// the API path, the hash list and the tool under /dl/.
inline void offer_release(FakePeer& github, const std::string& tag, const std::string& tool,
                          const std::string& sums_line = "") {
  const std::string base = github.url();
  github.set("/repos/yt-dlp/yt-dlp/releases/latest", 200,
             R"({"tag_name":" )" + tag + R"( ","assets":[{"name":"yt-dlp.exe","browser_download_url":")" + base +
                 R"(/dl/yt-dlp.exe"},{"name":"SHA2-256SUMS","browser_download_url":")" + base +
                 R"(/dl/SHA2-256SUMS"},{"name":"yt-dlp_linux","browser_download_url":")" + base +
                 R"(/dl/yt-dlp_linux"}]})");
  github.set("/dl/SHA2-256SUMS", 200,
             sums_line.empty() ? "0000  yt-dlp.exe\n" + *core::sha256_hex(tool) + "  yt-dlp_linux\n" : sums_line);
  github.set("/dl/yt-dlp_linux", 200, tool);
}

}  // namespace tobri::desktop::music::testing
