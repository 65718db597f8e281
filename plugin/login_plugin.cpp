#include "plugin/login_plugin.h"

#include <mutex>
#include <new>

#include "common/plugin_exception.h"
#include "platform/debug/output.h"
#include "service_sdk/client_info.h"
#include "service_sdk/sdk_loader.h"
#include "settings/settings.h"
#include "plugin/sign_in_dlg_proxy.h"

namespace {

std::mutex instanceMutex;
std::shared_ptr<CQuorvaultLoginPlugin> instance;  // guarded by instanceMutex
// One teardown at a time: the run's callback may release while the host releases.
std::mutex releaseMutex;

}  // namespace

std::shared_ptr<CQuorvaultLoginPlugin> CQuorvaultLoginPlugin::GetInstance() {
  std::lock_guard lock(instanceMutex);
  if (!instance) {
    try {
      instance.reset(new CQuorvaultLoginPlugin());
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return instance;
}

void CQuorvaultLoginPlugin::ReleaseInstance() {
  std::unique_lock release(releaseMutex, std::try_to_lock);
  if (!release.owns_lock()) {
    // The release under way may be waiting for this very thread to end; it finishes the job,
    // and this one returns once the other runs have stopped, as a release does.
    const std::shared_ptr<CQuorvaultLoginPlugin> current = GetInstance();
    const std::shared_ptr<SignInDlgProxy> dialog = SignInDialog();
    if (WhoIsCalling(dialog.get()) != CallingThread::kOther) {
      if (current) current->StopAutoLogin(true);
      return;
    }
    release.lock();
  }
  const std::shared_ptr<CQuorvaultLoginPlugin> plugin = GetInstance();
  if (!plugin) return;
  // The teardown's first step runs while the object is still the instance: the runs' callbacks
  // may call the exports meanwhile, and they reach this object.
  plugin->StopAutoLogin(true);
  if (!EndSignInDialog()) return;
  std::lock_guard lock(instanceMutex);
  if (instance == plugin) instance.reset();
}

bool CQuorvaultLoginPlugin::InstanceIsLogin() {
  const std::shared_ptr<CQuorvaultLoginPlugin> plugin = GetInstance();
  return plugin && plugin->IsLogin();
}

CQuorvaultLoginPlugin::CQuorvaultLoginPlugin() = default;

// The release has cancelled the automatic sign-in, and no run outlives the object: each holds it.
CQuorvaultLoginPlugin::~CQuorvaultLoginPlugin() {
  initialized_ = 0;
  DestroyQuorvaultApi();
  {
    std::lock_guard lock(mutex_);
    hostContext_.reset();
    session_.reset();
  }
}

bool CQuorvaultLoginPlugin::InitPlugin(const HostContext& context) {
  std::lock_guard initialising(initMutex_);
  if (initialized_.load() == 1) return true;
  if (const char* field = ClientTextWithControlCharacter(context)) {
    platform::debug::OutputDebugLine(std::string("QRV_InitLoginDLL: HostContext.") + field +
                                     " holds a control character");
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    if (!hostContext_) hostContext_ = std::make_unique<HostContext>();
    *hostContext_ = context;
  }
  try {
    PluginSettings();
  } catch (const PluginException& e) {
    platform::debug::OutputDebugLine(std::string("QRV_InitLoginDLL: ") + e.what());
    return false;
  }
  if (SdkLibrary() == nullptr && !LoadSdk(context)) return false;
  ApplyRecordedHost();
  initialized_ = 1;
  return true;
}

std::optional<HostContext> CQuorvaultLoginPlugin::HostContextCopy() const {
  std::lock_guard lock(mutex_);
  if (!hostContext_) return std::nullopt;
  return *hostContext_;
}

bool CQuorvaultLoginPlugin::StartSdk() {
  try {
    return StartSdkOrRaise();
  } catch (const std::logic_error& e) {
    CallAutoLoginCallback(nullptr, e.what());
    return false;
  }
}

bool CQuorvaultLoginPlugin::StartSdkOrRaise() {
  if (GetQuorvaultApi() == nullptr) return false;
  const std::optional<HostContext> context = HostContextCopy();
  if (!context) RaiseError("QRVSDK DLL is not create");
  return InitSdk(*context);
}

std::wstring CQuorvaultLoginPlugin::GetServiceUrl(const std::string& serviceKey) {
  // No host context counts as no library: nothing was initialised.
  if (!HostContextCopy()) RaiseError("QRVSDK DLL is not create");
  QRVSDKMoudle& library = SdkLibraryOrRaise();
  if (!StartSdk()) return {};
  return library.WebServiceUrl(serviceKey.c_str()).value_or(std::wstring());
}

void CQuorvaultLoginPlugin::SetAutoLoginCallback(AutoLoginCallback callback, void* userData) {
  std::lock_guard lock(mutex_);
  autoLoginCallback_ = callback;
  autoLoginUserData_ = userData;
}

void CQuorvaultLoginPlugin::CallAutoLoginCallback(SessionRecord* session, const char* error) {
  AutoLoginCallback callback;
  void* userData;
  {
    std::lock_guard lock(mutex_);
    callback = autoLoginCallback_;
    userData = autoLoginUserData_;
  }
  // The host may release the plug-in from inside the callback: nothing of this object is
  // touched after the call.
  if (callback != nullptr) callback(session, error, userData);
}

bool CQuorvaultLoginPlugin::IsLogin() const {
  std::lock_guard lock(mutex_);
  return session_ && !session_->accessToken.empty();
}

void CQuorvaultLoginPlugin::RememberSessionCredentials(const std::wstring& email,
                                                       const std::wstring& token) {
  std::lock_guard lock(mutex_);
  if (!session_) session_ = std::make_unique<SessionRecord>();
  session_->email = email;
  session_->accessToken = token;
}

SessionRecord CQuorvaultLoginPlugin::CompleteSession(const std::wstring& userId,
                                                     const std::wstring& displayName,
                                                     const std::wstring& avatar) {
  std::lock_guard lock(mutex_);
  if (!session_) session_ = std::make_unique<SessionRecord>();
  session_->userId = userId;
  session_->displayName = displayName;
  session_->avatar = avatar;
  return *session_;
}

SessionRecord CQuorvaultLoginPlugin::SessionCopy() const {
  std::lock_guard lock(mutex_);
  return session_ ? *session_ : SessionRecord{};
}
