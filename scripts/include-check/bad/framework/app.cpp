#include "framework/app.h"
#include "desktop/ipc/dispatch.h"
