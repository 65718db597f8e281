#pragma once

#include <optional>
#include <string>

#include "platform/library/module.h"
#include "common/sdk_functions.h"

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
  // Why IsLoaded answers false, for the debug line: the file, the loader or a function.
  std::string LoadFailure() const;

  QRV_InitDLL_t QRV_InitDLL = nullptr;
  QRV_ReleaseBuffer2_t QRV_ReleaseBuffer2 = nullptr;
  QRV_ReleaseBuffer_t QRV_ReleaseBuffer = nullptr;
  QRV_GetWebServiceURL_t QRV_GetWebServiceURL = nullptr;
  QRV_StopAllRequest_t QRV_StopAllRequest = nullptr;
  QRV_SetCurrentHost_t QRV_SetCurrentHost = nullptr;
  QRV_GetCurrentHost_t QRV_GetCurrentHost = nullptr;
  QRV_GetRecordedHost_t QRV_GetRecordedHost = nullptr;
  QRV_GetWebServiceURLbyHost_t QRV_GetWebServiceURLbyHost = nullptr;

  // The four functions that hand out a text: each copies it and gives the library its buffer
  // back, also after a failure; nullopt when the function failed (no text comes out as empty).
  std::optional<std::wstring> CurrentHost() const;
  std::optional<std::wstring> WebServiceUrl(const char* serviceKey) const;
  std::optional<std::wstring> RecordedHost(QrvClientInfo clientInfo, int flag) const;
  std::optional<std::wstring> WebServiceUrlByHost(const wchar_t* host, QrvClientInfo clientInfo,
                                                  const char* serviceKey) const;

 private:
  std::optional<std::wstring> Take(int result, wchar_t* text) const;
  template <typename Function>
  void Find(Function& slot, const char* name);

  std::string loaderError_;
  std::string firstMissing_;
};
