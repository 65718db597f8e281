// The automatic sign-in's start step and its cancellation, operations of the plug-in object.
#include <exception>

#include "plugin/login_plugin.h"
#include "service_sdk/sdk_loader.h"
#include "service/auto_login_runs.h"

bool CQuorvaultLoginPlugin::StartAutoLogin() {
  if (IsClosing() || !HostContextCopy()) return false;
  std::wstring token;
  try {
    LoadRememberedEmail();
    token = LoadRememberedToken();
  } catch (const std::exception& e) {
    // Reading the remembered values needs the service SDK library; without it the host learns
    // why on its own thread, as it does for a missing token.
    CallAutoLoginCallback(nullptr, e.what());
    return false;
  }
  if (token.empty()) {
    CallAutoLoginCallback(nullptr, "token is null");
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    if (!session_) session_ = std::make_unique<SessionRecord>();
    if (!httpSession_) httpSession_ = std::make_unique<SharedSessionHold>();
  }
  return AutoLoginRuns::Process().Start(shared_from_this()) != AutoLoginRuns::Started::Refused;
}

void CQuorvaultLoginPlugin::CancelAutoLogin() { StopAutoLogin(false); }

void CQuorvaultLoginPlugin::StopAutoLogin(bool closing) {
  AutoLoginRuns& runs = AutoLoginRuns::Process();
  const auto stopped = runs.Stop(*this, closing);
  if (QRVSDKMoudle* library = SdkLibrary(); library != nullptr && library->IsLoaded()) {
    library->QRV_StopAllRequest();
  }
  for (const auto& run : stopped) run->OnStop();
  runs.WaitFor(stopped);
}
