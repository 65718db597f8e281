/*
 * Wraps dlopen and its relatives, with the path helpers they need. The ways of loading differ only
 * in the flags they pass to Open, which records a failure's reason per thread. A Module owns one
 * handle and closes it once.
 */
#include "platform/library/module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/text/utf_codec.h"

namespace platform::library {

std::string NativePath(std::wstring_view path) {
  std::wstring slashed(path);
  for (auto& c : slashed) {
    if (c == L'\\') c = L'/';
  }
  return text::WideToUtf8(slashed);
}

bool IsAbsolutePath(std::wstring_view path) {
  const std::string native = NativePath(path);
  return !native.empty() && native.front() == '/';
}

bool FileExists(std::wstring_view path) {
  if (path.empty()) return false;
  struct stat info {};
  // stat follows links, so a link whose target is missing counts as absent.
  return ::stat(NativePath(path).c_str(), &info) == 0;
}

namespace {
// A later success does not clear it, so it means something only right after a failure.
thread_local std::string lastLoadError;
}  // namespace

Module Module::Load(std::wstring_view path) {
  if (path.empty()) {
    lastLoadError = "no path";
    return Module();
  }
  return Open(NativePath(path).c_str(), 0);
}

Module Module::LoadSystemLibrary(const char* soname) { return Open(soname, RTLD_NODELETE); }

Module Module::FindLoadedSystemLibrary(const char* soname) { return Open(soname, RTLD_NODELETE | RTLD_NOLOAD); }

Module Module::Open(const char* file, int extraFlags) {
  // RTLD_NOW makes an unresolved function fail here rather than at its first call.
  void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL | extraFlags);
  if (handle == nullptr) {
    // dlerror clears the message as it returns it, so it is read once and kept.
    const char* reason = ::dlerror();
    lastLoadError = reason != nullptr ? reason : "unknown";
  }
  return Module(handle);
}

std::string LastLoadError() { return lastLoadError; }

Module::Module(Module&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Module& Module::operator=(Module&& other) noexcept {
  if (this != &other) {
    Unload();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Module::~Module() { Unload(); }

void* Module::Symbol(const char* name) const {
  return handle_ == nullptr ? nullptr : ::dlsym(handle_, name);
}

void Module::Unload() {
  // The handle is cleared as it is closed, so a second Unload does nothing.
  if (handle_ != nullptr) ::dlclose(std::exchange(handle_, nullptr));
}

std::string PathOfModuleContaining(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(info.dli_fname, error);
  // Normalizing works on the text alone: "/opt/app/../lib/x.so" gives "/opt/lib/x.so", with links
  // not followed.
  return error ? std::string() : absolute.lexically_normal().string();
}

}  // namespace platform::library
