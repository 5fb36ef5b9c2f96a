// Manifest validation: the rules in their fixed order and their messages.
#include "core/plugins/validate.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/plugins/builtin.h"
#include "core/plugins/declaration_checks.h"
#include "core/plugins/host_rules.h"
#include "core/plugins/manifest_json.h"

namespace tobri::core::plugins {
namespace {

using Refusal = std::optional<std::string>;

// Compares against ASCII only, so the locale plays no part and any byte of a multi-byte UTF-8
// character fails.
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

// 1–40 bytes, a letter first, then letters, digits or dashes: "read-2" passes, "1read" and "Read"
// don't. The empty test must stay ahead of front(), which needs at least one byte.
bool is_scope_name(std::string_view s) {
  return !s.empty() && s.size() <= 40 && is_lower(s.front()) &&
         std::all_of(s.begin(), s.end(), [](char c) { return is_lower(c) || is_ascii_digit(c) || c == '-'; });
}

// Appends at the end and only when absent, so declared permissions keep their order and a used
// scope can't cause the "listed twice" refusal. Repeats the manifest itself declares are left for
// check_permissions to find.
void add_permission(Manifest& m, Permission p) {
  if (std::find(m.permissions.begin(), m.permissions.end(), p) == m.permissions.end()) {
    m.permissions.push_back(p);
  }
}

bool has_permission(const Manifest& m, Permission p) {
  return std::find(m.permissions.begin(), m.permissions.end(), p) != m.permissions.end();
}

// "uses": counts, built-in scopes (which add permissions), and the form of
// every other service id and its scopes.
Refusal check_uses(Manifest& m) {
  if (m.uses.size() > 16) return fmt::format("\"uses\" lists more than {} services", 16);
  for (const auto& [service_id, scopes] : m.uses) {
    // Judged before the id itself, so an entry with no scopes gets this message even when its
    // service is unknown.
    if (scopes.empty()) return fmt::format("\"uses\" needs at least one scope for {}", service_id);
    // The lookup takes the whole id with its "@major": "galdrum.tobri.notes/notes@2" isn't found
    // here and goes on to the general form below, which refuses it because of its built-in owner.
    if (const BuiltinService* builtin = find_builtin_service(service_id)) {
      for (const std::string& scope : scopes) {
        const BuiltinScope* s = builtin->find_scope(scope);
        if (!s) return fmt::format("{} has no scope \"{}\"", service_id, scope);
        // The permission is judged later like a declared one: check_permissions may ask a reason
        // for it, and check_network_and_background reads the same list.
        add_permission(m, s->permission);
      }
      continue;
    }
    // Splits at the first "/": "com.example.other/a/b@1" leaves the key "a/b@1", which
    // is_valid_service_key refuses. Without a slash `provider` is the whole id, and the npos test
    // below refuses the entry.
    const std::size_t slash = service_id.find('/');
    const std::string_view provider = std::string_view(service_id).substr(0, slash);
    const bool known_form = slash != std::string::npos && !provider.empty() &&
                            is_valid_service_key(std::string_view(service_id).substr(slash + 1)) &&
                            is_valid_plugin_id(provider) && !is_builtin_plugin_id(provider);
    if (!known_form) return fmt::format("unknown service \"{}\"", service_id);
    // m.id hasn't been validated yet at this point. The provider has, so a match means m.id is
    // well formed too; a malformed id can't match and is reported by check_manifest afterwards.
    if (provider == m.id) return fmt::format("a plugin can't use its own service \"{}\"", service_id);
    for (const std::string& scope : scopes) {
      // Another plug-in's scopes are checked for their form alone; whether that plug-in declares
      // them isn't looked up here.
      if (!is_scope_name(scope)) {
        return fmt::format("{}: \"{}\" isn't a valid scope name", service_id, scope);
      }
    }
  }
  return std::nullopt;
}

bool in_size_range(const Size& s) { return s.w >= 2 && s.w <= 12 && s.h >= 2 && s.h <= 6; }

Refusal check_widget_and_icon(const Manifest& m) {
  // The suffix test is case-sensitive, so "index.HTML" is refused. The 200-byte limit of
  // is_safe_relative_path includes the ".html".
  if (!is_safe_relative_path(m.widget.entry) || !m.widget.entry.ends_with(".html")) {
    return "\"widget.entry\" must be a relative path to an .html file";
  }
  if (m.icon) {
    const std::string& icon = *m.icon;
    const bool image = icon.ends_with(".svg") || icon.ends_with(".png") || icon.ends_with(".webp");
    if (!is_safe_relative_path(icon) || !image) {
      return "\"icon\" must be a relative path to an .svg, .png or .webp file";
    }
  }
  if (!in_size_range(m.widget.min_size) || !in_size_range(m.widget.default_size)) {
    return fmt::format("widget sizes must be between {}×{} and {}×{} cells", 2, 2, 12, 6);
  }
  // Each axis is compared by itself: a minimum of 4×2 with a default of 3×3 is refused for its
  // width, although 3×3 covers more cells.
  if (m.widget.default_size.w < m.widget.min_size.w ||
      m.widget.default_size.h < m.widget.min_size.h) {
    return "\"widget.defaultSize\" must be at least \"widget.minSize\"";
  }
  return std::nullopt;
}

Refusal check_permissions(const Manifest& m) {
  for (std::size_t i = 0; i < m.permissions.size(); ++i) {
    const Permission p = m.permissions[i];
    const std::string_view name = permission_name(p);
    // Searches the i entries before this one; reaching their end means no repeat. A repeat is thus
    // reported at its second place, after the first has passed the reason rule: "files" twice
    // without a reason gets the reason message.
    if (std::find(m.permissions.begin(), m.permissions.begin() + static_cast<std::ptrdiff_t>(i),
                  p) != m.permissions.begin() + static_cast<std::ptrdiff_t>(i)) {
      return fmt::format("permission \"{}\" is listed twice", name);
    }
    if (!needs_justification(p)) continue;
    // A missing reason counts as 0 characters, the same as a blank one. Reasons for permissions
    // that aren't listed are never looked at.
    const auto reason = m.justifications.find(std::string(name));
    const std::size_t n =
        reason == m.justifications.end() ? 0 : char_count(trim_white_space(reason->second));
    if (n < 1 || n > 200) {
      return fmt::format("\"justifications\" needs a reason (1–{} characters) for \"{}\"", 200, name);
    }
  }
  return std::nullopt;
}

Refusal check_declarations(const Manifest& m) {
  if (m.provides.size() > 8) return fmt::format("\"provides\" lists more than {} services", 8);
  for (const auto& [key, service] : m.provides) {
    if (auto refusal = check_provided_service(key, service)) return refusal;
  }
  if (m.stats.size() > 8) return fmt::format("\"stats\" lists more than {} metrics", 8);
  // An entry's own rules come before the search for a repeat, so a malformed second "s" is
  // reported as malformed. The pairwise search stays small because the count was limited just
  // above: 8 stats make at most 28 comparisons, 24 settings 276.
  for (std::size_t i = 0; i < m.stats.size(); ++i) {
    if (auto refusal = check_metric_spec(m.stats[i])) return refusal;
    for (std::size_t j = 0; j < i; ++j) {
      if (m.stats[j].id == m.stats[i].id) return fmt::format("stat \"{}\" is listed twice", m.stats[i].id);
    }
  }
  if (m.settings.size() > 24) return fmt::format("\"settings\" lists more than {} settings", 24);
  for (std::size_t i = 0; i < m.settings.size(); ++i) {
    if (auto refusal = check_setting_spec(m.settings[i])) return refusal;
    for (std::size_t j = 0; j < i; ++j) {
      if (m.settings[j].key == m.settings[i].key) {
        return fmt::format("setting \"{}\" is listed twice", m.settings[i].key);
      }
    }
  }
  return std::nullopt;
}

// Permission and section must come together, in both directions, for the network and then for the
// background.
Refusal check_network_and_background(const Manifest& m) {
  if (has_permission(m, Permission::Network)) {
    if (!m.network) return "the \"network\" permission needs \"network\": { \"domains\": [...] }";
    const auto& domains = m.network->domains;
    if (domains.empty() || domains.size() > 20) {
      return fmt::format("\"network.domains\" needs 1–{} hosts", 20);
    }
    for (const std::string& domain : domains) {
      if (!is_allowed_host_pattern(domain)) {
        return fmt::format(
            "\"{}\" isn't an allowed host (a public domain like \"api.example.com\" or "
            "\"*.example.com\"; no IPs, ports or local names)",
            domain);
      }
    }
  } else if (m.network) {
    return "\"network\" is set but the \"network\" permission isn't listed";
  }
  const bool background = has_permission(m, Permission::Background);
  if (background && !m.background) {
    return "the \"background\" permission needs \"background\": { \"budget\": \"low\" | "
           "\"medium\" | \"high\" }";
  }
  if (!background && m.background) {
    return "\"background\" is set but the \"background\" permission isn't listed";
  }
  return std::nullopt;
}

// Every rule after reading, in order; `m` gains the permissions of used
// built-in scopes.
Refusal check_manifest(Manifest& m) {
  // Must run first: it adds the permissions of used built-in scopes, which check_permissions and
  // check_network_and_background then judge. Run later, those permissions would escape both.
  if (auto refusal = check_uses(m)) return refusal;
  if (!is_valid_plugin_id(m.id)) {
    return fmt::format(
        "\"id\" must be reverse-DNS like \"com.example.weather\" (lowercase letters, digits, "
        "dashes), got \"{}\"",
        m.id);
  }
  // Only the measured copy is trimmed; m.name keeps its surrounding blanks for whoever reads the
  // manifest.
  const std::size_t name = char_count(trim_white_space(m.name));
  if (name < 1 || name > 40) return "\"name\" must be 1–40 characters";
  if (!parse_version(m.version)) {
    return fmt::format("\"version\" must be MAJOR.MINOR.PATCH, got \"{}\"", m.version);
  }
  if (m.api_version != 1) {
    return fmt::format(
        "\"apiVersion\" {} isn't supported by this version of Tobri Galdrum (supported: {})",
        m.api_version, "[1]");
  }
  if (m.min_app_version && !parse_version(*m.min_app_version)) {
    return fmt::format("\"minAppVersion\" must be MAJOR.MINOR.PATCH, got \"{}\"",
                       *m.min_app_version);
  }
  if (auto refusal = check_widget_and_icon(m)) return refusal;
  if (auto refusal = check_permissions(m)) return refusal;
  if (auto refusal = check_declarations(m)) return refusal;
  return check_network_and_background(m);
}

// The digit test refuses signs and blanks. A value past 64 bits makes from_chars report an error,
// so 18446744073709551616 fails while one less passes.
bool parse_u64(std::string_view digits, std::uint64_t& out) {
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_ascii_digit)) return false;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return r.ec == std::errc() && r.ptr == digits.data() + digits.size();
}

}  // namespace

