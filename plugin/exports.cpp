// The exports. Each that works in the plug-in object obtains it first and holds it until it
// returns (the open dialog's own exports reach the running dialog instead); no exception crosses
// into the host.
#include <cstdio>
#include <optional>
#include <string>

#include "common/parent_window.h"
#include "platform/debug/output.h"
#include "platform/http/proxy_route.h"
#include "platform/ipc/host_wait.h"
#include "plugin/login_plugin.h"
#include "plugin/running_login_dialog.h"
#include "plugin/sign_in_dlg_proxy.h"
#include "quorvault/login_plugin.h"

namespace {

// Turns anything the body throws into onFailure, so a caller sees an ordinary return value instead
// of an exception.
template <typename Body>
int Guarded(int onFailure, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return onFailure;
  }
}

// The first value the automatic sign-in needs that the host left empty, in the checks' order.
struct MissingValue {
  QrvAutoLoginResult code;
  const char* field;
};

// Stops at the first empty value: with av set but al and registryPath both empty, the answer is
// QRV_AUTOLOGIN_NO_CLIENT_VALUE. The field name is a string literal, so the pointer stays valid
// after the return.
std::optional<MissingValue> FirstMissingValue(const HostContext& context) {
  if (context.av.empty()) return MissingValue{QRV_AUTOLOGIN_NO_VERSION, "av"};
  if (context.al.empty()) return MissingValue{QRV_AUTOLOGIN_NO_CLIENT_VALUE, "al"};
  if (context.registryPath.empty()) return MissingValue{QRV_AUTOLOGIN_NO_REGISTRY_PATH, "registryPath"};
  return std::nullopt;
}

int ShowDialog(AutoLoginCallback resultCallback, OpenUrlCallback openUrlCallback, void* userData,
               int mode, const std::string& parent) {
  return Guarded(0, [&] {
    const auto plugin = CQuorvaultLoginPlugin::GetInstance();
    if (plugin == nullptr) return 0;
    return plugin->ShowSignInDialog(resultCallback, openUrlCallback, userData, mode, parent);
  });
}

// A parent named as a text: null is none, as an empty text is. Empty when it is of no known form,
// which the export named says in a debug line.
std::optional<std::string> ParentText(const char* name, const char* parent) {
  std::string text = parent != nullptr ? parent : "";
  if (ParseParentWindow(text)) return text;
  platform::debug::OutputDebugLine(std::string(name) +
                                   ": the parent is none of \"x11:<hex id>\", \"wayland:<handle>\" or empty");
  return std::nullopt;
}

int ShowDialogOn(const char* name, AutoLoginCallback resultCallback, OpenUrlCallback openUrlCallback,
                 void* userData, int mode, const char* parent) {
  return Guarded(0, [&] {
    const std::optional<std::string> text = ParentText(name, parent);
    return text ? ShowDialog(resultCallback, openUrlCallback, userData, mode, *text) : 0;
  });
}

// A parent named by the old exports' X11 id.
int ShowDialogOver(const char* name, AutoLoginCallback resultCallback, OpenUrlCallback openUrlCallback,
                   void* userData, int mode, std::uint64_t parent) {
  return Guarded(0, [&] {
    const std::optional<std::string> text = ParentWindowText(parent);
    if (!text) {
      char id[32];
      std::snprintf(id, sizeof id, "0x%llx", static_cast<unsigned long long>(parent));
      platform::debug::OutputDebugLine(std::string(name) + ": the parent " + id +
                                       " is refused: an X11 window id has at most 32 bits");
      return 0;
    }
    return ShowDialog(resultCallback, openUrlCallback, userData, mode, *text);
  });
}

}  // namespace

QRV_EXPORT int QRV_InitLoginDLL(HostContext* context) {
  return Guarded(0, [&] {
    if (context == nullptr) {
      platform::debug::OutputDebugLine("QRV_InitLoginDLL: no HostContext (a null pointer)");
      return 0;
    }
    platform::http::StartReadyingProxyLookups();
    const auto plugin = CQuorvaultLoginPlugin::GetInstance();
    if (plugin == nullptr) {
      platform::debug::OutputDebugLine("QRV_InitLoginDLL: no memory for the plug-in object");
      return 0;
    }
    return plugin->InitPlugin(*context) ? 1 : 0;
  });
}

QRV_EXPORT int QRV_ReleaseLoginDLL() {
  return Guarded(0, [] {
    CQuorvaultLoginPlugin::ReleaseInstance();
    platform::http::FinishReadyingProxyLookups();
    return 0;
  });
}

