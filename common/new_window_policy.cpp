#include "common/new_window_policy.h"

#include "common/server_url.h"
#include "common/text.h"

bool IsOpenableAddress(const std::wstring& url) { return IsWebAddress(url) && !HoldsControlCharacter(url); }
