#pragma once

#include <string>

namespace qrv_service {

// Writes the port as decimal text and a newline. The file appears whole or not at all (written
// beside it, then renamed), so a reader that sees it can trust it.
void WritePortFile(const std::string& path, int port);

}  // namespace qrv_service
