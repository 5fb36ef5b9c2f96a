// Number tokens as the readers over RapidJSON read them again.
#include "core/json/rapid_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace tobri::json::detail {
namespace {

using core::is_ascii_digit;

std::size_t digits_from(std::string_view token, std::size_t i) {
  while (i < token.size() && is_ascii_digit(token[i])) ++i;
  return i;
}

// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_number_token(std::string_view token) {
  std::size_t i = !token.empty() && token[0] == '-' ? 1 : 0;
  if (i >= token.size() || !is_ascii_digit(token[i])) return false;
  i = token[i] == '0' ? i + 1 : digits_from(token, i);
  if (i < token.size() && token[i] == '.') {
    const std::size_t fraction = i + 1;
    i = digits_from(token, fraction);
    if (i == fraction) return false;
  }
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    const std::size_t exponent = i;
    i = digits_from(token, exponent);
    if (i == exponent) return false;
  }
  return i == token.size();
}

// For a valid token whose value no double holds: whether it is 1 or more in
// magnitude (too large) rather than below (too small). Compares the power of
// ten of its first significant digit with its exponent, both held far from
// overflow.
bool at_least_one(std::string_view token) {
  constexpr std::int64_t kFar = 1'000'000'000'000;
  std::size_t i = token[0] == '-' ? 1 : 0;
  const std::size_t integer = i;
  i = digits_from(token, i);
  std::int64_t first = static_cast<std::int64_t>(std::min<std::size_t>(i - integer, kFar)) - 1;
  if (token[integer] == '0' && i < token.size() && token[i] == '.') {
    const std::size_t fraction = ++i;
    while (i < token.size() && token[i] == '0') ++i;
    first = -static_cast<std::int64_t>(std::min<std::size_t>(i - fraction, kFar)) - 1;
  }
  while (i < token.size() && token[i] != 'e' && token[i] != 'E') ++i;
  std::int64_t exponent = 0;
  bool negative = false;
  if (i < token.size()) {
    ++i;
    negative = token[i] == '-';
    if (token[i] == '+' || token[i] == '-') ++i;
    for (; i < token.size(); ++i) exponent = std::min(exponent * 10 + (token[i] - '0'), kFar);
  }
  return first + (negative ? -exponent : exponent) >= 0;
}

bool floating_kind(std::string_view token) {
  if (token.find_first_of(".eE") != std::string_view::npos) return true;
  return token.size() - (token[0] == '-' ? 1 : 0) > 20;  // past every 64-bit integer
}

}  // namespace

std::optional<double> floating_value(std::string_view token) {
  const bool negative = !token.empty() && token[0] == '-';
  double d = 0;
  const auto r = std::from_chars(token.data() + (negative ? 1 : 0), token.data() + token.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    // The value is left as it was: whether it was too large or too small is
    // read from the token.
    if (at_least_one(token)) return std::nullopt;
    d = 0;
  }
  return negative ? -d : d;
}

bool finite_number_at(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && in_number(text[end])) ++end;
  const std::string_view token = text.substr(at, end - at);
  return is_number_token(token) && floating_value(token).has_value();
}

void zero_floating_numbers(std::string& text, std::size_t from) {
  bool in_string = false;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
      continue;
    }
    if (c != '-' && !is_ascii_digit(c)) continue;
    std::size_t end = i;
    while (end < text.size() && in_number(text[end])) ++end;
    const std::string_view token(text.data() + i, end - i);
    if (is_number_token(token) && floating_kind(token)) {
      // A sign, "0.", and zeros: a floating token has at least three bytes
      // besides its sign.
      const std::size_t zero = c == '-' ? i + 1 : i;
      text[zero] = '0';
      text[zero + 1] = '.';
      std::fill(text.begin() + static_cast<std::ptrdiff_t>(zero + 2), text.begin() + static_cast<std::ptrdiff_t>(end), '0');
    }
    i = end - 1;
  }
}

}  // namespace tobri::json::detail
