/*
 * Asks the X server about windows by id, and sends them focus and close requests, over a
 * connection opened for the single call. The finders walk down from the root window to get an id
 * that the other functions take, with 0 standing for no window. Several answers come from window
 * properties read as raw bytes, whose length is checked before numbers are taken from them. No
 * window state is kept between calls, so an answer can be out of date once it returns. Ticker
 * stands apart: it runs a callback from a GLib timer.
 */
#include "platform/window/foreign_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/window/x_connection.h"

namespace platform::window::foreign {

namespace {

DisplayPtr Open() { return OpenDisplayConnection(); }

// An empty result stands for a property that is missing, empty or of another type, and for a
// failed read. The limit of 1 << 16 counts 32-bit units, so at most 262144 bytes are fetched from
// the server and the rest is left out.
std::vector<unsigned char> Property(Display* display, ::Window window, const char* name, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned char> bytes;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 16, False, type,
                         &actual, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    // Xlib hands format 32 items over as longs, whatever the width of long: where it has 8 bytes,
    // one process id fills 8 bytes here and four frame sides fill 32. Callers therefore step and
    // compare by sizeof(long), not by 4.
    const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    bytes.assign(data, data + count * unit);
  }
  if (data != nullptr) XFree(data);
  return bytes;
}

long ParentOf(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The command name in parentheses may hold blanks; the fields after it are fixed.
  const auto close = line.rfind(')');
  // The search runs from the end because the name may itself hold a closing parenthesis: "42 (a)
  // b) S 7" leaves " S 7" and gives parent 7. A process that is gone leaves the line empty and
  // ends here with -1.
  if (close == std::string::npos) return -1;
  std::istringstream rest(line.substr(close + 1));
  std::string state;
  long parent = -1;
  rest >> state >> parent;
  return parent;
}

bool HasClass(Display* display, ::Window window, const std::string& className) {
  XClassHint hint{};
  if (XGetClassHint(display, window, &hint) == 0) return false;
  const bool matches = (hint.res_name != nullptr && className == hint.res_name) ||
                       (hint.res_class != nullptr && className == hint.res_class);
  XFree(hint.res_name);
  XFree(hint.res_class);
  return matches;
}

// The client window among a top-level's and its children's (a window manager's frame holds it).
// With a name, only the client window of that _NET_WM_NAME counts.
std::uint64_t ClientOfChild(Display* display, ::Window window, const std::string& className, int depth,
                            const std::string* name = nullptr) {
  // A window with a process id and the class settles its own branch: it is returned or gives 0,
  // and its children are not searched. Other windows are searched down to depth, so the start
  // value 2 covers a child of the root and two levels beneath it.
  const auto pid = Property(display, window, "_NET_WM_PID", XA_CARDINAL);
  if (pid.size() >= sizeof(long) && HasClass(display, window, className)) {
    if (name != nullptr) {
      const auto shown = Property(display, window, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False));
      if (std::string(shown.begin(), shown.end()) != *name) return 0;
    }
    // The toolkit's own unmapped helper windows carry the same class and process.
    XWindowAttributes attributes{};
    const bool mapped = XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
    const bool ours = ParentOf(*reinterpret_cast<const long*>(pid.data())) == static_cast<long>(::getpid());
    return mapped && ours ? window : 0;
  }
  if (depth == 0) return 0;
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return 0;
  std::uint64_t found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) found = ClientOfChild(display, children[i], className, depth - 1, name);
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

std::uint64_t FindChildProcessWindow(const std::string& className) { return FindChildProcessWindowNamed(className, nullptr); }

std::uint64_t FindChildProcessWindowNamed(const std::string& className, const std::string* name) {
  const DisplayPtr display = Open();
  if (!display) return 0;
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display.get(), DefaultRootWindow(display.get()), &root, &parent, &children, &count) == 0) return 0;
  std::uint64_t found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) found = ClientOfChild(display.get(), children[i], className, 2, name);
  if (children != nullptr) XFree(children);
  return found;
}

bool DisplayReachable() { return Open() != nullptr; }

bool HasWindowManager() {
  const DisplayPtr display = Open();
  return display && !Property(display.get(), DefaultRootWindow(display.get()), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
}

std::optional<Frame> FrameOf(std::uint64_t window) {
  const DisplayPtr display = Open();
  if (!display) return std::nullopt;
  const auto extents = Property(display.get(), window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  // The property holds left, right, top and bottom in that order, the order of Frame's fields; a
  // shorter value counts as no answer.
  if (extents.size() < 4 * sizeof(long)) return std::nullopt;
  const long* sides = reinterpret_cast<const long*>(extents.data());
  return Frame{static_cast<int>(sides[0]), static_cast<int>(sides[1]), static_cast<int>(sides[2]), static_cast<int>(sides[3])};
}

std::optional<Geometry> GeometryOf(std::uint64_t window) {
  const DisplayPtr display = Open();
  if (!display) return std::nullopt;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display.get(), window, &attributes) == 0) return std::nullopt;
  int x = 0;
  int y = 0;
  ::Window child = 0;
  // The attributes give a position relative to the parent, which may be a window manager's frame,
  // so the window's own origin is translated to the root. A borderless client at (1, 30) in a
  // frame at (100, 50) gives (101, 80).
  XTranslateCoordinates(display.get(), window, attributes.root, 0, 0, &x, &y, &child);
  return Geometry{x, y, attributes.width, attributes.height};
}

