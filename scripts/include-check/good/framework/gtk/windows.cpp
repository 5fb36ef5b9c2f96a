#include "framework/app.h"
#include <framework/gtk/gtk.h>
// #include "framework/headless/server.h" is only a comment
