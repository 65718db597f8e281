#pragma once

#include <functional>
#include <string>

#include "service/cqv_thread.h"

#include "plugin/sign_in_page_host.h"

// The sign-in dialog's worker: builds the sign-in page's address and hands it to the dialog.
class CQV_ThreadGetUrl : public CQV_Thread {
 public:
  // post receives the address on this worker's thread; it is not called when no address is found.
  CQV_ThreadGetUrl(SignInPageHost& plugin, std::function<void(const std::wstring& url)> post)
      : plugin_(plugin), post_(std::move(post)) {}
  ~CQV_ThreadGetUrl() override;
  int Run() override;

 private:
  SignInPageHost& plugin_;
  std::function<void(const std::wstring& url)> post_;
};
