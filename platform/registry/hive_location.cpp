/*
 * Turns a root into one absolute file path, then readies the disk for it. Each helper answers
 * nullopt to let the next source be tried, and HiveFile passes on a final nullopt. Nothing is kept
 * between calls, so AcquireHive hands the same path to PrepareHiveFiles and then to Hive::Open.
 */
#include "platform/registry/hive_location.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/files/owner_only.h"

namespace platform::registry {
namespace {

// An empty variable counts as unset, so the caller falls through to its next source.
std::optional<std::filesystem::path> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> HomeFolder() {
  if (auto home = Variable("HOME")) return home;
  std::vector<char> buffer(16384);
  // The entry's strings live in buffer, so pw_dir must be copied into a path before returning. A
  // user without an entry gives result 0 with found null, hence both tests.
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

// XDG asks that a relative XDG_CONFIG_HOME be ignored.
std::optional<std::filesystem::path> ConfigFolder() {
  if (auto config = Variable("XDG_CONFIG_HOME"); config && config->is_absolute()) return config;
  if (auto home = HomeFolder()) return *home / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> NamedHiveFile(Root root) {
  const char* fileName = root == Root::CurrentUser ? "user.db" : "machine.db";
  if (auto folder = Variable("QRV_REGISTRY_DIR")) return *folder / fileName;
  if (root == Root::LocalMachine) return std::filesystem::path("/var/lib/quorvault/registry") / fileName;
  if (auto config = ConfigFolder()) return *config / "quorvault" / "registry" / fileName;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> HiveFile(Root root) {
  const auto file = NamedHiveFile(root);
  if (!file) return std::nullopt;
  std::error_code error;
  const auto absolute = std::filesystem::absolute(*file, error);
  if (error) return std::nullopt;
  // Works on the text alone, so "/a/../b/user.db" becomes "/b/user.db" and AcquireHive's map sees
  // one key for both spellings.
  return absolute.lexically_normal();
}

Code PrepareHiveFiles(Root root, const std::filesystem::path& file, bool create) {
  if (create) {
    std::error_code error;
    // A folder that already exists is no error here.
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return error == std::errc::permission_denied ? kAccessDenied : kRegistryIoFailed;
  }
  // The machine hive is meant to be read by every user: it keeps the modes its installer gave.
  if (root == Root::CurrentUser) {
    files::RestrictFolderToOwner(file.parent_path());
    files::RestrictDatabaseToOwner(file, create);
  }
  return kSuccess;
}

}  // namespace platform::registry
