#include "desktop/timer/sub/timer.h"
