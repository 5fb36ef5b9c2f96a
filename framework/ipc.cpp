// The reply handle of a command call: one answer per call, whichever copy
// gives it first, and a rejection when the last copy goes away unanswered.
#include "framework/ipc.h"

#include <atomic>
#include <utility>

#include "framework/json_input.h"

namespace tobri::fw {

struct Reply::Shared {
  explicit Shared(std::shared_ptr<ReplySink> s) : sink(std::move(s)) {}
  ~Shared() {
    if (answered.exchange(true)) return;
    try {
      sink->reject(Json("command was not answered"));
    } catch (...) {
      // A destructor must not throw; the transport is gone anyway.
    }
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  std::shared_ptr<ReplySink> sink;  // set once, never null
  std::atomic<bool> answered{false};
};

Reply::Reply(std::shared_ptr<ReplySink> sink)
    : shared_(sink ? std::make_shared<Shared>(std::move(sink)) : nullptr) {}

void Reply::resolve(Json value) const {
  if (shared_ && !shared_->answered.exchange(true)) shared_->sink->resolve(std::move(value));
}

void Reply::resolve_text(std::string text) const {
  if (shared_ && !shared_->answered.exchange(true)) shared_->sink->resolve_text(std::move(text));
}

void ReplySink::resolve_text(std::string text) {
  // The app's own text: a failure to read it back is a fault of the writer.
  const std::string_view whole(text);
  if (!whole.starts_with(kResolvedHead)) return reject(Json("the app's answer could not be read"));
  auto value = parse_outside_json(whole.substr(kResolvedHead.size()));
  if (!value) return reject(Json("the app's answer could not be read"));
  resolve(std::move(*value));
}

void Reply::reject(Json value) const {
  if (shared_ && !shared_->answered.exchange(true)) shared_->sink->reject(std::move(value));
}

bool Reply::answered() const { return !shared_ || shared_->answered.load(); }

}  // namespace tobri::fw
