#include "service/user_info_request.h"

#include <json/json.h>

#include <optional>
#include <string>

#include "common/json_values.h"
#include "common/plugin_exception.h"
#include "common/text.h"
#include "platform/json/json_reader.h"
#include "service_sdk/client_info.h"
#include "service_sdk/sdk_loader.h"
#include "service/account_objects.h"
#include "service/async_win_http.h"

namespace {

// Stored when the answer holds no readable "ret"; being nonzero, it is judged as a failure.
constexpr int kNoResultCode = 10000;

// The service's own text in a message for the host: at most kQuotedTextLimit bytes of UTF-8,
// cut between characters and marked with "...", whatever the service sent.
constexpr std::size_t kQuotedTextLimit = 1024;

std::string Quoted(const std::wstring& text) {
  std::string utf8 = WideToUtf8(text);
  if (utf8.size() <= kQuotedTextLimit) return utf8;
  // Steps back over continuation bytes (10xxxxxx). With a three-byte character at offsets 1023 to
  // 1025 the cut moves from 1024 to 1023, and the dots make the result 1026 bytes long.
  std::size_t cut = kQuotedTextLimit;
  while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
  utf8.resize(cut);
  return utf8 + "...";
}

std::string Format(const char* prefix, int code, const char* middle, const std::wstring& text) {
  return prefix + std::to_string(code) + middle + Quoted(text);
}

}  // namespace

std::wstring EncodeQueryValue(const std::wstring& value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::wstring encoded;
  // The byte is unsigned so that the shift below yields an index from 0 to 15: "é" is C3 A9 in
  // UTF-8 and becomes "%C3%A9".
  for (const unsigned char byte : WideToUtf8(value)) {
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~';
    if (unreserved) {
      encoded.push_back(static_cast<wchar_t>(byte));
    } else {
      encoded += {L'%', static_cast<wchar_t>(kHex[byte >> 4]), static_cast<wchar_t>(kHex[byte & 15])};
    }
  }
  return encoded;
}

bool QuorvaultUserInfo::GetUserInfo(const HostContext& context, const std::wstring& accessToken,
                                    const CAsyncWinHttp::SendGate& mayBeSent) {
  // Stays empty when the library is absent or incomplete or its lookup fails; the call then raises
  // before it connects.
  std::wstring url;
  QRVSDKMoudle* library = SdkLibrary();
  if (library != nullptr && library->IsLoaded()) {
    if (const std::optional<std::wstring> base = library->WebServiceUrl("qrv_users")) {
      url = *base + L"?access-token=" + EncodeQueryValue(accessToken);
    }
  }
  if (url.empty()) RaiseError("get userinfo url is null");
  // The handler casts this pointer back from void*, so it must be a QuorvaultUserInfo and stay
  // alive until the request is over.
  Transport().Connect(url, HandleUserInfoResponse, this);
  return Transport().Request(ClientHeaderBlock(context), std::string(), L"GET", mayBeSent);
}

void HandleUserInfoResponse(const std::wstring& text, int status, void* owner) {
  if (status != 200) {
    RaiseError(Format("login http err code: ", status, ",message: ",
                      text.empty() ? std::wstring(L"maybe cancel http request") : text));
  }
  auto* account = static_cast<QuorvaultUserInfo*>(owner);
  if (account == nullptr) RaiseError("userinfo moudle is null");

  const std::optional<Json::Value> parsed = platform::json::Parse(WideToUtf8(text), platform::json::AfterValue::kIgnored);
  if (!parsed || !parsed->isObject()) {
    account->resultCode = kNoResultCode;
    account->message = L"Json Parser Failed";
    RaiseError("get userinfo response parser err");
  }
  const Json::Value& root = *parsed;

  account->resultCode = ReadInteger(root["ret"]).value_or(kNoResultCode);
  account->message = ReadText(root["message"]);
  if (account->resultCode != 0) {
    RaiseError(Format("getuserinfo response err code: ", account->resultCode, ",message: ",
                      account->message));
  }

  const Json::Value& data = root["data"];
  const Json::Value& fields = data.isNull() || data.isArray() ? data[0] : data;
  account->accessToken = ReadText(fields["access_token"]);
  account->userId = ReadText(fields["cUserID"]);
  account->displayName = ReadText(fields["fullname"]);
  if (account->displayName.empty()) {
    const std::wstring first = ReadText(fields["firstname"]);
    const std::wstring last = ReadText(fields["lastname"]);
    account->displayName = first + (!first.empty() && !last.empty() ? L" " : L"") + last;
  }
  account->avatar = ReadText(fields["avatar"]);
}
