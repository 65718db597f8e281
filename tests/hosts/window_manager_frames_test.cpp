// The dialog as each window manager frames it, on a display of the test's own: the page's view
// fills the client area the frame leaves (the page's top rows are its own, its last link is on
// screen), and the whole window is centred over its owner's client area at every scale. The
// test process is the host, with a plain X11 window of its own as the owner, as a toolkit's
// would be; the GTK 3, GTK 4 and Qt 6 host programs are the owners at twice the scale.
// gtest and the project's headers first: Xlib's None and Status macros would break them.
#include <gtest/gtest.h>

#include "platform/window/foreign_window.h"
#include "quorvault/login_plugin.h"
#include "tests/hosts/wayland_compositor.h"
#include "tests/plugin/plugin_world.h"
#include "tools/qrv-service/launcher/local_service.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>


namespace {

namespace fs = std::filesystem;
namespace foreign = platform::window::foreign;
using Clock = std::chrono::steady_clock;

constexpr char kDialogClass[] = "qrv-sign-in-window";
constexpr char kPageTitle[] = "Sign in to Quorvault";
constexpr auto kStartBound = std::chrono::seconds(30);
constexpr int kPageBoundMs = 30000;

// A process group of its own, killed with its children when the object goes.
class Spawned {
 public:
  // The output goes to log, when given.
  explicit Spawned(const std::vector<std::string>& argv, const std::string& log = "/dev/null")
      : pid_(toolkit_host_test::SpawnInOwnGroup(argv, log)) {}
  ~Spawned() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// A toolkit host program, showing the dialog over its window: the sign-in page waits for a user.
Spawned StartHost(const char* program) {
  return Spawned({program, "--app", "Brennick Lectern", "--version", "12.1", "--client", "frames", "--registry-path",
                  "HKEY_CURRENT_USER\\Software\\Brennick\\Lectern 12.1", "--bound", "60", "--scenario", "sign-in"});
}

// Polls done every few milliseconds until it holds or the bound passes.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds bound) {
  const auto deadline = Clock::now() + bound;
  while (Clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a poll, bounded above
  }
  return done();
}

// An X server of the test's own, so that a window manager and a screen size touch no other
// test; its number is the one it reports once it listens.
class PrivateDisplay {
 public:
  PrivateDisplay(int width, int height) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0",
                                             screen, "-nolisten", "tcp", "-noreset"});
    ::close(pipeFds[1]);
    pollfd readable{pipeFds[0], POLLIN, 0};
    std::string digits;
    char c = 0;
    while (::poll(&readable, 1, 10000) == 1 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n') digits += c;
    ::close(pipeFds[0]);
    if (!digits.empty()) name_ = ":" + digits;
  }
  const std::string& name() const { return name_; }

 private:
  std::optional<Spawned> server_;
  std::string name_;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned long> pixels;  // 0xRRGGBB, row after row
  unsigned long at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// With QRV_TEST_PICTURES naming a folder, each picture a test reads is kept there as a PPM file
// named after the test, for a person to look at.
void KeepPicture(const Image& image) {
  const char* folder = std::getenv("QRV_TEST_PICTURES");
  if (folder == nullptr || *folder == '\0') return;
  static int kept = 0;
  const std::string name = std::string(folder) + "/" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                           std::to_string(++kept) + ".ppm";
  std::ofstream file(name, std::ios::binary);
  file << "P6\n" << image.width << " " << image.height << "\n255\n";
  for (const unsigned long pixel : image.pixels) {
    file.put(static_cast<char>((pixel >> 16) & 0xFF)).put(static_cast<char>((pixel >> 8) & 0xFF))
        .put(static_cast<char>(pixel & 0xFF));
  }
}

// What the dialog's client window shows, read from a connection of the test's own.
std::optional<Image> GrabClientArea(std::uint64_t window) {
  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) return std::nullopt;
  std::optional<Image> image;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(x, window, &attributes) != 0 && attributes.map_state == IsViewable) {
    if (XImage* grabbed = XGetImage(x, window, 0, 0, static_cast<unsigned>(attributes.width),
                                    static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap)) {
      image.emplace(Image{attributes.width, attributes.height, {}});
      for (int row = 0; row < attributes.height; ++row) {
        for (int column = 0; column < attributes.width; ++column) {
          image->pixels.push_back(XGetPixel(grabbed, column, row) & 0xFFFFFF);
        }
      }
      XDestroyImage(grabbed);
    }
  }
  XCloseDisplay(x);
  if (image) KeepPicture(*image);
  return image;
}

