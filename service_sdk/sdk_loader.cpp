#include "service_sdk/sdk_loader.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>

#include "common/plugin_exception.h"
#include "credentials/registry_text.h"
#include "platform/debug/output.h"
#include "platform/library/module.h"
#include "service_sdk/client_info.h"

namespace {

constexpr size_t kFolderMaximum = 1024;

// A folder value below HKEY_LOCAL_MACHINE, empty when it is missing or no text. A relative
// folder counts as missing too: the SDK would be loaded from whatever folder the host happens to
// be working in.
RegistryRead ReadMachineFolder(const std::wstring& key, const std::wstring& name) {
  RegistryRead read = ReadRegistryString(platform::registry::Root::LocalMachine, key, name, kFolderMaximum);
  if (!read.ok || !platform::library::IsAbsolutePath(read.text)) read.text.clear();
  return read;
}

// Never destroyed once published: the library stays loaded for the rest of the process.
std::atomic<QRVSDKMoudle*> libraryObject{nullptr};

std::mutex apiMutex;
std::unique_ptr<QuorvaultApi> apiInstance;

}  // namespace

std::wstring FindInstallFolder(InstallKind kind) { return LookUpInstallFolder(kind).folder; }

InstallFolder LookUpInstallFolder(InstallKind kind) {
  RegistryRead read{};
  if (kind == InstallKind::Editor) {
    read = ReadMachineFolder(L"SOFTWARE\\Wow6432Node\\Brennick Software\\Brennick Scrivane", L"InstallPath");
  } else {
    read = ReadMachineFolder(L"SOFTWARE\\Wow6432Node\\Brennick Software\\Brennick Lectern", L"InstallPath");
    // The uninstall key lies in the same hive: one that could not be read is not waited for twice.
    if (read.text.empty() && read.hiveFailure == platform::registry::kSuccess) {
      read = ReadMachineFolder(
          L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brennick "
          L"Lectern_is1",
          L"InstallLocation");
    }
  }
  std::wstring folder = read.text;
  if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return {folder, read.hiveFailure};
}

bool LoadSdk(const HostContext& context) {
  const InstallKind kind =
      context.an.find(L"Scrivane") != std::wstring::npos ? InstallKind::Editor : InstallKind::Viewer;
  const InstallFolder found = LookUpInstallFolder(kind);
  const std::wstring& folder = found.folder;
  const std::wstring path = folder + L"\\QRVSDK64.dll";
  auto library = std::make_unique<QRVSDKMoudle>(path);
  if (!library->IsLoaded()) {
    // A hive another process holds, or one that cannot be read, is said as such: it is not a
    // missing installation.
    if (folder.empty() && found.hiveFailure != platform::registry::kSuccess) {
      platform::debug::OutputDebugLine("QRV_InitLoginDLL: no service SDK: HKEY_LOCAL_MACHINE could not be read: " +
                                       DescribeHiveFailure(found.hiveFailure));
      return false;
    }
    platform::debug::OutputDebugLine(
        folder.empty() ? std::string("QRV_InitLoginDLL: no service SDK: no absolute installation folder in HKEY_LOCAL_MACHINE (") +
                             (kind == InstallKind::Editor ? "the editor's InstallPath)"
                                                          : "the viewer's InstallPath or InstallLocation)")
                       : "QRV_InitLoginDLL: no service SDK at " + platform::library::NativePath(path) + ": " + library->LoadFailure());
    return false;
  }
  // Only the host's thread loads; publishing once keeps readers on other threads lock-free.
  QRVSDKMoudle* expected = nullptr;
  if (libraryObject.compare_exchange_strong(expected, library.get())) library.release();
  return true;
}

QRVSDKMoudle* SdkLibrary() { return libraryObject.load(); }

QRVSDKMoudle& SdkLibraryOrRaise() {
  QRVSDKMoudle* library = SdkLibrary();
  if (library == nullptr) RaiseError("QRVSDK DLL is not create");
  return *library;
}

bool InitSdk(const HostContext& context) {
  QRVSDKMoudle& library = SdkLibraryOrRaise();
  const ClientInfo client(context);
  int value = -1;
  wchar_t* buffer = nullptr;
  const int result = library.QRV_InitDLL(&value, client.Block(), &buffer);
  library.QRV_ReleaseBuffer(buffer);
  if (result != 0) RaiseError("init platform dll error");
  return true;
}

QuorvaultApi* GetQuorvaultApi() {
  std::lock_guard lock(apiMutex);
  if (!apiInstance) apiInstance.reset(new (std::nothrow) QuorvaultApi);
  return apiInstance.get();
}

void DestroyQuorvaultApi() {
  std::lock_guard lock(apiMutex);
  apiInstance.reset();
}
