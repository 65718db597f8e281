#include "plugin/login_plugin.h"

// The sign-in window is not part of this build yet: without a window system the dialog exports
// report that no dialog was shown.
int CQuorvaultLoginPlugin::ShowSignInDialog(AutoLoginCallback, OpenUrlCallback, void*, int,
                                            std::uint64_t) {
  return 0;
}
