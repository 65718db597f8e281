// The automatic sign-in's start step and its cancellation, operations of the plug-in object.
#include <exception>

#include "plugin/login_plugin.h"
#include "plugin/sdk_loader.h"
#include "service/account_objects.h"
#include "service/async_win_http.h"
#include "service/cqv_thread_auto_login.h"

bool CQuorvaultLoginPlugin::StartAutoLogin() {
  if (!HostContextCopy()) return false;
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
  }
  if (autoLoginThread_ == nullptr || autoLoginThread_->IsRunning()) return true;
  // A cancellation before this run must not stop the run's own request.
  for (QuorvaultAccount* account : {static_cast<QuorvaultAccount*>(GetQuorvaultSignIn()),
                                    static_cast<QuorvaultAccount*>(GetQuorvaultUserInfo())}) {
    if (account != nullptr) account->Transport().Rearm();
  }
  autoLoginThread_->Start();
  return true;
}

void CQuorvaultLoginPlugin::CancelAutoLogin() {
  if (QRVSDKMoudle* library = SdkLibrary(); library != nullptr && library->IsLoaded()) {
    library->QRV_StopAllRequest();
  }
  if (QuorvaultSignIn* signIn = GetQuorvaultSignIn()) signIn->Transport().StopRequest();
  if (QuorvaultUserInfo* userInfo = GetQuorvaultUserInfo()) userInfo->Transport().StopRequest();
  if (autoLoginThread_ && autoLoginThread_->IsRunning()) autoLoginThread_->Stop();
}
