#pragma once

#include <memory>

#include "platform/registry/hive.h"
#include "platform/registry/registry.h"

namespace platform::registry {

struct AcquiredHive {
  Code code = kSuccess;
  std::shared_ptr<Hive> hive;
};

// The hive of `root` in the folder that the environment names at this call. One connection per
// file is shared while any key of that file is open and closed with the last of them, so a
// changed folder is never served from an old connection.
AcquiredHive AcquireHive(Root root, bool create);

}  // namespace platform::registry
