#include "plugin/login_page_commands.h"

#include <json/json.h>

#include <exception>
#include <optional>

#include "common/json_values.h"
#include "common/new_window_policy.h"
#include "common/plugin_exception.h"
#include "common/server_url.h"
#include "common/text.h"
#include "credentials/credential_store.h"
#include "credentials/protection_keys.h"
#include "platform/debug/output.h"
#include "platform/json/json_reader.h"
#include "platform/shell/shell.h"
#include "platform/text/ascii_case.h"

namespace {

using platform::text::EqualsIgnoringAsciiCase;

// The page's JSON data; nullopt when it is no JSON object.
std::optional<Json::Value> ParseObject(std::string_view data) {
  std::optional<Json::Value> root = platform::json::Parse(data, platform::json::AfterValue::kIgnored);
  if (!root || !root->isObject()) return std::nullopt;
  return root;
}

// Read and not used: a text, a truth value or null is taken as it comes; only a number out of
// the 32-bit range, an array or an object fails the sign-in.
void RequireInteger(const Json::Value& value, const char* member) {
  if (!value.isNull() && !value.isString() && !ReadInteger(value)) {
    RaiseError(std::string("signIn response member ") + member + " is no 32-bit integer");
  }
}

// Any non-empty string is true, "false" and "0" included; 0, null and empty strings, arrays or
// objects are false.
bool ReadTruth(const Json::Value& value) {
  if (value.isBool()) return value.asBool();
  if (value.isNumeric()) return value.asDouble() != 0.0;
  if (value.isString()) return !value.asString().empty();
  if (value.isArray() || value.isObject()) return !value.empty();
  return false;
}

// Why the sign-in could not be kept, in the user's words.
std::wstring SavingFailure(platform::registry::Code code) {
  switch (code) {
    case platform::registry::kBusy: return L"another program is using your Quorvault settings";
    case platform::registry::kAccessDenied: return L"your Quorvault settings are read-only";
    case platform::registry::kRegistryCorrupt: return L"your Quorvault settings file is damaged";
    default: return L"your Quorvault settings could not be written; the disk may be full";
  }
}

}  // namespace

std::wstring LoginPageCommands::DispatchFun(std::string_view, std::string_view command, std::string_view data) {
  // Nothing a command raises reaches the page; what it did before the failure stays done.
  step_ = "";
  try {
    if (EqualsIgnoringAsciiCase(command, "SetUserIdAndUserToken")) return SetUserIdAndUserToken(data);
    if (EqualsIgnoringAsciiCase(command, "ClickForgetPassword")) return ClickForgetPassword();
    // No enterprise host is ever configured: the page always gets the empty text.
    if (EqualsIgnoringAsciiCase(command, "GetEnterpPageDefaultDisplayHost")) return L"";
    if (EqualsIgnoringAsciiCase(command, "IsRemember")) return IsRemember(data);
    if (EqualsIgnoringAsciiCase(command, "openWebPage")) return OpenWebPage(Utf8ToWide(data));
    if (EqualsIgnoringAsciiCase(command, "GetLastestLoginEmail")) return L"";
    return L"TRUE";
  } catch (const std::exception& failure) {
    Failed(command, failure);
    return L"";
  } catch (...) {
    return L"";
  }
}

void LoginPageCommands::Failed(std::string_view command, const std::exception& failure) {
  const auto* hive = dynamic_cast<const HiveWriteFailed*>(&failure);
  const std::string why = hive != nullptr ? DescribeHiveFailure(hive->code()) : std::string();
  std::string line = "the sign-in page's " + std::string(command) + " failed";
  if (*step_ != '\0') line += std::string(" at ") + step_;
  line += std::string(": ") + failure.what();
  if (!why.empty()) line += " (" + why + ")";
  platform::debug::OutputDebugLine(line);
  if (!EqualsIgnoringAsciiCase(command, "SetUserIdAndUserToken") || !tellUser) return;
  std::wstring text = L"The sign-in could not be completed";
  if (hive != nullptr) text += L": " + SavingFailure(hive->code());
  tellUser(text + L". Close this window and try again.");
}

