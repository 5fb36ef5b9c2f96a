// The deep-link facility: which of the process's arguments are links of the
// app's own URL schemes, and how a later start's link reaches the app (the
// event "deep-link://new-url" with a JSON array of URL texts).
#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "framework/app.h"
#include "framework/app_core.h"
#include "framework/url.h"

namespace tobri::fw {
namespace {

constexpr const char* kNewUrlEvent = "deep-link://new-url";

// The scheme of `text` in lower case when it parses as an absolute URL.
std::optional<std::string> url_scheme(const std::string& text) {
  auto url = parse_url(text);
  if (!url) return std::nullopt;
  return url->scheme;
}

class DeepLinkState final : public DeepLinks {
 public:
  DeepLinkState(std::weak_ptr<AppCore> core, std::vector<std::string> schemes, const std::vector<std::string>& args)
      : core_(std::move(core)), schemes_(std::move(schemes)) {
    std::vector<std::string> links;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (is_own_link(args[i])) links.push_back(args[i]);
    }
    if (!links.empty()) {
      current_ = links.back();
      start_links_ = std::move(links);
    }
  }

  std::optional<std::vector<std::string>> start_links() const override { return start_links_; }

  void handle_cli_arguments(const std::vector<std::string>& args) override {
    if (args.size() != 2 || !is_own_link(args[1])) return;
    {
      std::lock_guard lock(mutex_);
      current_ = args[1];
    }
    if (const auto core = core_.lock()) {
      (void)AppHandle(core).emit(kNewUrlEvent, Json::array({args[1]}));
    }
  }

  std::optional<std::string> current() const override {
    std::lock_guard lock(mutex_);
    return current_;
  }

 private:
  bool is_own_link(const std::string& text) const {
    const auto scheme = url_scheme(text);
    if (!scheme) return false;
    return std::any_of(schemes_.begin(), schemes_.end(), [&](const std::string& own) {
      return std::equal(own.begin(), own.end(), scheme->begin(), scheme->end(),
                        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    });
  }

  const std::weak_ptr<AppCore> core_;  // weak: the state lives inside the app
  const std::vector<std::string> schemes_;
  std::optional<std::vector<std::string>> start_links_;  // set at construction only
  mutable std::mutex mutex_;                             // guards current_
  std::optional<std::string> current_;
};

}  // namespace

Facility deep_link_facility() {
  return Facility{"deep-link", [](AppHandle& app) {
                    auto state = std::make_shared<DeepLinkState>(app.core().weak_from_this(),
                                                                 app.config().deep_link_schemes, app.config().args);
                    app.manage<DeepLinks>(std::move(state));
                  }};
}

}  // namespace tobri::fw
