// Core includes core.
#include "core/json/value.h"
