#include "bench/bench_app.h"
