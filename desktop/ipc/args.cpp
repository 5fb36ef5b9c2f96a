// Argument readers over the shared JSON layer.
#include "desktop/ipc/args.h"

#include "core/json/json.h"

namespace tobri::desktop::args {
namespace {
// Converts the framework's JSON to the shared layer's value, runs the given reader on it and
// flattens a refusal to its text. Each reader below is this one step with its own type and json::
// reader, so a caller always gets either the value or a printable reason, never a structured
// error.
template <class T, class Reader>
Read<T> through(const nlohmann::ordered_json& value, const Reader& reader) {
  auto result = reader(json::from_nlohmann(value));
  if (!result) return unexpected(result.error().to_string());
  return std::move(result).value();
}
}  // namespace

Read<std::string> read_text(const nlohmann::ordered_json& v) {
  // The common case needs no conversion.
  if (v.is_string()) return v.get<std::string>();
  // Anything but a string still goes to the shared reader, which decides the outcome and words the
  // refusal.
  return through<std::string>(v, json::read_string);
}
Read<bool> read_bool(const nlohmann::ordered_json& v) { return through<bool>(v, json::read_bool); }
Read<uint8_t> read_u8(const nlohmann::ordered_json& v) { return through<uint8_t>(v, json::read_u8); }
Read<uint32_t> read_u32(const nlohmann::ordered_json& v) { return through<uint32_t>(v, json::read_u32); }
Read<uint64_t> read_u64(const nlohmann::ordered_json& v) { return through<uint64_t>(v, json::read_u64); }
Read<int64_t> read_i64(const nlohmann::ordered_json& v) { return through<int64_t>(v, json::read_i64); }
Read<double> read_f64(const nlohmann::ordered_json& v) { return through<double>(v, json::read_f64); }
Read<std::vector<std::string>> read_text_list(const nlohmann::ordered_json& v) {
  // The list reader is built from the same element reader that read_text falls back on.
  return through<std::vector<std::string>>(v, json::vector_of(json::read_string));
}

}  // namespace tobri::desktop::args
