#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/window/window.h"
#include "service/cqv_thread.h"

// The sign-in dialog's worker: builds the sign-in page's address and posts it to its owner.
class CQV_ThreadGetUrl : public CQV_Thread {
 public:
  static constexpr std::uint32_t kSignInUrlMessage = 1161;

  ~CQV_ThreadGetUrl() override;
  int Run() override;

  void SetOwner(platform::window::Handle owner) { owner_ = owner; }
  // The last address built; it stays valid while this object exists.
  const wchar_t* Url() const { return url_ ? url_->c_str() : nullptr; }

 private:
  platform::window::Handle owner_ = 0;
  std::unique_ptr<std::wstring> url_;
};
