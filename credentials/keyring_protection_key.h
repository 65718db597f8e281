#pragma once

// The per-user protection key kept in the Secret Service: under the schema
// "com.quorvault.Login.CredentialKey" with the attribute version = "1", a text secret of 64
// lowercase hexadecimal digits, the 16 key bytes and then the 16 IV bytes.
#include <string>

#include "credentials/protection_key.h"
#include "platform/secrets/secret_service.h"

struct KeyringKeyResult {
  platform::secrets::Answer answer = platform::secrets::Answer::kUnavailable;
  ProtectionKey key;  // with kFound
  std::string why;    // with kUnavailable
};

KeyringKeyResult LookUpKeyringKey(platform::secrets::Deadline deadline);
// A new random key, stored; kFound once the service holds it.
KeyringKeyResult MakeKeyringKey(platform::secrets::Deadline deadline);