int ProcessOf(std::uint64_t window) {
  const DisplayPtr display = Open();
  if (!display) return 0;
  const auto pid = Property(display.get(), window, "_NET_WM_PID", XA_CARDINAL);
  return pid.size() < sizeof(long) ? 0 : static_cast<int>(*reinterpret_cast<const long*>(pid.data()));
}

std::string NameOf(std::uint64_t window) {
  const DisplayPtr display = Open();
  if (!display) return {};
  const auto bytes = Property(display.get(), window, "_NET_WM_NAME", XInternAtom(display.get(), "UTF8_STRING", False));
  return std::string(bytes.begin(), bytes.end());
}

std::uint64_t TransientFor(std::uint64_t window) {
  const DisplayPtr display = Open();
  ::Window owner = 0;
  if (!display || XGetTransientForHint(display.get(), window, &owner) == 0) return 0;
  return owner;
}

bool IsModal(std::uint64_t window) {
  const DisplayPtr display = Open();
  if (!display) return false;
  const auto bytes = Property(display.get(), window, "_NET_WM_STATE", XA_ATOM);
  const Atom modal = XInternAtom(display.get(), "_NET_WM_STATE_MODAL", False);
  for (std::size_t at = 0; at + sizeof(long) <= bytes.size(); at += sizeof(long)) {
    if (static_cast<Atom>(*reinterpret_cast<const long*>(bytes.data() + at)) == modal) return true;
  }
  return false;
}

bool HasFixedSize(std::uint64_t window) {
  const DisplayPtr display = Open();
  XSizeHints hints{};
  long supplied = 0;
  if (!display || XGetWMNormalHints(display.get(), window, &hints, &supplied) == 0) return false;
  // Both flags must be set: without them the zeroed minimum and maximum would compare equal and a
  // window with no size limits would pass as fixed.
  return (hints.flags & PMinSize) != 0 && (hints.flags & PMaxSize) != 0 &&
         hints.min_width == hints.max_width && hints.min_height == hints.max_height;
}

bool Focus(std::uint64_t window) {
  const DisplayPtr display = Open();
  if (!display) return false;
  XSetInputFocus(display.get(), window, RevertToParent, CurrentTime);
  // Waits until the server has handled the request. The true that follows says that the display
  // was reached, not that the window took the focus.
  XSync(display.get(), False);
  return true;
}

bool RequestClose(std::uint64_t window) {
  const DisplayPtr display = Open();
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  // A true result means it was sent; the program may still take its time or decline to close.
  const bool sent = XSendEvent(display.get(), window, False, NoEventMask, &event) != 0;
  XSync(display.get(), False);
  return sent;
}

bool IsUniform(std::uint64_t window) {
  const DisplayPtr display = Open();
  const ImagePtr image = display ? WindowImage(display.get(), window) : nullptr;
  // A window that cannot be captured counts as uniform, so a caller waiting for the first paint
  // keeps waiting.
  if (!image) return true;
  const unsigned long first = XGetPixel(image.get(), 0, 0);
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      if (XGetPixel(image.get(), x, y) != first) return false;
    }
  }
  return true;
}

bool SavePicture(std::uint64_t window, const std::string& pngPath) {
  const DisplayPtr display = Open();
  const ImagePtr image = display ? WindowImage(display.get(), window) : nullptr;
  if (!image) return false;
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, image->width, image->height);
  guchar* pixels = gdk_pixbuf_get_pixels(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture);
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const unsigned long pixel = XGetPixel(image.get(), x, y);
      // Rows are addressed by stride because they may be padded: 5 pixels need 15 bytes but can
      // occupy 16.
      guchar* out = pixels + y * stride + x * 3;
      // The fixed shifts go with masks of 0xFF0000, 0xFF00 and 0xFF: pixel 0x336699 becomes the
      // bytes 0x33, 0x66, 0x99.
      out[0] = static_cast<guchar>((pixel & image->red_mask) >> 16);
      out[1] = static_cast<guchar>((pixel & image->green_mask) >> 8);
      out[2] = static_cast<guchar>(pixel & image->blue_mask);
    }
  }
  const bool saved = gdk_pixbuf_save(picture, pngPath.c_str(), "png", nullptr, nullptr) != FALSE;
  g_object_unref(picture);
  return saved;
}

std::uint64_t ScreenWindow() {
  const DisplayPtr display = Open();
  return display ? DefaultRootWindow(display.get()) : 0;
}

struct Ticker::State {
  std::function<bool()> tick;
  unsigned source = 0;
};

Ticker::Ticker(int intervalMs, std::function<bool()> tick) : state_(std::make_shared<State>()) {
  state_->tick = std::move(tick);
  // GLib gets a bare pointer to the state and no share in its ownership, so the source has to be
  // removed before the state goes; the destructor sees to that.
  state_->source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(intervalMs),
      [](gpointer data) -> gboolean {
        State* state = static_cast<State*>(data);
        if (state->tick()) return G_SOURCE_CONTINUE;
        // Returning G_SOURCE_REMOVE drops the source, so its id is cleared first; otherwise the
        // destructor would remove an id that no longer exists.
        state->source = 0;
        return G_SOURCE_REMOVE;
      },
      state_.get(), nullptr);
}

Ticker::~Ticker() {
  if (state_->source != 0) g_source_remove(state_->source);
}

}  // namespace platform::window::foreign
