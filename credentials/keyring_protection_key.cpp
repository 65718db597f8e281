/*
 * Keeps a key and IV pair as one text secret in the Secret Service and turns it back into a
 * ProtectionKey. Looking up decodes the secret; making draws random bytes, encodes them and stores
 * the text. Both use the same query, so what one stores the other finds, and each wipes its text
 * form once it is done with it.
 */
#include "credentials/keyring_protection_key.h"

#include <algorithm>

#include "platform/crypto/key_bytes.h"

namespace {

using platform::secrets::Answer;

constexpr char kDigits[] = "0123456789abcdef";
constexpr size_t kKeyBytes = 32;

// The version names the secret's form, so that a later form can live beside this one.
const platform::secrets::SecretQuery& Query() {
  static const platform::secrets::SecretQuery query{"com.quorvault.Login.CredentialKey", {{"version", "1"}}};
  return query;
}

int DigitValue(char c) {
  // The search ends before the array's terminating zero, so a zero character is not taken for
  // digit 16.
  const char* at = std::find(kDigits, kDigits + 16, c);
  return at == kDigits + 16 ? -1 : static_cast<int>(at - kDigits);
}

// The high digit comes first: "1f" gives 1 * 16 + 15 = 31. A wrong length or a digit such as 'A'
// gives false, and key may then be partly filled.
bool Decode(const std::string& text, ProtectionKey& key) {
  if (text.size() != 2 * kKeyBytes) return false;
  for (size_t i = 0; i < kKeyBytes; ++i) {
    const int high = DigitValue(text[2 * i]);
    const int low = DigitValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    (i < 16 ? key.key[i] : key.iv[i - 16]) = static_cast<unsigned char>(high * 16 + low);
  }
  return true;
}

// The secret's text, made in a buffer that never moves, so one wipe clears it.
void Encode(const ProtectionKey& key, std::string& text) {
  text.reserve(2 * kKeyBytes);
  for (size_t i = 0; i < kKeyBytes; ++i) {
    const unsigned char byte = i < 16 ? key.key[i] : key.iv[i - 16];
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
}

void Wipe(std::string& text) { platform::crypto::Wipe(text.data(), text.size()); }

}  // namespace

KeyringKeyResult LookUpKeyringKey(platform::secrets::Deadline deadline) {
  platform::secrets::LookupResult found = platform::secrets::Lookup(Query(), deadline);
  KeyringKeyResult result{found.answer, {}, found.why};
  if (found.answer == Answer::kFound && !Decode(found.secret, result.key)) {
    // The whole result is replaced, which drops a partly decoded key. The answer is kUnavailable
    // rather than kNotFound, so ProtectionKeys::Fetch does not go on to make a new key.
    result = {Answer::kUnavailable, {}, "the stored key is not 64 lowercase hexadecimal digits"};
  }
  Wipe(found.secret);
  return result;
}

KeyringKeyResult MakeKeyringKey(platform::secrets::Deadline deadline) {
  KeyringKeyResult result;
  if (!platform::crypto::RandomBytes(result.key.key.data(), result.key.key.size()) ||
      !platform::crypto::RandomBytes(result.key.iv.data(), result.key.iv.size())) {
    return {Answer::kUnavailable, {}, "no random bytes for a new key"};
  }
  std::string text;
  Encode(result.key, text);
  const platform::secrets::StoreResult stored = platform::secrets::Store(
      Query(), "Quorvault sign-in: the key of the remembered credentials", text, deadline);
  Wipe(text);
  if (!stored.stored) return {Answer::kUnavailable, {}, stored.why};
  result.answer = Answer::kFound;
  return result;
}
