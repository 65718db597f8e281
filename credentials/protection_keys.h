#pragma once

// The protection key of one plug-in object: the settings' credentialKey and credentialIv, or,
// with "credentialKeySource": "secret-service", the user's own pair kept in the Secret Service,
// fetched once and wiped when the object goes. Never the one in place of the other.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "common/plugin_exception.h"
#include "credentials/protection_key.h"

// Protecting a value failed for want of its key; nothing was written.
class ProtectionKeyUnavailable : public PluginException {
 public:
  ProtectionKeyUnavailable() : PluginException("error", "save password is error") {}
};

class ProtectionKeys {
 public:
  // The most a call waits, for another thread's fetch and the Secret Service together.
  static constexpr std::chrono::milliseconds kBound{2000};

  ProtectionKeys() = default;
  ~ProtectionKeys();
  ProtectionKeys(const ProtectionKeys&) = delete;
  ProtectionKeys& operator=(const ProtectionKeys&) = delete;

  // The key to read a stored value with; null when the user has none or the Secret Service
  // cannot be asked within the bound (the value then reads as missing). Raises as PluginSettings
  // does without a settings file. The key stays valid as long as this object.
  const ProtectionKey* ToRead();
  // The key to protect a value with, made and stored on first need; raises
  // ProtectionKeyUnavailable when there is none in time.
  const ProtectionKey& ToProtect();

 private:
  const ProtectionKey* Fetch(bool makeWhenMissing);

  // One fetch at a time, the others waiting for it within their bound. A flag and a condition,
  // not a timed mutex: ThreadSanitizer cannot follow the latter's timed lock.
  std::mutex mutex_;
  std::condition_variable fetched_;
  bool fetching_ = false;
  std::optional<ProtectionKey> key_;  // set once, under the mutex
};
