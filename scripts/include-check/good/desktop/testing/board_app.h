#include "desktop/board/board.h"
#include "desktop/ipc/dispatch.h"
