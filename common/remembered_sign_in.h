#pragma once

#include <string>

// What a remembered sign-in leaves for the automatic one: the e-mail address and the access
// token in plain text, each empty when nothing is remembered.
struct RememberedSignIn {
  std::wstring email;
  std::wstring token;
};
