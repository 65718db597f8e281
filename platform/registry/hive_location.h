#pragma once

#include <filesystem>
#include <optional>

#include "platform/registry/registry.h"

namespace platform::registry {

// The file of a hive as the environment names it at this moment: QRV_REGISTRY_DIR/user.db and
// machine.db when set, else $XDG_CONFIG_HOME/quorvault/registry/user.db (~/.config when unset)
// and /var/lib/quorvault/registry/machine.db. Always absolute; none when no home is known.
std::optional<std::filesystem::path> HiveFile(Root root);

// Readies a hive file for its open: with create, makes its folder when missing. The user's hive
// holds that user's remembered sign-in, so its folder and files are narrowed to the user alone
// at every open (made so when new), whoever made them.
Code PrepareHiveFiles(Root root, const std::filesystem::path& file, bool create);

}  // namespace platform::registry
