// The pill claim's JSON column on the shared record readers.
#include "core/plugins/pill_claim_json.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/json/convert.h"
#include "core/json/record.h"
#include "core/json/write.h"

namespace tobri::core::plugins {
namespace {

const json::Record<ClaimContent>& claim_reader() {
  // Built once on first use and shared by later calls. Each member name is tied to a field of
  // ClaimContent, so a new field must be added both here and in write_claim().
  static const auto reader = json::record<ClaimContent>("Stored")
                                 .field("text", &ClaimContent::text)
                                 .field("icon", &ClaimContent::icon)
                                 .field("progress", &ClaimContent::progress);
  return reader;
}

}  // namespace

std::string write_claim(const ClaimContent& claim) {
  // An ordered object keeps the order of the assignments below, so the text has icon, progress,
  // text.
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["icon"] = json::or_null(claim.icon);
  // JSON has no NaN or infinity, so such a progress is written as null, just like an absent one.
  // The presence test comes first because the value may be dereferenced only when there is one.
  o["progress"] = claim.progress && std::isfinite(*claim.progress)
                      ? nlohmann::ordered_json(*claim.progress)
                      : nlohmann::ordered_json(nullptr);
  o["text"] = claim.text;
  return json::write(o);
}

json::Result<ClaimContent> read_claim(std::string_view text) {
  return json::read(text, claim_reader());
}

}  // namespace tobri::core::plugins
