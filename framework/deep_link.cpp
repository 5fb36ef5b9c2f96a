// The deep-link facility: which of the process's arguments are links of the
// app's own URL schemes, read by the URL Standard as a browser reads them, and
// how a later start's link reaches the app (the event "deep-link://new-url"
// with a JSON array of URL texts, each as the Standard writes it).
#include <algorithm>
#include <memory>
#include <mutex>

#include "framework/app.h"
#include "framework/app_core.h"
#include "net/whatwg_url.h"

namespace tobri::fw {
namespace {

constexpr const char* kNewUrlEvent = "deep-link://new-url";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

class DeepLinkState final : public DeepLinks {
 public:
  DeepLinkState(std::weak_ptr<AppCore> core, std::vector<std::string> schemes, const std::vector<std::string>& args)
      : core_(std::move(core)), schemes_(std::move(schemes)) {
    std::vector<std::string> links;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (auto link = own_link(args[i])) links.push_back(std::move(*link));
    }
    if (!links.empty()) {
      current_ = links.back();
      start_links_ = std::move(links);
    }
  }

  std::optional<std::vector<std::string>> start_links() const override { return start_links_; }

  void handle_cli_arguments(const std::vector<std::string>& args) override {
    if (args.size() != 2) return;
    auto link = own_link(args[1]);
    if (!link) return;
    {
      std::lock_guard lock(mutex_);
      current_ = *link;
    }
    if (const auto core = core_.lock()) {
      (void)AppHandle(core).emit(kNewUrlEvent, Json::array({*link}));
    }
  }

  std::optional<std::string> current() const override {
    std::lock_guard lock(mutex_);
    return current_;
  }

 private:
  // The link as the URL Standard writes it, when the text is a URL of one of
  // the app's schemes (the parser gives the scheme in lower case).
  std::optional<std::string> own_link(const std::string& text) const {
    const auto url = net::parse_web_url(text);
    if (!url) return std::nullopt;
    const bool own = std::any_of(schemes_.begin(), schemes_.end(), [&](const std::string& scheme) {
      return std::equal(scheme.begin(), scheme.end(), url->scheme.begin(), url->scheme.end(),
                        [](char a, char b) { return ascii_lower(a) == b; });
    });
    if (!own) return std::nullopt;
    return url->href();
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
