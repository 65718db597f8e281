#pragma once

#include <cstdint>
#include <string>

#include "service_sdk/import_sdk_dll.h"
#include "quorvault/login_plugin.h"

enum class InstallKind { Editor, Viewer };

// The host application's installation folder, from HKEY_LOCAL_MACHINE; empty when unknown or
// not absolute.
std::wstring FindInstallFolder(InstallKind kind);

// The folder as FindInstallFolder finds it, with the machine hive's code when the hive itself
// could not be read (held by another process, unreadable, damaged).
struct InstallFolder {
  std::wstring folder;
  std::int32_t hiveFailure = 0;
};
InstallFolder LookUpInstallFolder(InstallKind kind);

// Loads QRVSDK64.dll from the installation folder of the host the context names, and keeps it
// as the process-wide library object when all nine functions were found.
bool LoadSdk(const HostContext& context);

// The process-wide library object: null until a LoadSdk succeeded, then kept until the process
// ends (also across plug-in objects).
QRVSDKMoudle* SdkLibrary();
// The same object, for a step that cannot go on without it: raises "QRVSDK DLL is not create"
// while none is loaded.
QRVSDKMoudle& SdkLibraryOrRaise();

// The SDK start-up: QRV_InitDLL with the context's client block. True, or raises
// "QRVSDK DLL is not create" / "init platform dll error".
bool InitSdk(const HostContext& context);

// Required by the SDK start-up; created on first use, destroyed by the plug-in's teardown.
class QuorvaultApi {
 public:
  virtual ~QuorvaultApi() = default;
};
QuorvaultApi* GetQuorvaultApi();
void DestroyQuorvaultApi();
