// The blocklist document's reader and the lookup of a withdrawn plug-in.
#include "core/market/blocklist.h"

#include <algorithm>

#include "core/json/json.h"
#include "core/market/marketplace_key.h"
#include "core/market/signed_text.h"

namespace tobri::core::market {
namespace {

// Turns a signed text into a list of withdrawn plug-ins and searches such a list. verify_blocklist
// opens the text with a key and hands the payload to read_blocklist, which parses it through the
// two record descriptions and then checks the version. An error at one step is returned at once,
// so a text that fails to open is never parsed.
const json::Record<BlockEntry>& block_entry_record() {
  static const auto record = json::record<BlockEntry>("BlockEntry")
                                 .field("id", &BlockEntry::id)
                                 .field_or("versions", &BlockEntry::versions, {})
                                 .field("reason", &BlockEntry::reason);
  return record;
}

// Built on the first call, which builds the entry record on the way, so neither depends on
// initialization order between files.
const json::Record<Blocklist>& blocklist_record() {
  static const auto record = json::record<Blocklist>("Blocklist")
                                 .field("v", &Blocklist::v)
                                 .field("entries", &Blocklist::entries, block_entry_record())
                                 .field("issued_at", &Blocklist::issued_at);
  return record;
}

}  // namespace

Result<Blocklist> read_blocklist(std::string_view json) {
  auto list = json::read(json, blocklist_record());
  if (!list) {
    return fail(CoreError::invalid_input("malformed signed data: " + list.error().to_string()));
  }
  // Comes after the full read, so a document with another version and a missing field is reported
  // as malformed.
  if (list->v != 1) return fail(CoreError::invalid_input("unsupported blocklist version"));
  return std::move(list).value();
}

Result<Blocklist> verify_blocklist(std::string_view text,
                                   std::span<const std::uint8_t> public_key) {
  auto payload = open_signed_text(text, public_key);
  if (!payload) return fail(std::move(payload).error());
  return read_blocklist(*payload);
}

Result<Blocklist> verify_blocklist(std::string_view text) {
  return verify_blocklist(text, marketplace_public_key());
}

std::optional<std::string> find_block_entry(std::span<const BlockEntry> entries,
                                            std::string_view id, std::string_view version) {
  for (const BlockEntry& e : entries) {
    if (e.id != id) continue;
    // An entry with the right id but other versions does not end the search; a later entry for
    // that id may still match.
    if (e.versions.empty() ||
        std::find(e.versions.begin(), e.versions.end(), version) != e.versions.end()) {
      return e.reason;
    }
  }
  return std::nullopt;
}

}  // namespace tobri::core::market
