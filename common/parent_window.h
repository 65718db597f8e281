#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The host's window as desktop portals name it (xdg-desktop-portal's parent_window):
// "x11:<hexadecimal window id>", "wayland:<xdg-foreign handle>", or empty for none. The plug-in
// checks the host's text and hands it on; the window program reads it.
// Either may follow "scale=<ratio>;", the owner's device pixel ratio in decimal ("scale=2;x11:1c00003",
// "scale=1.5;"), so that the dialog is drawn at its owner's scale; a handle may hold any
// printable character, so the ratio comes first.
struct ParentWindow {
  std::uint64_t x11Id = 0;    // not 0 for an X11 window
  std::string waylandHandle;  // not empty for a Wayland toplevel
  double scale = 0;           // the owner's device pixel ratio; 0 when the text gives none
};

// Nullopt for a text of another form: an X11 id of no hexadecimal digits, of more than 8 or of
// the value 0; a handle empty, over 256 bytes, or with a control character; a ratio outside
// 0.25 to 8 or not a plain decimal. A handle is the compositor's own text: mutter's hold blanks
// and punctuation.
std::optional<ParentWindow> ParseParentWindow(std::string_view text);

// The text for an X11 window id of the old exports: "x11:<hex>", empty for 0; nullopt for an id
// above 32 bits, which names no X11 window.
std::optional<std::string> ParentWindowText(std::uint64_t x11Id);
