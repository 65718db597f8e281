#pragma once

#include <string>

#include "common/sdk_functions.h"

// How the journal prints a call's arguments: texts in double quotes with '"', '\' and control
// characters escaped (so a line stays one line), a ClientInfo as its four texts in [..], an
// integer pointer as the value it points to, other pointers as null or non-null.
namespace qrvsdk {

std::string TextArgument(const char* utf8);
std::string TextArgument(const wchar_t* text);
std::string ClientInfoArgument(QrvClientInfo clientInfo);
std::string IntegerArgument(const int* value);
std::string PointerArgument(const void* pointer);

}  // namespace qrvsdk