int Red(unsigned long p) { return static_cast<int>((p >> 16) & 0xFF); }
int Green(unsigned long p) { return static_cast<int>((p >> 8) & 0xFF); }
int Blue(unsigned long p) { return static_cast<int>(p & 0xFF); }
// The page's own white, told from the window's light grey (#f6f5f4) behind it.
bool IsWhite(unsigned long p) { return Red(p) >= 0xFC && Green(p) >= 0xFC && Blue(p) >= 0xFC; }
bool IsDark(unsigned long p) { return std::max({Red(p), Green(p), Blue(p)}) < 0x70; }
// The page's link and button colour.
bool IsLinkBlue(unsigned long p) {
  return std::abs(Red(p) - 0x1a) < 48 && std::abs(Green(p) - 0x5f) < 48 && std::abs(Blue(p) - 0xb4) < 48;
}

// Empty when the local service's sign-in page is whole in the picture, at the page's scale:
// its white top rows (the body's 24 px padding) with the heading's first dark pixels below
// them, and below the sign-in button its links, followed by white rows before the bottom edge.
std::string WhatIsWrongWithThePage(const Image& image, double scale) {
  const int padding = static_cast<int>(24 * scale);
  for (int y = 0; y < padding - static_cast<int>(4 * scale); ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (!IsWhite(image.at(x, y))) return "row " + std::to_string(y) + " is not the page's (a band over the page)";
    }
  }
  int heading = -1;
  for (int y = 0; y < image.height && heading < 0; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (IsDark(image.at(x, y))) {
        heading = y;
        break;
      }
    }
  }
  if (heading < padding || heading > padding + static_cast<int>(12 * scale)) {
    return "the heading's first row is " + std::to_string(heading) + ", not just below the page's padding";
  }
  auto blueIn = [&](int y) {
    int count = 0;
    for (int x = 0; x < image.width; ++x) count += IsLinkBlue(image.at(x, y)) ? 1 : 0;
    return count;
  };
  int buttonBottom = -1;
  for (int y = 0; y < image.height; ++y) {
    if (blueIn(y) > image.width / 2) buttonBottom = y;
  }
  if (buttonBottom < 0) return "no sign-in button";
  int lastLink = -1;
  for (int y = buttonBottom + 1; y < image.height; ++y) {
    const int blue = blueIn(y);
    if (blue > 0 && blue < image.width / 2) lastLink = y;
  }
  if (lastLink < 0) return "no link below the sign-in button";
  if (image.height - 1 - lastLink < static_cast<int>(4 * scale)) return "the last link is cut by the bottom edge";
  return {};
}

// Where a compositor's output shows the dialog, found from its page: the sign-in button's row
// leads to the client area's sides (the page's white reaches them), a column in the page's
// left padding to its top and bottom. Above the client area is the title bar, whose bottom
// edge is a line darker than any of the page's or the window's light greys; rows of another
// colour between that line and the page's white are a band over the page, and stay in the
// client area for the page's check to find.
struct OnScreen {
  std::optional<Image> client;
  int titleBarHeight = 0;
  int outerHeight = 0;  // title bar and client area
  std::string fault;
};

