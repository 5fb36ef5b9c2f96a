#include "desktop/setup.h"
#include "desktop/timer/timer.h"
#include "framework/gtk/gtk.h"
#include "framework/headless/headless.h"
