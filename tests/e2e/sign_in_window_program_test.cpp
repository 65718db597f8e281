// The dialog's program of its own, in the orders of calls a host makes around it: from its
// callbacks, from another thread, with the program killed, broken or missing, with a parent.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/window/window.h"
#include "tests/support/captured_output.h"
#include "sign_in_dialog_fixture.h"

using namespace sign_in_dialog_test;

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// What a host sees of one export: its answer and how long it took.
struct Ran {
  int result = -1;
  Milliseconds took{0};
};

template <typename Export>
Ran Timed(Export run) {
  const auto start = Clock::now();
  Ran ran;
  ran.result = run();
  ran.took = std::chrono::duration_cast<Milliseconds>(Clock::now() - start);
  return ran;
}

// "Promptly": well inside the program's own bounds, far from a hang.
constexpr Milliseconds kPrompt{8000};

// The host's own top-level window, in this process, mapped: the dialog's parent.
class HostWindow {
 public:
  HostWindow() : window_(platform::window::CreateDialogWindow(0, {})) {
    platform::window::SetWindowSize(window_, 800, 700);
    platform::window::Show(window_);
    id_ = platform::window::X11WindowId(window_);
    platform::window::PumpUntil([this] { return foreign::GeometryOf(id_).has_value(); }, 5000);
  }
  ~HostWindow() { platform::window::DestroyWindow(window_); }
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;
  std::uint64_t Id() const { return id_; }

 private:
  platform::window::Handle window_;
  std::uint64_t id_ = 0;
};

struct Reentry {
  std::vector<int> showAnswers;
  int results = 0;
};

void ReleaseInResult(SessionRecord* session, const char*, void* userData) {
  if (session != nullptr) static_cast<Reentry*>(userData)->results++;
  EXPECT_EQ(QRV_ReleaseLoginDLL(), 0);
}

void ShowInOpenUrl(const wchar_t*, void* userData) {
  static_cast<Reentry*>(userData)->showAnswers.push_back(QRV_ShowLoginDialog(nullptr, ShowInOpenUrl, userData, 0));
}

TEST_F(SignInDialog, AReleaseFromTheResultCallbackEndsTheRunAndAFreshObjectFollows) {
  UseSignInPage("/cas/filled/ada@example.test/ada-password");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  Reentry reentry;
  const Ran ran = Timed([&] { return QRV_ShowLoginDialog(ReleaseInResult, nullptr, &reentry, 0); });
  EXPECT_EQ(ran.result, 1);
  EXPECT_LT(ran.took, kPrompt);
  EXPECT_EQ(reentry.results, 1);
  EXPECT_EQ(DialogWindow(), 0u);
  EXPECT_EQ(QRV_IsLogin(), 0);
  // The ticket went with the dialog although its object was released inside the run.
  for (const auto& cookie : platform::cookies::GetBrowserCookies(Base() + L"/cas/")) EXPECT_NE(cookie.name, L"CASTGC");
  // The next object needs an initialisation of its own, and works.
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  UserCloses user(0);
  EXPECT_EQ(QRV_ShowLoginDialog(nullptr, nullptr, nullptr, 0), 1);
  QRV_ReleaseLoginDLL();
}

TEST_F(SignInDialog, AReleaseFromAHostEventDuringTheDialogEndsTheRun) {
  UseSignInPage("/cas/login");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  DialogWatch hostEvent([&](std::uint64_t dialog, Milliseconds) {
    if (dialog == 0 || service_.PageRequests("/cas/login") == 0) return true;
    EXPECT_EQ(QRV_ReleaseLoginDLL(), 0);
    EXPECT_EQ(QRV_ShowLoginDialog(nullptr, nullptr, nullptr, 0), 0) << "the dialog still runs";
    return false;
  });
  const Ran ran = Timed([] { return QRV_ShowLoginDialog(OnResult, OnOpenUrl, nullptr, 0); });
  EXPECT_EQ(ran.result, 1);
  EXPECT_LT(ran.took, kPrompt + Milliseconds(20000));
  EXPECT_EQ(DialogWindow(), 0u);
  EXPECT_EQ(QRV_AutoLoginAsync(OnResult, nullptr), 0) << "the object was released: no host context";
}

