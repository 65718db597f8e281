// Each toolkit's host signs in through the dialog over its window, and its dialog ends with the
// host's window.
#include "tests/hosts/toolkit_host_fixture.h"
#include "tests/hosts/wayland_compositor.h"

namespace toolkit_host_test {
namespace {

// One run shows both sides: ctest runs each case in a process of its own, and a run costs a
// browser's start.
TEST_P(ToolkitHost, SignsInThroughAModalDialogOverItsWindowWhileItsLoopTurns) {
  const Finished run = RunHost();
  ASSERT_EQ(run.exitCode, 0);
  std::map<std::string, std::string> report = ParseReport(run.output);

  EXPECT_EQ(report["dialog-result"], "1");
  EXPECT_EQ(report["second-open"], "0") << "a second dialog while one is open";
  EXPECT_EQ(report.count("second-ended"), 0u);
  EXPECT_EQ(report["signed-in"], account_.email);
  EXPECT_EQ(report["auto-login"], account_.email);
  EXPECT_EQ(report["is-login"], "1");

  // The dialog runs on the host's own loop, which turns as if there were none.
  const int ticks = std::atoi(report["ticks-during-dialog"].c_str());
  const int due = std::atoi(report["ticks-due-during-dialog"].c_str());
  EXPECT_GT(due, 0);
  // One tick of slack for the two ends: the dialog may end just before a tick falls due.
  EXPECT_GE((ticks + 1) * 10, due * 9) << ticks << " of " << due << " ticks of the host's timer during the dialog";
  EXPECT_NE(report["host-window"], "0x0");
  EXPECT_EQ(report["dialog-transient-for-host"], "yes");
  EXPECT_EQ(report["dialog-transient-for"], report["host-window"]);
  // With no window manager (as under Xvfb) _NET_WM_STATE is the toolkit's own mark, written
  // on the dialog's window before it is mapped; a window manager keeps it from then on.
  EXPECT_EQ(report["dialog-modal"], "yes");
}

// The window manager's close of the host's window, and another client's XDestroyWindow of it,
// during the dialog: the export returns as after the user's close, and no program is left.
TEST_P(ToolkitHost, DialogEndsWithItsOwner) {
  // Far above the half second the dialog takes at most; only a dialog that stays trips it.
  constexpr int kReturnBoundMs = 5000;
  for (const char* scenario : {"owner-close", "owner-destroy"}) {
    SCOPED_TRACE(scenario);
    if (std::string(scenario) == "owner-destroy" && !GetParam().survivesForeignDestroy) continue;
    const Finished run = RunHost(scenario);
    EXPECT_EQ(run.exitCode, 0);
    std::map<std::string, std::string> report = ParseReport(run.output);
    ASSERT_EQ(report.count("failed"), 0u) << report["failed"];
    EXPECT_EQ(report["dialog-result"], "1");
    EXPECT_EQ(report["dialog-callbacks"], "0");
    EXPECT_EQ(report["programs-left"], "0");
    ASSERT_FALSE(report["owner-gone-return-ms"].empty());
    EXPECT_LT(std::atoi(report["owner-gone-return-ms"].c_str()), kReturnBoundMs);
  }
}

// On a native Wayland session the host exports its window's handle through the adapter (Qt's
// adapter on Qt's own connection); the window program imports it as its dialog's parent (its
// Wayland trace shows the parent set, the dialog made modal through the desktop shell's surface,
// and the handle never destroyed) and signs in. Only the window program makes a modal surface:
// the hosts' windows are plain. Then the host destroys its window during a dialog (at the test's
// word, once the dialog asked for its page): the dialog ends with it, once, with no result.
TEST_P(ToolkitHost, OnWaylandTheDialogImportsTheHostsExportedWindowAndEndsWithIt) {
  if (!GetParam().exportsWaylandHandle) GTEST_SKIP() << "the toolkit exports no Wayland handle";
  if (!fs::exists("/usr/bin/mutter")) GTEST_SKIP() << "no mutter (scripts/bootstrap.sh installs it)";
#if defined(__SANITIZE_THREAD__)
  if (!GetParam().threadCheckedOnWayland) GTEST_SKIP() << "the toolkit's Wayland client is not built for the sanitizer";
#endif
  const WaylandCompositor compositor(root_ / "runtime");
  const std::string display = compositor.WaitForDisplay(std::chrono::seconds(30));
  ASSERT_FALSE(display.empty()) << "mutter did not open its Wayland display";
  ::setenv("WAYLAND_DISPLAY", display.c_str(), 1);
  ::setenv("GDK_BACKEND", "wayland", 1);
  ::setenv("QT_QPA_PLATFORM", "wayland", 1);
  if (!GetParam().leakCheckedOnWayland) LeaveLeaksUnchecked();
  ::unsetenv("DISPLAY");
  // The Qt host offers the adapter's blocking form too, which waits in a loop of Qt's.
  std::vector<std::vector<std::string>> forms = {{}};
  if (std::string(GetParam().name).rfind("Qt", 0) == 0) forms.push_back({"--form", "blocking"});
  for (const std::vector<std::string>& form : forms) {
    SCOPED_TRACE(form.empty() ? "asynchronous form" : "blocking form");
    ::setenv("WAYLAND_DEBUG", "1", 1);
    const Finished signIn = RunHost("sign-in", {}, form);
    ::unsetenv("WAYLAND_DEBUG");
    ASSERT_EQ(signIn.exitCode, 0);
    std::map<std::string, std::string> report = ParseReport(signIn.output);
    EXPECT_EQ(report["host-window"], "0x0") << "the host's window is a native Wayland one";
    EXPECT_EQ(report["dialog-result"], "1");
    EXPECT_EQ(report["second-open"], "0") << "a second dialog over the exported window";
    EXPECT_EQ(report["signed-in"], account_.email);
    EXPECT_NE(signIn.output.find("zxdg_importer_v1@"), std::string::npos) << "the program imported nothing";
    EXPECT_NE(signIn.output.find(".set_parent_of("), std::string::npos) << "the dialog was not made the host's child";
    EXPECT_EQ(signIn.output.find(".destroyed()"), std::string::npos) << "the compositor refused the handle";
    EXPECT_NE(signIn.output.find("gtk_surface1@"), std::string::npos) << "no surface of the desktop's shell";
    EXPECT_NE(signIn.output.find(".set_modal()"), std::string::npos) << "the dialog was not made modal";
    EXPECT_EQ(signIn.output.find("-CRITICAL"), std::string::npos) << "the toolkit complained";

    // The compositor ends the program's import with the owner's surface, and the program its
    // dialog: a round of messages, well within this.
    constexpr int kReturnBoundMs = 500;
    const std::uint64_t pagesBefore = service_->PageRequests("/cas/login");
    const Finished gone = RunHost("owner-destroy", [&](pid_t host) {
      if (service_->PageRequests("/cas/login") == pagesBefore) return true;
      ::kill(host, SIGUSR1);
      return false;
    }, form);
    EXPECT_EQ(gone.exitCode, 0);
    report = ParseReport(gone.output);
    EXPECT_EQ(Occurrences(gone.output, "\ndialog-result: "), 1u) << "the dialog ended other than once";
    EXPECT_EQ(report["dialog-result"], "1");
    EXPECT_EQ(report["dialog-callbacks"], "0");
    EXPECT_EQ(report["programs-left"], "0");
    ASSERT_FALSE(report["owner-gone-return-ms"].empty());
    EXPECT_LT(std::atoi(report["owner-gone-return-ms"].c_str()), kReturnBoundMs);
  }
}

INSTANTIATE_TEST_SUITE_P(Toolkits, ToolkitHost, ::testing::ValuesIn(kToolkits),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace toolkit_host_test
