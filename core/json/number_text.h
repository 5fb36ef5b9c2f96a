// The two ways a floating number is put into words: as JSON text by the
// writer, and inside a refusal message ("floating point `1.5`"). Both use the
// shortest digits that read back to the same number.
#pragma once

#include <string>

namespace tobri::json {

// JSON form: always a fraction or an exponent ("1.0", "0.001", "1e16",
// "1.5e-7"); plain digits for magnitudes from 1e-5 up to below 1e16.
// Not-finite numbers give "null".
std::string float_json(double d);

// Message form: plain decimal digits with no exponent, and ".0" added when
// there is no fraction ("100.0", "0.0000001", "-0.0").
std::string float_display(double d);

}  // namespace tobri::json
