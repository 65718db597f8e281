#pragma once

#include <cstdint>
#include <optional>
#include <string>

class CEmberHtmlView;

// The browser host's answers that this browser never asks for: it has no UI handler, security
// manager or service provider to ask through. The answers it does ask for (menus, script boxes,
// host flags, the page's external object) come straight from the view's own handlers.
class CDocHostSite final {
 public:
  // How the host answers a question.
  enum class Answer {
    kDone,             // the host has done what was asked
    kBrowsersOwn,      // the host leaves it to the browser's own way
    kNotImplemented,   // the host offers no such thing
    kPlatformDefault,  // the platform's own security manager answers instead
  };

  // The UI handler's questions that the view takes no part in.
  enum class UiQuestion {
    kShowUi,
    kHideUi,
    kUpdateUi,
    kEnableModeless,
    kDocWindowActivate,
    kFrameWindowActivate,
    kResizeBorder,
    kTranslateAccelerator,
    kOptionKeyPath,
    kDropTarget,
    kTranslateUrl,
    kFilterDataObject,
  };

  // The interfaces the site answers on.
  enum class Interface {
    kDocHostShowUi,
    kDocHostUiHandler,
    kDocHostUiHandler2,
    kInternetSecurityManager,
    kServiceProvider,
  };

  // What a page may do for a URL action.
  enum class UrlPolicy : std::uint32_t { kAllow = 0, kDisallow = 3 };

  explicit CDocHostSite(const CEmberHtmlView& view) : view_(view) {}

  // Script boxes get no help pages.
  static Answer ShowHelp() { return Answer::kNotImplemented; }
  // The platform's defaults, except that no key is taken by the host: the browser handles its
  // accelerators itself.
  static Answer UiHandlerAnswer(UiQuestion question);
  // The second UI handler consults no view: every question, its override key path and those the
  // first handler asks the view included, is left to the browser.
  static Answer SecondUiHandlerAnswer() { return Answer::kBrowsersOwn; }
  // The security manager's questions other than the URL actions.
  static Answer SecurityManagerAnswer() { return Answer::kPlatformDefault; }

  // A service page's policy for a URL action; nullopt leaves it to the platform's own manager.
  std::optional<UrlPolicy> ProcessUrlAction(const std::wstring& url, std::uint32_t action) const;

  // The object that answers for service as asked: only the security manager is handed out,
  // which is this site's own.
  const CDocHostSite* QueryService(Interface service, Interface asked) const;

 private:
  const CEmberHtmlView& view_;
};