// The page-address worker's SDK start-up fails and reports to the automatic sign-in's callback,
// on that worker's thread; a release from there cannot wait for the run, which waits for the
// worker, so the dialog closes and the release follows the run.
void ReleaseOnError(SessionRecord*, const char* error, void* userData) {
  if (error != nullptr) *static_cast<std::string*>(userData) = error;
  EXPECT_EQ(QRV_ReleaseLoginDLL(), 0);
}

TEST_F(SignInDialog, AReleaseFromThePageAddressWorkersCallbackEndsTheRunAndThenTheObject) {
  UseSignInPage("/cas/login");
  HostContext host = plugin_test::PluginWorld::Context();
  host.registryPath.clear();  // installs the callback without starting an automatic sign-in
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  std::string error;
  ASSERT_EQ(QRV_AutoLoginAsync(ReleaseOnError, &error), 103);
  ::setenv("QRVSDK_FAIL", "QRV_InitDLL", 1);
  const Ran ran = Timed([] { return QRV_ShowLoginDialog(OnResult, OnOpenUrl, nullptr, 0); });
  ::unsetenv("QRVSDK_FAIL");
  EXPECT_EQ(error, "init platform dll error");
  EXPECT_EQ(ran.result, 1);
  EXPECT_LT(ran.took, kPrompt + Milliseconds(20000));
  EXPECT_EQ(DialogWindow(), 0u);
  EXPECT_EQ(QRV_AutoLoginAsync(OnResult, nullptr), 0) << "the object was released after the run";
}

TEST_F(SignInDialog, ASecondShowFromTheOpenUrlCallbackAnswersZeroAndStartsNothing) {
  UseSignInPage("/cas/exercise");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  Reentry reentry;
  EXPECT_EQ(QRV_ShowLoginDialog(nullptr, ShowInOpenUrl, &reentry, 0), 1);
  EXPECT_EQ(reentry.showAnswers, (std::vector<int>{0, 0}));
  EXPECT_EQ(service_.PageRequests("/cas/exercise"), 1u) << "no second dialog loaded the page";
  QRV_ReleaseLoginDLL();
}

TEST_F(SignInDialog, AReleaseFromAnotherThreadEndsTheDialogAndItsProgram) {
  UseSignInPage("/cas/login");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  std::thread releaser;
  std::atomic<bool> released{false};
  std::atomic<int> secondShow{-1};
  DialogWatch host_([&](std::uint64_t dialog, Milliseconds) {
    if (dialog == 0 || service_.PageRequests("/cas/login") == 0) return true;
    releaser = std::thread([&] {
      secondShow = QRV_ShowLoginDialog(nullptr, nullptr, nullptr, 0);
      QRV_ReleaseLoginDLL();
      released = true;
    });
    return false;
  });
  HostCalls calls;
  const Ran ran = Timed([&] { return QRV_ShowLoginDialog(OnResult, OnOpenUrl, &calls, 0); });
  ASSERT_TRUE(releaser.joinable());
  releaser.join();
  EXPECT_TRUE(released);
  EXPECT_EQ(secondShow, 0) << "a dialog from another thread while one runs starts nothing";
  EXPECT_EQ(ran.result, 1);
  EXPECT_LT(ran.took, kPrompt + Milliseconds(20000));
  EXPECT_EQ(DialogWindow(), 0u);
  EXPECT_TRUE(calls.results.empty());
}

TEST_F(SignInDialog, TheProgramKilledMidRunEndsTheExport) {
  UseSignInPage("/cas/login");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  std::optional<Clock::time_point> killed;
  DialogWatch crash([&](std::uint64_t dialog, Milliseconds) {
    if (dialog == 0) return true;
    ::kill(foreign::ProcessOf(dialog), SIGKILL);
    killed = Clock::now();
    return false;
  });
  EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, nullptr, 0), 1);
  ASSERT_TRUE(killed);
  EXPECT_LT(Clock::now() - *killed, kPrompt);
  // The plug-in carries on: the next dialog runs.
  UserCloses user(0);
  EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, nullptr, 0), 1);
  QRV_ReleaseLoginDLL();
}

