#pragma once

#include <chrono>
#include <optional>

// At most one action per half second of those a dialog's page can make the host or the desktop
// take (a new window, an address handed to the host, a browser launched), whichever kind it is,
// so that no page can flood either. What comes sooner is dropped.
class ActionPacing {
 public:
  static constexpr std::chrono::milliseconds kSpacing{500};

  bool Allows(std::chrono::steady_clock::time_point now);

 private:
  std::optional<std::chrono::steady_clock::time_point> lastAllowed_;
};
