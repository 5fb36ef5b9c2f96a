// AlarmPlugins, what the alarm service reads of the installed plug-ins: the
// record of one plug-in and its stored permission grants. The plug-in store
// answers it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/plugins/permissions.h"

namespace tobri::core::alarms {

// The part of an installed plug-in's record the alarms look at.
struct AlarmPlugin {
  std::string id;
  std::string name;              // the manifest's name
  bool declares_alarms = false;  // the manifest lists the permission `alarms`
  bool enabled = false;
  bool blocked = false;          // the record carries a blocked reason
};

using StoredGrant = std::pair<plugins::Permission, plugins::GrantState>;

// Callable from any thread; both reads fail only with Storage.
class AlarmPlugins {
 public:
  virtual ~AlarmPlugins() = default;
  // The installed plug-in with that id, unless it was removed. A row that
  // does not read fails with an error plugins::is_unreadable_row tells.
  virtual Result<std::optional<AlarmPlugin>> get_plugin(std::string_view plugin_id) const = 0;
  // Its stored grants. A permission without a row counts as ask.
  virtual Result<std::vector<StoredGrant>> list_grants(std::string_view plugin_id) const = 0;
};

}  // namespace tobri::core::alarms
