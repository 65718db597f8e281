#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "quorvault/login_plugin.h"

// The plug-in as a host gets it: the shipped library, named by QRV_PLUGIN_PATH, loaded with
// dlopen and driven through the exports it looks up. A benchmark that cannot load it ends.
namespace bench {

class ShippedPlugin {
 public:
  ShippedPlugin() {
    const char* path = std::getenv("QRV_PLUGIN_PATH");
    library_ = path != nullptr ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (library_ == nullptr) Fail(path == nullptr ? "QRV_PLUGIN_PATH names the shipped library" : dlerror());
    Find("QRV_InitLoginDLL", init);
    Find("QRV_ReleaseLoginDLL", release);
    Find("QRV_AutoLoginAsync", autoLogin);
    Find("QRV_CancelAutoLogin", cancel);
  }
  ~ShippedPlugin() { dlclose(library_); }
  ShippedPlugin(const ShippedPlugin&) = delete;
  ShippedPlugin& operator=(const ShippedPlugin&) = delete;

  decltype(&QRV_InitLoginDLL) init = nullptr;
  decltype(&QRV_ReleaseLoginDLL) release = nullptr;
  decltype(&QRV_AutoLoginAsync) autoLogin = nullptr;
  decltype(&QRV_CancelAutoLogin) cancel = nullptr;

 private:
  [[noreturn]] static void Fail(const char* why) {
    std::fprintf(stderr, "cannot load the shipped plug-in: %s\n", why);
    std::exit(1);
  }
  template <typename Export>
  void Find(const char* name, Export& slot) {
    slot = reinterpret_cast<Export>(dlsym(library_, name));
    if (slot == nullptr) Fail(name);
  }

  void* library_ = nullptr;
};

}  // namespace bench
