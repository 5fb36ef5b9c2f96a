// Compact JSON text from nlohmann::json. nlohmann's own dump already escapes
// strings and writes integers the way we want; floating numbers differ (it
// writes "1e+16" and "1e-05"), so the structure is walked here and only the
// leaves are handed to nlohmann's serializer, one for the whole text.
#include "core/json/write.h"

#include "core/json/number_text.h"

namespace tobri::json {
namespace {

// One writer per text: nlohmann's serializer for the leaves, appending to the
// text in place, and the structure walked here.
template <class J>
class Writer {
 public:
  // `stop_past`: the walk ends once the text is longer than this, leaving it
  // cut (the caller only wants to know that it would be longer).
  explicit Writer(std::string& out, std::size_t stop_past = std::string::npos)
      : out_(out),
        stop_past_(stop_past),
        leaves_(nlohmann::detail::output_adapter<char, std::string>(out), ' ', J::error_handler_t::replace) {}

  void put(const J& j) {
    switch (j.type()) {
      case nlohmann::json::value_t::number_float:
        out_ += float_json(j.template get<double>());
        return;
      case nlohmann::json::value_t::string:
        put_string(j.template get_ref<const typename J::string_t&>());
        return;
      case nlohmann::json::value_t::array: {
        out_ += '[';
        bool first = true;
        for (const auto& item : j) {
          if (out_.size() > stop_past_) return;
          if (!first) out_ += ',';
          first = false;
          put(item);
        }
        out_ += ']';
        return;
      }
      case nlohmann::json::value_t::object: {
        out_ += '{';
        bool first = true;
        for (auto it = j.begin(); it != j.end(); ++it) {
          if (out_.size() > stop_past_) return;
          if (!first) out_ += ',';
          first = false;
          put_string(it.key());
          out_ += ':';
          put(it.value());
        }
        out_ += '}';
        return;
      }
      case nlohmann::json::value_t::binary: {
        out_ += '[';
        bool first = true;
        for (std::uint8_t byte : j.get_binary()) {
          if (!first) out_ += ',';
          first = false;
          out_ += std::to_string(byte);
        }
        out_ += ']';
        return;
      }
      case nlohmann::json::value_t::discarded:
        out_ += "null";
        return;
      default:  // null, booleans and integers
        leaves_.dump(j, false, false, 0);
        return;
    }
  }

 private:
  // A string through the serializer, held in one reused value.
  void put_string(const typename J::string_t& s) {
    text_.template get_ref<typename J::string_t&>() = s;
    leaves_.dump(text_, false, false, 0);
  }

  std::string& out_;
  std::size_t stop_past_;
  nlohmann::detail::serializer<J> leaves_;
  J text_ = typename J::string_t();
};

template <class J>
std::string write_any(const J& j) {
  std::string out;
  Writer<J>(out).put(j);
  return out;
}

template <class J>
std::optional<std::string> write_any_within(const J& j, std::size_t max_bytes) {
  std::string out;
  Writer<J>(out, max_bytes).put(j);
  if (out.size() > max_bytes) return std::nullopt;
  return out;
}

}  // namespace

std::string write(const nlohmann::ordered_json& value) { return write_any(value); }
std::optional<std::string> write_within(const nlohmann::ordered_json& value, std::size_t max_bytes) {
  return write_any_within(value, max_bytes);
}
std::string write(const nlohmann::json& value) { return write_any(value); }

}  // namespace tobri::json
