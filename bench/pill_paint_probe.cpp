// Watches an X display for the app's pill to be drawn, for bench/start.mjs:
//
//   pill_paint_probe [timeout_ms]
//
// Prints "mapped NS" when a window of class "tobri-galdrum" first becomes
// viewable, and "painted NS" when the top strip of the screen (where the pill
// sits, on the black of an Xvfb screen) first holds light pixels: the face's
// eyes. NS is CLOCK_MONOTONIC in nanoseconds, the clock Node's
// process.hrtime reads. Reads the screen every millisecond; ends after the
// paint, or with status 1 at the timeout (60 s by default).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

bool app_window_viewable(Display* display, Window root) {
  Window root_out = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, root, &root_out, &parent, &children, &count) == 0) return false;
  bool found = false;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) == 0) continue;
    if (attributes.map_state != IsViewable || attributes.width < 32) continue;
    XClassHint hint{};
    if (XGetClassHint(display, children[i], &hint) != 0) {
      found = hint.res_name != nullptr && std::strcmp(hint.res_name, "tobri-galdrum") == 0;
      if (hint.res_name != nullptr) XFree(hint.res_name);
      if (hint.res_class != nullptr) XFree(hint.res_class);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

int light_pixels(Display* display, Window root, int width, int height) {
  XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  int light = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      if (((pixel >> 16) & 0xff) > 200 && ((pixel >> 8) & 0xff) > 200 && (pixel & 0xff) > 200) ++light;
    }
  }
  XDestroyImage(image);
  return light;
}

// Windows come and go between the listing and the reading: not an error here.
int ignore_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  const long long timeout_ms = argc > 1 ? std::atoll(argv[1]) : 60'000;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "pill_paint_probe: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(ignore_error);
  const Window root = DefaultRootWindow(display);
  const int width = DisplayWidth(display, DefaultScreen(display));
  const int height = 48;
  const long long deadline = now_ns() + timeout_ms * 1'000'000LL;
  bool mapped = false;
  while (now_ns() < deadline) {
    if (!mapped && app_window_viewable(display, root)) {
      mapped = true;
      std::printf("mapped %lld\n", now_ns());
      std::fflush(stdout);
    }
    if (mapped && light_pixels(display, root, width, height) >= 16) {
      std::printf("painted %lld\n", now_ns());
      std::fflush(stdout);
      return 0;
    }
    timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
  return 1;
}
