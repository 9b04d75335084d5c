// What a test sees of a window on the X display it runs on: the first mapped
// top-level window of a given size, read back as it is on screen. Header only,
// so that only the tests that include it link the X library.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

#include "tests/support/picture.h"

namespace testsupport {

// A connection to the test's display for looking at other programs'
// windows. Those come and go while they are looked at (a program's start
// makes and drops windows of its own): an error about a vanished window is
// no failure, the look that met it finds nothing.
inline Display* open_watching_display() {
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  return XOpenDisplay(nullptr);
}

inline bool grab_window(Display* d, int width, int height, Rgb888Picture& out, int* left = nullptr,
                        int* top = nullptr) {
  Window root = DefaultRootWindow(d), parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return false;
  bool found = false;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    if (a.width != width || a.height != height) continue;
    XImage* image = XGetImage(d, root, a.x, a.y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) continue;
    if (left) *left = a.x;
    if (top) *top = a.y;
    out.width = width;
    out.height = height;
    out.pixels.resize(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        uint8_t* o = &out.pixels[(size_t(y) * width + x) * 3];
        o[0] = uint8_t((p & image->red_mask) >> 16);
        o[1] = uint8_t((p & image->green_mask) >> 8);
        o[2] = uint8_t(p & image->blue_mask);
      }
    XDestroyImage(image);
    found = true;
  }
  if (children) XFree(children);
  return found;
}

}  // namespace testsupport
