// The marketplace's signed blocklist: the plug-ins it has withdrawn, whole or
// in some versions, each with the sentence the user is shown. Reading and
// verifying the list, and finding the entry that withdraws a plug-in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace tobri::core::market {

struct BlockEntry {
  std::string id;                     // plug-in id
  std::vector<std::string> versions;  // withdrawn versions; empty withdraws every version
  std::string reason;                 // the sentence shown to the user
  friend bool operator==(const BlockEntry&, const BlockEntry&) = default;
};

struct Blocklist {
  std::uint8_t v = 0;               // format version; only 1 is accepted
  std::vector<BlockEntry> entries;  // in the marketplace's order
  std::int64_t issued_at = 0;       // stamp of the list, compared by the blocklist check
  friend bool operator==(const Blocklist&, const Blocklist&) = default;
};

// A signed blocklist text verified with the marketplace key (first form) or
// with `public_key`, then read: the refusals of `open_signed_text`, then
// "malformed signed data: {}" with the JSON reader's message, then
// "unsupported blocklist version" when v is not 1. All InvalidInput.
Result<Blocklist> verify_blocklist(std::string_view text);
Result<Blocklist> verify_blocklist(std::string_view text, std::span<const std::uint8_t> public_key);

// The JSON document alone (the payload of a signed blocklist), with the
// refusals above that follow the signature check.
Result<Blocklist> read_blocklist(std::string_view json);

// The reason of the first entry, in list order, whose id is `id` and whose
// versions are empty or hold `version`. Both compare byte for byte. A copy,
// so it outlives the list.
std::optional<std::string> find_block_entry(std::span<const BlockEntry> entries,
                                            std::string_view id, std::string_view version);

}  // namespace tobri::core::market
