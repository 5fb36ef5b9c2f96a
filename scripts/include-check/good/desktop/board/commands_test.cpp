#include "desktop/testing/board_app.h"
#include "desktop/board/board.h"
