/*
 * Hands out one key, fetched on first need and then cached. ToRead and ToProtect share Fetch, but
 * only ToProtect has a missing key made and turns failure into an exception. A failed fetch caches
 * nothing, so a later call tries again.
 */
#include "credentials/protection_keys.h"

#include "platform/debug/output.h"
#include "credentials/keyring_protection_key.h"
#include "credentials/password_protection.h"
#include "platform/crypto/key_bytes.h"
#include "settings/settings.h"

namespace {

using platform::secrets::Answer;

void ReportNoKey(const std::string& why) {
  platform::debug::OutputDebugLine("credential key from the Secret Service: " + why);
}

}  // namespace

ProtectionKeys::~ProtectionKeys() {
  if (key_) platform::crypto::Wipe(&*key_, sizeof(ProtectionKey));
}

const ProtectionKey* ProtectionKeys::ToRead() { return Fetch(false); }

const ProtectionKey& ProtectionKeys::ToProtect() {
  const ProtectionKey* key = Fetch(true);
  if (key == nullptr) throw ProtectionKeyUnavailable();
  return *key;
}

const ProtectionKey* ProtectionKeys::Fetch(bool makeWhenMissing) {
  // Fixed before the wait, so 500 ms spent waiting leave 1500 ms for the service.
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  std::unique_lock lock(mutex_);
  if (!fetched_.wait_until(lock, deadline, [this] { return !fetching_; })) {
    ReportNoKey("another thread's look-up took the whole " + std::to_string(kBound.count()) + " ms");
    return nullptr;
  }
  if (key_) return &*key_;
  if (PluginSettings().credentialKeySource == CredentialKeySource::kSettings) {
    key_ = SettingsProtectionKey();
    return &*key_;
  }
  // The flag keeps other threads from fetching while the mutex is free. Were the mutex held during
  // the service call, waiters could not return at their deadline, since wait_until must lock it
  // again first.
  fetching_ = true;
  lock.unlock();
  // Looked up again by the one fetcher, so that two threads that both need a new key make one.
  KeyringKeyResult found = LookUpKeyringKey(deadline);
  // After kUnavailable a key may still be stored, so none is made.
  if (found.answer == Answer::kNotFound && makeWhenMissing) found = MakeKeyringKey(deadline);
  lock.lock();
  fetching_ = false;
  // The mutex is still held, so a woken waiter sees key_ as it is left below.
  fetched_.notify_all();
  if (found.answer == Answer::kFound) {
    key_ = found.key;
  } else {
    ReportNoKey(found.answer == Answer::kNotFound ? "none is stored for this user" : found.why);
  }
  platform::crypto::Wipe(&found.key, sizeof(ProtectionKey));
  return key_ ? &*key_ : nullptr;
}
