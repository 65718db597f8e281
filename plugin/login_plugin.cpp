#include "plugin/login_plugin.h"

#include <mutex>
#include <new>
#include <shared_mutex>

#include "common/plugin_exception.h"
#include "plugin/sdk_loader.h"
#include "plugin/settings.h"
#include "service/account_objects.h"
#include "service/cqv_thread_auto_login.h"
#include "plugin/sign_in_dlg_proxy.h"

namespace {

std::mutex instanceMutex;
std::atomic<CQuorvaultLoginPlugin*> instance{nullptr};
// Keeps the object's end from overlapping a sign-in state query from another thread.
std::shared_mutex lifetimeMutex;
// One teardown at a time: the run's callback may release while the host releases.
std::mutex releaseMutex;

}  // namespace

CQuorvaultLoginPlugin* CQuorvaultLoginPlugin::GetInstance() {
  if (CQuorvaultLoginPlugin* existing = instance.load()) return existing;
  std::lock_guard lock(instanceMutex);
  if (instance.load() == nullptr) {
    try {
      instance = new CQuorvaultLoginPlugin();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return instance.load();
}

void CQuorvaultLoginPlugin::ReleaseInstance() {
  std::unique_lock release(releaseMutex, std::try_to_lock);
  if (!release.owns_lock()) {
    // The release under way may be waiting for this very worker to end; it finishes the job.
    if (CQV_Thread::CallerIsAWorker() || SignInDlgProxy::CallerIsInARun()) return;
    release.lock();
  }
  CQuorvaultLoginPlugin* plugin = GetInstance();
  if (plugin == nullptr) return;
  // The teardown's first step, the cancellation, runs before the lock: the worker may still
  // call back (and call the exports) while it is waited for.
  plugin->CancelAutoLogin();
  if (!plugin->EndSignInDialog()) return;
  std::unique_lock lock(lifetimeMutex);
  delete plugin;
  instance = nullptr;
}

bool CQuorvaultLoginPlugin::InstanceIsLogin() {
  std::shared_lock lock(lifetimeMutex);
  const CQuorvaultLoginPlugin* plugin = GetInstance();
  return plugin != nullptr && plugin->IsLogin();
}

CQuorvaultLoginPlugin::CQuorvaultLoginPlugin()
    : autoLoginThread_(new (std::nothrow) CQV_ThreadAutoLogin) {}

CQuorvaultLoginPlugin::~CQuorvaultLoginPlugin() {
  CancelAutoLogin();
  if (autoLoginThread_ && autoLoginThread_->IsCurrentThread()) {
    CQV_Thread::DeleteWhenFinished(std::move(autoLoginThread_));
  }
  autoLoginThread_.reset();
  initialized_ = 0;
  DestroyQuorvaultApi();
  DestroyAccountObjects();
  {
    std::lock_guard lock(mutex_);
    hostContext_.reset();
    session_.reset();
  }
  CloseSignInDialog();
}

bool CQuorvaultLoginPlugin::InitPlugin(const HostContext& context) {
  if (initialized_.load() == 1) return true;
  {
    std::lock_guard lock(mutex_);
    if (!hostContext_) hostContext_ = std::make_unique<HostContext>();
    *hostContext_ = context;
  }
  try {
    PluginSettings();
  } catch (const PluginException&) {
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
  if (GetQuorvaultApi() == nullptr) return false;
  try {
    const std::optional<HostContext> context = HostContextCopy();
    if (!context) RaiseError("QRVSDK DLL is not create");
    return InitSdk(*context);
  } catch (const std::logic_error& e) {
    CallAutoLoginCallback(nullptr, e.what());
    return false;
  }
}

std::wstring CQuorvaultLoginPlugin::GetServiceUrl(const std::string& serviceKey) {
  QRVSDKMoudle* library = SdkLibrary();
  if (!HostContextCopy() || library == nullptr) RaiseError("QRVSDK DLL is not create");
  if (!StartSdk()) return {};
  wchar_t* url = nullptr;
  if (library->QRV_GetWebServiceURL(serviceKey.c_str(), &url) != 0) return {};
  return library->TakeText(url);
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

void CQuorvaultLoginPlugin::CompleteSession(const std::wstring& userId,
                                            const std::wstring& displayName,
                                            const std::wstring& avatar) {
  std::lock_guard lock(mutex_);
  if (!session_) session_ = std::make_unique<SessionRecord>();
  session_->userId = userId;
  session_->displayName = displayName;
  session_->avatar = avatar;
}

std::wstring CQuorvaultLoginPlugin::SessionAccessToken() const {
  std::lock_guard lock(mutex_);
  return session_ ? session_->accessToken : std::wstring();
}

SessionRecord* CQuorvaultLoginPlugin::Session() {
  std::lock_guard lock(mutex_);
  return session_.get();
}
