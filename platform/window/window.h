#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform::window {

class Painter;
using PaintFunction = std::function<void(Painter& painter)>;

// A window is named by a small non-zero number from a process-wide table, so any thread may ask
// whether it is still alive or post to it; 0 is no window.
using Handle = std::uint64_t;

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Message {
  std::uint32_t id = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
};

inline constexpr std::uint32_t kWmDestroy = 0x0002;
// Sent to a dialog when the window manager's frame changes its client area: lParam holds the
// client width in its low 16 bits and the height in the next 16, as on the platform.
inline constexpr std::uint32_t kWmSize = 0x0005;
inline constexpr std::uint32_t kWmClose = 0x0010;
// Sent to the window by Show (wParam 1) and Hide (wParam 0), after the change.
inline constexpr std::uint32_t kWmShowWindow = 0x0018;
// wParam kIconSmall or kIconBig, lParam the address of an Icon (icon.h) that outlives the window.
inline constexpr std::uint32_t kWmSetIcon = 0x0080;
inline constexpr std::uintptr_t kIconSmall = 0;
inline constexpr std::uintptr_t kIconBig = 1;
// First number free for a window's private messages.
inline constexpr std::uint32_t kWmUser = 0x0400;

// Receives every message of one window on the UI thread. A handler that does not handle a
// message passes it on to DefaultMessageHandling and returns its result.
using MessageHandler = std::function<std::intptr_t(const Message&)>;

// What a window does with a message its handler passes on: kWmClose ends a modal run of the
// window and destroys it, kWmSetIcon sets the window's icon; everything else answers 0.
std::intptr_t DefaultMessageHandling(Handle window, const Message& message);

// ---- UI thread only (after InitializeUi) -----------------------------------------------------

// The window a dialog belongs to, in another process: an X11 window, or a Wayland toplevel
// exported through xdg-foreign. Neither: the dialog is a window of its own.
struct DialogOwner {
  DialogOwner(std::uint64_t x11 = 0) : x11Id(x11) {}  // implicit: an X11 id names an owner
  std::uint64_t x11Id;
  std::string waylandHandle;
};

// A top-level dialog window whose client area places children at pixel rectangles; the user
// cannot resize it. With an X11 owner (on an X11 display) the dialog stays above that window
// and opens centred on it; the owner takes no pointer input while the dialog exists, and its
// destruction posts kWmClose to the dialog. With a Wayland owner (on a Wayland display) the
// dialog's surface is the imported handle's child, placed by the compositor. A null handler
// leaves every message to DefaultMessageHandling. Returns 0 without a UI.
Handle CreateDialogWindow(const DialogOwner& owner, MessageHandler handler);

// A child area at rect in the parent's client coordinates, itself able to hold children.
// Visible at once, like a WS_VISIBLE child.
Handle CreateChild(Handle parent, int id, const Rect& rect, MessageHandler handler = {});

// A child that paints itself: paint receives a painter of the area each time it is drawn.
Handle CreateCanvasChild(Handle parent, int id, const Rect& rect, PaintFunction paint);

// The live child of parent with the control identifier id, or 0.
Handle GetChild(Handle parent, int id);
Handle GetParent(Handle window);
int GetControlId(Handle window);

// Sends kWmDestroy to the window and then to its children, removes them from the table and
// destroys their widgets; ends a modal run of the window. False when it was already gone.
bool DestroyWindow(Handle window);

// Calls the window's handler directly and returns its answer; 0 when the window is gone.
std::intptr_t SendMessage(Handle window, const Message& message);

void SetWindowText(Handle window, const std::wstring& text);
std::wstring GetWindowText(Handle window);

// Moves and sizes a child within its parent's client area.
bool MoveWindow(Handle child, int x, int y, int width, int height);
// A child's rectangle in its parent's client coordinates; a dialog's is at (0, 0).
Rect GetWindowRect(Handle window);

// Sets the size of a whole dialog window, its frame included where the window manager reports
// one (_NET_FRAME_EXTENTS) and the title bar where GTK draws it itself (native Wayland); without
// either (Xvfb) this is the client size.
bool SetWindowSize(Handle dialog, int width, int height);
// What SetWindowSize set, else the current allocation.
Size GetWindowSize(Handle dialog);

void Show(Handle window);
void Hide(Handle window);
// Tells assistive technology that the dialog is busy (its content is on its way), or no longer.
void SetBusy(Handle dialog, bool busy);
// Gives the window the keyboard focus within its dialog.
void SetFocus(Handle window);
// Like EnableWindow: a window without input takes no key, click or focus, and is still drawn.
void SetInputEnabled(Handle window, bool enabled);
bool IsVisible(Handle window);

// Shows the dialog and runs a nested main loop until EndModal or its destruction. The close
// button and Escape send kWmClose to the handler. Returns the EndModal code (0 when destroyed).
std::intptr_t RunModal(Handle dialog);
void EndModal(Handle dialog, std::intptr_t code = 0);
// The innermost dialog in a modal run on this thread, or 0: the thread's active window.
Handle ActiveModalWindow();

// The X11 window id of a dialog, 0 when it is not realised or the display is not X11.
std::uint64_t X11WindowId(Handle dialog);

// Calls onReadable on the UI thread each time fd is readable (or its peer closed it), until
// StopWatching. Returns the watch's number, 0 on failure.
unsigned WatchReadable(int fd, std::function<void()> onReadable);
void StopWatching(unsigned watch);

// Writes what the window shows on the screen to a PNG file (screenshots of the real window).
bool SaveWindowPicture(Handle window, const std::string& pngPath);

// Test seam: called on the UI thread from inside each modal run as it starts; the observer may
// pump the loop itself, post to the dialog or end the run. Empty: none.
void SetModalRunObserver(std::function<void(Handle dialog)> observer);

// ---- any thread --------------------------------------------------------------------------------

// False for 0, for a destroyed window and for a number never handed out.
bool IsWindow(Handle window);

// Queues the message for the window's handler on the UI thread. False, and nothing queued, when
// the window is gone; a message whose window dies before delivery is dropped.
bool PostMessage(Handle window, const Message& message);

// Posts kWmClose: the window closes as at the user's close, once the event being handled is
// done. False when the window is gone.
bool PostClose(Handle window);

// Asks for a repaint of the window; safe from a worker thread.
void InvalidateWindow(Handle window);

}  // namespace platform::window