QRV_EXPORT int QRV_AutoLoginAsync(AutoLoginCallback callback, void* userData) {
  return Guarded(0, [&] {
    const auto plugin = CQuorvaultLoginPlugin::GetInstance();
    if (plugin == nullptr) return 0;
    const std::optional<HostContext> context = plugin->HostContextCopy();
    if (!context) {
      platform::debug::OutputDebugLine("QRV_AutoLoginAsync: no host context: QRV_InitLoginDLL was not called");
      return 0;
    }
    // Must come before StartAutoLogin, which can call the callback before it returns, for example
    // with "token is null" when no token is remembered.
    plugin->SetAutoLoginCallback(callback, userData);
    if (const std::optional<MissingValue> missing = FirstMissingValue(*context)) {
      platform::debug::OutputDebugLine(std::string("QRV_AutoLoginAsync: HostContext.") + missing->field +
                                       " is empty");
      // This path reports through the return code alone and does not call the callback.
      return static_cast<int>(missing->code);
    }
    // 1 says that the start was not refused, not that the sign-in succeeded.
    return plugin->StartAutoLogin() ? 1 : 0;
  });
}

// Can block: StopAutoLogin tells the stopped runs to end and then waits for them.
QRV_EXPORT int QRV_CancelAutoLogin() {
  return Guarded(0, [] {
    if (const auto plugin = CQuorvaultLoginPlugin::GetInstance()) {
      plugin->CancelAutoLogin();
    }
    return 0;
  });
}

// Signed in means that the session holds a non-empty access token; the empty session
// StartAutoLogin creates does not count.
QRV_EXPORT int QRV_IsLogin() {
  return Guarded(0, [] { return CQuorvaultLoginPlugin::InstanceIsLogin() ? 1 : 0; });
}

QRV_EXPORT int QRV_ShowLoginDialog(AutoLoginCallback resultCallback,
                                   OpenUrlCallback openUrlCallback, void* userData,
                                   std::uint64_t parent) {
  return ShowDialogOver("QRV_ShowLoginDialog", resultCallback, openUrlCallback, userData, 0, parent);
}

QRV_EXPORT int QRV_ShowNormalLoginDialog(AutoLoginCallback resultCallback,
                                         OpenUrlCallback openUrlCallback, void* userData,
                                         std::uint64_t parent) {
  return ShowDialogOver("QRV_ShowNormalLoginDialog", resultCallback, openUrlCallback, userData, 1, parent);
}

QRV_EXPORT int QRV_ShowLoginDialogOn(AutoLoginCallback resultCallback, OpenUrlCallback openUrlCallback,
                                     void* userData, const char* parent) {
  return ShowDialogOn("QRV_ShowLoginDialogOn", resultCallback, openUrlCallback, userData, 0, parent);
}

QRV_EXPORT int QRV_ShowNormalLoginDialogOn(AutoLoginCallback resultCallback, OpenUrlCallback openUrlCallback,
                                           void* userData, const char* parent) {
  return ShowDialogOn("QRV_ShowNormalLoginDialogOn", resultCallback, openUrlCallback, userData, 1, parent);
}

QRV_EXPORT int QRV_OpenLoginDialog(const char* parent, int normal, AutoLoginCallback resultCallback,
                                   OpenUrlCallback openUrlCallback, LoginDialogEndedCallback endedCallback,
                                   void* userData) {
  return Guarded(0, [&] {
    if (normal != 0 && normal != 1) {
      platform::debug::OutputDebugLine("QRV_OpenLoginDialog: normal is " + std::to_string(normal) +
                                       ", neither 0 nor 1");
      return 0;
    }
    const std::optional<std::string> text = ParentText("QRV_OpenLoginDialog", parent);
    if (!text) return 0;
    const auto plugin = CQuorvaultLoginPlugin::GetInstance();
    if (plugin == nullptr) return 0;
    LoginDialogCallbacks callbacks{resultCallback, openUrlCallback, userData, nullptr, false};
    if (endedCallback != nullptr) {
      callbacks.ended = [endedCallback, userData](bool shown) { endedCallback(shown ? 1 : 0, userData); };
    }
    return plugin->OpenSignInDialog(std::move(callbacks), normal, *text, platform::ipc::HostLoop::ThreadDefault());
  });
}

QRV_EXPORT int QRV_CloseLoginDialog(int dialog) {
  return Guarded(0, [&] {
    const std::shared_ptr<SignInDlgProxy> open = dialog > 0 ? RunningLoginDialog::Current(dialog) : nullptr;
    if (!open) return 0;
    open->RequestClose();
    return 1;
  });
}

QRV_EXPORT int QRV_LoginDialogDescriptor(void) {
  return Guarded(-1, [] {
    const std::shared_ptr<SignInDlgProxy> open = RunningLoginDialog::Current();
    return open ? open->Descriptor() : -1;
  });
}

QRV_EXPORT int QRV_DispatchLoginDialog(void) {
  return Guarded(0, [] {
    if (const std::shared_ptr<SignInDlgProxy> open = RunningLoginDialog::Current()) {
      // Callbacks run on the opening thread only; elsewhere there is nothing to do.
      if (open->IsOwnThread()) open->Turn();
    }
    return RunningLoginDialog::Current() ? 1 : 0;
  });
}
