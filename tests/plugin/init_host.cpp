// A host in a process of its own, for the tests that need the plug-in loaded afresh: it loads
// the plug-in from the path it is given (a relative one is read against its working directory,
// as dlopen reads it), then moves to the folder given after it, if any, and ends with
// QRV_InitLoginDLL's answer; 100 and more when it could not get that far.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#include "quorvault/login_plugin.h"

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  void* plugin = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) {
    std::fprintf(stderr, "%s\n", ::dlerror());
    return 101;
  }
  if (argc > 2 && ::chdir(argv[2]) != 0) return 102;
  const auto init = reinterpret_cast<decltype(&QRV_InitLoginDLL)>(::dlsym(plugin, "QRV_InitLoginDLL"));
  if (init == nullptr) return 103;
  HostContext context{L"Brennick Lectern", "12.1", "al-7", "HKEY_CURRENT_USER\\Software\\Brennick\\Lectern 12.1"};
  return init(&context);
}
