#include "desktop/board/commands.h"
