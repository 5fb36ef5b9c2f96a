#include "core/base/expected.h"
#include "framework/runtime.h"
#include "desktop/setup.h"
