// Reading and writing the service sections of a manifest: "provides" with its
// scopes, methods and events, "uses", and the compact form of every
// string-to-string map the program writes.
#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/read.h"
#include "core/plugins/services.h"

namespace tobri::core::plugins {

// "provides": an object of service key -> ProvidedService. A provided service
// and a scope refuse members they do not have as soon as the name is met.
json::Result<OrderedMap<ProvidedService>> read_provided_services(const json::Value& v);
// "scopes" of one provided service: an object of scope name -> ScopeSpec.
json::Result<OrderedMap<ScopeSpec>> read_scope_specs(const json::Value& v);

// Each appends its member to the record being written; the caller leaves a
// member out when its map is empty.
void write_uses_field(nlohmann::ordered_json& record,
                      const OrderedMap<std::vector<std::string>>& uses);
void write_provides_field(nlohmann::ordered_json& record,
                          const OrderedMap<ProvidedService>& provides);
// The member `name` as an object of strings in key order ({} when empty).
void write_string_map_field(nlohmann::ordered_json& record, std::string_view name,
                            const OrderedMap<std::string>& map);

}  // namespace tobri::core::plugins
