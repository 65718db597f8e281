#pragma once

#include <functional>

namespace platform::window {

// Initialises GTK on the calling thread at the first call; that thread is the UI thread from
// then on and every widget call must come from it. False without a display (no message shown),
// and false again on every later call.
bool InitializeUi();

// True once InitializeUi succeeded.
bool HasDisplay();

// True on the thread that initialised the UI.
bool IsUiThread();

// Horizontal screen resolution in dots per inch; 96 when GDK does not know it.
int ScreenDpi();

// The screen's resolution over the 96 dpi dialogs are laid out at, worked in single precision:
// the dialog and the page's zoom both scale by it.
double ScreenScale();

// Runs the UI thread's main loop until done() holds or timeoutMs pass; true when done() held.
// For waiting on the browser's asynchronous calls and on events in tests.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);

}  // namespace platform::window
