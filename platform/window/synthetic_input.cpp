/*
 * Plays mouse and keyboard input through the XTest extension. Each public call opens its own
 * display connection, sends press and release pairs and synchronises with the server before the
 * connection goes. Input is not addressed to a window: clicks land on whatever lies under the
 * pointer and keys go to the window with the focus, so a test has to set the focus before it
 * types.
 */
#include "platform/window/synthetic_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/window/x_connection.h"

namespace platform::window {
namespace {

DisplayPtr OpenWithTestExtension() {
  DisplayPtr x = OpenDisplayConnection();
  int event = 0, error = 0, major = 0, minor = 0;
  // A missing extension drops the connection, so callers need a single null check for both
  // failures.
  if (x && !XTestQueryExtension(x.get(), &event, &error, &major, &minor)) x.reset();
  return x;
}

// For 'A' the key's unshifted symbol is 'a', so the two differ and Shift is held around the key.
// Tab matches its own first level and gets Shift only when the caller asks for it.
void PressKey(Display* x, KeySym symbol, bool withShift = false) {
  const KeyCode code = XKeysymToKeycode(x, symbol);
  if (code == 0) return;
  // A symbol on the key's second level needs Shift.
  const bool shifted = withShift || XkbKeycodeToKeysym(x, code, 0, 0) != symbol;
  const KeyCode shift = XKeysymToKeycode(x, XK_Shift_L);
  if (shifted) XTestFakeKeyEvent(x, shift, True, CurrentTime);
  XTestFakeKeyEvent(x, code, True, CurrentTime);
  XTestFakeKeyEvent(x, code, False, CurrentTime);
  if (shifted) XTestFakeKeyEvent(x, shift, False, CurrentTime);
  XSync(x, False);
}

}  // namespace

bool ClickAt(std::uint64_t x11Window, int px, int py) {
  const DisplayPtr x = OpenWithTestExtension();
  if (!x) return false;
  int rootX = 0, rootY = 0;
  ::Window child = 0;
  // The fake motion takes root coordinates. With the window at (200, 100), the point (10, 5)
  // becomes (210, 105).
  if (XTranslateCoordinates(x.get(), x11Window, DefaultRootWindow(x.get()), px, py, &rootX, &rootY, &child) == 0) {
    return false;
  }
  XTestFakeMotionEvent(x.get(), -1, rootX, rootY, CurrentTime);
  XTestFakeButtonEvent(x.get(), 1, True, CurrentTime);
  XTestFakeButtonEvent(x.get(), 1, False, CurrentTime);
  XSync(x.get(), False);
  return true;
}

bool TypeText(const std::wstring& text) {
  const DisplayPtr x = OpenWithTestExtension();
  if (!x) return false;
  for (const wchar_t c : text) {
    if (c == L'\t') {
      PressKey(x.get(), XK_Tab);
    } else if (c == L'\n') {
      PressKey(x.get(), XK_Return);
    } else if (c >= 0x20 && c < 0x7F) {
      PressKey(x.get(), static_cast<KeySym>(c));  // printable ASCII keysyms are the characters
    } else {
      // Stops at the first character outside the supported set; those before it have already been
      // typed.
      return false;
    }
  }
  return true;
}

bool PressKey(Key key) {
  const DisplayPtr x = OpenWithTestExtension();
  if (!x) return false;
  if (key == Key::kShiftTab) PressKey(x.get(), XK_Tab, true);
  if (key == Key::kEscape) PressKey(x.get(), XK_Escape);
  return true;
}

}  // namespace platform::window
