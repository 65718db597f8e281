#include "service/account_objects.h"

#include <mutex>
#include <new>

#include "service/async_win_http.h"

namespace {

std::mutex instancesMutex;
std::unique_ptr<QuorvaultSignIn> signInInstance;
std::unique_ptr<QuorvaultUserInfo> userInfoInstance;

template <typename Account>
Account* GetOrCreate(std::unique_ptr<Account>& instance) {
  std::lock_guard lock(instancesMutex);
  if (!instance) {
    try {
      instance = std::make_unique<Account>();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return instance.get();
}

}  // namespace

QuorvaultAccount::QuorvaultAccount() : transport(std::make_unique<CAsyncWinHttp>()) {}

QuorvaultAccount::~QuorvaultAccount() {
  transport->StopRequest();
  transport.reset();
}

QuorvaultSignIn* GetQuorvaultSignIn() { return GetOrCreate(signInInstance); }
QuorvaultUserInfo* GetQuorvaultUserInfo() { return GetOrCreate(userInfoInstance); }

void DestroyAccountObjects() {
  std::unique_ptr<QuorvaultSignIn> signIn;
  std::unique_ptr<QuorvaultUserInfo> userInfo;
  {
    std::lock_guard lock(instancesMutex);
    signIn = std::move(signInInstance);
    userInfo = std::move(userInfoInstance);
  }
  signIn.reset();
  userInfo.reset();
}
