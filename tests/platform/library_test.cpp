/*
 * Checks path conversion, the existence test and library loading against the real file system. The
 * loading test takes its library from the QRVSDK_PATH environment variable and stops at once when
 * that is unset.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/library/module.h"

namespace {

namespace fs = std::filesystem;
using platform::library::FileExists;
using platform::library::Module;
using platform::library::NativePath;

TEST(NativePath, ReadsBackslashesAsSlashesAndConvertsToUtf8) {
  EXPECT_EQ(NativePath(L"\\opt\\app\\QRVSDK64.dll"), "/opt/app/QRVSDK64.dll");
  EXPECT_EQ(NativePath(L"/opt/caf\u00E9/x"), "/opt/caf\xC3\xA9/x");
  EXPECT_EQ(NativePath(L""), "");
}

TEST(FileExists, CountsFilesFoldersAndReadOnlyFiles) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // folder.
  const fs::path folder = fs::temp_directory_path() / ("qrv-library-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path file = folder / "read-only.bin";
  std::ofstream(file) << "x";
  // With the write right gone, a check that opened the file for writing would answer false here.
  fs::permissions(file, fs::perms::owner_read);
  EXPECT_TRUE(FileExists(file.wstring()));
  EXPECT_TRUE(FileExists(folder.wstring()));
  EXPECT_FALSE(FileExists((folder / "missing").wstring()));
  EXPECT_FALSE(FileExists(L""));
  fs::remove_all(folder);
}

TEST(Module, LoadsByPathFindsSymbolsAndFailsCleanly) {
  const char* sdk = std::getenv("QRVSDK_PATH");
  ASSERT_NE(sdk, nullptr);
  Module module = Module::Load(fs::path(sdk).wstring());
  ASSERT_TRUE(module.IsLoaded());
  EXPECT_NE(module.Symbol("QRV_InitDLL"), nullptr);
  EXPECT_EQ(module.Symbol("NoSuchFunction"), nullptr);
  EXPECT_EQ(platform::library::PathOfModuleContaining(module.Symbol("QRV_InitDLL")),
            fs::path(sdk).string());
  // The lookup after this must give null for a name that was found before it.
  module.Unload();
  EXPECT_FALSE(module.IsLoaded());
  EXPECT_EQ(module.Symbol("QRV_InitDLL"), nullptr);

  EXPECT_FALSE(Module::Load(L"/no/such/library.so").IsLoaded());
  EXPECT_FALSE(Module::Load(L"").IsLoaded());
}

}  // namespace
