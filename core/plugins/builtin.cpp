// Lookups in the built-in tables and the built-in plug-ins' manifests.
#include "core/plugins/builtin.h"

#include "core/plugins/manifest_json.h"

namespace tobri::core::plugins {
namespace {

struct WidgetShape {
  Size min_size;
  Size default_size;
  bool pill;
};

// In the order of BUILTIN_PLUGINS. The minimum width is 3 for tasks and notes
// and 2 for timer and media; the default size is the board's default for the
// plug-in's widget kind.
constexpr std::array<WidgetShape, 4> kShapes = {{
    {{3, 2}, {6, 4}, true},
    {{2, 2}, {3, 3}, true},
    {{3, 2}, {6, 3}, false},
    {{2, 2}, {6, 3}, true},
}};

}  // namespace

const BuiltinScope* BuiltinService::find_scope(std::string_view name) const {
  for (const BuiltinScope& s : scopes) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

const BuiltinMethod* BuiltinService::find_method(std::string_view name) const {
  for (const BuiltinMethod& m : methods) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

const BuiltinPlugin* find_builtin_plugin(std::string_view id) {
  for (const BuiltinPlugin& p : BUILTIN_PLUGINS) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

const BuiltinService* find_builtin_service(std::string_view service_id) {
  for (const BuiltinService& s : BUILTIN_SERVICES) {
    if (s.id == service_id) return &s;
  }
  return nullptr;
}

bool is_builtin_plugin_id(std::string_view id) { return find_builtin_plugin(id) != nullptr; }

std::optional<std::size_t> builtin_rank(std::string_view id) {
  for (std::size_t i = 0; i < BUILTIN_PLUGINS.size(); ++i) {
    if (BUILTIN_PLUGINS[i].id == id) return i;
  }
  return std::nullopt;
}

std::string builtin_manifest(const BuiltinPlugin& plugin) {
  const auto rank = builtin_rank(plugin.id);
  const WidgetShape& shape = kShapes[rank.value_or(0)];
  Manifest m;
  m.id = std::string(plugin.id);
  m.name = std::string(plugin.name);
  m.version = "1.0.0";
  m.api_version = 1;
  m.publisher = "Tobri Galdrum";
  m.description = std::string(plugin.description);
  m.widget.min_size = shape.min_size;
  m.widget.default_size = shape.default_size;
  m.widget.expanded = true;
  m.widget.pill = shape.pill;
  return write_manifest(m);
}

}  // namespace tobri::core::plugins
