// The automatic sign-in's start step and its cancellation, operations of the plug-in object.
#include <exception>
#include <string>

#include "common/text.h"
#include "platform/debug/output.h"
#include "plugin/login_plugin.h"
#include "service_sdk/sdk_loader.h"
#include "service/auto_login_runs.h"

namespace {

void DebugLine(const std::string& why) { platform::debug::OutputDebugLine("QRV_AutoLoginAsync: " + why); }

}  // namespace

bool CQuorvaultLoginPlugin::StartAutoLogin() {
  if (IsClosing()) {
    DebugLine("refused: the plug-in is being released");
    return false;
  }
  if (!HostContextCopy()) return false;
  std::wstring token;
  try {
    token = LoadRememberedSignIn().token;
  } catch (const std::exception& e) {
    // Reading the remembered values needs the service SDK library; without it the host learns
    // why on its own thread, as it does for a missing token.
    DebugLine(std::string("cannot read the remembered values: ") + e.what());
    CallAutoLoginCallback(nullptr, e.what());
    return false;
  }
  if (token.empty()) {
    if (platform::debug::DebugOutputWanted()) {
      DebugLine("no remembered token in HKEY_CURRENT_USER\\" + WideToUtf8(RememberedValuesKey()));
    }
    CallAutoLoginCallback(nullptr, "token is null");
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    if (!session_) session_ = std::make_unique<SessionRecord>();
    if (!httpSession_) httpSession_ = std::make_unique<SharedSessionHold>();
  }
  if (AutoLoginRuns::Process().Start(shared_from_this()) == AutoLoginRuns::Started::Refused) {
    DebugLine("refused: the plug-in is being released");
    return false;
  }
  return true;
}

// The worker's first steps: the values read again, the SDK started, the context copied.
std::optional<AutoLoginStart> CQuorvaultLoginPlugin::BeginRun(const std::function<bool()>& stillWanted) {
  RememberedSignIn remembered = LoadRememberedSignIn();
  if (!stillWanted()) return std::nullopt;
  if (!StartSdkOrRaise()) return std::nullopt;
  if (!stillWanted() || remembered.token.empty()) return std::nullopt;
  std::optional<HostContext> context = HostContextCopy();
  if (!context) return std::nullopt;
  return AutoLoginStart{std::move(remembered), std::move(*context)};
}

void CQuorvaultLoginPlugin::CancelAutoLogin() { StopAutoLogin(false); }

void CQuorvaultLoginPlugin::StopAutoLogin(bool closing) {
  AutoLoginRuns& runs = AutoLoginRuns::Process();
  const auto stopped = runs.RunsToStop(*this, closing);
  if (QRVSDKMoudle* library = SdkLibrary(); library != nullptr && library->IsLoaded()) {
    library->QRV_StopAllRequest();
  }
  for (const auto& run : stopped) run->OnStop();
  runs.WaitFor(stopped);
}
