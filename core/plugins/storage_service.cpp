// Plug-in storage and pill calls over the plug-in and widget stores.
#include "core/plugins/storage_service.h"

#include <fmt/format.h>

#include <utility>

#include "core/base/text.h"
#include "core/base/ulid.h"
#include "core/json/ordered.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/plugins/plugin_checks.h"

namespace tobri::core::plugins {
namespace {

// Carries out a plug-in's storage and pill calls by checking the input and then handing it to the
// stores. Each storage call turns the optional widget id into a scope, which ties the rows it
// touches to the plug-in itself or to a widget it owns. Values are kept as JSON text, written on
// set and parsed again on get. set_pill measures its throttle against the claim in the store and
// keeps no state of its own, so clear_pill, by deleting that claim, also ends the wait.
bool is_icon_name(std::string_view icon) {
  if (icon.empty() || icon.size() > kMaxPillIconBytes) return false;
  for (char c : icon) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

}  // namespace

Result<std::string> resolve_storage_scope(board::WidgetStore& widgets, std::string_view plugin_id,
                                          const std::optional<std::string>& widget_id) {
  if (!widget_id) return std::string();
  auto widget = widgets.get(*widget_id);
  if (!widget) return fail(std::move(widget).error());
  // The store failure is already handled, so what remains is an optional that must be tested
  // before it is dereferenced. A widget of another kind or of another plug-in gets the same answer
  // as an unknown id, so the caller can't tell these cases apart.
  if (!*widget || (*widget)->kind != board::WidgetKind::Plugin || !(*widget)->plugin_id ||
      *(*widget)->plugin_id != plugin_id) {
    return fail(CoreError::not_found("widget", *widget_id));
  }
  return *widget_id;
}

Result<std::optional<nlohmann::ordered_json>> storage_get(const StorageContext& ctx,
                                                          std::string_view plugin_id,
                                                          const std::optional<std::string>& widget_id,
                                                          std::string_view key) {
  using Answer = std::optional<nlohmann::ordered_json>;
  auto scope = resolve_storage_scope(ctx.widgets, plugin_id, widget_id);
  if (!scope) return fail(std::move(scope).error());
  auto text = ctx.store.storage_get(plugin_id, *scope, key);
  if (!text) return fail(std::move(text).error());
  // No value under this key is a success with an empty answer, not an error.
  if (!*text) return Answer();
  // Read in time linear in the text; the typed reader words why a text is
  // not JSON (the two take the same texts).
  auto value = json::parse_ordered(**text);
  if (!value) {
    auto fault = json::parse(**text);
    return fail(CoreError::invalid_state("stored value is not JSON: " +
                                         (fault ? std::string("it does not read") : fault.error().to_string())));
  }
  return Answer(std::move(*value));
}

Status storage_set(const StorageContext& ctx, std::string_view plugin_id,
                   const std::optional<std::string>& widget_id, std::string_view key,
                   const nlohmann::ordered_json& value) {
  // size() counts bytes, so 100 euro signs make 300 and are refused. Testing the key first also
  // spares the widget lookup for a key that can't be stored.
  if (key.empty() || key.size() > kMaxStorageKeyBytes) {
    return fail(CoreError::invalid_input(
        fmt::format("storage keys must be 1–{} bytes", kMaxStorageKeyBytes)));
  }
  auto scope = resolve_storage_scope(ctx.widgets, plugin_id, widget_id);
  if (!scope) return fail(std::move(scope).error());
  // The limit applies to the JSON text, quotes included: 65,534 plain letters become 65,536 bytes
  // and fit, while one letter more gives no text at all.
  const std::optional<std::string> written = json::write_within(value, kMaxStoredValueBytes);
  if (!written) {
    return fail(CoreError::invalid_input(
        fmt::format("a stored value can be at most {} KB", kMaxStoredValueBytes / 1024)));
  }
  const std::string& text = *written;
  // The row about to be replaced is left out of the sum, or a full plug-in could not even
  // overwrite a value with one of equal size. With 5,177,423 bytes in other rows, a one-byte key
  // and a text of 65,456 bytes reach exactly 5,242,880 and still pass.
  auto others = ctx.store.storage_usage(plugin_id, std::make_pair(*scope, std::string(key)));
  if (!others) return fail(std::move(others).error());
  const auto added = static_cast<std::int64_t>(text.size() + key.size());
  if (*others + added > kMaxPluginStorageBytes) {
    return fail(CoreError::invalid_input(fmt::format("storage is full ({} MB per plugin)",
                                                     kMaxPluginStorageBytes / (1024 * 1024))));
  }
  const std::string id = new_ulid();
  return ctx.store.storage_set(id, plugin_id, *scope, key, text, ctx.clock.now_ms());
}

Result<bool> storage_delete(const StorageContext& ctx, std::string_view plugin_id,
                            const std::optional<std::string>& widget_id, std::string_view key) {
  auto scope = resolve_storage_scope(ctx.widgets, plugin_id, widget_id);
  if (!scope) return fail(std::move(scope).error());
  return ctx.store.storage_delete(plugin_id, *scope, key, ctx.clock.now_ms());
}

Result<std::vector<std::string>> storage_keys(const StorageContext& ctx, std::string_view plugin_id,
                                              const std::optional<std::string>& widget_id) {
  auto scope = resolve_storage_scope(ctx.widgets, plugin_id, widget_id);
  if (!scope) return fail(std::move(scope).error());
  return ctx.store.storage_keys(plugin_id, *scope);
}

Result<PillClaim> set_pill(const StorageContext& ctx, std::string_view plugin_id,
                           const PillInput& input) {
  auto plugin = require_usable_plugin(ctx.store, plugin_id);
  if (!plugin) return fail(std::move(plugin).error());
  if (!plugin->manifest.widget.pill) {
    return fail(CoreError::invalid_state("this plugin's manifest doesn't declare \"widget.pill\""));
  }
  // This is only a view; the claim takes its own copy further down, once every check has passed.
  const std::string_view text = trim_white_space(input.text);
  const std::size_t chars = char_count(text);
  if (chars < 1 || chars > kMaxPillTextChars) {
    return fail(CoreError::invalid_input(
        fmt::format("pill text must be 1–{} characters", kMaxPillTextChars)));
  }
  if (input.icon && !is_icon_name(*input.icon)) {
    return fail(CoreError::invalid_input("unknown pill icon"));
  }
  // The range is written as a negated "inside" test because comparisons with NaN are false. Asking
  // for "below 0 or above 1" would let NaN through.
  if (input.progress && !(*input.progress >= 0.0 && *input.progress <= 1.0)) {
    return fail(CoreError::invalid_input("pill progress must be 0–1"));
  }
  if (input.expires_in_ms && (*input.expires_in_ms < 1 || *input.expires_in_ms > kMaxPillExpiryMs)) {
    return fail(CoreError::invalid_input("pill expiry must be 1 ms – 7 days"));
  }
  // One clock reading serves the throttle, the expiry and updated_at, so a claim expires exactly
  // expires_in_ms after its updated_at.
  const std::int64_t now = ctx.clock.now_ms();
  auto stored = ctx.store.pill_get(plugin_id);
  if (!stored) return fail(std::move(stored).error());
  // At 999 ms after the stored claim a change is refused, at 1000 ms it passes. Refused calls
  // never reach pill_set, so they don't extend the wait.
  if (*stored && now - (*stored)->updated_at < kPillThrottleMs) {
    return fail(CoreError::invalid_state("the pill can change at most once a second"));
  }
  PillClaim claim;
  claim.plugin_id = std::string(plugin_id);
  claim.text = std::string(text);
  claim.icon = input.icon;
  claim.progress = input.progress;
  if (input.expires_in_ms) claim.expires_at = now + *input.expires_in_ms;
  claim.updated_at = now;
  if (auto ok = ctx.store.pill_set(claim); !ok) return fail(std::move(ok).error());
  return claim;
}

// The manifest's pill setting is not asked for here, so a usable plug-in that doesn't declare a
// pill can still call this without an error.
Status clear_pill(PluginStore& store, std::string_view plugin_id) {
  auto plugin = require_usable_plugin(store, plugin_id);
  if (!plugin) return fail(std::move(plugin).error());
  return store.pill_clear(plugin_id);
}

}  // namespace tobri::core::plugins
