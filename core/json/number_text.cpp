// Floating numbers as text, from their shortest round-trip digits.
#include "core/json/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tobri::json {
namespace {

// The shortest digits of |d| and the exponent that places them:
// |d| = 0.DIGITS * 10^point.
struct Decimal {
  bool negative = false;
  std::string digits;
  int point = 0;
};

Decimal decompose(double d) {
  // The longest shortest-form double, such as -1.7976931348623157e+308, takes 24 characters, so
  // the buffer cannot run out.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  Decimal out;
  // The sign comes from the text because -0.0 has one that a test of d < 0 would miss.
  if (!text.empty() && text.front() == '-') {
    out.negative = true;
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') out.digits.push_back(c);
  }
  // Scientific form has one digit before the dot and Decimal has none, hence the 1 added: 1.5e-07
  // gives digits "15" and point -6.
  out.point = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1;
  return out;
}

}  // namespace

std::string float_json(double d) {
  if (!std::isfinite(d)) return "null";
  const Decimal dec = decompose(d);
  std::string out = dec.negative ? "-" : "";
  if (d == 0) return out + "0.0";
  const int length = static_cast<int>(dec.digits.size());
  const int point = dec.point;
  // A whole number, padded up to its point: 1e15 has point 16 and gets 15 zeros, while 1e16 has
  // point 17 and takes an exponent.
  if (length <= point && point <= 16) {
    out += dec.digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (0 < point && point <= 16) {
    out += dec.digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += dec.digits.substr(static_cast<std::size_t>(point));
  } else if (-5 < point && point <= 0) {
    // 1e-5 has point -4, so four zeros precede its digit; 1e-6 has point -5 and falls through to
    // the exponent form.
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += dec.digits;
  } else {
    out += dec.digits[0];
    if (length > 1) {
      out += '.';
      out += dec.digits.substr(1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
  return out;
}

std::string float_display(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  const Decimal dec = decompose(d);
  std::string out = dec.negative ? "-" : "";
  if (d == 0) return out + "0.0";
  const int length = static_cast<int>(dec.digits.size());
  const int point = dec.point;
  // With no bound on the point, the length follows the magnitude: 1e300 is written with 301 digits
  // before ".0".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += dec.digits;
  } else if (point < length) {
    out += dec.digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += dec.digits.substr(static_cast<std::size_t>(point));
  } else {
    out += dec.digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  }
  return out;
}

}  // namespace tobri::json
