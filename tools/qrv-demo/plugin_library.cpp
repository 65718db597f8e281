#include "tools/qrv-demo/plugin_library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace {
template <typename Function>
void Resolve(void* handle, Function& slot, const char* name) {
  slot = reinterpret_cast<Function>(dlsym(handle, name));
  if (slot == nullptr) throw std::runtime_error(std::string("the plug-in lacks ") + name);
}
}  // namespace

PluginLibrary::PluginLibrary(const std::string& path)
    // Kept mapped after dlclose: the plug-in's desktop libraries keep threads and state for the
    // life of the process, as every GTK library does.
    : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
  if (handle_ == nullptr) throw std::runtime_error("cannot load the plug-in: " + std::string(dlerror()));
  Resolve(handle_, InitLoginDLL, "QRV_InitLoginDLL");
  Resolve(handle_, ReleaseLoginDLL, "QRV_ReleaseLoginDLL");
  Resolve(handle_, AutoLoginAsync, "QRV_AutoLoginAsync");
  Resolve(handle_, CancelAutoLogin, "QRV_CancelAutoLogin");
  Resolve(handle_, IsLogin, "QRV_IsLogin");
  Resolve(handle_, ShowLoginDialog, "QRV_ShowLoginDialog");
  Resolve(handle_, ShowNormalLoginDialog, "QRV_ShowNormalLoginDialog");
}

PluginLibrary::~PluginLibrary() { dlclose(handle_); }
