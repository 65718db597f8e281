// The service hosts: the recorded host applied at initialisation, the switch to the host of a
// sign-in, and the sign-out cookie of the authentication server.
#include <optional>

#include "common/plugin_exception.h"
#include "common/text.h"
#include "common/sign_in_window_protocol.h"
#include "service_sdk/client_info.h"
#include "plugin/login_plugin.h"
#include "service_sdk/sdk_loader.h"
#include "common/server_url.h"
#include "settings/settings.h"

namespace {

// An empty value with an expiry in the past makes a cookie store drop the cookie. The path has to
// match the one the cookie was set with, or the old ticket would stay.
constexpr wchar_t kExpiredTicketCookie[] = L" CASTGC=;Path=/cas/;Expires=Fri,01 Jan 2021 00:00:00 GMT";

// The search resumes behind the inserted text, so a replacement is not scanned again. The text to
// find must not be empty. When it does not occur, the text comes back unchanged and replaced is
// false.
std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to,
                        bool& replaced) {
  replaced = false;
  for (auto at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
    replaced = true;
  }
  return text;
}

// Only an absent host raises; an empty one is returned, and callers deal with it themselves.
std::wstring CurrentHostOrRaise(const QRVSDKMoudle& library) {
  const std::optional<std::wstring> current = library.CurrentHost();
  if (!current) RaiseError("Get Current Host error");
  return *current;
}

}  // namespace

std::wstring CQuorvaultLoginPlugin::QueryRecordedHost(int flag) {
  QRVSDKMoudle& library = SdkLibraryOrRaise();
  const HostContext context = HostContextCopy().value_or(HostContext{});
  ClientInfo client(context);
  const auto lastSeparator = context.registryPath.rfind('\\');
  if (!context.registryPath.empty() && lastSeparator != std::string::npos) {
    const std::string component = context.registryPath.substr(lastSeparator + 1);
    const auto blank = component.rfind(' ');
    if (blank != std::string::npos) {
      client.ReplaceNameAndVersion(component.substr(0, blank), component.substr(blank + 1));
    }
  }
  return library.RecordedHost(client.Block(), flag).value_or(std::wstring());
}

void CQuorvaultLoginPlugin::ApplyRecordedHost() {
  const std::wstring host = QueryRecordedHost(0);
  // The library pointer needs no test here because QueryRecordedHost has raised already when there
  // is none.
  SdkLibrary()->QRV_SetCurrentHost(host.c_str());
}

bool CQuorvaultLoginPlugin::SwitchHost(const std::wstring& loginHost) {
  QRVSDKMoudle& library = SdkLibraryOrRaise();
  const std::wstring current = CurrentHostOrRaise(library);
  if (loginHost.empty() || loginHost == current) return false;
  library.QRV_SetCurrentHost(loginHost.c_str());
  InitSdk(HostContextCopy().value_or(HostContext{}));
  return true;
}

std::wstring CQuorvaultLoginPlugin::GetAuthServerUrl() {
  QRVSDKMoudle* library = SdkLibrary();
  if (library == nullptr) return {};
  if (const std::optional<std::wstring> signOut = library->WebServiceUrl("qrv_user_signout")) {
    const std::wstring& url = *signOut;
    const std::optional<std::wstring> name = ServerNameOf(url);
    if (!name) return {};
    // An IPv6 literal is a host only in its brackets, which the parser takes off.
    const bool literalV6 = name->find(L':') != std::wstring::npos;
    const std::wstring server = literalV6 ? L"[" + *name + L"]" : *name;
    // Scheme and server are kept and the rest is cut, so a sign-out page's path and query do not
    // get into the result. If the server is not found in the URL as the parser spelled it, an
    // https address is built from the name.
    const auto at = url.find(server);
    if (at != std::wstring::npos) return url.substr(0, at + server.size());
    return L"https://" + server;
  }
  const std::wstring current = CurrentHostOrRaise(*library);
  if (current.empty()) return {};
  const Settings& settings = PluginSettings();
  if (current == settings.configServer || current == settings.webServiceServer) {
    return settings.authServer;
  }
  bool replaced = false;
  // "www" is tried only when no "cws." was replaced. A host with neither is returned as it is.
  std::wstring derived = ReplaceAll(current, L"cws.", L"cas.", replaced);
  if (!replaced) derived = ReplaceAll(current, L"www", L"cas", replaced);
  return derived;
}

std::uint32_t CQuorvaultLoginPlugin::ClearAuthCookie(BrowserCookieStore& store) {
  const std::wstring url = GetAuthServerUrl();
  if (url.empty()) return 0;
  return store.SetBrowserCookie(url, kExpiredTicketCookie, sign_in_window::kCookieHttpOnly);
}
