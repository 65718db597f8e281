#pragma once

#include <string>
#include <string_view>

// The command line and the terminal speak UTF-8; the registry speaks wide text.
std::wstring FromConsole(std::string_view text);
std::string ToConsole(std::wstring_view text);
