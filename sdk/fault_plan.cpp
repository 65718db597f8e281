/*
 * Looks up a call in a comma-separated fault plan. Both public functions use FindItem, which walks
 * the items from left to right and stops at the first match. It works on views into the plan, so
 * that string must stay alive during the lookup.
 */
#include "sdk/fault_plan.h"

#include <charconv>
#include <optional>

namespace qrvsdk {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool ItemMatches(std::string_view item, std::string_view function, unsigned long call) {
  const size_t at = item.find('@');
  if (Trim(item.substr(0, at)) != function) return false;
  if (at == std::string_view::npos) return true;
  const std::string_view count = Trim(item.substr(at + 1));
  unsigned long nth = 0;
  const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), nth);
  // The count has to be used up entirely: "Name@2" matches call 2, while "Name@2x" or an
  // overflowing count matches nothing.
  return error == std::errc() && end == count.data() + count.size() && nth == call;
}

// The first item of the plan that names this call, without its "=..." part; null when none does.
std::optional<std::string_view> FindItem(const char* plan, std::string_view function,
                                         unsigned long call) {
  if (plan == nullptr) return std::nullopt;
  std::string_view rest(plan);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    const size_t equals = item.find('=');
    // The first match wins: in "A=5,A@2=9" the second call of A waits 5 milliseconds, not 9.
    if (ItemMatches(item.substr(0, equals), function, call)) {
      // An empty view still counts as a match, which is how FailureRequested accepts a bare name.
      return equals == std::string_view::npos ? std::string_view() : Trim(item.substr(equals + 1));
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return std::nullopt;
}

}  // namespace

bool FailureRequested(const char* plan, std::string_view function, unsigned long call) {
  return FindItem(plan, function, call).has_value();
}

unsigned long DelayRequested(const char* plan, std::string_view function, unsigned long call) {
  const std::optional<std::string_view> value = FindItem(plan, function, call);
  unsigned long milliseconds = 0;
  if (!value) return 0;
  const auto [end, error] =
      std::from_chars(value->data(), value->data() + value->size(), milliseconds);
  // A value such as "50ms" is not used up entirely and gives no delay.
  return error == std::errc() && end == value->data() + value->size() ? milliseconds : 0;
}

}  // namespace qrvsdk
