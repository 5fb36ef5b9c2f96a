// Readers of IPC command arguments. Arguments arrive as the framework's JSON
// (nlohmann::ordered_json, as the transport parsed them) and are read there:
// a text as it is, any other value through the shared JSON layer's typed
// readers, which give the value or the reason a refusal gives ("invalid type:
// floating point `1.5`, expected u8").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/expected.h"

namespace tobri::desktop::args {

template <class T>
using Read = Expected<T, std::string>;

Read<std::string> read_text(const nlohmann::ordered_json& value);
Read<bool> read_bool(const nlohmann::ordered_json& value);
Read<uint8_t> read_u8(const nlohmann::ordered_json& value);
Read<uint32_t> read_u32(const nlohmann::ordered_json& value);
Read<uint64_t> read_u64(const nlohmann::ordered_json& value);
Read<int64_t> read_i64(const nlohmann::ordered_json& value);
Read<double> read_f64(const nlohmann::ordered_json& value);
Read<std::vector<std::string>> read_text_list(const nlohmann::ordered_json& value);

}  // namespace tobri::desktop::args
