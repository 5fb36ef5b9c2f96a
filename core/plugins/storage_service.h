// The plug-in calls for key/value storage and the pill: where a value lives
// (the plug-in scope, or one of the plug-in's widgets), the limits on keys,
// values and a plug-in's total storage, the checks of a pill claim and the
// once-a-second throttle of pill changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/board/widget_store.h"
#include "core/plugins/plugin_store.h"

namespace tobri::core::plugins {

// The limits, all inclusive.
inline constexpr std::size_t kMaxStorageKeyBytes = 256;
inline constexpr std::size_t kMaxStoredValueBytes = 65'536;  // as compact JSON
inline constexpr std::int64_t kMaxPluginStorageBytes = 5'242'880;  // keys plus values, both scopes
inline constexpr std::size_t kMaxPillTextChars = 24;              // after trimming
inline constexpr std::size_t kMaxPillIconBytes = 32;
inline constexpr std::int64_t kMaxPillExpiryMs = 604'800'000;  // 7 days
inline constexpr std::int64_t kPillThrottleMs = 1000;

struct StorageContext {
  PluginStore& store;
  board::WidgetStore& widgets;
  const Clock& clock;
};

// A pillSet call's claim as the runtime read it.
struct PillInput {
  std::string text;
  std::optional<std::string> icon;
  std::optional<double> progress;
  std::optional<std::int64_t> expires_in_ms;
};

// The widget id rows are stored under: empty for the plug-in scope (no
// widget id), else the id of a live plug-in widget of this plug-in;
// NotFound "widget {id} not found" otherwise.
Result<std::string> resolve_storage_scope(board::WidgetStore& widgets, std::string_view plugin_id,
                                          const std::optional<std::string>& widget_id);

// The stored value, or none; InvalidState "stored value is not JSON: {}"
// when the stored text does not read.
Result<std::optional<nlohmann::ordered_json>> storage_get(const StorageContext& ctx,
                                                          std::string_view plugin_id,
                                                          const std::optional<std::string>& widget_id,
                                                          std::string_view key);
// Checks, in order: the key is 1–256 bytes ("storage keys must be 1–256
// bytes"), the scope, the value's compact JSON is at most 65,536 bytes ("a
// stored value can be at most 64 KB"), and the plug-in's total with this
// value in place of an older one under the same key stays within 5,242,880
// bytes ("storage is full (5 MB per plugin)"). The check and the write are
// separate store calls.
Status storage_set(const StorageContext& ctx, std::string_view plugin_id,
                   const std::optional<std::string>& widget_id, std::string_view key,
                   const nlohmann::ordered_json& value);
// True when a live value was deleted.
Result<bool> storage_delete(const StorageContext& ctx, std::string_view plugin_id,
                            const std::optional<std::string>& widget_id, std::string_view key);
// The live keys of the scope in byte order.
Result<std::vector<std::string>> storage_keys(const StorageContext& ctx, std::string_view plugin_id,
                                              const std::optional<std::string>& widget_id);

// require_usable_plugin; the manifest must set widget.pill; the trimmed text
// 1–24 characters; an icon 1–32 bytes of a–z, 0–9 and "-"; a progress 0–1;
// an expiry 1 ms – 7 days; and no claim stored less than 1000 ms ago. Stores
// and answers the claim (trimmed text, expiry now + expiresInMs).
Result<PillClaim> set_pill(const StorageContext& ctx, std::string_view plugin_id,
                           const PillInput& input);
// require_usable_plugin, then deletes the claim (none is no failure).
Status clear_pill(PluginStore& store, std::string_view plugin_id);

}  // namespace tobri::core::plugins
