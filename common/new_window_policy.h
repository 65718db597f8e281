#pragma once

#include <chrono>
#include <string>

#include "common/action_pacing.h"

// An address a page may have opened outside the dialog: http or https, holding no control
// character (an address is refused whole, never cut at a NUL and passed on).
bool IsOpenableAddress(const std::wstring& url);

// Which of the page's requests for a new window the sign-in window program passes on to the
// plug-in: openable addresses, at most one per half second; the plug-in bounds them again,
// together with the page's other calls that reach the host or the desktop.
class NewWindowPolicy {
 public:
  bool Allows(const std::wstring& url, std::chrono::steady_clock::time_point now) {
    return IsOpenableAddress(url) && pacing_.Allows(now);
  }
  // The page's own request: from a page that is not the service's, only on a user's gesture.
  bool Allows(const std::wstring& url, bool userGesture, bool servicePage,
              std::chrono::steady_clock::time_point now) {
    return (servicePage || userGesture) && Allows(url, now);
  }

 private:
  ActionPacing pacing_;
};
