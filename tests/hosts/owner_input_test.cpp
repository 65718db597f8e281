// Each toolkit's host clicks its own button during the dialog. The clicks move the display's one
// pointer, so this runs while no other test does.
#include "tests/hosts/toolkit_host_fixture.h"

namespace toolkit_host_test {
namespace {

using ToolkitHostInput = ToolkitHost;

// The host clicks its own button during the dialog through the X server's test extension, then
// closes the dialog as the window manager would, and clicks again.
TEST_P(ToolkitHostInput, OwnerTakesNoClickWhileTheDialogIsOpenAndTakesItAfter) {
  const Finished run = RunHost("owner-input");
  ASSERT_EQ(run.exitCode, 0);
  std::map<std::string, std::string> report = ParseReport(run.output);
  EXPECT_EQ(report["dialog-result"], "1");
  EXPECT_EQ(report["clicks-during-dialog"], "0") << "the owner's button ran its handler under the dialog";
  EXPECT_EQ(report["clicks-after-dialog"], "1");
  EXPECT_EQ(report["dialog-callbacks"], "0");
  EXPECT_GT(std::atoi(report["ticks-during-dialog"].c_str()), 0)
      << "the host's timers did not fire while the dialog ran";
}

INSTANTIATE_TEST_SUITE_P(Toolkits, ToolkitHostInput, ::testing::ValuesIn(kToolkits),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace toolkit_host_test
