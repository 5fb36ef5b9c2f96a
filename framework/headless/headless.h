// The entry to the headless backend: what a program needs to build its app
// on it. The backend itself is described in headless_backend.h.
#pragma once

#include "framework/headless/headless_backend.h"
