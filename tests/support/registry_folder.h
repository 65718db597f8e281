#pragma once

// A fresh registry folder, named by QRV_REGISTRY_DIR (which child processes inherit) while the
// object lives; the previous value comes back and the folder goes with the object.

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>

namespace test_support {

class RegistryFolder {
 public:
  RegistryFolder() {
    std::random_device random;
    do {
      path_ = std::filesystem::temp_directory_path() / ("qrv-registry-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));
    if (const char* previous = std::getenv("QRV_REGISTRY_DIR")) previous_ = previous;
    Select();
  }
  ~RegistryFolder() {
    if (previous_) {
      setenv("QRV_REGISTRY_DIR", previous_->c_str(), 1);
    } else {
      unsetenv("QRV_REGISTRY_DIR");
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  RegistryFolder(const RegistryFolder&) = delete;
  RegistryFolder& operator=(const RegistryFolder&) = delete;

  // Names this folder again, after another one was named.
  void Select() const { setenv("QRV_REGISTRY_DIR", path_.c_str(), 1); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<std::string> previous_;
};

}  // namespace test_support
