// A Wayland parent the compositor does not know: it destroys the import at once, and the dialog
// stands as a window of its own rather than ending as if its owner had gone.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "sign_in_dialog_fixture.h"
#include "tests/hosts/wayland_compositor.h"
#include "tests/support/captured_output.h"

namespace sign_in_dialog_test {
namespace {

TEST_F(SignInDialog, AHandleNoClientExportedLeavesTheDialogAWindowOfItsOwn) {
  if (!std::filesystem::exists("/usr/bin/mutter")) GTEST_SKIP() << "no mutter (scripts/bootstrap.sh installs it)";
  const toolkit_host_test::WaylandCompositor compositor(world_.Root() / "runtime");
  const std::string display = compositor.WaitForDisplay(std::chrono::seconds(30));
  ASSERT_FALSE(display.empty()) << "mutter did not open its Wayland display";
  ::setenv("WAYLAND_DISPLAY", display.c_str(), 1);
  // The page signs itself in once it has loaded: only a dialog still open by then reports it.
  UseSignInPage("/cas/filled/ada@example.test/ada-password");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);

  HostCalls calls;
  ::setenv("WAYLAND_DEBUG", "1", 1);
  test_support::CapturedOutput captured(world_.Root() / "trace.txt");
  const int shown = QRV_ShowLoginDialogOn(OnResult, OnOpenUrl, &calls, "wayland:no-client-exported-this");
  const std::string trace = captured.Finish();
  ::unsetenv("WAYLAND_DEBUG");
  ::unsetenv("WAYLAND_DISPLAY");

  EXPECT_EQ(shown, 1);
  EXPECT_NE(trace.find(".set_parent_of("), std::string::npos) << "the program imported no parent";
  EXPECT_NE(trace.find(".destroyed()"), std::string::npos) << "the compositor took a handle no client exported";
  ASSERT_EQ(calls.results.size(), 1u) << "the dialog ended before its page signed in";
  EXPECT_EQ(calls.results[0].email, L"ada@example.test");
  QRV_ReleaseLoginDLL();
}

}  // namespace
}  // namespace sign_in_dialog_test
