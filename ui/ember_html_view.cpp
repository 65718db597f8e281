#include "ui/ember_html_view.h"

#include "common/server_url.h"
#include "platform/window/message_box.h"
#include "platform/window/ui.h"
#include "resources/sign_in_resources.h"

namespace {

using sign_in_resources::kPlaceholderId;

// The caption the browser puts on a script's message boxes when the page names none.
constexpr wchar_t kBrowserStandardCaption[] = L"Message from webpage";

}  // namespace

// Connected at once: the browser fires nothing before Create, and each of its events goes
// straight to the view's own handler.
CEmberHtmlView::CEmberHtmlView() { ConnectBrowserEvents(); }

CEmberHtmlView::~CEmberHtmlView() {
  // The handlers capture this, and browser is destroyed after this body, when a derived view's
  // part is already gone.
  browser.events() = {};  // nothing reaches this view while its browser goes
}

bool CEmberHtmlView::CreateOverPlaceholder(platform::window::Handle parent) {
  const platform::window::Handle placeholder = platform::window::GetChild(parent, kPlaceholderId);
  if (placeholder == 0) return false;
  const platform::window::Rect rect = platform::window::GetWindowRect(placeholder);
  platform::window::DestroyWindow(placeholder);
  dpiScale = platform::window::ScreenScale();
  browser.EnableExternalBridge();
  if ((hostFlags & kHostFlagScrollNo) != 0) browser.HideScrollBars();
  return browser.Create(parent, kPlaceholderId, rect);
}

void CEmberHtmlView::ConnectBrowserEvents() {
  namespace web = platform::browser;
  namespace win = platform::window;
  auto& events = browser.events();
  events.navigateComplete = [this](const std::wstring& url) { OnNavigateComplete2(url); };
  events.documentComplete = [this](const std::wstring& url) { DocumentComplete(url); };
  events.titleChanged = [this](const std::wstring& title) { OnTitleChanged(title); };
  events.newWindow = [this](const std::wstring& url, bool userGesture) {
    return OnNewWindow(url, userGesture);
  };
  events.contextMenu = [this](std::uint32_t flags) {
    std::uint32_t menu = kContextMenuDefault;
    if ((flags & web::kContextSelection) != 0) {
      menu = kContextMenuTextSelect;
    } else if ((flags & (web::kContextEditable | web::kContextControl)) != 0) {
      menu = kContextMenuControl;
    }
    return OnShowContextMenu(menu);
  };
  events.scriptDialog = [this](const web::ScriptDialog& dialog) {
    web::ScriptDialogAnswer answer;
    if (dialog.type != web::ScriptDialogType::kAlert && dialog.type != web::ScriptDialogType::kConfirm) {
      return answer;  // prompts keep the browser's own box
    }
    const bool confirm = dialog.type == web::ScriptDialogType::kConfirm;
    const std::uint32_t type = confirm ? win::kMbOkCancel | win::kMbIconQuestion : win::kMbOk | win::kMbIconWarning;
    const std::wstring caption = kBrowserStandardCaption;
    if (const std::optional<int> pressed = OnShowMessage(dialog.message, &caption, type)) {
      answer.handled = true;
      answer.confirmed = *pressed == win::kIdOk;
    }
    return answer;
  };
  events.externalCall = [this](const platform::browser::ExternalArgs& args, const std::wstring& uri,
                                web::ExternalAnswer answer) { OnExternalCall(args, uri, answer); };
}

void CEmberHtmlView::Navigate(const std::wstring& url) {
  // Recorded first, so that the address already counts as the service's when its page makes an
  // external call.
  navigatedAddresses_.push_back(url);
  browser.Navigate(url);
}

std::wstring CEmberHtmlView::GetDocumentTitle() const {
  return htmlDocument_ ? browser.Title() : std::wstring();
}

bool CEmberHtmlView::AcquireHtmlDocument() {
  // Without a committed page there is no document to keep.
  htmlDocument_ = !browser.CurrentUri().empty();
  return htmlDocument_;
}

std::optional<int> CEmberHtmlView::OnShowMessage(const std::wstring& text, const std::wstring* caption,
                                                 std::uint32_t type) {
  std::wstring shown = caption != nullptr ? *caption : std::wstring();
  if (caption != nullptr && *caption == kBrowserStandardCaption) shown = messageCaption;
  return platform::window::MessageBox(Window(), text, shown, type);
}

bool CEmberHtmlView::OnShowCustomContextMenu() { return true; }

// Mode 0 takes every menu, so none appears. Mode 2 leaves the browser only its menus for controls
// and selected text. Mode 3 leaves it the one for selected text and asks OnShowCustomContextMenu
// about the rest. Other values leave all menus to the browser.
bool CEmberHtmlView::OnShowContextMenu(std::uint32_t menuId) {
  switch (contextMenuMode) {
    case 0:
      return true;
    case 2:
      return menuId != kContextMenuControl && menuId != kContextMenuTextSelect;
    case 3:
      return menuId != kContextMenuTextSelect && OnShowCustomContextMenu();
    default:
      return false;
  }
}

bool CEmberHtmlView::IsServicePage(const std::wstring& url) const {
  return HasOriginOf(url, navigatedAddresses_) || HasOriginOf(url, serviceHosts);
}

// The browser already scales pages by the screen's resolution; the view's zoom only makes up
// what that leaves between the browser's scale and the dialog's, so the page is laid out as at
// 96 dpi on every screen.
int CEmberHtmlView::ZoomPercentFor(double dpiScale, double browserScale) {
  // Adding 0.5 rounds to the nearest percent: 1.0 over 1.5 is 66.67 and gives 67.
  return static_cast<int>(dpiScale / browserScale * 100.0 + 0.5);
}

void CEmberHtmlView::OnNavigateComplete2(const std::wstring&) {
  browser.SetZoomPercent(ZoomPercentFor(dpiScale, platform::browser::ResolutionScale()));
}

void CEmberHtmlView::DocumentComplete(const std::wstring& url) { OnDocumentComplete(url); }

void CEmberHtmlView::OnDocumentComplete(const std::wstring&) { AcquireHtmlDocument(); }

void CEmberHtmlView::OnTitleChanged(const std::wstring&) {}

bool CEmberHtmlView::OnNewWindow(const std::wstring&, bool) { return true; }

void CEmberHtmlView::OnExternalCall(const platform::browser::ExternalArgs& args, const std::wstring& committedUri,
                                    const platform::browser::ExternalAnswer& answer) {
  if (!IsServicePage(committedUri)) {
    answer({});
    return;
  }
  CallExternal(args, answer);
}

void CEmberHtmlView::CallExternal(const platform::browser::ExternalArgs&,
                                  const platform::browser::ExternalAnswer& answer) {
  answer({});
}
