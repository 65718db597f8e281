#include "plugin/cqv_thread_get_url.h"

#include <optional>

#include "plugin/client_info.h"
#include "plugin/login_plugin.h"
#include "plugin/sdk_loader.h"

CQV_ThreadGetUrl::~CQV_ThreadGetUrl() { Stop(); }

int CQV_ThreadGetUrl::Run() {
  QRVSDKMoudle* library = SdkLibrary();
  const std::optional<HostContext> context = plugin_.HostContextCopy();
  if (library == nullptr || !context) return 0;
  std::wstring url;
  try {
    const std::wstring recorded = plugin_.QueryRecordedHost(1);
    wchar_t* text = nullptr;
    const int found = library->QRV_GetCurrentHost(&text);
    const std::wstring current = found == 0 && text != nullptr ? std::wstring(text) : std::wstring();
    library->QRV_ReleaseBuffer2(text);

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
      url = plugin_.GetServiceUrl("qrv_user_signin_page");
    }
  } catch (const std::logic_error&) {
    // A lookup that raises leaves the dialog without an address, as a failed one does.
    return 0;
  }
  if (url.empty()) return 0;
  post_(url + ClientQuery(*context));
  return 0;
}
