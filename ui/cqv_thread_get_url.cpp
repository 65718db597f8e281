/*
 * Works out the sign-in page's address on a worker thread and posts it to the owner window. The
 * recorded host is compared with the SDK's current one to choose where the address comes from, and
 * the client's query is appended.
 */
#include "ui/cqv_thread_get_url.h"

#include <optional>

#include "plugin/client_info.h"
#include "plugin/login_plugin.h"
#include "plugin/sdk_loader.h"

// Stopped here, because url_ and this class's Run are already gone when the base destructor runs.
CQV_ThreadGetUrl::~CQV_ThreadGetUrl() { Stop(); }

int CQV_ThreadGetUrl::Run() {
  CQuorvaultLoginPlugin* plugin = CQuorvaultLoginPlugin::GetInstance();
  if (plugin == nullptr) return 0;
  QRVSDKMoudle* library = SdkLibrary();
  const std::optional<HostContext> context = plugin->HostContextCopy();
  if (library == nullptr || !context) return 0;
  try {
    const std::wstring recorded = plugin->QueryRecordedHost(1);
    wchar_t* text = nullptr;
    const int found = library->QRV_GetCurrentHost(&text);
    const std::wstring current = found == 0 && text != nullptr ? std::wstring(text) : std::wstring();
    library->QRV_ReleaseBuffer2(text);

    std::wstring url;
    // A failed host lookup leaves current empty, so any recorded host then counts as different and
    // is asked for by name.
    if (recorded != current) {
      const ClientInfo client(*context);
      wchar_t* address = nullptr;
      if (library->QRV_GetWebServiceURLbyHost(recorded.c_str(), client.Block(), "qrv_user_signin_page",
                                              &address, 0) == 0 &&
          address != nullptr) {
        url = address;
      }
      library->QRV_ReleaseBuffer2(address);
    } else {
      url = plugin->GetServiceUrl("qrv_user_signin_page");
    }
    if (url.empty()) return 0;
    url_ = std::make_unique<std::wstring>(url + ClientQuery(*context));
  } catch (const std::logic_error&) {
    // A lookup that raises leaves the dialog without an address, as a failed one does.
    return 0;
  }
  if (platform::window::IsWindow(owner_)) {
    // The message carries a pointer into url_, so the receiver must read it before this object
    // goes or a later Run replaces the text.
    platform::window::PostMessage(owner_, {kSignInUrlMessage, reinterpret_cast<std::uintptr_t>(url_->c_str()), 0});
  }
  return 0;
}
