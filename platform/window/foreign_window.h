#pragma once

// Another process's top-level X11 windows, as a window manager or a person sees them: for the
// tests, the tools and the benchmarks that watch the sign-in window program from outside. Each
// call opens its own connection to the display, so any thread may call.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::window::foreign {

// The mapped top-level window of a direct child process of this one that carries the given
// WM_CLASS name (also inside a window manager's frame), 0 when there is none (yet).
std::uint64_t FindChildProcessWindow(const std::string& className);
// The same, among the windows whose _NET_WM_NAME is name (all of them when name is null).
std::uint64_t FindChildProcessWindowNamed(const std::string& className, const std::string* name);

struct Geometry {
  int x = 0;  // on the root window
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Geometry&) const = default;
};
std::optional<Geometry> GeometryOf(std::uint64_t window);

// Whether the display (DISPLAY) accepts a connection.
bool DisplayReachable();
// Whether a window manager runs on the display (_NET_SUPPORTING_WM_CHECK).
bool HasWindowManager();
// The frame the window manager draws around the window (_NET_FRAME_EXTENTS), when it says.
struct Frame {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};
std::optional<Frame> FrameOf(std::uint64_t window);

// The process that owns the window (_NET_WM_PID); 0 when it does not say.
int ProcessOf(std::uint64_t window);
// _NET_WM_NAME, as UTF-8.
std::string NameOf(std::uint64_t window);
// WM_TRANSIENT_FOR; 0 when unset.
std::uint64_t TransientFor(std::uint64_t window);
// Whether _NET_WM_STATE holds _NET_WM_STATE_MODAL.
bool IsModal(std::uint64_t window);
// Whether WM_NORMAL_HINTS fix the size (the minimum is the maximum).
bool HasFixedSize(std::uint64_t window);
// Gives the window the keyboard, as a window manager does with a new dialog.
bool Focus(std::uint64_t window);
// The window manager's close: WM_DELETE_WINDOW, as the close button sends it.
bool RequestClose(std::uint64_t window);
// Whether every pixel of the window shows the same colour (nothing painted yet but a background).
bool IsUniform(std::uint64_t window);
// What the window shows, as a PNG file.
bool SavePicture(std::uint64_t window, const std::string& pngPath);
// The screen's root window: SavePicture of it is the whole screen, frames and all.
std::uint64_t ScreenWindow();

// Calls tick every intervalMs on this thread's GLib main context while it turns (the dialog
// exports keep it turning while they wait), until tick answers false or the object goes.
class Ticker {
 public:
  Ticker(int intervalMs, std::function<bool()> tick);
  ~Ticker();
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform::window::foreign
