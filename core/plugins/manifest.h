// The plug-in manifest (`manifest.json`) as a record: what the reader gives
// and the writer takes. A Manifest is a plain value; after reading it holds
// exactly what the document said, with defaults for what it left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/plugins/permissions.h"
#include "core/plugins/services.h"
#include "core/plugins/setting_declarations.h"
#include "core/plugins/stat_declarations.h"

namespace tobri::core::plugins {

// Columns and rows of the board grid.
struct Size {
  std::int64_t w = 0;
  std::int64_t h = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct WidgetSpec {
  std::string entry = "index.html";  // the widget's page inside the plug-in
  Size min_size;
  Size default_size;
  bool expanded = false;  // the widget offers an expanded view
  bool pill = false;      // the plug-in may claim the pill
  friend bool operator==(const WidgetSpec&, const WidgetSpec&) = default;
};

struct NetworkSpec {
  std::vector<std::string> domains;  // host patterns
  friend bool operator==(const NetworkSpec&, const NetworkSpec&) = default;
};

enum class Budget : std::uint8_t { Low, Medium, High };
std::string_view budget_name(Budget b);  // "low", "medium", "high"

struct BackgroundSpec {
  Budget budget = Budget::Low;
  friend bool operator==(const BackgroundSpec&, const BackgroundSpec&) = default;
};

// The 17 members in declaration order, which is also the written order.
struct Manifest {
  std::string id;
  std::string name;
  std::string version;
  std::uint32_t api_version = 0;
  std::optional<std::string> min_app_version;
  std::optional<std::string> publisher;
  std::optional<std::string> description;
  std::optional<std::string> icon;
  WidgetSpec widget;
  std::vector<Permission> permissions;
  std::optional<NetworkSpec> network;
  std::optional<BackgroundSpec> background;
  // service id (provider id "/" service key) -> scope names in document order
  OrderedMap<std::vector<std::string>> uses;
  OrderedMap<ProvidedService> provides;  // service key -> declaration
  OrderedMap<std::string> justifications;  // permission name -> reason
  std::vector<MetricSpec> stats;
  std::vector<SettingSpec> settings;
  friend bool operator==(const Manifest&, const Manifest&) = default;
};

}  // namespace tobri::core::plugins
