#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

// Settings of the repository and a registry folder of the fuzz process's own, named once before
// the first input; the folder goes when the process ends normally.
namespace fuzz_support {

inline void UseRepositorySettings() {
  setenv("QRV_SETTINGS", QRV_SOURCE_DIR "/quorvault-login.json", 1);
}

inline void UseFreshRegistryFolder() {
  struct Folder {
    std::string path;
    Folder() {
      std::string pattern = (std::filesystem::temp_directory_path() / "qrv-fuzz-XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) abort();
      path = pattern;
      setenv("QRV_REGISTRY_DIR", path.c_str(), 1);
    }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Folder folder;
}

}  // namespace fuzz_support