// Programs that start but do not speak the protocol: each run ends at once, cleanly.
TEST_F(SignInDialog, AProgramThatBreaksTheProtocolEndsTheRunCleanly) {
  UseSignInPage("/cas/login");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  struct Case {
    const char* program;
    int result;
  };
  const std::string folder = QRV_FAKE_WINDOW_PROGRAMS;
  const std::string realProgram = std::getenv("QRV_SIGN_IN_WINDOW");
  for (const Case& c : {Case{"malformed_frame.sh", 0}, Case{"other_version.sh", 0}, Case{"unknown_message.sh", 1},
                        Case{"no-such-program", 0}}) {
    SCOPED_TRACE(c.program);
    ::setenv("QRV_SIGN_IN_WINDOW", (folder + "/" + c.program).c_str(), 1);
    const Ran ran = Timed([] { return QRV_ShowLoginDialog(OnResult, OnOpenUrl, nullptr, 0); });
    EXPECT_EQ(ran.result, c.result);
    EXPECT_LT(ran.took, Milliseconds(3000));
  }
  // One that shows its dialog and then answers nothing: a release from another thread still
  // ends it, within the plug-in's bound for a dialog asked to close.
  ::setenv("QRV_SIGN_IN_WINDOW", (folder + "/silent.sh").c_str(), 1);
  std::thread releaser;
  DialogWatch later([&](std::uint64_t, Milliseconds since) {
    if (since < Milliseconds(300)) return true;
    releaser = std::thread([] { QRV_ReleaseLoginDLL(); });
    return false;
  });
  const Ran ran = Timed([] { return QRV_ShowLoginDialog(OnResult, OnOpenUrl, nullptr, 0); });
  releaser.join();
  EXPECT_EQ(ran.result, 1);
  EXPECT_LT(ran.took, Milliseconds(300) + kPrompt);
  ::setenv("QRV_SIGN_IN_WINDOW", realProgram.c_str(), 1);
}

// Each cause of a dialog that does not show, with QRV_DEBUG_OUTPUT set: one line that names it.
TEST_F(SignInDialog, EachCauseOfAFailedDialogIsOneDebugLine) {
  UseSignInPage("/cas/login");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  const std::string folder = QRV_FAKE_WINDOW_PROGRAMS;
  const std::string realProgram = std::getenv("QRV_SIGN_IN_WINDOW");
  const std::string display = std::getenv("DISPLAY");
  ::setenv("QRV_DEBUG_OUTPUT", "1", 1);
  struct Case {
    const char* cause;
    std::string program;  // empty: no display at all
    int result;
    std::string line;  // what follows "quorvault-login: sign-in dialog: "
  };
  const Case cases[] = {
      {"no display", "", 0, "no display: neither DISPLAY nor WAYLAND_DISPLAY is set"},
      {"no program", folder + "/no-such-program", 0, "no sign-in window program at " + folder + "/no-such-program"},
      {"not executable", folder + "/frame.sh", 0,
       "the sign-in window program " + folder + "/frame.sh is not executable"},
      {"ends at once", folder + "/ends_at_once.sh", 0, "the sign-in window program ended before its dialog showed"},
      {"no display of its own", folder + "/unavailable.sh", 0,
       "the sign-in window program has no dialog: no display"},
      {"another version", folder + "/other_version.sh", 0,
       "the sign-in window program speaks another protocol version"},
      {"oversized frame", folder + "/malformed_frame.sh", 0,
       "the sign-in window program broke the protocol: a frame beyond the bound or cut short"},
      {"unknown message", folder + "/unknown_message.sh", 1,
       "the sign-in window program broke the protocol: a message of no known type, of a wrong shape or out of "
       "turn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    if (c.program.empty()) {
      ::unsetenv("DISPLAY");
    } else {
      ::setenv("DISPLAY", display.c_str(), 1);
      ::setenv("QRV_SIGN_IN_WINDOW", c.program.c_str(), 1);
    }
    test_support::CapturedOutput captured(world_.Root() / "stderr.txt");
    const int result = QRV_ShowLoginDialog(OnResult, OnOpenUrl, nullptr, 0);
    const std::string output = captured.Finish();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(output, "quorvault-login: sign-in dialog: " + c.line + "\n");
  }
  // A parent of no known form starts nothing.
  ::setenv("QRV_SIGN_IN_WINDOW", (folder + "/silent.sh").c_str(), 1);
  {
    test_support::CapturedOutput captured(world_.Root() / "stderr.txt");
    EXPECT_EQ(QRV_ShowNormalLoginDialogOn(OnResult, OnOpenUrl, nullptr, "x11:0x1c00003"), 0);
    EXPECT_EQ(captured.Finish(), "quorvault-login: QRV_ShowNormalLoginDialogOn: the parent is none of "
                                 "\"x11:<hex id>\", \"wayland:<handle>\" or empty\n");
  }
  // Nor does an old export's id above 32 bits, which no X11 window has.
  {
    test_support::CapturedOutput captured(world_.Root() / "stderr.txt");
    EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, nullptr, 0x1ffffffffULL), 0);
    EXPECT_EQ(captured.Finish(), "quorvault-login: QRV_ShowLoginDialog: the parent 0x1ffffffff is refused: an X11 "
                                 "window id has at most 32 bits\n");
  }
  ::unsetenv("QRV_DEBUG_OUTPUT");
  ::setenv("DISPLAY", display.c_str(), 1);
  ::setenv("QRV_SIGN_IN_WINDOW", realProgram.c_str(), 1);
  QRV_ReleaseLoginDLL();
}