OnScreen FindDialogOnScreen(const Image& screen) {
  auto lightGrey = [](unsigned long p) { return std::min({Red(p), Green(p), Blue(p)}) >= 0xC8; };
  OnScreen found;
  int buttonRow = -1;
  int buttonLeft = 0;
  int buttonRight = 0;
  for (int y = 1; y + 1 < screen.height && buttonRow < 0; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      if (!IsLinkBlue(screen.at(x, y))) continue;
      int end = x;
      while (end + 1 < screen.width && IsLinkBlue(screen.at(end + 1, y))) ++end;
      // The button is a long run of its blue with the page's white a few pixels off each end.
      if (end - x >= 200 && x >= 4 && end + 4 < screen.width && IsWhite(screen.at(x - 4, y)) &&
          IsWhite(screen.at(end + 4, y))) {
        buttonRow = y;
        buttonLeft = x;
        buttonRight = end;
        break;
      }
      x = end;
    }
  }
  if (buttonRow < 0) {
    found.fault = "no sign-in button on the screen";
    return found;
  }
  int left = buttonLeft - 4;
  while (left > 0 && IsWhite(screen.at(left - 1, buttonRow))) --left;
  int right = buttonRight + 4;
  while (right + 1 < screen.width && IsWhite(screen.at(right + 1, buttonRow))) ++right;
  const int column = left + 12;
  int pageTop = buttonRow;
  while (pageTop > 0 && lightGrey(screen.at(column, pageTop - 1))) --pageTop;
  // pageTop - 1 is the title bar's bottom edge; the title bar's own light rows lie above it.
  int outerTop = pageTop - 1;
  while (outerTop > 0 && lightGrey(screen.at(column, outerTop - 1))) --outerTop;
  int bottom = buttonRow;
  while (bottom + 1 < screen.height && IsWhite(screen.at(column, bottom + 1))) ++bottom;
  found.titleBarHeight = pageTop - outerTop;
  found.outerHeight = bottom + 1 - outerTop;
  found.client.emplace(Image{right + 1 - left, bottom + 1 - pageTop, {}});
  for (int y = pageTop; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) found.client->pixels.push_back(screen.at(x, y));
  }
  return found;
}

// The window a reparenting manager put around the window (its frame), when it did.
std::optional<foreign::Geometry> FrameWindowOf(std::uint64_t window) {
  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) return std::nullopt;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  std::optional<foreign::Geometry> frame;
  if (XQueryTree(x, window, &root, &parent, &children, &count) != 0 && parent != root) frame = foreign::GeometryOf(parent);
  if (children != nullptr) XFree(children);
  XCloseDisplay(x);
  return frame;
}

struct Placement {
  foreign::Geometry owner;   // its client area on the root window
  foreign::Geometry dialog;  // its client area
  foreign::Frame frame;      // what the manager drew around it (none without a manager)
  std::optional<Image> client;
  std::string pageFault = "the page never showed";
  int clientHeight() const { return client ? client->height : 0; }
};

class FramedDialog : public ::testing::Test {
 protected:
  struct World {
    std::optional<PrivateDisplay> display;
    std::optional<Spawned> manager;
  };

