#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/browser/web_view.h"
#include "platform/window/window.h"

// An HTML view that lives inside a dialog in place of a placeholder control, with the host's
// answers to the browser (menus, message boxes, host flags, the page's external object).
class CEmberHtmlView {
 public:
  // The browser's context menu kinds.
  static constexpr std::uint32_t kContextMenuDefault = 0;
  static constexpr std::uint32_t kContextMenuControl = 2;
  static constexpr std::uint32_t kContextMenuTextSelect = 4;

  // The host flags a view gives its browser.
  static constexpr std::uint32_t kHostFlagNo3dBorder = 0x4;
  static constexpr std::uint32_t kHostFlagScrollNo = 0x8;
  static constexpr std::uint32_t kHostFlagTheme = 0x40000;

  CEmberHtmlView();
  CEmberHtmlView(const CEmberHtmlView&) = delete;
  CEmberHtmlView& operator=(const CEmberHtmlView&) = delete;
  virtual ~CEmberHtmlView();

  // Takes the place of the parent's placeholder control (sign_in_resources::kPlaceholderId).
  bool CreateOverPlaceholder(platform::window::Handle parent);
  std::wstring GetDocumentTitle() const;
  bool AcquireHtmlDocument();
  void Navigate(const std::wstring& url);
  platform::window::Handle Window() const { return browser.Window(); }

  // The view's answers to its browser, which a derived view may change.
  // A script's box: the button pressed, or nullopt to leave the box to the browser. caption is
  // null when the box has none.
  virtual std::optional<int> OnShowMessage(const std::wstring& text, const std::wstring* caption,
                                           std::uint32_t type);
  // True: the view has taken the menu and the browser shows none.
  virtual bool OnShowCustomContextMenu();
  virtual bool OnShowContextMenu(std::uint32_t menuId);

  // Whether the page at url belongs to the service: its origin (scheme, host and port) is that
  // of one of serviceHosts or of an address this view was sent to.
  bool IsServicePage(const std::wstring& url) const;

  // The view's zoom, in percent, that makes a page appear at the dialog's scale when the browser
  // already scales it by browserScale.
  static int ZoomPercentFor(double dpiScale, double browserScale);

  int contextMenuMode = 1;
  std::wstring messageCaption = L"EMBER HTMLVIEW";
  std::uint32_t hostFlags = kHostFlagNo3dBorder | kHostFlagTheme;
  double dpiScale = 1.0;
  // The service's addresses (base URLs or hosts) whose pages may call window.external.
  std::vector<std::wstring> serviceHosts;

 protected:
  virtual void OnNavigateComplete2(const std::wstring& url);
  virtual void DocumentComplete(const std::wstring& url);
  virtual void OnDocumentComplete(const std::wstring& url);
  virtual void OnTitleChanged(const std::wstring& title);
  virtual bool OnNewWindow(const std::wstring& url, bool userGesture);
  // A call of the page's window.external.DispatchFun, answered with the empty text when the
  // page is not the service's.
  void OnExternalCall(const platform::browser::ExternalArgs& args, const std::wstring& committedUri,
                      const platform::browser::ExternalAnswer& answer);
  // The service page's call. A view without methods of its own answers the empty text.
  virtual void CallExternal(const platform::browser::ExternalArgs& args,
                            const platform::browser::ExternalAnswer& answer);

  platform::browser::WebView browser;

 private:
  void ConnectBrowserEvents();

  bool htmlDocument_ = false;
  std::vector<std::wstring> navigatedAddresses_;
};