// The parent named by its X11 id through the old export, and as a text through the new one.
TEST_F(SignInDialog, TheDialogIsAModalFixedSizeChildOfItsParentCentredOnIt) {
  UseSignInPage("/cas/login");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  const HostWindow parent;
  const std::uint64_t parentId = parent.Id();
  ASSERT_TRUE(foreign::GeometryOf(parentId));
  char parentText[32];
  std::snprintf(parentText, sizeof parentText, "x11:%llx", static_cast<unsigned long long>(parentId));
  struct Case {
    const char* name;
    std::function<int()> show;
  };
  const Case cases[] = {
      {"X11 id", [&] { return QRV_ShowLoginDialog(OnResult, OnOpenUrl, nullptr, parentId); }},
      {"text", [&] { return QRV_ShowLoginDialogOn(OnResult, OnOpenUrl, nullptr, parentText); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<foreign::Geometry> geometry;
    std::uint64_t transientFor = 0;
    bool modal = false;
    bool fixed = false;
    DialogWatch look([&](std::uint64_t dialog, Milliseconds) {
      if (dialog == 0) return true;
      geometry = foreign::GeometryOf(dialog);
      transientFor = foreign::TransientFor(dialog);
      modal = foreign::IsModal(dialog);
      fixed = foreign::HasFixedSize(dialog);
      foreign::RequestClose(dialog);
      return false;
    });
    EXPECT_EQ(c.show(), 1);
    EXPECT_EQ(transientFor, parentId);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(fixed);
    const auto parentGeometry = foreign::GeometryOf(parentId);
    ASSERT_TRUE(geometry && parentGeometry);
    EXPECT_EQ(geometry->x + geometry->width / 2, parentGeometry->x + parentGeometry->width / 2);
    EXPECT_EQ(geometry->y + geometry->height / 2, parentGeometry->y + parentGeometry->height / 2);
  }
  QRV_ReleaseLoginDLL();
}

// A display of the test's own, with a window manager that frames its windows and says how
// (_NET_FRAME_EXTENTS); Xvfb alone has none.
class ManagedDisplay {
 public:
  explicit ManagedDisplay(std::vector<std::string> manager) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    server_ = Spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    ::close(ready[1]);
    pollfd told{ready[0], POLLIN, 0};
    char number[16] = {};
    if (server_ > 0 && ::poll(&told, 1, 20000) == 1 && ::read(ready[0], number, sizeof number - 1) > 0) {
      ::setenv("DISPLAY", (":" + std::string(number, std::strcspn(number, "\n"))).c_str(), 1);
      ::unsetenv("XAUTHORITY");  // the shared display's cookie is not this server's
      // A loaded machine may bring either up late; the manager is started again if it gave up.
      for (int i = 0; i < 2000 && !foreign::HasWindowManager(); ++i) {
        if (manager_ == 0 && foreign::DisplayReachable()) manager_ = Spawn(manager);
        int status = 0;
        if (manager_ > 0 && ::waitpid(manager_, &status, WNOHANG) == manager_) manager_ = 0;
        std::this_thread::sleep_for(Milliseconds(10));
      }
    }
    ::close(ready[0]);
  }
  // Each in a process group of its own, ended whole: a D-Bus session's daemon goes with it.
  ~ManagedDisplay() {
    for (const int pid : {manager_, server_}) {
      if (pid > 0) ::kill(-pid, SIGTERM);
    }
  }
  bool Up() const { return manager_ > 0 && foreign::HasWindowManager(); }

 private:
  static int Spawn(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const bool started = ::posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ) == 0;
    posix_spawnattr_destroy(&attributes);
    return started ? pid : 0;
  }

  int server_ = 0;
  int manager_ = 0;
};

