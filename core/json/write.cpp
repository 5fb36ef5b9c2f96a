// Compact JSON text from nlohmann::json. nlohmann's own dump already escapes
// strings and writes integers the way we want; floating numbers differ (it
// writes "1e+16" and "1e-05"), so the structure is walked here and only the
// leaves are handed to nlohmann.
#include "core/json/write.h"

#include "core/json/number_text.h"

namespace tobri::json {
namespace {

template <class J>
void put_string(std::string& out, const typename J::string_t& s) {
  out += J(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

template <class J>
void put(std::string& out, const J& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::number_float:
      out += float_json(j.template get<double>());
      return;
    case nlohmann::json::value_t::string:
      put_string<J>(out, j.template get_ref<const typename J::string_t&>());
      return;
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : j) {
        if (!first) out += ',';
        first = false;
        put(out, item);
      }
      out += ']';
      return;
    }
    case nlohmann::json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = j.begin(); it != j.end(); ++it) {
        if (!first) out += ',';
        first = false;
        put_string<J>(out, it.key());
        out += ':';
        put(out, it.value());
      }
      out += '}';
      return;
    }
    case nlohmann::json::value_t::binary: {
      out += '[';
      bool first = true;
      for (std::uint8_t byte : j.get_binary()) {
        if (!first) out += ',';
        first = false;
        out += std::to_string(byte);
      }
      out += ']';
      return;
    }
    case nlohmann::json::value_t::discarded:
      out += "null";
      return;
    default:  // null, booleans and integers
      out += j.dump();
      return;
  }
}

template <class J>
std::string write_any(const J& j) {
  std::string out;
  put(out, j);
  return out;
}

}  // namespace

std::string write(const nlohmann::ordered_json& value) { return write_any(value); }
std::string write(const nlohmann::json& value) { return write_any(value); }

}  // namespace tobri::json