  // One world for every dialog of the process: the SDK, once loaded, stays with its folder.
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "qrv-frames-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    ::setenv("QRV_REGISTRY_DIR", (root_ / "registry").c_str(), 1);
    ::setenv("QRV_DATA_DIR", (root_ / "browser").c_str(), 1);
    const fs::path install = root_ / "Brennick Lectern";
    fs::create_directories(install);
    fs::copy_file(std::getenv("QRVSDK_PATH"), install / "QRVSDK64.dll");
    service_.emplace();
    std::ofstream(install / "QRVSDK64.conf") << "recorded_host = " << service_->baseUrl() << "\n"
                                             << "service.qrv_users = {host}/api/user/info\n"
                                             << "service.qrv_user_signin_page = {host}/cas/login\n"
                                             << "service.qrv_forget_password = {host}/cas/forget\n"
                                             << "service.qrv_user_signout = {host}/cas/logout\n";
    plugin_test::SetRegistryText(platform::registry::Root::LocalMachine, plugin_test::kViewerKey, L"InstallPath",
                                 install.wstring());
  }

  static void TearDownTestSuite() {
    service_.reset();
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  // A display of the size, with the window manager running on it ("" for none).
  // "xwayland": mutter as a headless Wayland compositor, and its XWayland as the display.
  std::unique_ptr<World> StartWorld(const std::string& manager, int width, int height) {
    auto world = std::make_unique<World>();
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("GDK_BACKEND", "x11", 1);
    if (manager == "xwayland") return StartMuttersXWayland(std::move(world), width, height);
    if (manager == "weston") return StartWestonsXWayland(std::move(world), width, height);
    world->display.emplace(width, height);
    if (world->display->name().empty()) return nullptr;
    ::setenv("DISPLAY", world->display->name().c_str(), 1);
    if (!WaitFor(foreign::DisplayReachable, kStartBound)) return nullptr;
    if (manager == "openbox") world->manager.emplace(std::vector<std::string>{"openbox"});
    // GNOME's manager needs a session bus; a private one keeps it to this display.
    if (manager == "mutter") {
      world->manager.emplace(std::vector<std::string>{"dbus-run-session", "--", "mutter", "--x11", "--replace"});
    }
    if (world->manager && !WaitFor(foreign::HasWindowManager, kStartBound)) return nullptr;
    return world;
  }

  // A runtime folder of the compositor's own, as XDG_RUNTIME_DIR: it touches no other's.
  static fs::path FreshRuntime(const std::string& compositor) {
    static int runs = 0;
    const fs::path runtime = root_ / (compositor + "-" + std::to_string(++runs));
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    return runtime;
  }

  // The X display a compositor names in its log after the marker (up to a comma or the line's
  // end) once it listens; empty when it did not within the bound.
  static std::string DisplayNamedInLog(const fs::path& log, std::string_view marker) {
    std::string display;
    WaitFor([&] {
      std::ifstream lines(log);
      for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(marker);
        if (at == std::string::npos) continue;
        const std::string rest = line.substr(at + marker.size());
        display = rest.substr(0, rest.find(','));
      }
      return !display.empty();
    }, kStartBound);
    return display;
  }

  // mutter, headless, in a private D-Bus session: its XWayland is the display.
  static std::unique_ptr<World> StartMuttersXWayland(std::unique_ptr<World> world, int width, int height) {
    const fs::path runtime = FreshRuntime("mutter");
    const fs::path log = runtime / "mutter.log";
    world->manager.emplace(std::vector<std::string>{"dbus-run-session", "--", "mutter", "--headless", "--wayland",
                                                    "--virtual-monitor",
                                                    std::to_string(width) + "x" + std::to_string(height)},
                           log.string());
    const std::string display = DisplayNamedInLog(log, "Using public X11 display ");
    if (display.empty()) return nullptr;
    ::setenv("DISPLAY", display.c_str(), 1);
    // Its XWayland lets in the clients that hold the cookie it wrote beside its socket.
    for (const auto& entry : fs::directory_iterator(runtime)) {
      if (entry.path().filename().string().starts_with(".mutter-Xwaylandauth.")) {
        ::setenv("XAUTHORITY", entry.path().c_str(), 1);
      }
    }
    if (!WaitFor(foreign::DisplayReachable, kStartBound) || !WaitFor(foreign::HasWindowManager, kStartBound)) return nullptr;
    return world;
  }

  // weston drawing its output on an X display of the test's own, with its XWayland, which lets
  // in every client.
  static std::unique_ptr<World> StartWestonsXWayland(std::unique_ptr<World> world, int width, int height) {
    world->display.emplace(width, height);
    if (world->display->name().empty()) return nullptr;
    ::setenv("DISPLAY", world->display->name().c_str(), 1);
    if (!WaitFor(foreign::DisplayReachable, kStartBound)) return nullptr;
    const fs::path log = FreshRuntime("weston") / "weston.log";
    world->manager.emplace(std::vector<std::string>{"weston", "--backend=x11-backend.so", "--use-pixman", "--xwayland",
                                                    "--width=" + std::to_string(width),
                                                    "--height=" + std::to_string(height), "--idle-time=0"},
                           log.string());
    const std::string display = DisplayNamedInLog(log, "xserver listening on display ");
    if (display.empty()) return nullptr;
    ::setenv("DISPLAY", display.c_str(), 1);
    ::unsetenv("XAUTHORITY");
    if (!WaitFor(foreign::DisplayReachable, kStartBound) || !WaitFor(foreign::HasWindowManager, kStartBound)) return nullptr;
    return world;
  }

  static inline fs::path root_;
  static inline std::optional<qrv_test::LocalService> service_;

  // Opens the dialog over an owner of the test's own through parentPrefix + "x11:<id>", and
  // watches it until its page is whole at pageScale (0: until its client area can be read) or
  // the bound passes, then closes it as a user would.
  Placement ShowOverOwner(int ownerX, int ownerY, int ownerWidth, int ownerHeight, double pageScale,
                          const std::string& parentPrefix = "") {
    Placement placement;
    Display* x = XOpenDisplay(nullptr);
    if (x == nullptr) return placement;
    const ::Window owner = XCreateSimpleWindow(x, DefaultRootWindow(x), ownerX, ownerY,
                                               static_cast<unsigned>(ownerWidth), static_cast<unsigned>(ownerHeight),
                                               0, 0, 0x808080);
    XStoreName(x, owner, "Quarterly report");
    XMapWindow(x, owner);
    XSync(x, False);
    WaitFor([&] {
      XWindowAttributes attributes{};
      return XGetWindowAttributes(x, owner, &attributes) != 0 && attributes.map_state == IsViewable &&
             (!foreign::HasWindowManager() || foreign::FrameOf(owner).has_value() || FrameWindowOf(owner));
    }, std::chrono::seconds(10));

    HostContext host{L"Brennick Lectern", "12.1", "frames", "HKEY_CURRENT_USER\\Software\\Brennick\\Lectern 12.1"};
    if (QRV_InitLoginDLL(&host) != 1) {
      XCloseDisplay(x);
      return placement;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(kPageBoundMs);
    bool done = false;
    const foreign::Ticker watch(50, [&] {
      const std::uint64_t dialog = foreign::FindChildProcessWindow(kDialogClass);
      if (!done && dialog != 0 && foreign::NameOf(dialog) == kPageTitle) {
        if (const auto at = foreign::GeometryOf(dialog)) placement.dialog = *at;
        if (const auto frame = foreign::FrameOf(dialog)) placement.frame = *frame;
        if (const auto at = foreign::GeometryOf(owner)) placement.owner = *at;
        placement.client = GrabClientArea(dialog);
        placement.pageFault = !placement.client ? "the client area cannot be read (is it off the screen?)"
                              : pageScale > 0   ? WhatIsWrongWithThePage(*placement.client, pageScale)
                                                : "";
        done = placement.pageFault.empty();
      }
      done = done || Clock::now() >= deadline;
      if (done && dialog != 0) foreign::RequestClose(dialog);
      return true;
    });
    char id[32];
    std::snprintf(id, sizeof id, "x11:%lx", owner);
    const int shown = QRV_ShowLoginDialogOn(nullptr, nullptr, nullptr, (parentPrefix + id).c_str());
    EXPECT_EQ(shown, 1);
    QRV_ReleaseLoginDLL();
    XDestroyWindow(x, owner);
    XCloseDisplay(x);
    return placement;
  }
};

