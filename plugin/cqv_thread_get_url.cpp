/*
 * Chooses how to look up the sign-in page's address by comparing the recorded host with the
 * library's current one, then posts it with the client query appended.
 */
#include "plugin/cqv_thread_get_url.h"

#include <optional>

#include "service_sdk/client_info.h"
#include "service_sdk/sdk_loader.h"

// Stop belongs here: once the base destructor runs, post_ is already destroyed.
CQV_ThreadGetUrl::~CQV_ThreadGetUrl() { Stop(); }

int CQV_ThreadGetUrl::Run() {
  QRVSDKMoudle* library = SdkLibrary();
  const std::optional<HostContext> context = plugin_.HostContextCopy();
  if (library == nullptr || !context) return 0;
  std::wstring url;
  try {
    const std::wstring recorded = plugin_.QueryRecordedHost(1);
    const std::wstring current = library->CurrentHost().value_or(std::wstring());
    // An unavailable current host counts as empty, so a non-empty recorded host is then looked up
    // by name.
    if (recorded != current) {
      const ClientInfo client(*context);
      url = library->WebServiceUrlByHost(recorded.c_str(), client.Block(), "qrv_user_signin_page")
                .value_or(std::wstring());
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
