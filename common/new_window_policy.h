#pragma once

#include <chrono>
#include <optional>
#include <string>

// Which of a page's requests for a new window go on to the host: http and https addresses only;
// from a page that is not the service's, only on a user's gesture; and at most one per half
// second, so that no page can flood the host with addresses.
class NewWindowPolicy {
 public:
  static constexpr std::chrono::milliseconds kSpacing{500};

  bool Allows(const std::wstring& url, bool userGesture, bool servicePage,
              std::chrono::steady_clock::time_point now);

 private:
  std::optional<std::chrono::steady_clock::time_point> lastAllowed_;
};
