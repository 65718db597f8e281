#pragma once

#include <memory>
#include <string>

#include "quorvault/login_plugin.h"

class CAsyncWinHttp;

// The account data a service answer carries, and the transport that fetches it. The fields
// keep their values from one request to the next.
class QuorvaultAccount {
 public:
  QuorvaultAccount();
  QuorvaultAccount(const QuorvaultAccount&) = delete;
  QuorvaultAccount& operator=(const QuorvaultAccount&) = delete;
  virtual ~QuorvaultAccount();

  CAsyncWinHttp& Transport() { return *transport; }

  std::wstring accessToken;
  std::wstring displayName;
  std::wstring avatar;
  std::wstring userId;
  int resultCode = 0;
  std::wstring message;

 private:
  std::unique_ptr<CAsyncWinHttp> transport;
};

// The sign-in step's object: required to exist, stopped on cancellation; nothing sends through it.
class QuorvaultSignIn : public QuorvaultAccount {};

// The user information request's object.
class QuorvaultUserInfo : public QuorvaultAccount {
 public:
  // Proves the access token: true when the answer was judged good and the fields are set; false
  // when the request could not be opened or sent. A judged failure raises PluginException.
  bool GetUserInfo(const HostContext& context, const std::wstring& accessToken);
};

// The process-wide instances, created on first use; null when construction failed.
QuorvaultSignIn* GetQuorvaultSignIn();
QuorvaultUserInfo* GetQuorvaultUserInfo();
// The plug-in's teardown: the sign-in object first, then the user information object.
void DestroyAccountObjects();
