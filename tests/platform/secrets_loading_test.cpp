// libsecret is loaded on the Secret Service's first call, not linked: what the loading finds and
// what it says when the library is missing or is not libsecret.
#include <gtest/gtest.h>

#include "platform/secrets/libsecret_calls.h"

namespace {

using platform::secrets::LoadLibsecret;

TEST(LibsecretLoading, AMissingLibraryOrAnotherOneIsRefusedWithItsReason) {
  struct Case {
    const char* soname;
    const char* why;
  };
  for (const Case& c : {Case{"libqrv-no-such-library.so.0", "libsecret cannot be loaded: "},
                        Case{"libz.so.1", "libsecret has no secret_service_get_type"}}) {
    SCOPED_TRACE(c.soname);
    const platform::secrets::LoadedLibsecret loaded = LoadLibsecret(c.soname);
    EXPECT_FALSE(loaded.calls.has_value());
    EXPECT_EQ(loaded.why.rfind(c.why, 0), 0u) << loaded.why;
  }
}

TEST(LibsecretLoading, TheLoadedFunctionsOutliveTheLoadAndTheServiceTypeIsRegistered) {
  const platform::secrets::LoadedLibsecret loaded = LoadLibsecret("libsecret-1.so.0");
  ASSERT_TRUE(loaded.calls.has_value()) << loaded.why;
  // The module object is gone by now; the library stays, so its functions still answer.
  const GType service = loaded.calls->secret_service_get_type();
  EXPECT_NE(service, 0u);

  const platform::secrets::LoadedLibsecret& process = platform::secrets::Libsecret();
  ASSERT_TRUE(process.calls.has_value()) << process.why;
  EXPECT_EQ(process.calls->g_type_from_name("QrvNoPromptService"), process.calls->noPromptService);
  EXPECT_NE(process.calls->noPromptService, service);
}

}  // namespace
