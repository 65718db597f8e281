#include "platform/browser/browser_context.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/browser/sandbox_probe.h"
#include "platform/debug/output.h"
#include "platform/files/owner_only.h"

namespace platform::browser {

std::string DataDirectory() {
  if (const char* dir = std::getenv("QRV_DATA_DIR"); dir != nullptr && *dir != '\0') return dir;
  if (const char* dir = std::getenv("XDG_DATA_HOME"); dir != nullptr && *dir != '\0') {
    return std::string(dir) + "/quorvault";
  }
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/share/quorvault";
}

WebKitWebContext* SharedWebContext() {
  // Made once and kept for the process: every view and the cookie backing share its store.
  static WebKitWebContext* context = [] {
    // The browser makes its folders and files (cache, storage, media keys, HSTS list) with modes
    // of its own, open to all under an open umask; this program and the browser processes it
    // starts make nothing another user may read.
    ::umask(077);
    const std::string dir = DataDirectory();
    g_mkdir_with_parents(dir.c_str(), 0700);
    // The cookies hold the service's sign-in ticket: the folder and the store are the user's
    // alone, also when an earlier run or another program left them open to others.
    files::RestrictFolderToOwner(dir);
    files::RestrictDatabaseToOwner(dir + "/cookies.sqlite", true);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", dir.c_str(), "base-cache-directory", (dir + "/cache").c_str(),
        nullptr);
    WebKitWebContext* made = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // The page's script runs in WebKit's sandbox wherever it can start; where it cannot, the page
    // is still shown, unconfined, and the debug line says so.
    const SandboxProbe sandbox = ProbeSandbox();
    webkit_web_context_set_sandbox_enabled(made, sandbox.canStart);
    if (!sandbox.canStart) debug::OutputDebugLine("the page's web process runs unconfined: " + sandbox.reason);
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(made),
                                                 (dir + "/cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    return made;
  }();
  return context;
}

WebKitCookieManager* SharedCookieManager() {
  return webkit_web_context_get_cookie_manager(SharedWebContext());
}

}  // namespace platform::browser
