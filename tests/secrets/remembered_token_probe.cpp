// Another process of the same user, with the protection key the settings ask for: reads the
// remembered token of a host, or remembers one. Prints "token=TEXT" or "remembered", or
// "error=TEXT" when the store raised.
//   remembered_token_probe read REGISTRY_PATH HOST
//   remembered_token_probe remember REGISTRY_PATH HOST TOKEN
#include <cstdio>
#include <exception>
#include <string>

#include "common/text.h"
#include "credentials/credential_store.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string action = argv[1];
  const std::wstring host = Utf8ToWide(argv[3]);
  ProtectionKeys keys;
  const CredentialStore store(argv[2], [host] { return host; }, keys);
  try {
    if (action == "read" && argc == 4) {
      std::printf("token=%s\n", WideToUtf8(store.LoadRememberedSignIn().token).c_str());
    } else if (action == "remember" && argc == 5) {
      store.SaveRememberedToken(Utf8ToWide(argv[4]));
      std::printf("remembered\n");
    } else {
      return 2;
    }
  } catch (const std::exception& e) {
    std::printf("error=%s\n", e.what());
  }
  return 0;
}
