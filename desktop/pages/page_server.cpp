// The app origin's page server.
#include "desktop/pages/page_server.h"

#include <memory>
#include <mutex>

#include "desktop/pages/serve_page.h"

namespace tobri::desktop::pages {
namespace {

// Holds what the request handler needs across calls. The handler is a copyable function while a
// once_flag can't be copied, so its copies share one instance through a shared_ptr. The table is
// kept by address and must outlive the handler.
struct Shared {
  const PageTable* table;
  SecurityPolicy policy;
  std::function<BridgeOrigins()> origins;
  std::once_flag once;
  std::string header;  // set once, then only read
};

}  // namespace

fw::PageServer make_page_server(const PageTable& table, SecurityPolicy policy,
                                std::function<BridgeOrigins()> origins) {
  auto shared = std::make_shared<Shared>();
  shared->table = &table;
  shared->policy = std::move(policy);
  shared->origins = std::move(origins);
  return [shared](const fw::SchemeRequest& request) {
    // Simultaneous first requests wait here until the header is complete; if `origins` throws, the
    // next request tries again.
    std::call_once(shared->once, [&] {
      shared->header = page_policy(policy_text(shared->policy, shared->origins()), shared->table->script_hashes);
    });
    auto served = serve_page(*shared->table, shared->header, request);
    if (!served) return fw::SchemeResponse{500, {{"Content-Type", "text/plain"}, kNoSniff}, served.error()};
    return std::move(served).value();
  };
}

}  // namespace tobri::desktop::pages
