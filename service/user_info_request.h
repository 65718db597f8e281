#pragma once

#include <string>

// The completion handler of the user information request: judges the answer and fills the
// QuorvaultUserInfo that `owner` points to, or raises PluginException with the host's message.
void HandleUserInfoResponse(const std::wstring& text, int status, void* owner);

// The access token as it travels in the query: RFC 3986's unreserved characters stay, every
// other UTF-8 byte is percent-encoded, so "&", "#", "+" and "%" reach the service whole.
std::wstring EncodeQueryValue(const std::wstring& value);
