#include "bench/call_bodies.h"
#include "desktop/plugins/plugin_call.h"
