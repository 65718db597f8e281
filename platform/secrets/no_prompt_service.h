#pragma once

// A SecretService that refuses every prompt: where libsecret would ask the desktop to show one
// (to unlock a keyring, to make a default collection), the operation fails instead, so nothing
// ever appears on the user's screen from the host's thread.
#include <glib-object.h>

namespace platform::secrets {

GType NoPromptServiceType();

}  // namespace platform::secrets
