#pragma once

// What the X server shows of the sign-in dialog while it runs: a top-level window transient for
// the host's window, its WM_TRANSIENT_FOR and whether _NET_WM_STATE marks it modal. It uses a
// connection of its own, so it works the same in every toolkit and for a dialog drawn by
// another process.
#include <X11/Xlib.h>

namespace toolkit_host {

class DialogProbe {
 public:
  explicit DialogProbe(unsigned long hostWindow);
  ~DialogProbe();
  DialogProbe(const DialogProbe&) = delete;
  DialogProbe& operator=(const DialogProbe&) = delete;

  // One look at the whole window tree; what was seen once stays recorded.
  void Look();

  bool connected() const { return display_ != nullptr; }
  bool found() const { return dialog_ != 0; }
  unsigned long dialog() const { return dialog_; }
  unsigned long transientFor() const { return transientFor_; }
  bool modal() const { return modal_; }
  // Whether the dialog's window is mapped and on the screen.
  bool Viewable();

  // What a user and a window manager do, played from this connection: a click of the first
  // button at (x, y) of the window through the test extension, the keyboard given to a window,
  // the window manager's close (WM_DELETE_WINDOW), and another client destroying the window.
  bool Click(unsigned long window, int x, int y);
  void Focus(unsigned long window);
  unsigned long FocusedWindow();
  void RequestClose(unsigned long window);
  void Destroy(unsigned long window);

 private:
  void Visit(Window window, int depth);
  bool HasModalState(Window window);

  Display* display_ = nullptr;
  unsigned long host_ = 0;
  unsigned long dialog_ = 0;
  unsigned long transientFor_ = 0;
  bool modal_ = false;
};

}  // namespace toolkit_host