struct WindowManager {
  const char* name;
  std::vector<std::string> command;
};

// openbox, and mutter (GNOME's own) as an X11 window manager in a D-Bus session of its own.
const WindowManager kWindowManagers[] = {
    {"openbox", {"openbox"}},
    {"mutter", {"dbus-run-session", "--", "mutter", "--x11", "--replace", "--sm-disable"}},
};

void PrintTo(const WindowManager& manager, std::ostream* out) { *out << manager.name; }

class SignInDialogUnderAWindowManager : public SignInDialog, public ::testing::WithParamInterface<WindowManager> {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    display_.emplace(GetParam().command);
    ASSERT_TRUE(display_->Up()) << "no window manager on a display of the test's own";
    SignInDialog::SetUp();
  }
  std::optional<ManagedDisplay> display_;
};

// The dialog's sizes are the whole window's: the window manager's frame takes its part of them.
// The manager keeps it modal and transient for its parent, and it opens centred on the parent.
TEST_P(SignInDialogUnderAWindowManager, TheFrameIsPartOfTheDialogsSizeAndItIsModalAndCentred) {
  UseSignInPage("/cas/login");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  const HostWindow parent;
  const std::uint64_t parentId = parent.Id();
  std::optional<foreign::Geometry> client;
  std::optional<foreign::Frame> frame;
  std::uint64_t transientFor = 0;
  bool modal = false;
  bool fixed = false;
  DialogWatch look([&](std::uint64_t dialog, Milliseconds since) {
    if (dialog == 0) return true;
    frame = foreign::FrameOf(dialog);
    client = foreign::GeometryOf(dialog);
    transientFor = foreign::TransientFor(dialog);
    modal = foreign::IsModal(dialog);
    fixed = foreign::HasFixedSize(dialog);
    const bool fitted = frame && client && client->width + frame->left + frame->right == 420 &&
                        client->height + frame->top + frame->bottom == 500;
    if (!fitted && since < Milliseconds(20000)) return true;
    foreign::RequestClose(dialog);
    return false;
  });
  EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, nullptr, parentId), 1);
  ASSERT_TRUE(frame) << "the window manager reported no frame";
  ASSERT_TRUE(client);
  EXPECT_GT(frame->top, 0);
  EXPECT_EQ(client->width + frame->left + frame->right, 420);
  EXPECT_EQ(client->height + frame->top + frame->bottom, 500);
  EXPECT_EQ(transientFor, parentId);
  EXPECT_TRUE(modal);
  EXPECT_TRUE(fixed);
  // The whole window's centre on the parent's client area's, within the frame's own uneven sides.
  const auto owner = foreign::GeometryOf(parentId);
  ASSERT_TRUE(owner);
  const int slack = std::max(frame->top, frame->bottom) + 1;
  EXPECT_NEAR(client->x - frame->left + 210, owner->x + owner->width / 2, slack);
  EXPECT_NEAR(client->y - frame->top + 250, owner->y + owner->height / 2, slack);
  QRV_ReleaseLoginDLL();
}

