// Process entry.
#include <malloc.h>

#include <string>
#include <vector>

#include "desktop/app.h"
#include "framework/children.h"

int main(int argc, char** argv) {
  // A few malloc arenas for the whole process, before any thread starts. By
  // default every thread that allocates at the same time as another gets an
  // arena of its own (up to 8 per core), and each keeps the high-water mark of
  // what was built on it: one large answer built on a new pool thread would
  // stay resident. The store's work is serialised anyway, so threads seldom
  // contend for an arena.
  mallopt(M_ARENA_MAX, 2);
  // A list's answer (a few hundred kilobytes for a thousand rows) comes from
  // the heap, not from a mapping of its own, and the heap keeps a few
  // megabytes free at its top between calls: otherwise every such call maps
  // or grows the heap afresh and takes its pages' faults again. A larger
  // answer is still mapped and unmapped whole, and the free memory after it
  // is handed back (the headless bridge trims a moment later).
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
  // As many descriptors as the system lets this process have: the soft limit
  // (often 1,024) raised to the hard one. The app's servers hold a bounded
  // number of sockets each, but beside its files, windows and children; a
  // busy moment should not run the whole process out of descriptors. The
  // programs it starts get the limit it had before (framework/children.h).
  tobri::fw::raise_descriptor_limit();
  return tobri::desktop::run_app(std::vector<std::string>(argv, argv + argc));
}
