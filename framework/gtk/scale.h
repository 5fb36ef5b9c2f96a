// Converting between the physical pixels of the framework's interface and the
// logical pixels GTK positions and sizes windows in. GTK 3 scales by a whole
// number per monitor; a logical coordinate times that factor is physical.
#pragma once

#include <cstdint>

#include "framework/types.h"

namespace tobri::fw::gtk {

// GTK's factor is a whole number of at least 1; anything else counts as 1.
int whole_scale(double scale);

// A logical coordinate (or length) in physical pixels.
int32_t physical_coordinate(int logical, int scale);
uint32_t physical_length(int logical, int scale);
// A physical coordinate in logical pixels, rounded towards minus infinity,
// so that a point on the far side of the origin stays there.
int logical_coordinate(int32_t physical, int scale);
// A physical length in logical pixels, rounded to the nearest and at least 1.
int logical_length(uint32_t physical, int scale);
// A length in the framework's logical pixels (WindowOptions), which may hold
// a fraction, as GTK's whole logical pixels: rounded, at least 1.
int whole_length(double logical);

}  // namespace tobri::fw::gtk
