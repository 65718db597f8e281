#pragma once

// A real world for the plug-in inside one test (or benchmark) process: a fresh registry folder, the reference
// SDK installed in a host application folder named in HKEY_LOCAL_MACHINE, a call journal, and
// the project's settings. The service SDK library stays loaded for the rest of a process once
// the plug-in has loaded it, so the installation folder is one per process; everything else is
// new for each world.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/text/utf_codec.h"
#include "plugin/login_plugin.h"
#include "sdk/testing/journal.h"

namespace plugin_test {

namespace fs = std::filesystem;

inline constexpr wchar_t kViewerKey[] = L"SOFTWARE\\Wow6432Node\\Brennick Software\\Brennick Lectern";
inline constexpr wchar_t kEditorKey[] = L"SOFTWARE\\Wow6432Node\\Brennick Software\\Brennick Scrivane";
inline constexpr wchar_t kUninstallKey[] =
    L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brennick Lectern_is1";

inline std::string SdkConfig(const std::string& recordedHost, const std::string& currentHost) {
  return "recorded_host = " + recordedHost + "\ncurrent_host = " + currentHost +
         "\nservice.qrv_users = {host}/api/user/info\n"
         "service.qrv_user_signin_page = {host}/cas/login\n"
         "service.qrv_forget_password = {host}/cas/forget\n"
         "service.qrv_user_signout = {host}/cas/logout\n";
}

// Stores a text value the way the platform does: UTF-16LE with one terminating zero.
inline void SetRegistryText(platform::registry::Root root, const std::wstring& key,
                            const std::wstring& name, const std::wstring& text,
                            platform::registry::ValueType type = platform::registry::kRegSz) {
  namespace reg = platform::registry;
  reg::KeyResult opened = reg::CreateKey(root, key, reg::kKeyRead | reg::kKeyWrite);
  if (opened.code != reg::kSuccess) throw std::runtime_error("cannot create a registry key");
  std::u16string units = platform::text::WideToUtf16(text);
  units.push_back(u'\0');
  std::vector<std::uint8_t> bytes;
  for (const char16_t unit : units) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  if (reg::SetValue(opened.key, name, type, bytes) != reg::kSuccess) {
    throw std::runtime_error("cannot set a registry value");
  }
}

class PluginWorld {
 public:
  PluginWorld() {
    std::string pattern = (fs::temp_directory_path() / "qrv-plugin-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    ::setenv("QRV_REGISTRY_DIR", (root_ / "registry").c_str(), 1);
    ::setenv("QRVSDK_JOURNAL", JournalPath().c_str(), 1);
    ::unsetenv("QRVSDK_FAIL");
    WriteSdkConfig(SdkConfig("https://cws.rec.example", "https://cws.cur.example"));
    SetRegistryText(platform::registry::Root::LocalMachine, kViewerKey, L"InstallPath",
                    InstallFolder().wstring());
  }
  ~PluginWorld() {
    CQuorvaultLoginPlugin::ReleaseInstance();
    ::unsetenv("QRVSDK_FAIL");
    ::unsetenv("QRVSDK_JOURNAL");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  PluginWorld(const PluginWorld&) = delete;
  PluginWorld& operator=(const PluginWorld&) = delete;

  // The process's host application folder, with a private copy of the built SDK; removed when
  // the process ends (the loaded library stays mapped).
  static const fs::path& InstallFolder() {
    struct Folder {
      Folder() {
        std::string pattern = (fs::temp_directory_path() / "qrv-app-XXXXXX").string();
        path = mkdtemp(pattern.data());
        fs::copy_file(std::getenv("QRVSDK_PATH"), path / "QRVSDK64.dll");
      }
      ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
      }
      fs::path path;
    };
    static const Folder folder;
    return folder.path;
  }

  static HostContext Context() {
    return HostContext{L"Brennick Lectern", "12.1", "al-7",
                       "HKEY_CURRENT_USER\\Software\\Brennick\\Lectern 12.1"};
  }

  void WriteSdkConfig(const std::string& text) const {
    std::ofstream(InstallFolder() / "QRVSDK64.conf", std::ios::trunc) << text;
  }
  fs::path JournalPath() const { return root_ / "journal.txt"; }
  std::vector<qrvsdk::testing::JournalEntry> Journal() const {
    return qrvsdk::testing::ReadJournal(JournalPath().string());
  }
  std::vector<qrvsdk::testing::JournalEntry> Calls(const char* function) const {
    return qrvsdk::testing::CallsOf(Journal(), function);
  }
  void ClearJournal() const { fs::remove(JournalPath()); }
  const fs::path& Root() const { return root_; }

  // An initialised plug-in object over this world.
  CQuorvaultLoginPlugin& Plugin() const {
    CQuorvaultLoginPlugin* plugin = CQuorvaultLoginPlugin::GetInstance().get();
    if (!plugin->InitPlugin(Context())) throw std::runtime_error("the plug-in did not initialise");
    return *plugin;
  }

 private:
  fs::path root_;
};

}  // namespace plugin_test
