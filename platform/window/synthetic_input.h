#pragma once

#include <cstdint>
#include <string>

// A user's mouse and keyboard, played through the X server's test extension: what reaches the
// window is what a person's input would deliver, whichever process owns the window. False
// without a display or without that extension.
namespace platform::window {

// Moves the pointer to (x, y) in the X11 window's coordinates and clicks the first button.
bool ClickAt(std::uint64_t x11Window, int x, int y);
// Types printable ASCII text; "\t" is the Tab key and "\n" the Return key.
bool TypeText(const std::wstring& text);

enum class Key { kShiftTab, kEscape };
bool PressKey(Key key);

}  // namespace platform::window
