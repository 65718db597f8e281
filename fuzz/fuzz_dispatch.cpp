// The sign-in page's commands: the first byte picks one, the rest is the page's data.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "common/text.h"
#include "fuzz_environment.h"
#include "platform/shell/shell.h"
#include "plugin/login_page_commands.h"
#include "plugin/login_plugin.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::UseRepositorySettings();
  fuzz_support::UseFreshRegistryFolder();
  // An address the page names must not start a browser for every input.
  platform::shell::SetUriLauncher([](const std::wstring&) { return true; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const kCommands[] = {
      "SetUserIdAndUserToken", "ClickForgetPassword", "GetEnterpPageDefaultDisplayHost",
      "IsRemember", "openWebPage", "GetLastestLoginEmail"};
  if (size == 0) return 0;
  static LoginPageCommands view(*CQuorvaultLoginPlugin::GetInstance());
  const std::string_view command = kCommands[data[0] % std::size(kCommands)];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  static_cast<void>(view.DispatchFun({}, command, text));
  return 0;
}