INSTANTIATE_TEST_SUITE_P(Managers, SignInDialogUnderAWindowManager, ::testing::ValuesIn(kWindowManagers),
                         [](const auto& info) { return std::string(info.param.name); });

// At every screen scale the page is laid out as at 96 dpi: its viewport is the dialog's 420x500
// in CSS pixels and the whole form is inside it, while the dialog grows with the scale.
TEST_F(SignInDialog, ThePageIsLaidOutAsAt96DotsPerInchAtEveryScale) {
  UseSignInPage("/cas/viewport");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  struct Case {
    const char* dpiScale;
    int dpi;
    int width;
    int height;
  };
  const char* keep = std::getenv("QRV_KEEP_PICTURES");
  for (const Case& c : {Case{"1", 96, 420, 500}, Case{"1.25", 120, 525, 625}, Case{"1.5", 144, 630, 750}}) {
    SCOPED_TRACE(c.dpi);
    ::setenv("GDK_DPI_SCALE", c.dpiScale, 1);  // read by the window program as it opens the display
    std::string caption;
    std::optional<foreign::Geometry> geometry;
    const std::string picture = (keep != nullptr ? std::filesystem::path(keep) : dataDir_) /
                                ("sign-in-" + std::to_string(c.dpi) + "dpi.png");
    bool saved = false;
    std::optional<Milliseconds> reported;
    DialogWatch look([&](std::uint64_t dialog, Milliseconds since) {
      if (dialog == 0) return true;
      caption = foreign::NameOf(dialog);
      if (caption.rfind("viewport ", 0) == 0 && !reported) reported = since;
      // The browser paints its first frame a little after the page's script has run.
      const bool painted = reported && !foreign::IsUniform(dialog);
      if (!painted && since < Milliseconds(20000)) return true;
      geometry = foreign::GeometryOf(dialog);
      saved = foreign::SavePicture(dialog, picture);
      foreign::RequestClose(dialog);
      return false;
    });
    EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, nullptr, 0), 1);
    EXPECT_EQ(caption, "viewport 420x500 fits");
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, c.width);
    EXPECT_EQ(geometry->height, c.height);
    EXPECT_TRUE(saved);
  }
  ::unsetenv("GDK_DPI_SCALE");
  QRV_ReleaseLoginDLL();
}

// The page the dialog benchmark times where the screen cannot be read reports its own first
// paint: once per load, after its own request, while the dialog shows it under the page's title.
TEST_F(SignInDialog, ThePaintReportingPageReportsOnceAfterItsRequest) {
  UseSignInPage("/cas/painted");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  std::string caption;
  DialogWatch look([&](std::uint64_t dialog, Milliseconds since) {
    if (dialog == 0) return since < Milliseconds(20000);
    const bool reported = service_.PageRequests("/cas/painted/seen") > 0;
    if (!reported && since < Milliseconds(20000)) return true;
    caption = foreign::NameOf(dialog);
    foreign::RequestClose(dialog);
    return false;
  });
  EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, nullptr, 0), 1);
  EXPECT_EQ(caption, "Sign in to Quorvault");
  EXPECT_EQ(service_.PageRequests("/cas/painted"), 1u);
  EXPECT_EQ(service_.PageRequests("/cas/painted/seen"), 1u);
  EXPECT_EQ(service_.PageRequests("/cas/login"), 0u) << "the page has a path of its own";
  const auto requested = service_.LastPageRequestTime("/cas/painted");
  const auto reported = service_.LastPageRequestTime("/cas/painted/seen");
  ASSERT_TRUE(requested && reported);
  EXPECT_LT(*requested, *reported);
  QRV_ReleaseLoginDLL();
}

}  // namespace
