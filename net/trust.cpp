/*
 * Keeps one set of overrides for the whole process in a function-local static; the pointer handed
 * out refers to that static itself.
 */
#include "net/trust.h"

#include <utility>

namespace tobri::net {
namespace {
std::optional<TrustOverrides>& installed() {
  static std::optional<TrustOverrides> overrides;
  return overrides;
}
}  // namespace

void install_trust_overrides(TrustOverrides overrides) {
  if (!installed()) installed() = std::move(overrides);
}

const TrustOverrides* trust_overrides() {
  auto& overrides = installed();
  return overrides ? &*overrides : nullptr;
}

}  // namespace tobri::net
