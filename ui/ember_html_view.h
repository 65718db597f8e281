#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/browser/web_view.h"
#include "platform/window/window.h"
#include "ui/doc_host_interfaces.h"

class CDocHostSite;

// An HTML view that lives inside a dialog in place of a placeholder control, with the host's
// answers to the browser (menus, message boxes, host flags, external object, URL actions).
class CEmberHtmlView {
 public:
  CEmberHtmlView();
  CEmberHtmlView(const CEmberHtmlView&) = delete;
  CEmberHtmlView& operator=(const CEmberHtmlView&) = delete;
  virtual ~CEmberHtmlView();

  // Takes the place of the parent's control 1000.
  bool CreateOverPlaceholder(platform::window::Handle parent);
  std::wstring GetDocumentTitle() const;
  bool AcquireHtmlDocument();
  void Navigate(const std::wstring& url);
  platform::window::Handle Window() const { return browser.Window(); }

  // The view's answers, which a derived view may change.
  virtual com::HRESULT OnShowMessage(std::uint64_t owner, const std::wstring& text,
                                     const std::wstring* caption, std::uint32_t type,
                                     const std::wstring& helpFile, std::uint32_t helpContext,
                                     std::int32_t* result);
  virtual com::HRESULT OnShowCustomContextMenu(doc_host::Point point, com::IUnknown* commandTarget,
                                               com::IUnknown* object);
  virtual com::HRESULT OnShowContextMenu(std::uint32_t menuId, doc_host::Point point,
                                         com::IUnknown* commandTarget, com::IUnknown* object);
  virtual com::HRESULT OnGetHostInfo(doc_host::HostUiInfo* info);
  virtual com::HRESULT OnGetDropTarget(com::IUnknown* dropTarget, com::IUnknown** replacement);
  virtual com::HRESULT OnGetExternal(doc_host::IDispatch** external);

  // Whether the page at url belongs to the service: its origin (scheme, host and port) is that
  // of one of serviceHosts or of an address this view was sent to.
  bool IsServicePage(const std::wstring& url) const;

  // The view's zoom, in percent, that makes a page appear at the dialog's scale when the browser
  // already scales it by browserScale.
  static int ZoomPercentFor(double dpiScale, double browserScale);

  int contextMenuMode = 1;
  std::wstring messageCaption = L"EMBER HTMLVIEW";
  std::uint32_t hostFlags = doc_host::kHostFlagNo3dBorder | doc_host::kHostFlagTheme;
  bool frameView = true;
  double dpiScale = 1.0;
  // The service's addresses (base URLs or hosts) whose pages may call window.external.
  std::vector<std::wstring> serviceHosts;

  // The browser site, for tests and the bridge.
  CDocHostSite* Site() const { return site_; }

 protected:
  // The view's automation methods, reached by the page as window.external.
  struct DispatchMethod {
    const wchar_t* name;
    std::wstring (CEmberHtmlView::*method)(const std::wstring&, const std::wstring&, const std::wstring&);
  };
  virtual std::vector<DispatchMethod> GetDispatchMap() const { return {}; }

  virtual void OnNavigateComplete2(const std::wstring& url);
  virtual void DocumentComplete(const std::wstring& url);
  virtual void OnDocumentComplete(const std::wstring& url);
  virtual void OnTitleChanged(const std::wstring& title);
  virtual bool OnNewWindow(const std::wstring& url, bool userGesture);
  // A call of the page's window.external.DispatchFun, answered with the empty text when the
  // page is not the service's.
  void OnExternalCall(const std::array<std::wstring, 3>& args, const std::wstring& committedUri,
                      const platform::browser::ExternalAnswer& answer);
  // The service page's call: by default the view's own automation object answers at once.
  virtual void CallExternal(const std::array<std::wstring, 3>& args,
                            const platform::browser::ExternalAnswer& answer);

  platform::browser::WebView browser;

 private:
  class Automation;
  void ConnectBrowserEvents();

  CDocHostSite* site_;
  Automation* automation_;
  bool htmlDocument_ = false;
  std::vector<std::wstring> navigatedAddresses_;
};
