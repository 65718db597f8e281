#pragma once

#include <string>

#include "platform/library/module.h"
#include "plugin/sdk_functions.h"

// A library loaded at run time from a full file name.
class ImportSDKDLL {
 public:
  explicit ImportSDKDLL(std::wstring path);
  ImportSDKDLL(const ImportSDKDLL&) = delete;
  ImportSDKDLL& operator=(const ImportSDKDLL&) = delete;
  virtual ~ImportSDKDLL();

  virtual bool IsLoaded() const { return moduleHandle.IsLoaded(); }
  const std::wstring& LibraryPath() const { return libraryPath; }

 protected:
  platform::library::Module moduleHandle;
  std::wstring libraryPath;
};

// The service SDK library with its nine functions; usable only when all nine were found.
class QRVSDKMoudle : public ImportSDKDLL {
 public:
  explicit QRVSDKMoudle(std::wstring path);
  ~QRVSDKMoudle() override;

  bool IsLoaded() const override;

  QRV_InitDLL_t QRV_InitDLL = nullptr;
  QRV_ReleaseBuffer2_t QRV_ReleaseBuffer2 = nullptr;
  QRV_ReleaseBuffer_t QRV_ReleaseBuffer = nullptr;
  QRV_GetWebServiceURL_t QRV_GetWebServiceURL = nullptr;
  QRV_StopAllRequest_t QRV_StopAllRequest = nullptr;
  QRV_SetCurrentHost_t QRV_SetCurrentHost = nullptr;
  QRV_GetCurrentHost_t QRV_GetCurrentHost = nullptr;
  QRV_GetRecordedHost_t QRV_GetRecordedHost = nullptr;
  QRV_GetWebServiceURLbyHost_t QRV_GetWebServiceURLbyHost = nullptr;

  // Copies a text the library handed out and gives the library its buffer back.
  std::wstring TakeText(wchar_t* text) const;
};
