#pragma once

#include <string>

#include "platform/window/window.h"

// A user's mouse and keyboard, played through the X server's test extension: what reaches the
// window is what a person's input would deliver. UI thread; false without that extension.
namespace platform::window {

// Moves the pointer to (x, y) in the window's client coordinates and clicks the first button.
bool ClickAt(Handle window, int x, int y);
// Moves the pointer over the window, which gives it the keyboard on a display without a window
// manager.
bool PointAt(Handle window, int x, int y);
// Types printable ASCII text; "\t" is the Tab key and "\n" the Return key.
bool TypeText(const std::wstring& text);

}  // namespace platform::window
