#pragma once

#include <filesystem>
#include <optional>

#include "platform/registry/registry.h"

namespace platform::registry {

// The file of a hive as the environment names it at this moment: QRV_REGISTRY_DIR/user.db and
// machine.db when set, else $XDG_CONFIG_HOME/quorvault/registry/user.db (~/.config when unset)
// and /var/lib/quorvault/registry/machine.db. Always absolute; none when no home is known.
std::optional<std::filesystem::path> HiveFile(Root root);

// Creates the folder of a hive file when missing; the user's folder is made owner-only, as the
// user's hive holds that user's remembered sign-in.
Code MakeHiveFolder(Root root, const std::filesystem::path& file);

}  // namespace platform::registry
