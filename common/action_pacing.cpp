#include "common/action_pacing.h"

bool ActionPacing::Allows(std::chrono::steady_clock::time_point now) {
  if (lastAllowed_ && now - *lastAllowed_ < kSpacing) return false;
  lastAllowed_ = now;
  return true;
}