// The whole window's centre against the owner's client centre, in device pixels.
void ExpectCentredOverOwner(const Placement& placement) {
  const double ownerX = placement.owner.x + placement.owner.width / 2.0;
  const double ownerY = placement.owner.y + placement.owner.height / 2.0;
  const double dialogX = placement.dialog.x - placement.frame.left +
                         (placement.dialog.width + placement.frame.left + placement.frame.right) / 2.0;
  const double dialogY = placement.dialog.y - placement.frame.top +
                         (placement.dialog.height + placement.frame.top + placement.frame.bottom) / 2.0;
  EXPECT_LE(std::abs(dialogX - ownerX), 2.0) << "dialog centre x " << dialogX << ", owner's " << ownerX;
  EXPECT_LE(std::abs(dialogY - ownerY), 2.0) << "dialog centre y " << dialogY << ", owner's " << ownerY;
}

bool Installed(const std::string& program) {
  for (const char* folder : {"/usr/bin/", "/usr/local/bin/"}) {
    if (fs::exists(std::string(folder) + program)) return true;
  }
  return false;
}

// The 420 × 500 are the whole window's, frame included: the client area is what the frame
// leaves, and the page is laid out in exactly that, whatever the frame's height.
TEST_F(FramedDialog, ThePageFillsTheClientAreaEachManagerLeaves) {
  if (!Installed("Xvfb")) GTEST_SKIP() << "no Xvfb";
  for (const char* manager : {"", "openbox", "mutter", "xwayland"}) {
    SCOPED_TRACE(std::string("manager: ") + (*manager != '\0' ? manager : "none"));
    const bool xwayland = std::string(manager) == "xwayland";
    const std::string program = xwayland ? "mutter" : manager;
    if ((!program.empty() && !Installed(program)) || (xwayland && !Installed("Xwayland"))) {
      ADD_FAILURE() << manager << " is not installed (scripts/bootstrap.sh installs it)";
      continue;
    }
    const auto world = StartWorld(manager, 1280, 900);
    ASSERT_NE(world, nullptr) << "no display or no window manager";
    const Placement placement = ShowOverOwner(200, 120, 900, 680, 1.0);
    EXPECT_EQ(placement.pageFault, "");
    if (*manager != '\0') {
      EXPECT_GT(placement.frame.top, 0) << "the manager drew no frame";
    }
    EXPECT_EQ(placement.dialog.width + placement.frame.left + placement.frame.right, 420);
    EXPECT_EQ(placement.dialog.height + placement.frame.top + placement.frame.bottom, 500);
    EXPECT_EQ(placement.clientHeight(), placement.dialog.height);
    // Without a manager nothing honours a hint: the place is the one the program asked for.
    ExpectCentredOverOwner(placement);
  }
}

