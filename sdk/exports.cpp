// The nine functions of QRVSDK64.dll. Each hands the library a printer of its arguments for the
// journal, run before any work and only while journaling, and the work itself.

#include <initializer_list>
#include <string>
#include <type_traits>

#include "common/sdk_functions.h"
#include "sdk/argument_text.h"
#include "sdk/sdk_library.h"

// Plain C names let a program look the functions up by name, and default visibility exports them
// even in a build that hides symbols.
#define QRVSDK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using qrvsdk::BufferKind;

// All exports share this one instance, so a host set through one is seen by the others.
qrvsdk::SdkLibrary& Sdk() { return qrvsdk::SdkLibrary::Instance(); }

// A failing call must leave the caller's pointer null, whatever it held before.
void ClearOut(wchar_t** out) {
  if (out != nullptr) *out = nullptr;
}

// Joins arguments that are already printed: "5" and "null" become "5, null".
std::string Args(std::initializer_list<std::string> printed) {
  std::string joined;
  // The separator depends on joined being non-empty, which works because none of the printers used
  // here returns an empty text.
  for (const std::string& argument : printed) joined += (joined.empty() ? "" : ", ") + argument;
  return joined;
}

}  // namespace

// Unlike the other functions, a failing init still hands out a text if buffer is not null: either
// "incomplete arguments" or the complaint about the configuration file.
QRVSDK_EXPORT int QRV_InitDLL(int* value, QrvClientInfo clientInfo, wchar_t** buffer) {
  using namespace qrvsdk;
  // Cleared before Call, so the pointer is null however Call ends, unless the work stores a text.
  ClearOut(buffer);
  // Both lambdas capture the parameters by reference, so they have to run before this function
  // returns.
  return Sdk().Call(
      "QRV_InitDLL",
      [&] {
        // For buffer this shows whether the out pointer itself is null, not the text it receives.
        return Args(
            {IntegerArgument(value), ClientInfoArgument(clientInfo), PointerArgument(buffer)});
      },
      [&] { return Sdk().Init(value, clientInfo, buffer); });
}

// For hosts and URLs, which are issued as kText.
QRVSDK_EXPORT int QRV_ReleaseBuffer2(wchar_t* text) {
  return Sdk().Call("QRV_ReleaseBuffer2", [&] { return qrvsdk::PointerArgument(text); },
                    [&] { return Sdk().Release(text, BufferKind::kText); });
}

// For the status text of QRV_InitDLL, which is issued as kInitStatus.
QRVSDK_EXPORT int QRV_ReleaseBuffer(wchar_t* buffer) {
  return Sdk().Call("QRV_ReleaseBuffer", [&] { return qrvsdk::PointerArgument(buffer); },
                    [&] { return Sdk().Release(buffer, BufferKind::kInitStatus); });
}

// Fills the key's template with the current host. The result is kNotFound when that host is unset
// or empty, or when the key has no template.
QRVSDK_EXPORT int QRV_GetWebServiceURL(const char* serviceKey, wchar_t** url) {
  using namespace qrvsdk;
  ClearOut(url);
  return Sdk().Call("QRV_GetWebServiceURL",
                    [&] { return Args({TextArgument(serviceKey), PointerArgument(url)}); },
                    [&] { return Sdk().ServiceUrl(serviceKey, url); });
}

#ifndef QRVSDK_WITHOUT_STOP_ALL_REQUEST
// The reference library sends no requests of its own, so there is nothing to stop.
QRVSDK_EXPORT int QRV_StopAllRequest() {
  // With no arguments to print, the journal shows empty parentheses.
  return Sdk().Call("QRV_StopAllRequest", [] { return std::string(); },
                    [] { return static_cast<int>(qrvsdk::kOk); });
}
static_assert(std::is_same_v<decltype(&QRV_StopAllRequest), QRV_StopAllRequest_t>);
#endif

// Null is refused, but an empty host is stored and makes QRV_GetWebServiceURL answer kNotFound.
QRVSDK_EXPORT int QRV_SetCurrentHost(const wchar_t* host) {
  return Sdk().Call("QRV_SetCurrentHost", [&] { return qrvsdk::TextArgument(host); },
                    [&] { return Sdk().SetCurrentHost(host); });
}

QRVSDK_EXPORT int QRV_GetCurrentHost(wchar_t** host) {
  ClearOut(host);
  return Sdk().Call("QRV_GetCurrentHost", [&] { return qrvsdk::PointerArgument(host); },
                    [&] { return Sdk().CurrentHost(host); });
}

// The parameters empty and flag are only printed and do not affect the result. All four clientInfo
// entries must be non-null.
QRVSDK_EXPORT int QRV_GetRecordedHost(QrvClientInfo clientInfo, wchar_t** host,
                                      const wchar_t* empty, int flag) {
  using namespace qrvsdk;
  ClearOut(host);
  return Sdk().Call("QRV_GetRecordedHost",
                    [&] {
                      return Args({ClientInfoArgument(clientInfo), PointerArgument(host),
                                   TextArgument(empty), std::to_string(flag)});
                    },
                    [&] { return Sdk().RecordedHost(clientInfo, host); });
}

// The host serves this one URL and is not stored as the current host; zero is only printed.
QRVSDK_EXPORT int QRV_GetWebServiceURLbyHost(const wchar_t* host, QrvClientInfo clientInfo,
                                             const char* serviceKey, wchar_t** url, int zero) {
  using namespace qrvsdk;
  ClearOut(url);
  return Sdk().Call("QRV_GetWebServiceURLbyHost",
                    [&] {
                      return Args({TextArgument(host), ClientInfoArgument(clientInfo),
                                   TextArgument(serviceKey), PointerArgument(url),
                                   std::to_string(zero)});
                    },
                    [&] { return Sdk().ServiceUrlOnHost(host, clientInfo, serviceKey, url); });
}

// Each signature must equal its pointer type exactly, so changing a parameter on one side alone
// stops the build. A lookup by name could not notice, since C names carry no parameter types.
static_assert(std::is_same_v<decltype(&QRV_InitDLL), QRV_InitDLL_t>);
static_assert(std::is_same_v<decltype(&QRV_ReleaseBuffer2), QRV_ReleaseBuffer2_t>);
static_assert(std::is_same_v<decltype(&QRV_ReleaseBuffer), QRV_ReleaseBuffer_t>);
static_assert(std::is_same_v<decltype(&QRV_GetWebServiceURL), QRV_GetWebServiceURL_t>);
static_assert(std::is_same_v<decltype(&QRV_SetCurrentHost), QRV_SetCurrentHost_t>);
static_assert(std::is_same_v<decltype(&QRV_GetCurrentHost), QRV_GetCurrentHost_t>);
static_assert(std::is_same_v<decltype(&QRV_GetRecordedHost), QRV_GetRecordedHost_t>);
static_assert(std::is_same_v<decltype(&QRV_GetWebServiceURLbyHost), QRV_GetWebServiceURLbyHost_t>);
