// Custom URI schemes: a request in, a response out through a responder that may
// be called later and from any thread, so a slow answer never holds the loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/types.h"

namespace tobri::fw {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The most a request's body may hold on either backend; a longer one is
// answered 413.
inline constexpr std::size_t kMaxRequestBodyBytes = 16 * 1024 * 1024;

struct SchemeRequest {
  std::string method;  // "GET", "POST", ...
  std::string path;    // percent-encoded path, always beginning with "/"
  std::string query;   // without the "?"; empty when none
  Headers headers;
  std::string body;

  // The first header of that name (case-insensitive), or none.
  std::optional<std::string> header(std::string_view name) const;
  // The same without a copy: valid while the request's headers are.
  std::optional<std::string_view> header_view(std::string_view name) const;
};

// Whether two texts are the same but for the case of ASCII letters.
bool same_ascii_ignoring_case(std::string_view a, std::string_view b);

// A response body that is sent from an open file as it goes out, instead
// of being held whole: the first `size` bytes of a regular file. Owns the
// descriptor and closes it when the last holder lets go.
class FileBody {
 public:
  FileBody(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~FileBody();
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;

  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }
  // Reads up to `length` bytes at `offset` (pread); fewer only at the end of
  // the file or on failure (then 0 or less, with errno set).
  long read_at(char* into, std::size_t length, std::uint64_t offset) const;

 private:
  int fd_;
  std::uint64_t size_;
};

struct SchemeResponse {
  int status = 200;
  Headers headers;
  std::string body;
  // When set, the body is this file's bytes and `body` is empty.
  std::shared_ptr<const FileBody> file;

  // The length of the body, from whichever holds it.
  std::uint64_t body_size() const { return file ? file->size() : body.size(); }
};

// Answers one request once; later answers are dropped. A responder dropped
// unanswered answers 500 with an empty body.
class Responder {
 public:
  Responder() = default;
  explicit Responder(std::function<void(SchemeResponse)> send);
  void respond(SchemeResponse response) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

class AppHandle;
using SchemeHandler =
    std::function<void(const AppHandle&, const std::string& scheme, SchemeRequest, Responder)>;

// Serves the app's own origin (the pages). Synchronous: it only reads the
// embedded table.
using PageServer = std::function<SchemeResponse(const SchemeRequest&)>;

}  // namespace tobri::fw