// GTK counts positions in its scaled pixels and X in device ones: the dialog is placed in the
// unit X takes, at twice the scale and at a fractional text scale alike; and an owner that gives
// its scale in the parent text gets a dialog at that scale, whatever the environment says.
TEST_F(FramedDialog, CentredOverItsOwnerAtEveryScale) {
  if (!Installed("Xvfb")) GTEST_SKIP() << "no Xvfb";
  struct Case {
    const char* name;
    const char* manager;
    const char* gdkScale;  // null: unset
    const char* dpiScale;
    const char* parentPrefix;
    double pageScale;   // 0: the page's layout is not checked here (a fractional resolution
                        // is the browser's zoom, whose rows the view's own tests hold)
    int width, height;  // the whole window's, in device pixels
    int slack;          // a frame of an odd number of device pixels leaves a whole scaled pixel
  };
  const Case cases[] = {
      {"1x", "", "1", nullptr, "", 1, 420, 500, 0},
      {"2x", "", "2", nullptr, "", 2, 840, 1000, 0},
      {"2x under openbox", "openbox", "2", nullptr, "", 2, 840, 1000, 1},
      {"text at 1.25", "", "1", "1.25", "", 0, 525, 625, 0},
      {"an owner at 2 in the parent text", "", nullptr, nullptr, "scale=2.0000;", 2, 840, 1000, 0},
      {"an owner at 2 over a display at 1", "", "1", nullptr, "scale=2;", 2, 840, 1000, 0},
      {"an owner at 1.5 in the parent text", "", nullptr, nullptr, "scale=1.5;", 0, 630, 750, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.manager != '\0' && !Installed(c.manager)) continue;
    const auto world = StartWorld(c.manager, 2560, 1600);
    ASSERT_NE(world, nullptr) << "no display or no window manager";
    if (c.gdkScale != nullptr) ::setenv("GDK_SCALE", c.gdkScale, 1);
    if (c.dpiScale != nullptr) ::setenv("GDK_DPI_SCALE", c.dpiScale, 1);
    const Placement placement = ShowOverOwner(300, 150, 1400, 1100, c.pageScale, c.parentPrefix);
    ::unsetenv("GDK_SCALE");
    ::unsetenv("GDK_DPI_SCALE");
    if (c.pageScale > 0) {
      EXPECT_EQ(placement.pageFault, "");
    } else {
      EXPECT_TRUE(placement.client.has_value()) << placement.pageFault;
    }
    EXPECT_NEAR(placement.dialog.width + placement.frame.left + placement.frame.right, c.width, c.slack);
    EXPECT_NEAR(placement.dialog.height + placement.frame.top + placement.frame.bottom, c.height, c.slack);
    ExpectCentredOverOwner(placement);
  }
}

// The mapped client window of the class among the screen's top-level windows and the frames a
// manager put around them, 0 when none.
std::uint64_t FindTopLevelOfClass(const std::string& className) {
  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) return 0;
  std::uint64_t found = 0;
  const std::function<void(::Window, int)> search = [&](::Window window, int depth) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x, window, &root, &parent, &children, &count) == 0) return;
    for (unsigned i = 0; i < count && found == 0; ++i) {
      XClassHint hint{};
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(x, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
      if (XGetClassHint(x, children[i], &hint) != 0) {
        if (hint.res_name != nullptr && className == hint.res_name) found = children[i];
        XFree(hint.res_name);
        XFree(hint.res_class);
      } else if (depth > 0) {
        search(children[i], depth - 1);
      }
    }
    if (children != nullptr) XFree(children);
  };
  search(DefaultRootWindow(x), 1);
  XCloseDisplay(x);
  return found;
}

