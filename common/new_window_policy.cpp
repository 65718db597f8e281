#include "common/new_window_policy.h"

#include "common/server_url.h"
#include "common/text.h"

bool NewWindowPolicy::Allows(const std::wstring& url, std::chrono::steady_clock::time_point now) {
  // An address is refused whole, never cut at a NUL and passed on.
  if (!IsWebAddress(url) || HoldsControlCharacter(url)) return false;
  if (lastAllowed_ && now - *lastAllowed_ < kSpacing) return false;
  lastAllowed_ = now;
  return true;
}
