#include "desktop/timer/sound.h"
#include "desktop/shell/shutdown.h"
#include "desktop/setup.h"
