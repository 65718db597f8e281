#pragma once

#include <chrono>
#include <optional>
#include <string>

// Which requests for a new window go on to the host: http and https addresses holding no control
// character, and at most one per half second, so that no page can flood the host with addresses.
// The sign-in window program asks it of the page, and the plug-in asks it again of the program.
class NewWindowPolicy {
 public:
  static constexpr std::chrono::milliseconds kSpacing{500};

  bool Allows(const std::wstring& url, std::chrono::steady_clock::time_point now);
  // The page's own request: from a page that is not the service's, only on a user's gesture.
  bool Allows(const std::wstring& url, bool userGesture, bool servicePage,
              std::chrono::steady_clock::time_point now) {
    return (servicePage || userGesture) && Allows(url, now);
  }

 private:
  std::optional<std::chrono::steady_clock::time_point> lastAllowed_;
};