// A toolkit host at twice the scale, each the way its toolkit is told: the dialog over its
// window is twice the 1x size, centred over the window's client area, its page whole at 2x. Qt
// draws at QT_SCALE_FACTOR and only its adapter's ratio tells the dialog; GTK's hosts and the
// dialog both read GDK_SCALE.
TEST_F(FramedDialog, AToolkitHostAtTwiceTheScaleGetsADialogAtTwiceTheSizeOverItsWindow) {
  if (!Installed("Xvfb")) GTEST_SKIP() << "no Xvfb";
  struct Case {
    const char* name;
    const char* hostVariable;
    const char* scaleVariable;
  };
  const Case cases[] = {
      {"Gtk3", "QRV_GTK3_HOST", "GDK_SCALE"},
      {"Gtk4", "QRV_GTK4_HOST", "GDK_SCALE"},
      {"Qt6", "QRV_QT6_HOST", "QT_SCALE_FACTOR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* program = std::getenv(c.hostVariable);
    if (program == nullptr) continue;  // built without the toolkit's development files
    const auto world = StartWorld("", 2560, 1600);
    ASSERT_NE(world, nullptr) << "no display";
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv(c.scaleVariable, "2", 1);
    const Spawned host = StartHost(program);
    ::unsetenv(c.scaleVariable);
    ASSERT_TRUE(host.started());
    std::uint64_t dialog = 0;
    Placement placement;
    WaitFor([&] {
      dialog = FindTopLevelOfClass(kDialogClass);
      if (dialog == 0 || foreign::NameOf(dialog) != kPageTitle) return false;
      if (placement.owner.width == 0) {
        const auto owner = foreign::GeometryOf(foreign::TransientFor(dialog));
        const auto at = foreign::GeometryOf(dialog);
        if (!owner || !at) return false;
        placement.owner = *owner;
        placement.dialog = *at;
        // Centred over a window at the screen's corner, part of it lies above the screen,
        // where X cannot read it: moved down, it shows all of itself.
        Display* x = XOpenDisplay(nullptr);
        XMoveWindow(x, dialog, 10, 10);
        XSync(x, False);
        XCloseDisplay(x);
      }
      placement.client = GrabClientArea(dialog);
      placement.pageFault = placement.client ? WhatIsWrongWithThePage(*placement.client, 2) : "the client area cannot be read";
      return placement.pageFault.empty();
    }, std::chrono::seconds(kPageBoundMs / 1000));
    ASSERT_NE(dialog, 0u) << "no dialog";
    EXPECT_EQ(placement.pageFault, "");
    EXPECT_EQ(placement.dialog.width, 840);
    EXPECT_EQ(placement.dialog.height, 1000);
    ExpectCentredOverOwner(placement);
    foreign::RequestClose(dialog);
  }
}

// On native Wayland the toolkit draws the dialog's title bar itself: the 420 x 500 hold it, and
// the page fills the client area beneath. Mutter runs nested, its output a window on a display
// of the test's own, so the test reads what a user sees there. GTK's hosts export their window
// for the dialog's parent; Qt's exports none, and its dialog is a window of its own.
TEST_F(FramedDialog, OnNativeWaylandThePageFillsTheClientAreaUnderTheTitleBar) {
  if (!Installed("Xvfb") || !Installed("mutter")) GTEST_SKIP() << "no Xvfb or no mutter";
  struct Case {
    const char* name;
    const char* hostVariable;
    bool threadChecked;
  };
  // Qt's Wayland event thread and its own locks, which ThreadSanitizer does not see, take
  // libwayland's lock in an order that reads to it as a double lock: that host runs elsewhere.
  const Case cases[] = {{"Gtk3", "QRV_GTK3_HOST", true}, {"Gtk4", "QRV_GTK4_HOST", true}, {"Qt6", "QRV_QT6_HOST", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* program = std::getenv(c.hostVariable);
    if (program == nullptr) continue;  // built without the toolkit's development files
#if defined(__SANITIZE_THREAD__)
    if (!c.threadChecked) continue;
#endif
    const auto world = StartWorld("", 1280, 900);
    ASSERT_NE(world, nullptr) << "no display";
    static int runs = 0;
    const toolkit_host_test::WaylandCompositor compositor(root_ / ("nested-" + std::to_string(++runs)),
                                                          toolkit_host_test::CompositorKind::kNestedMutter,
                                                          "1280x900");
    const std::string display = compositor.WaitForDisplay(kStartBound);
    ASSERT_FALSE(display.empty()) << "the nested mutter opened no Wayland display";
    ::setenv("WAYLAND_DISPLAY", display.c_str(), 1);
    ::setenv("GDK_BACKEND", "wayland", 1);
    ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    const Spawned host = StartHost(program);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    ::setenv("GDK_BACKEND", "x11", 1);
    ASSERT_TRUE(host.started());
    OnScreen shown;
    std::string pageFault = "the page never showed";
    WaitFor([&] {
      const auto screen = GrabClientArea(foreign::ScreenWindow());
      if (!screen) return false;
      shown = FindDialogOnScreen(*screen);
      pageFault = shown.client ? WhatIsWrongWithThePage(*shown.client, 1) : shown.fault;
      return pageFault.empty();
    }, std::chrono::seconds(kPageBoundMs / 1000));
    EXPECT_EQ(pageFault, "");
    EXPECT_GT(shown.titleBarHeight, 0) << "no title bar above the page";
    EXPECT_EQ(shown.client ? shown.client->width : 0, 420);
    EXPECT_EQ(shown.outerHeight, 500) << "a title bar of " << shown.titleBarHeight;
  }
}

// weston's X11 manager reports no frame and places a window that names an owner by a rule of its
// own, at random; the place a window has when it is mapped it takes, as the top-left corner of
// its frame. The dialog lands where it asks, just as the owner, asked for at (200, 120), does:
// the client areas lie as far from the two asked places, the frames being alike. Its page is
// whole. A GTK 3 host's window, which weston places, gets its dialog the same way.
TEST_F(FramedDialog, UnderWestonsXWaylandTheDialogLandsWhereItAsks) {
  if (!Installed("Xvfb") || !Installed("weston") || !Installed("Xwayland")) GTEST_SKIP() << "no Xvfb, weston or Xwayland";
  const auto world = StartWorld("weston", 1280, 900);
  ASSERT_NE(world, nullptr) << "weston's XWayland did not come";
  const Placement placement = ShowOverOwner(200, 120, 900, 680, 1.0);
  EXPECT_EQ(placement.pageFault, "");
  ASSERT_GT(placement.owner.width, 0);
  const int askedX = placement.owner.x + (placement.owner.width - 420) / 2;
  const int askedY = placement.owner.y + (placement.owner.height - 500) / 2;
  EXPECT_NEAR(placement.dialog.x - askedX, placement.owner.x - 200, 1);
  EXPECT_NEAR(placement.dialog.y - askedY, placement.owner.y - 120, 1);

  // A GTK 3 host's window, placed by weston where it likes: its dialog lies as far from its
  // asked place, the frame's width and title bar, as the first one did.
  const char* program = std::getenv("QRV_GTK3_HOST");
  if (program == nullptr) return;
  const Spawned host = StartHost(program);
  ASSERT_TRUE(host.started());
  Placement hosted;
  WaitFor([&] {
    const std::uint64_t dialog = FindTopLevelOfClass(kDialogClass);
    const std::uint64_t owner = FindTopLevelOfClass("qrv_gtk3_host");
    if (dialog == 0 || owner == 0 || foreign::NameOf(dialog) != kPageTitle) return false;
    const auto ownerAt = foreign::GeometryOf(owner);
    const auto dialogAt = foreign::GeometryOf(dialog);
    if (!ownerAt || !dialogAt) return false;
    hosted.owner = *ownerAt;
    hosted.dialog = *dialogAt;
    hosted.client = GrabClientArea(dialog);
    hosted.pageFault = hosted.client ? WhatIsWrongWithThePage(*hosted.client, 1) : "the client area cannot be read";
    return hosted.pageFault.empty();
  }, std::chrono::seconds(kPageBoundMs / 1000));
  EXPECT_EQ(hosted.pageFault, "");
  ASSERT_GT(hosted.owner.width, 0) << "no dialog over the host's window";
  EXPECT_NEAR(hosted.dialog.x - (hosted.owner.x + (hosted.owner.width - 420) / 2), placement.owner.x - 200, 1);
  EXPECT_NEAR(hosted.dialog.y - (hosted.owner.y + (hosted.owner.height - 500) / 2), placement.owner.y - 120, 1);
}

}  // namespace
