#include "desktop/timer/timer.h"
#include "desktop/shell/main_window.h"
