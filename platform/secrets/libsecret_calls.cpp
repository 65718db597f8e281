#include "platform/secrets/libsecret_calls.h"

#include "platform/library/module.h"
#include "platform/secrets/no_prompt_service.h"

namespace platform::secrets {

LoadedLibsecret LoadLibsecret(const char* soname) {
  // Loaded for good, so the functions stay valid once the module object is gone.
  const library::Module module = library::Module::LoadSystemLibrary(soname);
  if (!module.IsLoaded()) return {std::nullopt, "libsecret cannot be loaded: " + library::LastLoadError()};
  LibsecretCalls calls;
  const char* missing = nullptr;
#define QRV_LIBSECRET_RESOLVE(name) \
  if (missing == nullptr && !module.Resolve(#name, calls.name)) missing = #name;
  QRV_LIBSECRET_FUNCTIONS(QRV_LIBSECRET_RESOLVE)
#undef QRV_LIBSECRET_RESOLVE
  if (missing != nullptr) return {std::nullopt, std::string("libsecret has no ") + missing};
  return {calls, {}};
}

const LoadedLibsecret& Libsecret() {
  static const LoadedLibsecret loaded = [] {
    LoadedLibsecret library = LoadLibsecret("libsecret-1.so.0");
    if (library.calls) library.calls->noPromptService = NoPromptServiceType(*library.calls);
    return library;
  }();
  return loaded;
}

}  // namespace platform::secrets
