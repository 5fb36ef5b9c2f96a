// The manifest document in JSON: the top-level record and its widget,
// network and background records on the shared record readers; the sections
// "uses"/"provides", "stats" and "settings" have readers and writers of their
// own.
#include "core/plugins/manifest_json.h"

#include "core/json/enumeration.h"
#include "core/json/record.h"
#include "core/json/write.h"
#include "core/plugins/services_json.h"
#include "core/plugins/stat_json.h"

namespace tobri::core::plugins {
namespace {

// One table serves both directions: background_reader turns names into values with it, and
// budget_name turns values back. A new Budget value needs its entry here. Like the readers below,
// it is a function-local static, built on the first call and shared by reference from then on, so
// no order of start-up between source files matters.
const json::Enumeration<Budget>& budget_names() {
  static const auto names = json::enumeration<Budget>(
      {{"low", Budget::Low}, {"medium", Budget::Medium}, {"high", Budget::High}});
  return names;
}

const json::Record<Size>& size_reader() {
  static const auto reader =
      json::record<Size>("Size").field("w", &Size::w).field("h", &Size::h);
  return reader;
}

// The defaults given here repeat those in the WidgetSpec struct. Keep the two alike, or a widget
// read from a document that leaves a member out will differ from a default-made one.
const json::Record<WidgetSpec>& widget_reader() {
  static const auto reader = json::record<WidgetSpec>("WidgetSpec")
                                 .field_or("entry", &WidgetSpec::entry, "index.html")
                                 .field("minSize", &WidgetSpec::min_size, size_reader())
                                 .field("defaultSize", &WidgetSpec::default_size, size_reader())
                                 .field_or("expanded", &WidgetSpec::expanded, false)
                                 .field_or("pill", &WidgetSpec::pill, false);
  return reader;
}

const json::Record<NetworkSpec>& network_reader() {
  static const auto reader =
      json::record<NetworkSpec>("NetworkSpec").field("domains", &NetworkSpec::domains);
  return reader;
}

const json::Record<BackgroundSpec>& background_reader() {
  static const auto reader = json::record<BackgroundSpec>("BackgroundSpec")
                                 .field("budget", &BackgroundSpec::budget, budget_names());
  return reader;
}

// Each key here has its twin in write_manifest. A new member needs the struct, this reader and the
// writer changed together: if one is missed, a manifest written and read back loses the value and
// no longer passes manifest_eq.
const json::Record<Manifest>& manifest_reader() {
  static const auto reader =
      json::record<Manifest>("Manifest")
          .field("id", &Manifest::id)
          .field("name", &Manifest::name)
          .field("version", &Manifest::version)
          .field("apiVersion", &Manifest::api_version)
          .field("minAppVersion", &Manifest::min_app_version)
          .field("publisher", &Manifest::publisher)
          .field("description", &Manifest::description)
          .field("icon", &Manifest::icon)
          .field("widget", &Manifest::widget, widget_reader())
          .field_or("permissions", &Manifest::permissions, {}, permission_enumeration())
          .field("network", &Manifest::network, network_reader())
          .field("background", &Manifest::background, background_reader())
          .field_or("uses", &Manifest::uses, {})
          .field_or("provides", &Manifest::provides, {},
                    [](const json::Value& v) { return read_provided_services(v); })
          .field_or("justifications", &Manifest::justifications, {})
          .field_or("stats", &Manifest::stats, {},
                    [](const json::Value& v) { return read_metric_specs(v); })
          .field_or("settings", &Manifest::settings, {},
                    [](const json::Value& v) { return read_setting_specs(v); });
  return reader;
}

// ordered_json keeps the order of insertion, so "w" is written before "h"; the plain
// nlohmann::json would sort the keys and put "h" first.
nlohmann::ordered_json size_json(const Size& s) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["w"] = s.w;
  o["h"] = s.h;
  return o;
}

}  // namespace

std::string_view budget_name(Budget b) { return budget_names().name(b); }

// minAppVersion comes out as plain text here; parse_checked_manifest is where it is parsed and
// compared with the running version.
json::Result<Manifest> read_manifest(std::string_view text) {
  return json::read(text, manifest_reader());
}

// Adds the key at the end of the record as it stands, so its place in the output depends on when
// the caller calls. Without a background the record is left untouched, with no null written.
void write_background_field(nlohmann::ordered_json& record,
                            const std::optional<BackgroundSpec>& background) {
  if (!background) return;
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["budget"] = std::string(budget_name(background->budget));
  record["background"] = std::move(o);
}

// The order of the assignments is the order of the written document, so moving a line changes the
// text. Empty optionals are left out, while the widget is written in full: a document that left
// out "entry" is written back with "index.html" spelled out.
std::string write_manifest(const Manifest& m) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = m.id;
  j["name"] = m.name;
  j["version"] = m.version;
  j["apiVersion"] = m.api_version;
  if (m.min_app_version) j["minAppVersion"] = *m.min_app_version;
  if (m.publisher) j["publisher"] = *m.publisher;
  if (m.description) j["description"] = *m.description;
  if (m.icon) j["icon"] = *m.icon;

  nlohmann::ordered_json widget = nlohmann::ordered_json::object();
  widget["entry"] = m.widget.entry;
  widget["minSize"] = size_json(m.widget.min_size);
  widget["defaultSize"] = size_json(m.widget.default_size);
  widget["expanded"] = m.widget.expanded;
  widget["pill"] = m.widget.pill;
  j["widget"] = std::move(widget);

  // Written even when empty, unlike the sections further down: a manifest without permissions gets
  // "permissions": [] but no "uses".
  nlohmann::ordered_json permissions = nlohmann::ordered_json::array();
  for (Permission p : m.permissions) permissions.push_back(std::string(permission_name(p)));
  j["permissions"] = std::move(permissions);

  // Presence is what is tested, not content: a network section with no domains is written with an
  // empty array and so stays distinct from having no section.
  if (m.network) {
    nlohmann::ordered_json network = nlohmann::ordered_json::object();
    network["domains"] = m.network->domains;
    j["network"] = std::move(network);
  }
  write_background_field(j, m.background);
  // An empty section is left out from here on. Nothing is lost, as manifest_reader gives these
  // keys an empty default when they are absent.
  if (!m.uses.empty()) write_uses_field(j, m.uses);
  if (!m.provides.empty()) write_provides_field(j, m.provides);
  if (!m.justifications.empty()) write_string_map_field(j, "justifications", m.justifications);
  if (!m.stats.empty()) write_stats_field(j, m.stats);
  if (!m.settings.empty()) write_settings_field(j, m.settings);
  return json::write(j);
}

}  // namespace tobri::core::plugins
