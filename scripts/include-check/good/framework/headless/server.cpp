#include "framework/app.h"
#include "core/base/text.h"
#include "framework/headless/routes.h"
