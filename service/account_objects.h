#pragma once

#include <memory>
#include <string>

#include "quorvault/login_plugin.h"
#include "service/async_win_http.h"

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

// The sign-in step's object: stopped on cancellation; nothing sends through it.
class QuorvaultSignIn : public QuorvaultAccount {};

// The user information request's object.
class QuorvaultUserInfo : public QuorvaultAccount {
 public:
  // Proves the access token: true when the answer was judged good and the fields are set; false
  // when the request could not be opened or sent, or mayBeSent kept it in. A judged failure
  // raises PluginException.
  bool GetUserInfo(const HostContext& context, const std::wstring& accessToken,
                   const CAsyncWinHttp::SendGate& mayBeSent = {});
};
