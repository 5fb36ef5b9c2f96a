// Rests the pointer on the pill and times the panel opening, for
// bench/hover_open.sh:
//
//   hover_rest_probe WINDOW PILL REST_X REST_Y AWAY_X AWAY_Y COUNT [PAUSE_MS [ROW X0 X1]]
//
// WINDOW is window `main`'s X id (decimal or 0x hex), PILL the extents of its
// shape while collapsed, as W,H,X,Y (relative to the window). COUNT times: the
// pointer goes to AWAY (far from the panel) and stays until the window's
// bounding shape has been the pill's for a second, then, after a random pause
// of up to PAUSE_MS (300 by default), to REST (the pill's middle). From then
// on every change of the shape is taken from the server's ShapeNotify events
// as it happens, until the shape has stayed the same for a second, not the
// pill's (or for 30 s). With ROW, X0 and X1 it also reads the screen's pixels
// from X0 to X1 on row ROW every 2 ms: that row lies in the open panel's
// tiles, which the page paints in colour, while the screen around the pill
// (an Xvfb screen's root, and the window's pixels the page leaves clear) is
// black; the rest then also waits for that colour (up to the 30 s). It prints
// one line per rest:
//
//   rest N grows MS full MS settled MS painted MS frames K open WxH
//
// with the times from the pointer's move: the first change of the shape, the
// first shape at least as wide and high as the one it settles at, the last
// change, the first colour on ROW; K changes in all; "-" for a time that did
// not come. On a display without a compositor the shape is cut to what the
// page shows, so this is the panel opening as a person sees it. Exits 1 when
// the window cannot be read or does not collapse within 30 s.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

long long now_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000LL + ts.tv_nsec / 1000;
}

struct Extents {
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
  bool operator==(const Extents& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
  bool operator!=(const Extents& o) const { return !(*this == o); }
};

bool bounding_extents(Display* display, Window window, Extents& out) {
  Bool bounding = False, clip = False;
  int bx = 0, by = 0, cx = 0, cy = 0;
  unsigned bw = 0, bh = 0, cw = 0, ch = 0;
  if (XShapeQueryExtents(display, window, &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy, &cw, &ch) == 0) return false;
  if (!bounding) return false;  // no shape: the whole window
  out = Extents{bx, by, bw, bh};
  return true;
}

struct Change {
  long long at;
  Extents extents;
};

// Waits up to `limit_us` for the next bounding-shape change of `window`;
// false at the limit.
bool next_change(Display* display, int shape_event, Window window, long long limit_us, Change& out) {
  const long long until = now_us() + limit_us;
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != shape_event) continue;
      const auto& shaped = reinterpret_cast<const XShapeEvent&>(event);
      if (shaped.window != window || shaped.kind != ShapeBounding) continue;
      out.at = now_us();
      out.extents = shaped.shaped ? Extents{shaped.x, shaped.y, shaped.width, shaped.height} : Extents{};
      return true;
    }
    const long long left = until - now_us();
    if (left <= 0) return false;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left / 1000) + 1);
  }
}

// Whether the screen's row `row` holds a pixel that is not (nearly) black
// from x0 to x1.
bool row_painted(Display* display, Window root, int row, int x0, int x1) {
  if (x1 <= x0) return false;
  XImage* image = XGetImage(display, root, x0, row, static_cast<unsigned>(x1 - x0), 1, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  bool painted = false;
  for (int x = 0; x < x1 - x0 && !painted; ++x) {
    const unsigned long pixel = XGetPixel(image, x, 0);
    const unsigned long sum = ((pixel >> 16) & 0xff) + ((pixel >> 8) & 0xff) + (pixel & 0xff);
    painted = sum > 48;
  }
  XDestroyImage(image);
  return painted;
}

std::string ms(long long us) { return us < 0 ? "-" : std::to_string((us + 500) / 1000); }

}  // namespace