std::wstring LoginPageCommands::SetUserIdAndUserToken(std::string_view data) {
  step_ = "reading the sign-in data";
  const std::optional<Json::Value> root = ParseObject(data);
  if (!root) RaiseError("signIn response json parser failed");
  const Json::Value& r = *root;
  const std::wstring userId = ReadText(r["user_id"]);
  const std::wstring accessToken = ReadText(r["access_token"]);
  RequireInteger(r["is_remember"], "is_remember");
  const std::wstring email = ReadText(r["user_email"]);
  const std::wstring password = ReadText(r["user_password"]);
  const std::wstring avatar = ReadText(r["user_avatar"]);
  const std::wstring name = ReadText(r["user_name"]);
  const std::wstring loginHost = ReadText(r["login_host"]);
  RequireInteger(r["is_enterprise"], "is_enterprise");

  if (!loginHost.empty()) {
    step_ = "SwitchHost";
    plugin_.SwitchHost(loginHost);
    step_ = "SaveServiceHost";
    plugin_.SaveServiceHost(loginHost);
    if (rememberCredentials == 1) Remember(email, password, accessToken);
    step_ = "";
    SessionRecord record{userId, accessToken, email, name, avatar};
    if (resultCallback != nullptr) resultCallback(&record, nullptr, userData);
  }
  if (closeDialog) closeDialog();
  return L"TRUE";
}

void LoginPageCommands::Remember(const std::wstring& email, const std::wstring& password,
                                 const std::wstring& accessToken) {
  step_ = "SaveRememberedEmail";
  plugin_.SaveRememberedEmail(email);
  // Without the protection key the sign-in still completes; only the remembering is left out.
  try {
    step_ = "SaveRememberedPassword";
    plugin_.SaveRememberedPassword(password);
    step_ = "SaveRememberedToken";
    plugin_.SaveRememberedToken(accessToken);
  } catch (const ProtectionKeyUnavailable&) {
  }
}

std::wstring LoginPageCommands::ClickForgetPassword() {
  // Paced before the lookup: each lookup starts the SDK, whose failure reaches the host too.
  if (!Paced("ClickForgetPassword")) return L"TRUE";
  const std::wstring url = plugin_.GetServiceUrl("qrv_forget_password");
  if (!url.empty() && openUrlCallback != nullptr) openUrlCallback(url.c_str(), userData);
  return L"TRUE";
}

std::wstring LoginPageCommands::IsRemember(std::string_view data) {
  if (const std::optional<Json::Value> root = ParseObject(data)) {
    rememberCredentials = ReadTruth((*root)["isRemember"]) ? 1 : 0;
  }
  return L"TRUE";
}

std::wstring LoginPageCommands::OpenWebPage(const std::wstring& data) {
  if (IsWebAddress(data) && Paced("openWebPage")) platform::shell::OpenUri(data);
  return L"TRUE";
}

void LoginPageCommands::OnNewWindow(const std::wstring& url) {
  if (openUrlCallback != nullptr && IsOpenableAddress(url) && Paced("a new window")) openUrlCallback(url.c_str(), userData);
}

bool LoginPageCommands::Paced(const char* action) {
  const auto now = clock();
  if (hostActions_.Allows(now)) return true;
  // A page that floods would make a line of each drop: one line per spacing at most, counting
  // those it stood for.
  if (lastDropLine_ && now - *lastDropLine_ < ActionPacing::kSpacing) {
    ++droppedUnsaid_;
    return false;
  }
  std::string line = std::string("the sign-in page asked for ") + action + " within " +
                     std::to_string(ActionPacing::kSpacing.count()) + " ms of its last action; dropped";
  if (droppedUnsaid_ > 0) line += " (and " + std::to_string(droppedUnsaid_) + " more since the last such line)";
  platform::debug::OutputDebugLine(line);
  lastDropLine_ = now;
  droppedUnsaid_ = 0;
  return false;
}
