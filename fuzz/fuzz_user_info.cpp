// The user information answer is the service's body, taken as given.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "common/plugin_exception.h"
#include "common/text.h"
#include "service/account_objects.h"
#include "service/user_info_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static QuorvaultUserInfo account;
  const std::wstring body = Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
  try {
    HandleUserInfoResponse(body, 200, &account);
  } catch (const PluginException&) {
    // A judged failure of the answer: an expected outcome.
  } catch (const std::exception&) {
    // The JSON library refusing a member's type: also expected.
  }
  return 0;
}
