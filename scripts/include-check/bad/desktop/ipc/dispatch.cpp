#include "desktop/timer/timer.h"
