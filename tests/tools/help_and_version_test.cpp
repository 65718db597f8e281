#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Answer {
  int status = -1;
  std::string out;  // standard output only; standard error goes to the test's own
};

Answer RunTool(const std::string& binary, const std::string& argument) {
  Answer answer;
  FILE* out = ::popen(("'" + binary + "' " + argument + " </dev/null").c_str(), "r");
  if (out == nullptr) return answer;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) answer.out += buffer;
  const int status = ::pclose(out);
  answer.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return answer;
}

// Every tool answers --help and --version as Linux tools do: on standard output, exit status 0,
// and without doing its work (the demo and the screenshot start nothing).
TEST(ToolsCommandLine, HelpAndVersionAnswerOnStandardOutputWithStatusZero) {
  struct Tool {
    const char* program;
    const char* binaryVariable;
    const char* usageStart;
  };
  const Tool tools[] = {
      {"qrv-reg", "QRV_REG_BIN", "Usage:\n  qrv-reg query"},
      {"qrv-service", "QRV_SERVICE_BIN", "usage: qrv-service --accounts FILE"},
      {"qrv-demo", "QRV_DEMO_BIN", "usage: qrv-demo"},
      {"qrv-screenshot", "QRV_SCREENSHOT_BIN", "usage: qrv-screenshot DIALOG_PNG LOADING_PNG"},
  };
  for (const Tool& tool : tools) {
    SCOPED_TRACE(tool.program);
    const char* binary = std::getenv(tool.binaryVariable);
    ASSERT_NE(binary, nullptr) << tool.binaryVariable << " must name the tool";
    for (const char* help : {"--help", "-h"}) {
      const Answer answer = RunTool(binary, help);
      EXPECT_EQ(answer.status, 0) << help;
      EXPECT_EQ(answer.out.rfind(tool.usageStart, 0), 0u) << help << ": " << answer.out;
    }
    const Answer version = RunTool(binary, "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string(tool.program) + " " + QRV_EXPECTED_VERSION + "\n");
  }
}

}  // namespace