int main(int argc, char** argv) {
  Extents pill;
  if (argc < 8 || std::sscanf(argv[2], "%u,%u,%d,%d", &pill.width, &pill.height, &pill.x, &pill.y) != 4) {
    std::fprintf(stderr, "usage: %s WINDOW W,H,X,Y REST_X REST_Y AWAY_X AWAY_Y COUNT [PAUSE_MS]\n", argv[0]);
    return 2;
  }
  const Window window = std::strtoul(argv[1], nullptr, 0);
  const int rest_x = std::atoi(argv[3]), rest_y = std::atoi(argv[4]);
  const int away_x = std::atoi(argv[5]), away_y = std::atoi(argv[6]);
  const int count = std::atoi(argv[7]);
  const int pause_ms = argc > 8 ? std::atoi(argv[8]) : 300;
  const bool paint = argc > 11;
  const int row = paint ? std::atoi(argv[9]) : 0;
  const int x0 = paint ? std::atoi(argv[10]) : 0, x1 = paint ? std::atoi(argv[11]) : 0;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "hover_rest_probe: no display\n");
    return 1;
  }
  int shape_event = 0, shape_error = 0;
  if (!XShapeQueryExtension(display, &shape_event, &shape_error)) {
    std::fprintf(stderr, "hover_rest_probe: the display has no shape extension\n");
    return 1;
  }
  shape_event += ShapeNotify;
  XShapeSelectInput(display, window, ShapeNotifyMask);
  XSync(display, False);
  const Window root = DefaultRootWindow(display);
  std::mt19937 random(static_cast<unsigned>(now_us()));
  for (int n = 1; n <= count; ++n) {
    XWarpPointer(display, None, root, 0, 0, 0, 0, away_x, away_y);
    XSync(display, False);
    // Collapsed again: the pill's shape, unchanged for a second (the spring
    // passes the pill's size on its way down before it rests there, and a
    // busy machine may hold its next frame back for some hundred ms).
    const long long collapse_until = now_us() + 30'000'000;
    Extents now{};
    Change change{};
    for (;;) {
      if (now_us() > collapse_until) {
        std::fprintf(stderr, "hover_rest_probe: the panel did not collapse within 30 s\n");
        return 1;
      }
      if (bounding_extents(display, window, now) && now == pill) {
        if (!next_change(display, shape_event, window, 1'000'000, change)) break;
      } else {
        next_change(display, shape_event, window, 100'000, change);
      }
    }
    if (pause_ms > 0) {
      const long long until = now_us() + std::uniform_int_distribution<int>(0, pause_ms)(random) * 1000LL;
      while (now_us() < until) next_change(display, shape_event, window, until - now_us(), change);
    }
    // Changes already queued belong to the collapse.
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
    }
    XWarpPointer(display, None, root, 0, 0, 0, 0, rest_x, rest_y);
    XSync(display, False);
    const long long moved = now_us();
    std::vector<Change> changes;
    Extents last = pill;
    long long painted = -1;
    long long quiet_since = moved;
    while (now_us() - moved < 30'000'000) {
      // Done once the shape has rested open for a second and the row shows
      // the page's paint (a page still loading paints late).
      const bool open = !changes.empty() && last != pill;
      if (open && now_us() - quiet_since >= 1'000'000 && (!paint || painted >= 0)) break;
      const long long wait = paint && painted < 0 ? 2'000 : 50'000;
      if (paint && painted < 0 && row_painted(display, root, row, x0, x1)) painted = now_us() - moved;
      if (!next_change(display, shape_event, window, wait, change)) continue;
      if (change.extents == last) continue;
      changes.push_back(change);
      last = change.extents;
      quiet_since = change.at;
    }
    long long grows = -1, full = -1, settled = -1;
    if (!changes.empty() && last != pill) {
      grows = changes.front().at - moved;
      settled = changes.back().at - moved;
      for (const auto& c : changes) {
        if (c.extents.width >= last.width && c.extents.height >= last.height) {
          full = c.at - moved;
          break;
        }
      }
    }
    std::printf("rest %d grows %s full %s settled %s painted %s frames %zu open %ux%u\n", n, ms(grows).c_str(),
                ms(full).c_str(), ms(settled).c_str(), ms(painted).c_str(), changes.size(), last.width, last.height);
    std::fflush(stdout);
  }
  XCloseDisplay(display);
  return 0;
}
