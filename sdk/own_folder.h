#pragma once

#include <filesystem>

namespace qrvsdk {

// The folder this library was loaded from, where its QRVSDK64.conf lies; empty when unknown.
std::filesystem::path OwnFolder();

}  // namespace qrvsdk
