#include "sdk/fault_plan.h"

#include <charconv>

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
  return error == std::errc() && end == count.data() + count.size() && nth == call;
}

}  // namespace

bool FailureRequested(const char* plan, std::string_view function, unsigned long call) {
  if (plan == nullptr) return false;
  std::string_view rest(plan);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    if (ItemMatches(rest.substr(0, comma), function, call)) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace qrvsdk
