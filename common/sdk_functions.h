#pragma once

// The nine functions of the service SDK library QRVSDK64.dll, as the plug-in calls them.
// Texts handed out by the library are owned by it and go back through QRV_ReleaseBuffer2
// (QRV_ReleaseBuffer for the buffer of QRV_InitDLL). 0 means success.

extern "C" {
// The client identification block: al, "2.0.0.0", an (UTF-8), av.
using QrvClientInfo = const char* const*;

using QRV_InitDLL_t = int (*)(int* value, QrvClientInfo clientInfo, wchar_t** buffer);
using QRV_ReleaseBuffer2_t = int (*)(wchar_t* text);
using QRV_ReleaseBuffer_t = int (*)(wchar_t* buffer);
using QRV_GetWebServiceURL_t = int (*)(const char* serviceKey, wchar_t** url);
using QRV_StopAllRequest_t = int (*)();
using QRV_SetCurrentHost_t = int (*)(const wchar_t* host);
using QRV_GetCurrentHost_t = int (*)(wchar_t** host);
using QRV_GetRecordedHost_t = int (*)(QrvClientInfo clientInfo, wchar_t** host,
                                      const wchar_t* empty, int flag);
using QRV_GetWebServiceURLbyHost_t = int (*)(const wchar_t* host, QrvClientInfo clientInfo,
                                             const char* serviceKey, wchar_t** url, int zero);
}
