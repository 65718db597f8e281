#pragma once

// The host's interface to libquorvault-login.so: the two records shared in layout with the host,
// the callback types and the thirteen exports. Host and plug-in must be built with the same
// C++ standard library, since the records hold its string objects.

#include <cstdint>
#include <string>

// The library's version, as a number to compare (0xMMmmpp) and as a test at compile time.
#define QRV_LOGIN_VERSION_MAJOR 1
#define QRV_LOGIN_VERSION_MINOR 2
#define QRV_LOGIN_VERSION_PATCH 0
#define QRV_LOGIN_VERSION_NUM \
  ((QRV_LOGIN_VERSION_MAJOR << 16) | (QRV_LOGIN_VERSION_MINOR << 8) | QRV_LOGIN_VERSION_PATCH)
// True when this header is of version major.minor.patch or later.
#define QRV_LOGIN_CHECK_VERSION(major, minor, patch) \
  (QRV_LOGIN_VERSION_NUM >= (((major) << 16) | ((minor) << 8) | (patch)))

// The records below cross the library's boundary as they lie in memory, so the host must lay
// out its strings as the library does: GCC's standard library with its C++11 string ABI.
#if !defined(__GLIBCXX__)
#error "quorvault/login_plugin.h: the records hold libstdc++ strings; build the host with libstdc++ (GCC's C++ standard library), as libquorvault-login is built"
#elif !_GLIBCXX_USE_CXX11_ABI
#error "quorvault/login_plugin.h: the records hold strings of libstdc++'s C++11 ABI; build the host without -D_GLIBCXX_USE_CXX11_ABI=0"
#endif

#define QRV_EXPORT extern "C" __attribute__((visibility("default")))

// What the host tells the plug-in about itself; copied by QRV_InitLoginDLL.
struct HostContext {
  std::wstring an;            // the host application's name
  std::string av;             // its version, UTF-8
  std::string al;             // a client value passed on unchanged, UTF-8
  std::string registryPath;   // "HKEY_CURRENT_USER\" followed by the host's key, UTF-8
};

// The signed-in user, as the automatic sign-in (or the sign-in page) reports it.
struct SessionRecord {
  std::wstring userId;
  std::wstring accessToken;
  std::wstring email;
  std::wstring displayName;
  std::wstring avatar;
};

// Exactly one of session and error is non-null; error is UTF-8.
typedef void (*AutoLoginCallback)(SessionRecord* session, const char* error, void* userData);

// Asks the host to open a web page in its own browser.
typedef void (*OpenUrlCallback)(const wchar_t* url, void* userData);

// The end of a dialog opened with QRV_OpenLoginDialog: shown is what the blocking export would
// have returned (1 when the dialog reached the screen). Since 1.2.0.
typedef void (*LoginDialogEndedCallback)(int shown, void* userData);

// Return codes of QRV_AutoLoginAsync besides 1 (started) and 0 (not started).
enum QrvAutoLoginResult {
  QRV_AUTOLOGIN_NO_REGISTRY_PATH = 103,
  QRV_AUTOLOGIN_NO_VERSION = 104,
  QRV_AUTOLOGIN_NO_CLIENT_VALUE = 105,
};

QRV_EXPORT int QRV_InitLoginDLL(HostContext* context);
QRV_EXPORT int QRV_ReleaseLoginDLL();
QRV_EXPORT int QRV_AutoLoginAsync(AutoLoginCallback callback, void* userData);
QRV_EXPORT int QRV_CancelAutoLogin();
QRV_EXPORT int QRV_IsLogin();
// parent: the host window's X11 window id, 0 for none.
QRV_EXPORT int QRV_ShowLoginDialog(AutoLoginCallback resultCallback, OpenUrlCallback openUrlCallback,
                                   void* userData, std::uint64_t parent);
QRV_EXPORT int QRV_ShowNormalLoginDialog(AutoLoginCallback resultCallback,
                                         OpenUrlCallback openUrlCallback, void* userData,
                                         std::uint64_t parent);
// The same dialogs, the parent named as desktop portals name it: "x11:<hex window id>",
// "wayland:<xdg-foreign handle>", or empty (or null) for none. Another text answers 0.
// Since 1.1.0; the toolkit adapters (login_plugin_gtk.h, login_plugin_qt.h) make the text.
QRV_EXPORT int QRV_ShowLoginDialogOn(AutoLoginCallback resultCallback, OpenUrlCallback openUrlCallback,
                                     void* userData, const char* parent);
QRV_EXPORT int QRV_ShowNormalLoginDialogOn(AutoLoginCallback resultCallback,
                                           OpenUrlCallback openUrlCallback, void* userData,
                                           const char* parent);

// The dialog on the host's own loop, since 1.2.0. Shows the dialog and returns at once: a dialog
// number > 0, or 0 when none can be shown (then nothing is called back). parent as
// QRV_ShowLoginDialogOn takes it; normal 0 for the dialog of QRV_ShowLoginDialog, 1 for that of
// QRV_ShowNormalLoginDialog. Every callback runs on the calling thread through the GLib main
// context that was its thread-default at this call, or, for a host without GLib, from
// QRV_DispatchLoginDialog; endedCallback runs exactly once, last. One dialog at a time per
// process; a release ends an open dialog, and no callback runs after QRV_ReleaseLoginDLL returns.
QRV_EXPORT int QRV_OpenLoginDialog(const char* parent, int normal, AutoLoginCallback resultCallback,
                                   OpenUrlCallback openUrlCallback, LoginDialogEndedCallback endedCallback,
                                   void* userData);
// Asks the dialog to close; its ended callback still runs once. 1 when the dialog was open.
QRV_EXPORT int QRV_CloseLoginDialog(int dialog);
// For a host without GLib: a descriptor readable whenever the open dialog has work, valid until
// its ended callback returns; -1 when no dialog is open.
QRV_EXPORT int QRV_LoginDialogDescriptor(void);
// ... and this does the work, on the thread that opened the dialog; 1 while a dialog is open
// after it, 0 when none is.
QRV_EXPORT int QRV_DispatchLoginDialog(void);
