#include "desktop/timer/sound.h"
#include "desktop/shell/shell.h"
#include "desktop/ipc/dispatch.h"
