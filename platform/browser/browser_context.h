#pragma once

// The browser's process-wide context, for the platform modules only: every view shares one
// persistent cookie store. Code outside platform/ never includes this.

#include <webkit2/webkit2.h>

#include <string>

namespace platform::browser {

// The folder of the browser's persistent data: $QRV_DATA_DIR, else $XDG_DATA_HOME/quorvault,
// else ~/.local/share/quorvault.
std::string DataDirectory();

// The shared web context with its persistent SQLite cookie store set up (UI thread).
WebKitWebContext* SharedWebContext();
WebKitCookieManager* SharedCookieManager();

}  // namespace platform::browser
