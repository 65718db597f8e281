#include "platform/window/synthetic_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/window/native.h"

namespace platform::window {
namespace {

Display* XDisplay() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  Display* x = gdk_x11_display_get_xdisplay(display);
  int event = 0, error = 0, major = 0, minor = 0;
  return XTestQueryExtension(x, &event, &error, &major, &minor) ? x : nullptr;
}

bool MovePointer(Display* x, Handle window, int px, int py) {
  GtkWidget* widget = WidgetOf(window);
  GdkWindow* native = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
  if (native == nullptr) return false;
  int originX = 0, originY = 0;
  gdk_window_get_origin(native, &originX, &originY);
  XTestFakeMotionEvent(x, -1, originX + px, originY + py, CurrentTime);
  XFlush(x);
  return true;
}

void PressKey(Display* x, KeySym symbol) {
  const KeyCode code = XKeysymToKeycode(x, symbol);
  if (code == 0) return;
  // A symbol on the key's second level needs Shift.
  const bool shifted = XkbKeycodeToKeysym(x, code, 0, 0) != symbol;
  const KeyCode shift = XKeysymToKeycode(x, XK_Shift_L);
  if (shifted) XTestFakeKeyEvent(x, shift, True, CurrentTime);
  XTestFakeKeyEvent(x, code, True, CurrentTime);
  XTestFakeKeyEvent(x, code, False, CurrentTime);
  if (shifted) XTestFakeKeyEvent(x, shift, False, CurrentTime);
  XFlush(x);
}

}  // namespace

bool PointAt(Handle window, int px, int py) {
  Display* x = XDisplay();
  return x != nullptr && MovePointer(x, window, px, py);
}

bool ClickAt(Handle window, int px, int py) {
  Display* x = XDisplay();
  if (x == nullptr || !MovePointer(x, window, px, py)) return false;
  XTestFakeButtonEvent(x, 1, True, CurrentTime);
  XTestFakeButtonEvent(x, 1, False, CurrentTime);
  XFlush(x);
  return true;
}

bool TypeText(const std::wstring& text) {
  Display* x = XDisplay();
  if (x == nullptr) return false;
  for (const wchar_t c : text) {
    if (c == L'\t') {
      PressKey(x, XK_Tab);
    } else if (c == L'\n') {
      PressKey(x, XK_Return);
    } else if (c >= 0x20 && c < 0x7F) {
      PressKey(x, static_cast<KeySym>(c));  // printable ASCII keysyms are the characters
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace platform::window
