// Scheme requests and their responders: header lookup, and one answer per
// request whichever copy of the responder gives it (500 when none does).
#include "framework/scheme.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace tobri::fw {

// Header lookups fold ASCII case by hand, so a match does not depend on the locale, and the
// copying lookup is built on the one that returns a view. Files are read by position, which leaves
// the descriptor's own offset alone. Copies of a responder share one state whose atomic flag
// settles who answers: respond() sends if it flips the flag first, otherwise the state's
// destructor does.
bool same_ascii_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::optional<std::string> SchemeRequest::header(std::string_view name) const {
  const auto value = header_view(name);
  if (!value) return std::nullopt;
  return std::string(*value);
}

std::optional<std::string_view> SchemeRequest::header_view(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_ascii_ignoring_case(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

FileBody::~FileBody() {
  if (fd_ >= 0) ::close(fd_);
}

long FileBody::read_at(char* into, std::size_t length, std::uint64_t offset) const {
  for (;;) {
    const ssize_t n = ::pread(fd_, into, length, static_cast<off_t>(offset));
    // Only a read interrupted by a signal is tried again; the end of the file (0) and other errors
    // go to the caller.
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

struct Responder::Shared {
  explicit Shared(std::function<void(SchemeResponse)> s) : send(std::move(s)) {}
  ~Shared() {
    if (answered.exchange(true)) return;
    try {
      send(SchemeResponse{500, {}, {}});
    } catch (...) {
      // The connection is gone; nothing to tell.
    }
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  std::function<void(SchemeResponse)> send;  // set once, never empty
  std::atomic<bool> answered{false};
};

// An empty function leaves no shared state, so respond() does nothing and the destructor never
// calls an empty `send`.
Responder::Responder(std::function<void(SchemeResponse)> send)
    : shared_(send ? std::make_shared<Shared>(std::move(send)) : nullptr) {}

void Responder::respond(SchemeResponse response) const {
  // The flag is set before the send, so a `send` that throws is not followed by a 500.
  if (shared_ && !shared_->answered.exchange(true)) shared_->send(std::move(response));
}

}  // namespace tobri::fw
