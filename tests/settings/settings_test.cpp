#include "settings/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "common/plugin_exception.h"

namespace {

// The extra member goes straight after the last one, so it must be empty or begin with its own
// comma.
std::string Document(const std::string& extraMember) {
  return R"({"configServer":"https://cfg.example","webServiceServer":"https://cws.example",)"
         R"("authServer":"https://cas.example","credentialKey":"5d1f83a06c2e49b7a41c0e95f27b3d68",)"
         R"("credentialIv":"8203716459027413")" + extraMember + "}";
}

TEST(ParseSettings, TheCredentialKeySourceIsTheSettingsUnlessTheSecretServiceIsNamed) {
  struct Case {
    const char* name;
    std::string member;
    CredentialKeySource source;
  };
  const Case cases[] = {
      {"absent", "", CredentialKeySource::kSettings},
      {"settings", R"(,"credentialKeySource":"settings")", CredentialKeySource::kSettings},
      {"secret-service", R"(,"credentialKeySource":"secret-service")", CredentialKeySource::kSecretService},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Settings settings = ParseSettings(Document(c.member));
    EXPECT_EQ(settings.credentialKeySource, c.source);
    // The key text begins with "5d", read as hexadecimal into the first byte, 0x5d.
    EXPECT_EQ(settings.credentialKey[0], 0x5d) << "the settings' key is read either way";
  }
}

TEST(ParseSettings, AnyOtherCredentialKeySourceIsAnErrorNamingTheMember) {
  // The values are JSON fragments, so null, 1 and true are not texts. A null is an error although
  // an absent member means the default, and "Secret-Service" fails because case counts.
  for (const char* value : {R"("Secret-Service")", R"("keyring")", R"("")", "null", "1", "true", R"(["settings"])"}) {
    SCOPED_TRACE(value);
    try {
      ParseSettings(Document(std::string(R"(,"credentialKeySource":)") + value));
      // Reached only when ParseSettings throws nothing.
      ADD_FAILURE() << "accepted";
    } catch (const PluginException& e) {
      EXPECT_STREQ(e.what(), R"(settings: credentialKeySource must be "settings" or "secret-service")");
    }
  }
}

TEST(ParseSettings, AFileThatHoldsNoJsonObjectIsThatError) {
  for (const std::string& text : {std::string(), std::string("[1]"), Document("").substr(1),
                                  Document(R"(,"x":)" + std::string(5000, '['))}) {
    SCOPED_TRACE(text.substr(0, 40));
    try {
      ParseSettings(text);
      ADD_FAILURE() << "accepted";
    } catch (const PluginException& e) {
      EXPECT_STREQ(e.what(), "settings: not a JSON object");
    }
  }
  EXPECT_EQ(ParseSettings("// the administrator's note\n" + Document("")).credentialKey[0], 0x5d);
}

}  // namespace
