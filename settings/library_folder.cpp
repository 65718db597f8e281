#include "settings/library_folder.h"

#include <string>

#include "platform/library/module.h"

namespace {

std::filesystem::path FolderOfThisLibrary() {
  const std::string library =
      platform::library::PathOfModuleContaining(reinterpret_cast<const void*>(&FolderOfThisLibrary));
  return library.empty() ? std::filesystem::path() : std::filesystem::path(library).parent_path();
}

// Resolved while the library is being loaded, before dlopen returns to the host: the loader
// keeps the name the host gave it, and a relative one points elsewhere once the host changes
// its working directory.
const std::filesystem::path libraryFolder = FolderOfThisLibrary();

}  // namespace

const std::filesystem::path& LibraryFolder() { return libraryFolder; }
