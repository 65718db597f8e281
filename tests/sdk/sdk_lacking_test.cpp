// The second build of QRVSDK64.dll, which the plug-in must refuse: it lacks QRV_StopAllRequest
// and nothing else.

#include <gtest/gtest.h>

#include <string>

#include "tests/sdk/sdk_fixture.h"

namespace sdk_test {
namespace {

TEST(SdkLackingBuildTest, LacksExactlyStopAllRequest) {
  const InstalledSdk lacking;
  for (const char* name : kFunctionNames) {
    SCOPED_TRACE(name);
    EXPECT_EQ(lacking.Symbol(name) == nullptr, std::string(name) == "QRV_StopAllRequest");
  }
  lacking.WriteConfig(kStandardConfig);
  EXPECT_EQ(lacking.Init(kClientInfo).first, 0)
      << "the other functions work as in the reference build";
  EXPECT_EQ(lacking.Url("qrv_users"), L"https://cws.example/api/user/info");
}

}  // namespace
}  // namespace sdk_test
