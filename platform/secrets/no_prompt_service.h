#pragma once

// A SecretService that refuses every prompt: where libsecret would ask the desktop to show one
// (to unlock a keyring, to make a default collection), the operation fails instead, so nothing
// ever appears on the user's screen from the host's thread.
#include "platform/secrets/libsecret_calls.h"

namespace platform::secrets {

// Registers the type on its first call in the process. GObject keeps a type to the end of the
// process while a host may unload and load the plug-in again, so every call points the class's
// prompt functions at this load's code, and the type holds no other function of ours.
GType NoPromptServiceType(const LibsecretCalls& calls);

}  // namespace platform::secrets
