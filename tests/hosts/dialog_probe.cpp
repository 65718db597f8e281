#include "tests/hosts/dialog_probe.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace toolkit_host {
namespace {

// A window can go between the tree query and the property read; that BadWindow is no fault.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// Deep enough for a window manager's frames around the dialog.
constexpr int kMaxDepth = 3;

}  // namespace

DialogProbe::DialogProbe(unsigned long hostWindow)
    : display_(XOpenDisplay(nullptr)), host_(hostWindow) {}

DialogProbe::~DialogProbe() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

void DialogProbe::Look() {
  if (display_ == nullptr) return;
  // The handler is process-wide and the toolkit may rely on its own: ours is in place only
  // while this connection is read, and XSync delivers our errors before it goes.
  const auto previous = XSetErrorHandler(IgnoreError);
  Visit(DefaultRootWindow(display_), 0);
  XSync(display_, False);
  XSetErrorHandler(previous);
}

void DialogProbe::Visit(Window window, int depth) {
  Window owner = 0;
  if (window != host_ && XGetTransientForHint(display_, window, &owner) != 0 && owner == host_) {
    dialog_ = window;
    transientFor_ = owner;
    modal_ = modal_ || HasModalState(window);
  }
  if (depth == kMaxDepth) return;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display_, window, &root, &parent, &children, &count) == 0) return;
  for (unsigned int i = 0; i < count; ++i) Visit(children[i], depth + 1);
  if (children != nullptr) XFree(children);
}

bool DialogProbe::Viewable() {
  XWindowAttributes attributes{};
  if (display_ == nullptr || dialog_ == 0) return false;
  const auto previous = XSetErrorHandler(IgnoreError);
  const bool viewable = XGetWindowAttributes(display_, dialog_, &attributes) != 0 && attributes.map_state == IsViewable;
  XSetErrorHandler(previous);
  return viewable;
}

bool DialogProbe::Click(unsigned long window, int x, int y) {
  int event = 0, error = 0, major = 0, minor = 0;
  int rootX = 0, rootY = 0;
  Window child = 0;
  if (display_ == nullptr || !XTestQueryExtension(display_, &event, &error, &major, &minor) ||
      XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child) == 0) {
    return false;
  }
  XTestFakeMotionEvent(display_, -1, rootX, rootY, CurrentTime);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XSync(display_, False);
  return true;
}

void DialogProbe::Focus(unsigned long window) {
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  XSync(display_, False);
}

unsigned long DialogProbe::FocusedWindow() {
  Window focused = 0;
  int revert = 0;
  XGetInputFocus(display_, &focused, &revert);
  return focused;
}

void DialogProbe::RequestClose(unsigned long window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  XSync(display_, False);
}

void DialogProbe::Destroy(unsigned long window) {
  XDestroyWindow(display_, window);
  XSync(display_, False);
}

bool DialogProbe::HasModalState(Window window) {
  const Atom state = XInternAtom(display_, "_NET_WM_STATE", False);
  const Atom modal = XInternAtom(display_, "_NET_WM_STATE_MODAL", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, window, state, 0, 64, False, XA_ATOM, &type, &format, &count,
                         &after, &data) != Success) {
    return false;
  }
  bool found = false;
  if (data != nullptr && format == 32) {
    // Format 32 properties come back as longs, whatever the width of long.
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == modal;
  }
  if (data != nullptr) XFree(data);
  return found;
}

}  // namespace toolkit_host
