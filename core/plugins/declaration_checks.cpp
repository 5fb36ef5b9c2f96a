// The declaration rules of provided services and stats.
#include "core/plugins/declaration_checks.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/text.h"

namespace tobri::core::plugins {
namespace {

// Judges one provided service or one stat and returns the message of the first rule it breaks, or
// nothing when it passes. The byte tests feed the name rules, and these feed the public checks.
// The order of the checks is part of the result, because a declaration with several faults is
// reported by the first one alone. Names and ids are limited in bytes, while scope texts and stat
// labels are measured by char_count after trimming.
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_letter(char c) { return is_lower(c) || (c >= 'A' && c <= 'Z'); }

// 1–40 bytes, begins with a–z, holds only a–z, 0–9 and "-" (service names and
// scope names).
bool is_lower_dashed_name(std::string_view s) {
  // The empty test has to come first, since front() needs at least one byte.
  return !s.empty() && s.size() <= 40 && is_lower(s.front()) &&
         std::all_of(s.begin(), s.end(), [](char c) { return is_lower(c) || is_ascii_digit(c) || c == '-'; });
}

// 1–40 bytes of ASCII letters and digits, beginning with a letter (method and
// event names).
bool is_member_name(std::string_view s) {
  return !s.empty() && s.size() <= 40 && is_letter(s.front()) &&
         std::all_of(s.begin(), s.end(), [](char c) { return is_letter(c) || is_ascii_digit(c); });
}

// Serves methods and events alike; `word` only names the kind in the message. Members are taken in
// map order, and for each one the name is judged before its scope.
std::optional<std::string> check_members(std::string_view key, std::string_view word,
                                         const OrderedMap<std::string>& members,
                                         const OrderedMap<ScopeSpec>& scopes) {
  for (const auto& [name, scope] : members) {
    if (!is_member_name(name)) {
      return fmt::format("{}: {} \"{}\" must be letters and digits, starting with a letter", key,
                         word, name);
    }
    if (!scopes.contains(scope)) {
      return fmt::format("{}: {} \"{}\" needs undeclared scope \"{}\"", key, word, name, scope);
    }
  }
  return std::nullopt;
}

}  // namespace

bool is_valid_service_key(std::string_view key) {
  // Splits at the first "@". In "reading@1@2" the major becomes "1@2", which passes the length
  // test and is refused by the digit test.
  const std::size_t at = key.find('@');
  if (at == std::string_view::npos) return false;
  const std::string_view name = key.substr(0, at);
  const std::string_view major = key.substr(at + 1);
  // Refusing a leading 0 also refuses "0" itself, so majors run from 1 to 999 and each has one
  // spelling.
  return is_lower_dashed_name(name) && !major.empty() && major.size() <= 3 &&
         major.front() != '0' && std::all_of(major.begin(), major.end(), is_ascii_digit);
}

std::optional<std::string> check_provided_service(std::string_view key,
                                                  const ProvidedService& service) {
  if (!is_valid_service_key(key)) {
    return fmt::format("\"provides\" key \"{}\" must be name@major, like \"reading-list@1\"", key);
  }
  if (service.scopes.empty() || service.scopes.size() > 8) {
    return fmt::format("{} needs 1–{} scopes", key, 8);
  }
  for (const auto& [name, scope] : service.scopes) {
    if (!is_lower_dashed_name(name)) {
      return fmt::format("{}: scope \"{}\" must be lowercase letters, digits and dashes", key, name);
    }
    // Trimmed before counting, so a text of spaces counts as 0 and is refused.
    const std::size_t n = char_count(trim_white_space(scope.text));
    if (n < 1 || n > 80) {
      return fmt::format("{}: scope \"{}\" needs a text of 1–{} characters", key, name, 80);
    }
  }
  if (service.methods.empty() || service.methods.size() > 32) {
    return fmt::format("{} needs 1–{} methods", key, 32);
  }
  // No lower limit here, unlike scopes and methods: a service may have no events.
  if (service.events.size() > 16) return fmt::format("{} has more than {} events", key, 16);
  if (auto m = check_members(key, "method", service.methods, service.scopes)) return m;
  return check_members(key, "event", service.events, service.scopes);
}

std::optional<std::string> check_metric_spec(const MetricSpec& spec) {
  const std::string& id = spec.id;
  // Unlike a service name, an id may begin with a digit or "_", as in "2024". The empty test is
  // needed because all_of is true for an empty range.
  const bool id_ok =
      !id.empty() && id.size() <= 32 &&
      std::all_of(id.begin(), id.end(), [](char c) { return is_lower(c) || is_ascii_digit(c) || c == '_'; });
  if (!id_ok) return fmt::format("stat id \"{}\" must be 1–32 of a-z, 0-9 and _", id);
  const std::size_t n = char_count(trim_white_space(spec.label));
  if (n < 1 || n > 40) return fmt::format("stat \"{}\" needs a label of 1–40 characters", id);
  // Asks for forever first, so days() is read only for a retention counted in days.
  if (!spec.retention.is_forever() &&
      (spec.retention.days() < 1 || spec.retention.days() > 3650)) {
    return fmt::format("stat \"{}\" retention must be 1–{} days or \"forever\"", id, 3650);
  }
  return std::nullopt;
}

}  // namespace tobri::core::plugins
