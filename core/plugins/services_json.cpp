// The service sections of a manifest in JSON, on the shared record readers.
#include "core/plugins/services_json.h"

#include "core/json/record.h"

namespace tobri::core::plugins {
namespace {

// Reads and writes the "uses" and "provides" parts of a manifest. Reading nests record readers:
// read_provided_services applies one reader to each map entry, and that reader calls
// read_scope_specs for its scopes. The write functions add one named member to a record the caller
// is building, so the order of the calls sets the order of new members.
const json::Record<ScopeSpec>& scope_spec_reader() {
  static const auto reader = json::record<ScopeSpec>("ScopeSpec")
                                 .field("text", &ScopeSpec::text)
                                 .field_or("sensitive", &ScopeSpec::sensitive, false)
                                 .deny_unknown();
  return reader;
}

// A service must give scopes and methods, even if empty. events may be absent and then reads as an
// empty map.
const json::Record<ProvidedService>& provided_service_reader() {
  static const auto reader =
      json::record<ProvidedService>("ProvidedService")
          .field("scopes", &ProvidedService::scopes,
                 [](const json::Value& v) { return read_scope_specs(v); })
          .field("methods", &ProvidedService::methods)
          .field_or("events", &ProvidedService::events, {})
          .deny_unknown();
  return reader;
}

nlohmann::ordered_json string_map(const OrderedMap<std::string>& map) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // The map is walked in key order, so equal maps give the same text.
  for (const auto& [key, value] : map) out[key] = value;
  return out;
}

}  // namespace

json::Result<OrderedMap<ScopeSpec>> read_scope_specs(const json::Value& v) {
  return json::map_of(scope_spec_reader())(v);
}

json::Result<OrderedMap<ProvidedService>> read_provided_services(const json::Value& v) {
  return json::map_of(provided_service_reader())(v);
}

void write_uses_field(nlohmann::ordered_json& record,
                      const OrderedMap<std::vector<std::string>>& uses) {
  // Set even when uses is empty, as {}; leaving the member out is up to the caller.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [service, scopes] : uses) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const std::string& scope : scopes) list.push_back(scope);
    out[service] = std::move(list);
  }
  record["uses"] = std::move(out);
}

void write_provides_field(nlohmann::ordered_json& record,
                          const OrderedMap<ProvidedService>& provides) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [key, service] : provides) {
    nlohmann::ordered_json scopes = nlohmann::ordered_json::object();
    for (const auto& [name, scope] : service.scopes) {
      nlohmann::ordered_json s = nlohmann::ordered_json::object();
      s["text"] = scope.text;
      // Written even when false, so a scope read without "sensitive" comes back out with
      // "sensitive":false.
      s["sensitive"] = scope.sensitive;
      scopes[name] = std::move(s);
    }
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["scopes"] = std::move(scopes);
    // Written even when empty, because the reader requires it.
    write_string_map_field(entry, "methods", service.methods);
    // Left out when empty, which reads back as the same empty map.
    if (!service.events.empty()) write_string_map_field(entry, "events", service.events);
    out[key] = std::move(entry);
  }
  record["provides"] = std::move(out);
}

void write_string_map_field(nlohmann::ordered_json& record, std::string_view name,
                            const OrderedMap<std::string>& map) {
  record[std::string(name)] = string_map(map);
}

}  // namespace tobri::core::plugins
