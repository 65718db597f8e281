#include "service/cqv_thread_auto_login.h"

#include <exception>
#include <optional>

#include "plugin/login_plugin.h"
#include "service/account_objects.h"

CQV_ThreadAutoLogin::~CQV_ThreadAutoLogin() { Stop(); }

int CQV_ThreadAutoLogin::Run() {
  CQuorvaultLoginPlugin* plugin = CQuorvaultLoginPlugin::GetInstance();
  if (plugin == nullptr) return 0;
  // Every failure that raises ends the run with one error callback; one that is no
  // PluginException (the JSON library's, a failed allocation) is reported the same way rather
  // than ending the host's process.
  try {
    const std::wstring email = plugin->LoadRememberedEmail();
    const std::wstring token = plugin->LoadRememberedToken();
    if (!IsRunning()) return 0;

    if (!plugin->StartSdk()) return 0;
    if (!IsRunning()) return 0;

    if (GetQuorvaultSignIn() == nullptr || token.empty()) return 0;
    plugin->RememberSessionCredentials(email, token);
    if (!IsRunning()) return 0;

    QuorvaultUserInfo* userInfo = GetQuorvaultUserInfo();
    const std::wstring sessionToken = plugin->SessionAccessToken();
    const std::optional<HostContext> context = plugin->HostContextCopy();
    if (userInfo == nullptr || sessionToken.empty() || !context) return 0;
    if (!userInfo->GetUserInfo(*context, sessionToken)) return 0;
    plugin->CompleteSession(userInfo->userId, userInfo->displayName, userInfo->avatar);
  } catch (const std::exception& e) {
    plugin->CallAutoLoginCallback(nullptr, e.what());
    return 0;
  } catch (...) {
    plugin->CallAutoLoginCallback(nullptr, "unexpected error in the automatic sign-in");
    return 0;
  }
  plugin->CallAutoLoginCallback(plugin->Session(), nullptr);
  return 0;
}
