/*
 * Loads the service SDK library from a full path, looks up its functions by name and wraps those
 * that return text. Construction does not raise for a missing file, a failed load or a missing
 * function: it records what went wrong, IsLoaded answers false and LoadFailure names the first
 * cause. The wrappers call through the pointers unchecked, so IsLoaded must be true before one is
 * used.
 */
#include "service_sdk/import_sdk_dll.h"

#include <utility>

ImportSDKDLL::ImportSDKDLL(std::wstring path) : libraryPath(std::move(path)) {
  if (!platform::library::FileExists(libraryPath)) {
    // The cleared path marks a missing file; a path that is kept beside an unloaded module marks a
    // failed load. LoadFailure tells the two apart by this.
    libraryPath.clear();
    return;
  }
  moduleHandle = platform::library::Module::Load(libraryPath);
}

ImportSDKDLL::~ImportSDKDLL() {
  moduleHandle.Unload();
  libraryPath.clear();
}

template <typename Function>
void QRVSDKMoudle::Find(Function& slot, const char* name) {
  slot = reinterpret_cast<Function>(moduleHandle.Symbol(name));
  // Only the first missing name is kept, and the search goes on, so the other slots are still
  // filled.
  if (slot == nullptr && firstMissing_.empty()) firstMissing_ = name;
}

QRVSDKMoudle::QRVSDKMoudle(std::wstring path) : ImportSDKDLL(std::move(path)) {
  if (!moduleHandle.IsLoaded()) {
    // The loader is asked for its error only when a load was tried.
    if (!libraryPath.empty()) loaderError_ = platform::library::LastLoadError();
    return;
  }
  Find(QRV_InitDLL, "QRV_InitDLL");
  Find(QRV_ReleaseBuffer2, "QRV_ReleaseBuffer2");
  Find(QRV_ReleaseBuffer, "QRV_ReleaseBuffer");
  Find(QRV_GetWebServiceURL, "QRV_GetWebServiceURL");
  Find(QRV_StopAllRequest, "QRV_StopAllRequest");
  Find(QRV_SetCurrentHost, "QRV_SetCurrentHost");
  Find(QRV_GetCurrentHost, "QRV_GetCurrentHost");
  Find(QRV_GetRecordedHost, "QRV_GetRecordedHost");
  Find(QRV_GetWebServiceURLbyHost, "QRV_GetWebServiceURLbyHost");
}

std::string QRVSDKMoudle::LoadFailure() const {
  if (libraryPath.empty()) return "no such file";
  if (!moduleHandle.IsLoaded()) return "cannot load it: " + loaderError_;
  if (!firstMissing_.empty()) return "it lacks " + firstMissing_;
  return {};
}

// Runs before the base destructor unloads the module, so the pointers are cleared while their code
// is still mapped.
QRVSDKMoudle::~QRVSDKMoudle() {
  QRV_InitDLL = nullptr;
  QRV_ReleaseBuffer2 = nullptr;
  QRV_ReleaseBuffer = nullptr;
  QRV_GetWebServiceURL = nullptr;
  QRV_StopAllRequest = nullptr;
  QRV_SetCurrentHost = nullptr;
  QRV_GetCurrentHost = nullptr;
  QRV_GetRecordedHost = nullptr;
  QRV_GetWebServiceURLbyHost = nullptr;
}

// One missing function makes the whole library count as not loaded, though the module itself stays
// in memory until destruction.
bool QRVSDKMoudle::IsLoaded() const {
  return ImportSDKDLL::IsLoaded() && QRV_InitDLL && QRV_ReleaseBuffer2 && QRV_ReleaseBuffer &&
         QRV_GetWebServiceURL && QRV_StopAllRequest && QRV_SetCurrentHost &&
         QRV_GetCurrentHost && QRV_GetRecordedHost && QRV_GetWebServiceURLbyHost;
}

std::optional<std::wstring> QRVSDKMoudle::CurrentHost() const {
  // Starts as null so that Take gets a defined value even if the function fails without setting
  // it.
  wchar_t* text = nullptr;
  const int result = QRV_GetCurrentHost(&text);
  return Take(result, text);
}

std::optional<std::wstring> QRVSDKMoudle::WebServiceUrl(const char* serviceKey) const {
  wchar_t* text = nullptr;
  const int result = QRV_GetWebServiceURL(serviceKey, &text);
  return Take(result, text);
}

std::optional<std::wstring> QRVSDKMoudle::RecordedHost(QrvClientInfo clientInfo, int flag) const {
  wchar_t* text = nullptr;
  const int result = QRV_GetRecordedHost(clientInfo, &text, L"", flag);
  return Take(result, text);
}

std::optional<std::wstring> QRVSDKMoudle::WebServiceUrlByHost(const wchar_t* host,
                                                              QrvClientInfo clientInfo,
                                                              const char* serviceKey) const {
  wchar_t* text = nullptr;
  const int result = QRV_GetWebServiceURLbyHost(host, clientInfo, serviceKey, &text, 0);
  return Take(result, text);
}

std::optional<std::wstring> QRVSDKMoudle::Take(int result, wchar_t* text) const {
  std::optional<std::wstring> copy;
  // The copy must come before the release, which ends the life of the library's text. A result of
  // 0 with a null text gives an empty string, which callers can tell from the nullopt of a
  // failure.
  if (result == 0) copy = text != nullptr ? std::wstring(text) : std::wstring();
  QRV_ReleaseBuffer2(text);
  return copy;
}
