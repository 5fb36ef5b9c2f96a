#include "desktop/ipc/dispatch.h"
#include "framework/headless/headless_backend.h"
