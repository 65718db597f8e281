/*
 * Decides, in plain enum values, how the browser's host answers: which callbacks count as done,
 * what a page may do, and who the security manager is. Policies are given only to pages the view
 * recognises as service pages.
 */
#include "ui/doc_host_site.h"

#include "ui/ember_html_view.h"

CDocHostSite::Answer CDocHostSite::UiHandlerAnswer(UiQuestion question) {
  // There is no default label, so compilers can warn when a new question is not sorted into a
  // group.
  switch (question) {
    case UiQuestion::kHideUi:
    case UiQuestion::kUpdateUi:
    case UiQuestion::kEnableModeless:
    case UiQuestion::kDocWindowActivate:
    case UiQuestion::kFrameWindowActivate:
    case UiQuestion::kResizeBorder:
      return Answer::kDone;
    case UiQuestion::kTranslateAccelerator:
      return Answer::kNotImplemented;
    case UiQuestion::kShowUi:
    case UiQuestion::kOptionKeyPath:
    case UiQuestion::kDropTarget:
    case UiQuestion::kTranslateUrl:
    case UiQuestion::kFilterDataObject:
      break;
  }
  return Answer::kBrowsersOwn;
}

std::optional<CDocHostSite::UrlPolicy> CDocHostSite::ProcessUrlAction(const std::wstring& url,
                                                                      std::uint32_t action) const {
  // For other pages nullopt means that this class gives no policy.
  if (!view_.IsServicePage(url)) return std::nullopt;
  if (action >= 0x1200 && action <= 0x13FF) return UrlPolicy::kAllow;  // ActiveX controls
  if ((action >= 0x1C00 && action <= 0x1CFF) || action == 0x1605) return std::nullopt;  // Java
  // Data from another domain is a scripting action that stays barred.
  if (action == 0x1406) return UrlPolicy::kDisallow;
  // 0x1406 lies in this range and must be caught earlier. 0x1407 is allowed here, while 0x1600
  // falls through to nullopt.
  if (action >= 0x1400 && action <= 0x15FF) return UrlPolicy::kAllow;  // scripting
  return std::nullopt;
}

// The answer is this same object, lent without a reference count.
const CDocHostSite* CDocHostSite::QueryService(Interface service, Interface asked) const {
  const bool securityManager =
      service == Interface::kInternetSecurityManager && asked == Interface::kInternetSecurityManager;
  return securityManager ? this : nullptr;
}
