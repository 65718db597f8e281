#pragma once

#include <string>
#include <string_view>

namespace platform::library {

// Wide paths are written the Windows way; "\" is read as "/". The result is UTF-8.
std::string NativePath(std::wstring_view path);

// Whether the path, read as NativePath reads it, starts at the root; "C:\\App" does not.
bool IsAbsolutePath(std::wstring_view path);

// The file attribute test: true when something exists at the path (a folder or a read-only file
// counts as existing).
bool FileExists(std::wstring_view path);

// A library loaded at run time; unloaded when the object goes.
class Module {
 public:
  Module() = default;
  // Not loaded when the loader refused it; LastLoadError then says why.
  static Module Load(std::wstring_view path);
  // A desktop library by its soname, loaded the first time a feature needs it and never unloaded:
  // the types it registers with GObject outlive any unload.
  static Module LoadSystemLibrary(const char* soname);
  // The same library only when the process has it already: not loaded otherwise, and not loaded
  // by this.
  static Module FindLoadedSystemLibrary(const char* soname);
  Module(Module&& other) noexcept;
  Module& operator=(Module&& other) noexcept;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module();

  bool IsLoaded() const { return handle_ != nullptr; }
  void* Symbol(const char* name) const;
  // Fills the slot with the named function; false when the library has none of that name.
  template <typename Function>
  bool Resolve(const char* name, Function& slot) const {
    slot = reinterpret_cast<Function>(Symbol(name));
    return slot != nullptr;
  }
  void Unload();

 private:
  explicit Module(void* handle) : handle_(handle) {}
  static Module Open(const char* file, int extraFlags);
  void* handle_ = nullptr;
};

// The loader's reason for this thread's last failed Load.
std::string LastLoadError();

// The file of the loaded module (library or executable) that holds the address, made absolute
// against the working directory of this moment: the loader keeps the name it was given, and a
// relative one means something else once the process changes directory.
std::string PathOfModuleContaining(const void* address);

}  // namespace platform::library
