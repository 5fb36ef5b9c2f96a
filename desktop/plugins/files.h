// Picked files: a plug-in asks the user to pick files (filesPick) and gets
// only handles, names and sizes; it reads one later by its handle
// (filesRead). The paths stay in the store.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/expected.h"
#include "core/plugins/plugin_store.h"
#include "desktop/ipc/error.h"

namespace tobri::desktop {

class PluginHost;

// The accept list as extensions without the dot, in lower case, in order;
// or the failure text (kind invalidInput).
Expected<std::vector<std::string>, std::string> normalize_file_types(const std::vector<std::string>& accept);

// The "pick" rate key, the dialog, and a record per chosen file (the
// plug-in's newest 100 kept). Answers [] when the dialog is cancelled.
Expected<std::vector<core::plugins::PickedFile>, CommandError> pick_plugin_files(
    PluginHost& host, const std::string& plugin_id, const std::string& plugin_name,
    const std::vector<std::string>& extensions, bool multiple);
// [{"handle", "name", "size"}, ...] in pick order.
nlohmann::json serialize_picked_files(const std::vector<core::plugins::PickedFile>& files);

struct PickedFileContent {
  std::string name;
  uint64_t size = 0;
  std::string data;
  std::string encoding;  // "text" or "base64"
};
// The whole file at `path`, at most 5,242,880 bytes; or the failure text
// (kind invalidState), which names the file by `name` only.
Expected<PickedFileContent, std::string> read_picked_file(const std::string& path, const std::string& name);
nlohmann::json serialize_file_content(const PickedFileContent& content);

}  // namespace tobri::desktop
