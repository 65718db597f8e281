#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

// The two registry text primitives that the credential store and the installation-folder lookup
// share. Characters are UTF-16 code units, as the registry stores them.
struct RegistryRead {
  bool ok;
  std::wstring text;
  // The registry's code when the hive itself could not be read (kBusy while another process
  // holds it, kAccessDenied, kRegistryCorrupt, kRegistryIoFailed); kSuccess when the hive
  // answered, with a usable value or without one.
  platform::registry::Code hiveFailure = platform::registry::kSuccess;
};

// Reads a REG_SZ or REG_EXPAND_SZ value of at most maximumCharacters (terminator not counted);
// a missing key is created, empty, on the way.
RegistryRead ReadRegistryString(platform::registry::Root root, const std::wstring& path,
                                const std::wstring& name, size_t maximumCharacters);

struct TextRequest {
  std::wstring_view name;
  size_t maximumCharacters;
};

// Several text values of one key, each read as ReadRegistryString reads it, in one step of the
// hive: one result per request, in their order.
std::vector<RegistryRead> ReadRegistryStrings(platform::registry::Root root, const std::wstring& path,
                                              std::span<const TextRequest> requests);

// A write's outcome: true when the value was set; otherwise the registry's code says why (the
// hive busy, read-only, damaged, or its disk full or failing).
struct RegistryWrite {
  platform::registry::Code code;
  explicit operator bool() const { return code == platform::registry::kSuccess; }
};

// Writes a REG_SZ value below the current user: the text up to its first zero, plus one zero.
RegistryWrite WriteRegistryString(const std::wstring& path, const std::wstring& name, const std::wstring& text);

// What a hive's failure code means, in a few words for a debug line.
std::string DescribeHiveFailure(platform::registry::Code code);
