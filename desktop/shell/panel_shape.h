// The panel's shape in window `main`'s logical pixels: the sizes the hover
// rules and the pin drag read from the resolved appearance's layout. Plain
// data, with no app behind it, so both can be checked without one.
#pragma once

#include "core/appearance/resolved.h"

namespace tobri::desktop {

struct PanelShape {
  double pill_width = 0;
  double pill_height = 0;
  double pill_offset_y = 0;
  double panel_width = 0;
  double panel_height = 0;
  double window_width = 0;
};

inline PanelShape panel_shape(const core::appearance::AppearanceLayout& l) {
  return PanelShape{l.pillWidth, l.pillHeight, l.pillOffsetY, l.panelWidth, l.panelHeight, l.windowWidth};
}

}  // namespace tobri::desktop
