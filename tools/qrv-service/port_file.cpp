/*
 * Publishes a port number through a temporary sibling file that replaces the target.
 */
#include "port_file.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace qrv_service {

void WritePortFile(const std::string& path, int port) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream file(temporary, std::ios::trunc);
    file << port << '\n';
    // Checked before the rename, so a failed write leaves an earlier port file in place.
    if (!file.flush()) throw std::runtime_error("cannot write the port file " + temporary);
  }
  std::filesystem::rename(temporary, path);
}

}  // namespace qrv_service
