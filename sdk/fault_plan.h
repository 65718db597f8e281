#pragma once

#include <string_view>

namespace qrvsdk {

// Whether the plan (the value of QRVSDK_FAIL, or null) makes this call fail. The plan is a comma
// list: "Name" fails every call of Name, "Name@N" only its N-th call, counted from 1 since the
// library was loaded into the process. An item whose count is not a positive number fails nothing.
bool FailureRequested(const char* plan, std::string_view function, unsigned long call);

// How long this call waits before it begins, in milliseconds, from the plan in QRVSDK_DELAY:
// the same items, each followed by "=MS". 0 when no item matches.
unsigned long DelayRequested(const char* plan, std::string_view function, unsigned long call);

}  // namespace qrvsdk
