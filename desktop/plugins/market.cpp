/*
 * Asks the marketplace over HTTP and turns its answers into command results. A command reads its
 * arguments, then works inside market_blocking; catalogue and details requests go through
 * market_get, which reduces a failure to one text for the user, wrapped as InvalidState by its
 * callers. A good answer passes through market_answer_json on its way to the page. The update
 * commands hand their work to the blocklist and update functions and pass their errors on
 * unchanged. The signing key is settled once, on first use, and shared from then on.
 */
#include "desktop/plugins/market.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/json/dump.h"
#include "core/json/parse.h"
#include "core/json/read.h"
#include "desktop/plugins/host.h"
#include "desktop/plugins/install.h"
#include "framework/log.h"
#include "net/trust.h"

namespace tobri::desktop {
namespace {

constexpr std::string_view kMarketTaskPanicked = "plugin task panicked";

// The blocking runner of these commands (as the other plug-in commands').
template <class F>
fw::Task<CommandResult> market_blocking(fw::AppHandle app, F&& work) {
  detail::check_closure<F>();
  return run_blocking(std::move(app), std::string(kMarketTaskPanicked), std::decay_t<F>(std::move(work)));
}

std::optional<core::market::PublicKey> key_from_hex(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  core::market::PublicKey key{};
  // Two digits make one byte, the high one first: "1f" gives 1 * 16 + 15 = 31. Either case of a-f
  // is read, and one bad digit refuses the whole key.
  for (size_t i = 0; i < key.size(); ++i) {
    const int hi = nibble(hex[2 * i]);
    const int lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    key[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return key;
}

bool kept_in_query(UChar32 c) {
  if (c == ' ' || c == '-') return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

const core::market::PublicKey& market_key() {
  // The choice is made on the first call and kept for the life of the process, so overrides have
  // to be installed before that. An override that isn't 64 hex digits falls through to the
  // built-in key.
  static const core::market::PublicKey kKey = [] {
    if (const net::TrustOverrides* o = net::trust_overrides(); o && !o->market_public_key_hex.empty()) {
      if (auto key = key_from_hex(o->market_public_key_hex)) return *key;
    }
    return core::market::marketplace_public_key();
  }();
  return kKey;
}

std::string market_unreachable(std::string_view description) {
  // The detail goes to the log alone; the caller gets the same fixed text whatever went wrong.
  log::info(kMarketLog, "marketplace: {}", description);
  return kMarketUnreachable;
}

Expected<json::Value, std::string> market_get(const PluginHost& host, std::string_view path) {
  net::Request request;
  request.url = host.market_base_url + std::string(path);
  request.max_body = kMaxMarketAnswer - 1;  // a body of 4 MiB is too large
  auto answer = host.http.send(request);
  if (!answer) return unexpected(market_unreachable(answer.error().message));
  // The body is parsed before the status is looked at, so a 500 with an HTML page counts as
  // unreachable, not as a "no" from the marketplace.
  auto value = json::parse(answer->body);
  if (!value) return unexpected(market_unreachable(value.error().to_string()));
  if (answer->status <= 399) return std::move(value).value();
  if (value->is_object()) {
    if (const json::Value* message = value->find("message"); message && message->is_string()) {
      // Passed on as it is, even when empty.
      return unexpected(message->as_string());
    }
  }
  return unexpected(std::string("The plugin marketplace said no."));
}

std::string clean_market_query(std::string_view query) {
  std::string kept;
  int count = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(query.data());
  const int32_t length = static_cast<int32_t>(query.size());
  // The limit of 100 counts kept code points, not bytes; dropped characters don't use it up.
  for (int32_t i = 0; i < length && count < 100;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0 || !kept_in_query(c)) continue;
    kept.append(query.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    ++count;
  }
  // Trimming comes after the cut at 100, so 100 spaces followed by "abc" leave only spaces and the
  // answer is empty.
  const size_t first = kept.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  kept = kept.substr(first, kept.find_last_not_of(' ') - first + 1);
  // A typed "+" was dropped above, so a "+" in the result stands for a space. Runs aren't merged:
  // three spaces become "+++".
  for (char& c : kept) {
    if (c == ' ') c = '+';
  }
  return kept;
}

bool is_plugin_id_text(std::string_view text) {
  if (text.empty() || text.size() > 100) return false;
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

Expected<json::Value, CommandError> fetch_market_details(const PluginHost& host, std::string_view id) {
  // Checked before the request is built, as the id goes into the path unescaped; a refused id
  // causes no traffic.
  if (!is_plugin_id_text(id)) return unexpected(CommandError{CommandErrorKind::InvalidState, "That isn't a plugin id."});
  auto answer = market_get(host, "/plugins/" + std::string(id) + "?app=" + host.app_version);
  if (!answer) return unexpected(CommandError{CommandErrorKind::InvalidState, std::move(answer).error()});
  return std::move(answer).value();
}

Json market_answer_json(const json::Value& value) {
  auto sorted = json::read_json(value);
  if (!sorted) return Json(nullptr);  // a parsed value always reads
  // Dumping and parsing again carries the value from the core's JSON type to the one commands
  // answer with.
  return Json::parse(json::dump(*sorted));
}

// --- commands -------------------------------------------------------------------

fw::Task<CommandResult> plugins_market_catalog(CommandCall call) {
  auto host = call.state<PluginHost>("host");
  std::string query = call.text("query");
  // The closure holds host and query by reference. They live in this coroutine's frame, which
  // stays alive while the co_await is pending; handing the work off without awaiting it would
  // leave them dangling.
  co_return co_await market_blocking(call.app(), [&]() -> CommandResult {
    auto answer = market_get(*host, "/plugins?app=" + host->app_version + "&q=" + clean_market_query(query));
    if (!answer) return unexpected(CommandError{CommandErrorKind::InvalidState, std::move(answer).error()});
    return market_answer_json(*answer);
  });
}

fw::Task<CommandResult> plugins_market_details(CommandCall call) {
  auto host = call.state<PluginHost>("host");
  std::string id = call.text("pluginId");
  co_return co_await market_blocking(call.app(), [&]() -> CommandResult {
    auto answer = fetch_market_details(*host, id);
    if (!answer) return unexpected(std::move(answer).error());
    return market_answer_json(*answer);
  });
}

fw::Task<CommandResult> plugins_check_updates(CommandCall call) {
  auto host = call.state<PluginHost>("host");
  co_return co_await market_blocking(call.app(), [&]() -> CommandResult {
    // The blocklist comes first, and its failure ends the command before updates are asked for.
    if (auto blocklist = check_blocklist(*host); !blocklist) return unexpected(std::move(blocklist).error());
    if (auto updates = check_plugin_updates(*host); !updates) return unexpected(std::move(updates).error());
    return Json(nullptr);
  });
}

fw::Task<CommandResult> plugins_apply_update(CommandCall call) {
  auto host = call.state<PluginHost>("host");
  std::string id = call.text("pluginId");
  co_return co_await market_blocking(call.app(), [&]() -> CommandResult {
    auto installed = apply_pending_update(*host, id);
    if (!installed) return unexpected(std::move(installed).error());
    return Json(core::plugins::installed_plugin_json(*installed));
  });
}

}  // namespace tobri::desktop
