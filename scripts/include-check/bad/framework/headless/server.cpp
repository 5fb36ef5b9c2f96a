#include "framework/gtk/origins.h"
