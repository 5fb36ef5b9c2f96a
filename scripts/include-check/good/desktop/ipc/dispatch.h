#include "desktop/ipc/error.h"
#include "framework/app.h"
