// The toolkit hosts under weston, which offers no xdg-foreign: the adapter cannot export the
// host's window, says so in one line, and the dialog is a window of its own that still signs in.
#include "tests/hosts/toolkit_host_fixture.h"
#include "tests/hosts/wayland_compositor.h"

namespace toolkit_host_test {
namespace {

TEST_P(ToolkitHost, WithoutXdgForeignEachOpeningSaysTheDialogHasNoParentAndItStillSignsIn) {
  if (!GetParam().exportsWaylandHandle) GTEST_SKIP() << "the toolkit exports no Wayland handle";
  if (!fs::exists("/usr/bin/weston")) GTEST_SKIP() << "no weston (scripts/bootstrap.sh installs it)";
#if defined(__SANITIZE_THREAD__)
  if (!GetParam().threadCheckedOnWayland) GTEST_SKIP() << "the toolkit's Wayland client is not built for the sanitizer";
#endif
  const WaylandCompositor compositor(root_ / "runtime", CompositorKind::kHeadlessWeston);
  const std::string display = compositor.WaitForDisplay(std::chrono::seconds(30));
  ASSERT_FALSE(display.empty()) << "weston did not open its Wayland display";
  ::setenv("WAYLAND_DISPLAY", display.c_str(), 1);
  ::setenv("GDK_BACKEND", "wayland", 1);
  ::setenv("QT_QPA_PLATFORM", "wayland", 1);
  if (!GetParam().leakCheckedOnWayland) LeaveLeaksUnchecked();
  ::unsetenv("DISPLAY");
  ::setenv("QRV_DEBUG_OUTPUT", "1", 1);
  ::setenv("WAYLAND_DEBUG", "1", 1);
  const Finished run = RunHost();
  ::unsetenv("WAYLAND_DEBUG");
  ::unsetenv("QRV_DEBUG_OUTPUT");
  ASSERT_EQ(run.exitCode, 0);
  std::map<std::string, std::string> report = ParseReport(run.output);
  // The host opens its dialog, then tries a second while it is open: each opening says it once.
  EXPECT_EQ(report["second-open"], "0");
  EXPECT_EQ(Occurrences(run.output, "quorvault-login: no xdg-foreign on this display: the dialog has no parent\n"), 2u);
  EXPECT_EQ(run.output.find("zxdg_exporter"), std::string::npos) << "weston offered an exporter after all";
  EXPECT_EQ(run.output.find(".set_parent_of("), std::string::npos) << "the dialog was given a parent";
  // The dialog's own surface, mapped: a toplevel with its title, its page signed in.
  EXPECT_NE(run.output.find(".set_title(\"Sign in to Quorvault\")"), std::string::npos) << "no dialog showed";
  EXPECT_EQ(report["dialog-result"], "1");
  EXPECT_EQ(report["signed-in"], account_.email);
  EXPECT_EQ(report["auto-login"], account_.email);
  // Headless weston has no seat, which GTK reports; of the export it has nothing to say.
  EXPECT_EQ(run.output.find("export_handle"), std::string::npos) << "the toolkit complained of the export";
}

INSTANTIATE_TEST_SUITE_P(Toolkits, ToolkitHost, ::testing::ValuesIn(kToolkits),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace toolkit_host_test