CoreError manifest_error(std::string_view message) {
  return CoreError::invalid_input(fmt::format("manifest.json: {}", message));
}

Result<Manifest> validate_manifest(std::string_view text) {
  auto read = read_manifest(text);
  if (!read) return fail(manifest_error(read.error().to_string()));
  Manifest m = std::move(read).value();
  // check_manifest changes `m` in place, so the manifest returned below carries the added
  // permissions. On a refusal the partly grown `m` is dropped.
  if (auto refusal = check_manifest(m)) return fail(manifest_error(*refusal));
  return m;
}

bool is_valid_plugin_id(std::string_view id) {
  if (id.size() > 100) return false;
  std::size_t labels = 0;
  // Takes one label off the front each round. "com." leaves an empty rest after its dot, and the
  // next round refuses that as an empty label; "weather" ends with one label and fails the final
  // count.
  while (true) {
    const std::size_t dot = id.find('.');
    const std::string_view label = id.substr(0, dot);
    const bool ok = !label.empty() && label.size() <= 40 && label.front() != '-' &&
                    std::all_of(label.begin(), label.end(),
                                [](char c) { return is_lower(c) || is_ascii_digit(c) || c == '-'; });
    if (!ok) return false;
    ++labels;
    if (dot == std::string_view::npos) break;
    id.remove_prefix(dot + 1);
  }
  return labels >= 2;
}

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  std::string_view core = text;
  // Cuts at the first dash before counting parts, so dots and further dashes in the suffix don't
  // matter: "0.10.0-beta.2" is read as "0.10.0".
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    if (dash + 1 == text.size()) return std::nullopt;  // an empty suffix
    core = text.substr(0, dash);
    v.release = false;
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = core.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;  // not three parts
    if (!parse_u64(core.substr(0, dot), *parts[i])) return std::nullopt;
    if (i < 2) core.remove_prefix(dot + 1);
  }
  return v;
}

bool is_safe_relative_path(std::string_view path) {
  if (path.empty() || path.size() > 200) return false;
  // Windows reads "\" as a separator and ":" after a drive letter, so neither could be judged by
  // the "/" segments below.
  if (path.find('\\') != std::string_view::npos || path.find(':') != std::string_view::npos) {
    return false;
  }
  while (true) {
    const std::size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    // Whole segments are compared, so "a/..b/c" passes and "a/../c" doesn't. A leading, doubled or
    // trailing "/" shows up as an empty segment.
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace tobri::core::plugins
