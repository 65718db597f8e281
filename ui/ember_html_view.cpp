#include "ui/ember_html_view.h"

#include <atomic>
#include <cwctype>
#include <optional>

#include "common/text.h"
#include "platform/window/message_box.h"
#include "platform/window/ui.h"
#include "common/server_url.h"
#include "ui/doc_host_site.h"

using com::HRESULT;
using com::kFalse;
using com::kOk;

namespace {

constexpr int kPlaceholderId = 1000;

// The caption the browser puts on a script's message boxes when the page names none.
constexpr wchar_t kBrowserStandardCaption[] = L"Message from webpage";

std::wstring Lower(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

}  // namespace

// The view's automation object: its dispatch map's methods, found by name.
class CEmberHtmlView::Automation final : public doc_host::IDispatch {
 public:
  explicit Automation(CEmberHtmlView* view) : view_(view) {}

  HRESULT QueryInterface(const com::Guid& iid, void** object) override {
    if (object == nullptr) return com::kPointer;
    *object = nullptr;
    if (iid != doc_host::kIidDispatch && iid != com::kIidUnknown) return com::kNoInterface;
    *object = static_cast<doc_host::IDispatch*>(this);
    AddRef();
    return kOk;
  }
  std::uint32_t AddRef() override { return ++references_; }
  std::uint32_t Release() override {
    const std::uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // Identifiers are assigned by position, from 1.
  HRESULT GetIdOfName(const std::wstring& name, std::int32_t* id) override {
    const auto methods = view_->GetDispatchMap();
    for (size_t i = 0; i < methods.size(); ++i) {
      if (Lower(methods[i].name) == Lower(name)) {
        *id = static_cast<std::int32_t>(i + 1);
        return kOk;
      }
    }
    return static_cast<HRESULT>(0x80020006);  // unknown name
  }

  HRESULT Invoke(std::int32_t id, const std::vector<std::wstring>& arguments,
                 std::wstring* result) override {
    const auto methods = view_->GetDispatchMap();
    if (id < 1 || static_cast<size_t>(id) > methods.size()) return static_cast<HRESULT>(0x80020003);
    if (arguments.size() != 3) return static_cast<HRESULT>(0x8002000E);  // wrong argument count
    *result = (view_->*methods[static_cast<size_t>(id - 1)].method)(arguments[0], arguments[1], arguments[2]);
    return kOk;
  }

 private:
  ~Automation() = default;
  CEmberHtmlView* view_;
  std::atomic<std::uint32_t> references_{1};
};

CEmberHtmlView::CEmberHtmlView() : site_(new CDocHostSite(this)), automation_(new Automation(this)) {}

CEmberHtmlView::~CEmberHtmlView() {
  browser.events() = {};  // nothing reaches this view while its browser goes
  site_->view = nullptr;
  site_->Release();
  automation_->Release();
}

bool CEmberHtmlView::CreateOverPlaceholder(platform::window::Handle parent) {
  const platform::window::Handle placeholder = platform::window::GetChild(parent, kPlaceholderId);
  if (placeholder == 0) return false;
  const platform::window::Rect rect = platform::window::GetWindowRect(placeholder);
  platform::window::DestroyWindow(placeholder);
  dpiScale = static_cast<double>(static_cast<float>(platform::window::ScreenDpi()) / 96.0f);
  browser.EnableExternalBridge();
  doc_host::HostUiInfo info;
  static_cast<doc_host::IDocHostUIHandler*>(&site_->m_xDocHostUIHandler)->GetHostInfo(&info);
  if ((info.flags & doc_host::kHostFlagScrollNo) != 0) browser.HideScrollBars();
  ConnectBrowserEvents();
  if (!browser.Create(parent, kPlaceholderId, rect)) return false;
  frameView = false;
  return true;
}

void CEmberHtmlView::ConnectBrowserEvents() {
  auto& events = browser.events();
  events.navigateComplete = [this](const std::wstring& url) { OnNavigateComplete2(url); };
  events.documentComplete = [this](const std::wstring& url) { DocumentComplete(url); };
  events.titleChanged = [this](const std::wstring& title) { OnTitleChanged(title); };
  events.newWindow = [this](const std::wstring& url, bool userGesture) {
    return OnNewWindow(url, userGesture);
  };
  events.contextMenu = [this](std::uint32_t flags) {
    std::uint32_t menu = doc_host::kContextMenuDefault;
    if ((flags & platform::browser::kContextSelection) != 0) {
      menu = doc_host::kContextMenuTextSelect;
    } else if ((flags & (platform::browser::kContextEditable | platform::browser::kContextControl)) != 0) {
      menu = doc_host::kContextMenuControl;
    }
    auto* handler = static_cast<doc_host::IDocHostUIHandler*>(&site_->m_xDocHostUIHandler);
    return handler->ShowContextMenu(menu, {}, nullptr, nullptr) == kOk;
  };
  events.scriptDialog = [this](const platform::browser::ScriptDialog& dialog) {
    platform::browser::ScriptDialogAnswer answer;
    if (dialog.type != platform::browser::ScriptDialogType::kAlert &&
        dialog.type != platform::browser::ScriptDialogType::kConfirm) {
      return answer;  // prompts keep the browser's own box
    }
    const bool confirm = dialog.type == platform::browser::ScriptDialogType::kConfirm;
    const std::uint32_t type = confirm ? platform::window::kMbOkCancel | platform::window::kMbIconQuestion
                                       : platform::window::kMbOk | platform::window::kMbIconWarning;
    const std::wstring caption = kBrowserStandardCaption;
    std::int32_t pressed = 0;
    auto* showUi = static_cast<doc_host::IDocHostShowUI*>(&site_->m_xDocHostShowUI);
    if (showUi->ShowMessage(Window(), dialog.message, &caption, type, L"", 0, &pressed) == kOk) {
      answer.handled = true;
      answer.confirmed = pressed == platform::window::kIdOk;
    }
    return answer;
  };
  events.externalCall = [this](const std::array<std::wstring, 3>& args, const std::wstring& uri,
                                platform::browser::ExternalAnswer answer) {
    OnExternalCall(args, uri, answer);
  };
}

void CEmberHtmlView::Navigate(const std::wstring& url) {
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

HRESULT CEmberHtmlView::OnShowMessage(std::uint64_t, const std::wstring& text, const std::wstring* caption,
                                      std::uint32_t type, const std::wstring&, std::uint32_t,
                                      std::int32_t* result) {
  std::wstring shown = caption != nullptr ? *caption : std::wstring();
  if (caption != nullptr && *caption == kBrowserStandardCaption) shown = messageCaption;
  const int pressed = platform::window::MessageBox(Window(), text, shown, type);
  if (result != nullptr) *result = pressed;
  return kOk;
}

HRESULT CEmberHtmlView::OnShowCustomContextMenu(doc_host::Point, com::IUnknown*, com::IUnknown*) {
  return kOk;
}

HRESULT CEmberHtmlView::OnShowContextMenu(std::uint32_t menuId, doc_host::Point point,
                                          com::IUnknown* commandTarget, com::IUnknown* object) {
  switch (contextMenuMode) {
    case 0:
      return kOk;
    case 2:
      return menuId == doc_host::kContextMenuControl || menuId == doc_host::kContextMenuTextSelect ? kFalse : kOk;
    case 3:
      return menuId == doc_host::kContextMenuTextSelect ? kFalse
                                                        : OnShowCustomContextMenu(point, commandTarget, object);
    default:
      return kFalse;
  }
}

HRESULT CEmberHtmlView::OnGetHostInfo(doc_host::HostUiInfo* info) {
  info->size = 32;
  info->flags = hostFlags;
  info->doubleClick = 0;
  return kOk;
}

HRESULT CEmberHtmlView::OnGetDropTarget(com::IUnknown*, com::IUnknown** replacement) {
  if (replacement != nullptr) *replacement = nullptr;
  return kFalse;
}

HRESULT CEmberHtmlView::OnGetExternal(doc_host::IDispatch** external) {
  automation_->AddRef();
  *external = automation_;
  return kOk;
}

bool CEmberHtmlView::IsServicePage(const std::wstring& url) const {
  return HasOriginOf(url, navigatedAddresses_) || HasOriginOf(url, serviceHosts);
}

// The browser already scales pages by the screen's resolution; the view's zoom only makes up
// what that leaves between the browser's scale and the dialog's, so the page is laid out as at
// 96 dpi on every screen.
int CEmberHtmlView::ZoomPercentFor(double dpiScale, double browserScale) {
  return static_cast<int>(dpiScale / browserScale * 100.0 + 0.5);
}

void CEmberHtmlView::OnNavigateComplete2(const std::wstring&) {
  browser.SetZoomPercent(ZoomPercentFor(dpiScale, platform::browser::ResolutionScale()));
}

void CEmberHtmlView::DocumentComplete(const std::wstring& url) { OnDocumentComplete(url); }

void CEmberHtmlView::OnDocumentComplete(const std::wstring&) { AcquireHtmlDocument(); }

void CEmberHtmlView::OnTitleChanged(const std::wstring&) {}

bool CEmberHtmlView::OnNewWindow(const std::wstring&, bool) { return true; }

void CEmberHtmlView::OnExternalCall(const std::array<std::wstring, 3>& args, const std::wstring& committedUri,
                                    const platform::browser::ExternalAnswer& answer) {
  if (!IsServicePage(committedUri)) {
    answer(L"");
    return;
  }
  CallExternal(args, answer);
}

void CEmberHtmlView::CallExternal(const std::array<std::wstring, 3>& args,
                                  const platform::browser::ExternalAnswer& answer) {
  doc_host::IDispatch* external = nullptr;
  auto* handler = static_cast<doc_host::IDocHostUIHandler*>(&site_->m_xDocHostUIHandler);
  if (handler->GetExternal(&external) != kOk || external == nullptr) {
    answer(L"");
    return;
  }
  std::wstring result;
  std::int32_t id = 0;
  if (external->GetIdOfName(L"DispatchFun", &id) == kOk) {
    external->Invoke(id, {args[0], args[1], args[2]}, &result);
  }
  external->Release();
  answer(result);
}
