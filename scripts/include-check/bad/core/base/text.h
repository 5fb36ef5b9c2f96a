#include "core/json/value.h"
#include "framework/app.h"
#include "desktop/setup.h"
#include "desktop/timer/sound.h"
