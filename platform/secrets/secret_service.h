#pragma once

// The desktop's Secret Service (GNOME Keyring, KWallet) through libsecret: one secret text looked
// up or stored under a schema of the caller's. Every call ends by its deadline whatever the
// service does, and none ever prompts: a keyring that would need unlocking, or a missing default
// collection that would need making, is an unavailable service.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace platform::secrets {

using Deadline = std::chrono::steady_clock::time_point;

// One secret's place: the schema's name and the string attributes that pick the secret out.
struct SecretQuery {
  std::string schema;
  std::vector<std::pair<std::string, std::string>> attributes;
};

enum class Answer { kFound, kNotFound, kUnavailable };

struct LookupResult {
  Answer answer = Answer::kUnavailable;
  std::string secret;  // with kFound; the caller wipes it once read
  std::string why;     // with kUnavailable: the reason, in a few words; never the secret
};

struct StoreResult {
  bool stored = false;
  std::string why;  // when not stored
};

LookupResult Lookup(const SecretQuery& query, Deadline deadline);
// Into the default collection, in place of a secret with the same attributes.
StoreResult Store(const SecretQuery& query, const std::string& label, const std::string& secret,
                  Deadline deadline);

}  // namespace platform::secrets
