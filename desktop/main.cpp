// Process entry.
#include <malloc.h>

#include <string>
#include <vector>

#include "desktop/app.h"

int main(int argc, char** argv) {
  // A few malloc arenas for the whole process, before any thread starts. By
  // default every thread that allocates at the same time as another gets an
  // arena of its own (up to 8 per core), and each keeps the high-water mark of
  // what was built on it: one large answer built on a new pool thread would
  // stay resident. The store's work is serialised anyway, so threads seldom
  // contend for an arena.
  mallopt(M_ARENA_MAX, 2);
  return tobri::desktop::run_app(std::vector<std::string>(argv, argv + argc));
}
