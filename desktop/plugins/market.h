// The marketplace: the one way the app talks to it (market_get and the
// unreachable text), the key its signed texts are checked with, the
// catalogue query rules and the details fetch, and the commands of the
// marketplace page and of plug-in updates.
#pragma once

#include <string>
#include <string_view>

#include "core/base/expected.h"
#include "core/json/value.h"
#include "core/market/marketplace_key.h"
#include "desktop/ipc/dispatch.h"

namespace tobri::desktop {

class PluginHost;

inline constexpr std::string_view kMarketLog = "tobri_desktop_lib::plugins::market";
inline constexpr const char* kMarketUnreachable =
    "Couldn't reach the plugin marketplace. Check your connection and try again.";
// An answer body must stay below this many bytes.
inline constexpr std::size_t kMaxMarketAnswer = 4 * 1024 * 1024;

// The key the marketplace's signed texts verify with: the built-in one, or
// the key a test program installed in its trust overrides.
const core::market::PublicKey& market_key();

// Logs "marketplace: {description}" and answers the text users see.
std::string market_unreachable(std::string_view description);

// GET of base URL + path (used as it is). The whole JSON answer for a status
// below 400; otherwise the text for the user: the answer's string
// "message", else "The plugin marketplace said no.". A failed exchange or an
// answer that is not one JSON value below 4 MiB gives the unreachable text.
// Blocking, up to the client's 30 s.
Expected<json::Value, std::string> market_get(const PluginHost& host, std::string_view path);

// The catalogue's query as it is sent: letters, digits, spaces and hyphens
// kept (at most 100), the ends trimmed, each space a "+".
std::string clean_market_query(std::string_view query);

// 1 to 100 bytes of ASCII letters, digits, "-" and ".".
bool is_plugin_id_text(std::string_view text);

// The marketplace's answer about one plug-in, or "That isn't a plugin id." /
// the client's failure text, both invalidState.
Expected<json::Value, CommandError> fetch_market_details(const PluginHost& host, std::string_view id);

// A JSON answer handed to a page: members of objects in byte order of their
// keys (of a key given twice the last counts).
Json market_answer_json(const json::Value& value);

// plugins_market_catalog, plugins_market_details,
// plugins_check_updates, plugins_apply_update.
fw::Task<CommandResult> plugins_market_catalog(CommandCall call);
fw::Task<CommandResult> plugins_market_details(CommandCall call);
fw::Task<CommandResult> plugins_check_updates(CommandCall call);
fw::Task<CommandResult> plugins_apply_update(CommandCall call);

}  // namespace tobri::desktop
