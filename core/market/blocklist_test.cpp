// The signed blocklist: reading the document after its signature, the
// version rule, and finding the entry that withdraws a plug-in version.
#include "core/market/blocklist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/market/testing/signer.h"

namespace tobri::core::market {
namespace {

using testing::Signer;

// Signs small JSON documents with a test key, sends them through verify_blocklist and checks the
// resulting list or the exact refusal. This helper folds a Result into one string, "ok" or the
// error's text, so that a table can hold both, and expects InvalidInput for each refusal. The
// signer's own public key is passed along except where the built-in key is under test. The lookup
// is mostly tested on entries made by hand.
std::string outcome(const Result<Blocklist>& r) {
  if (r) return "ok";
  EXPECT_EQ(r.error().kind(), CoreError::Kind::InvalidInput);
  return r.error().display();
}

TEST(BlocklistTest, ASignedListIsReadWithItsEntriesInOrder) {
  const Signer signer;
  // Members stand out of declaration order and unknown ones appear at both levels, yet the list
  // must be read. The second entry has no versions, which gives an empty list and so withdraws
  // every version.
  const std::string json = R"({"issued_at":-5,"extra":{"x":[1,2]},"v":1,"entries":[
      {"id":"com.example.a","versions":["1.0.0","1.0.1"],"reason":"leaks data"},
      {"reason":"all of it","id":"com.example.b","note":"ignored"}]})";
  auto list = verify_blocklist(signer.signed_text(json), signer.public_key());
  ASSERT_TRUE(list) << list.error().display();
  EXPECT_EQ(*list, (Blocklist{1,
                              {{"com.example.a", {"1.0.0", "1.0.1"}, "leaks data"},
                               {"com.example.b", {}, "all of it"}},
                              -5}));
}

TEST(BlocklistTest, TheDocumentIsJudgedAfterItsSignature) {
  const Signer signer;
  // The expected columns count from 1 and show where reading stopped: without issued_at it is
  // column 20, the closing brace, and for the second "v" it is column 10, that key's closing
  // quote.
  const struct {
    const char* json;
    const char* expected;
  } cases[] = {
      {R"({"v":1,"entries":[],"issued_at":0})", "ok"},
      {"not json", "malformed signed data: expected ident at line 1 column 2"},
      {R"({"v":1,"entries":[]})",
       "malformed signed data: missing field `issued_at` at line 1 column 20"},
      {R"({"v":1,"v":1,"entries":[],"issued_at":0})",
       "malformed signed data: duplicate field `v` at line 1 column 10"},
      {R"({"v":1,"entries":[{"id":"a"}],"issued_at":0})",
       "malformed signed data: missing field `reason` at line 1 column 28"},
      {R"({"v":1,"entries":[],"issued_at":1.5})",
       "malformed signed data: invalid type: floating point `1.5`, expected i64 at line 1 column "
       "35"},
      {R"({"v":256,"entries":[],"issued_at":0})",
       "malformed signed data: invalid value: integer `256`, expected u8 at line 1 column 8"},
      {R"({"v":1,"entries":[],"issued_at":0} x)",
       "malformed signed data: trailing characters at line 1 column 36"},
      {R"({"v":1,"entries":[],"issued_at":0}  )", "ok"},
      // The version is judged once the whole document has been read.
      {R"({"v":2,"entries":[],"issued_at":0})", "unsupported blocklist version"},
      {R"({"v":0,"entries":[]})",
       "malformed signed data: missing field `issued_at` at line 1 column 20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Even the broken documents are signed properly, so a refusal here comes from reading and not
    // from the signature.
    EXPECT_EQ(outcome(verify_blocklist(signer.signed_text(c.json), signer.public_key())),
              c.expected);
  }
}

TEST(BlocklistTest, TheBuiltInKeyRefusesTextsSignedWithAnyOtherKey) {
  const Signer signer;
  // The same document is accepted in the table above, so only the key can cause this refusal.
  EXPECT_EQ(outcome(verify_blocklist(signer.signed_text(R"({"v":1,"entries":[],"issued_at":0})"))),
            "the marketplace signature doesn't match");
}

TEST(BlocklistTest, FindBlockEntryMatchesIdAndVersionExactly) {
  // One id appears twice, the narrow entry before the broad one, so the result depends on list
  // order: 1.2.0 stops at the first, while 1.2.1 passes it and reaches the third.
  const std::vector<BlockEntry> entries = {
      {"com.example.a", {"1.2.0"}, "first"},
      {"com.example.b", {}, "every version"},
      {"com.example.a", {}, "later, every version"},
      {"com.example.c", {"1.0.0", "2.0.0"}, "two versions"},
  };
  const struct {
    const char* id;
    const char* version;
    std::optional<std::string> reason;
  } cases[] = {
      {"com.example.a", "1.2.0", "first"},  // both match: the earlier entry wins
      {"com.example.a", "1.2.1", "later, every version"},
      {"com.example.b", "0.0.1", "every version"},
      {"com.example.c", "2.0.0", "two versions"},
      {"com.example.c", "2.0", std::nullopt},
      {"com.example.c", "2.0.0 ", std::nullopt},
      {"com.example.c", "", std::nullopt},
      {"COM.EXAMPLE.B", "1.0.0", std::nullopt},
      {"com.example.d", "1.0.0", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.version);
    EXPECT_EQ(find_block_entry(entries, c.id, c.version), c.reason);
  }
  // An empty list withdraws nothing.
  EXPECT_EQ(find_block_entry({}, "com.example.a", "1.2.0"), std::nullopt);
}

TEST(BlocklistTest, TheFoundReasonOutlivesTheList) {
  const Signer signer;
  // Declared outside the block, so the list and its entries are destroyed before the final
  // comparison; a view into the entry would dangle there.
  std::optional<std::string> reason;
  {
    auto list = verify_blocklist(
        signer.signed_text(
            R"({"v":1,"entries":[{"id":"x.y","reason":"gone for good"}],"issued_at":0})"),
        signer.public_key());
    ASSERT_TRUE(list);
    reason = find_block_entry(list->entries, "x.y", "1.0.0");
  }
  EXPECT_EQ(reason, "gone for good");
}

}  // namespace
}  // namespace tobri::core::market
