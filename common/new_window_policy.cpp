#include "ui/new_window_policy.h"

#include "common/server_url.h"

bool NewWindowPolicy::Allows(const std::wstring& url, bool userGesture, bool servicePage,
                             std::chrono::steady_clock::time_point now) {
  if (!IsWebAddress(url) || (!servicePage && !userGesture)) return false;
  if (lastAllowed_ && now - *lastAllowed_ < kSpacing) return false;
  lastAllowed_ = now;
  return true;
}
