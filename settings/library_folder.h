#pragma once

#include <filesystem>

// The folder of the plug-in library itself, absolute; empty when the loader cannot say. The
// settings file and the window program are found there.
const std::filesystem::path& LibraryFolder();
