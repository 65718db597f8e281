#include "ui/doc_host_site.h"

#include "ui/ember_html_view.h"

using com::HRESULT;
using com::kDefaultAction;
using com::kFalse;
using com::kNoInterface;
using com::kNotImplemented;
using com::kOk;
using com::kPointer;
using doc_host::HostUiInfo;
using doc_host::Point;

CDocHostSite::CDocHostSite(CEmberHtmlView* ownerView) : view(ownerView) {}

HRESULT CDocHostSite::QueryInterface(const com::Guid& iid, void** object) {
  if (object == nullptr) return kPointer;
  *object = nullptr;
  if (iid == doc_host::kIidDocHostShowUI) {
    *object = static_cast<doc_host::IDocHostShowUI*>(&m_xDocHostShowUI);
  } else if (iid == doc_host::kIidDocHostUIHandler) {
    *object = static_cast<doc_host::IDocHostUIHandler*>(&m_xDocHostUIHandler);
  } else if (iid == doc_host::kIidDocHostUIHandler2) {
    *object = static_cast<doc_host::IDocHostUIHandler2*>(&m_xDocHostUIHandler2);
  } else if (iid == doc_host::kIidInternetSecurityManager) {
    *object = static_cast<doc_host::IInternetSecurityManager*>(&m_xInternetSecurityManager);
  } else if (iid == doc_host::kIidServiceProvider) {
    *object = static_cast<doc_host::IServiceProvider*>(&m_xServiceProvider);
  } else if (iid == com::kIidUnknown) {
    *object = static_cast<com::IUnknown*>(&m_xDocHostShowUI);
  } else {
    return kNoInterface;
  }
  AddRef();
  return kOk;
}

std::uint32_t CDocHostSite::AddRef() { return ++references_; }

std::uint32_t CDocHostSite::Release() {
  const std::uint32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

// IDocHostShowUI

HRESULT CDocHostSite::XDocHostShowUI::ShowMessage(std::uint64_t owner, const std::wstring& text,
                                                  const std::wstring* caption, std::uint32_t type,
                                                  const std::wstring& helpFile,
                                                  std::uint32_t helpContext, std::int32_t* result) {
  return site_->view->OnShowMessage(owner, text, caption, type, helpFile, helpContext, result);
}

HRESULT CDocHostSite::XDocHostShowUI::ShowHelp(std::uint64_t, const std::wstring&, std::uint32_t,
                                               std::uint32_t, Point, com::IUnknown*) {
  return kNotImplemented;
}

// IDocHostUIHandler: the platform's defaults, and the view's answers where a view may differ.

template <typename I>
HRESULT CDocHostSite::DefaultUiHandler<I>::ShowContextMenu(std::uint32_t, Point, com::IUnknown*, com::IUnknown*) {
  return kFalse;
}
template <typename I>
HRESULT CDocHostSite::DefaultUiHandler<I>::GetHostInfo(HostUiInfo*) { return kOk; }
template <typename I>
HRESULT CDocHostSite::DefaultUiHandler<I>::ShowUI(std::uint32_t, com::IUnknown*, com::IUnknown*,
                                                  com::IUnknown*, com::IUnknown*) {
  return kFalse;
}
template <typename I>
HRESULT CDocHostSite::DefaultUiHandler<I>::HideUI() { return kOk; }
template <typename I>
HRESULT CDocHostSite::DefaultUiHandler<I>::UpdateUI() { return kOk; }
template <typename I>
HRESULT CDocHostSite::DefaultUiHandler<I>::EnableModeless(bool) { return kOk; }
template <typename I>
HRESULT CDocHostSite::DefaultUiHandler<I>::OnDocWindowActivate(bool) { return kOk; }
template <typename I>
HRESULT CDocHostSite::DefaultUiHandler<I>::OnFrameWindowActivate(bool) { return kOk; }
template <typename I>
HRESULT CDocHostSite::DefaultUiHandler<I>::ResizeBorder(int, int, int, int, com::IUnknown*, bool) {
  return kOk;
}
// No key is taken by the host: the browser handles its accelerators itself.
template <typename I>
HRESULT CDocHostSite::DefaultUiHandler<I>::TranslateAccelerator(std::uint32_t, const com::Guid*, std::uint32_t) {
  return kNotImplemented;
}
template <typename I>
HRESULT CDocHostSite::DefaultUiHandler<I>::GetOptionKeyPath(std::wstring* keyPath, std::uint32_t) {
  if (keyPath != nullptr) keyPath->clear();
  return kFalse;
}
template <typename I>
HRESULT CDocHostSite::DefaultUiHandler<I>::GetDropTarget(com::IUnknown*, com::IUnknown** replacement) {
  if (replacement != nullptr) *replacement = nullptr;
  return kFalse;
}
template <typename I>
HRESULT CDocHostSite::DefaultUiHandler<I>::GetExternal(doc_host::IDispatch** external) {
  if (external != nullptr) *external = nullptr;
  return kFalse;
}
template <typename I>
HRESULT CDocHostSite::DefaultUiHandler<I>::TranslateUrl(std::uint32_t, const std::wstring&,
                                                        std::wstring* translated) {
  if (translated != nullptr) translated->clear();
  return kFalse;
}
template <typename I>
HRESULT CDocHostSite::DefaultUiHandler<I>::FilterDataObject(com::IUnknown*, com::IUnknown** replacement) {
  if (replacement != nullptr) *replacement = nullptr;
  return kFalse;
}

HRESULT CDocHostSite::XDocHostUIHandler::ShowContextMenu(std::uint32_t menuId, Point point,
                                                         com::IUnknown* commandTarget,
                                                         com::IUnknown* object) {
  return site_->view->OnShowContextMenu(menuId, point, commandTarget, object);
}
HRESULT CDocHostSite::XDocHostUIHandler::GetHostInfo(HostUiInfo* info) {
  return site_->view->OnGetHostInfo(info);
}
HRESULT CDocHostSite::XDocHostUIHandler::GetDropTarget(com::IUnknown* dropTarget,
                                                       com::IUnknown** replacement) {
  return site_->view->OnGetDropTarget(dropTarget, replacement);
}
HRESULT CDocHostSite::XDocHostUIHandler::GetExternal(doc_host::IDispatch** external) {
  return site_->view->OnGetExternal(external);
}

// IDocHostUIHandler2 answers on its own, without the view.

HRESULT CDocHostSite::XDocHostUIHandler2::ShowContextMenu(std::uint32_t, Point, com::IUnknown*, com::IUnknown*) {
  return kFalse;
}
HRESULT CDocHostSite::XDocHostUIHandler2::GetHostInfo(HostUiInfo*) { return kFalse; }
HRESULT CDocHostSite::XDocHostUIHandler2::ShowUI(std::uint32_t, com::IUnknown*, com::IUnknown*,
                                                 com::IUnknown*, com::IUnknown*) {
  return kFalse;
}
HRESULT CDocHostSite::XDocHostUIHandler2::HideUI() { return kFalse; }
HRESULT CDocHostSite::XDocHostUIHandler2::UpdateUI() { return kFalse; }
HRESULT CDocHostSite::XDocHostUIHandler2::EnableModeless(bool) { return kFalse; }
HRESULT CDocHostSite::XDocHostUIHandler2::OnDocWindowActivate(bool) { return kFalse; }
HRESULT CDocHostSite::XDocHostUIHandler2::OnFrameWindowActivate(bool) { return kFalse; }
HRESULT CDocHostSite::XDocHostUIHandler2::ResizeBorder(int, int, int, int, com::IUnknown*, bool) {
  return kFalse;
}
HRESULT CDocHostSite::XDocHostUIHandler2::TranslateAccelerator(std::uint32_t, const com::Guid*, std::uint32_t) {
  return kFalse;
}
HRESULT CDocHostSite::XDocHostUIHandler2::GetOptionKeyPath(std::wstring*, std::uint32_t) { return kFalse; }
HRESULT CDocHostSite::XDocHostUIHandler2::GetDropTarget(com::IUnknown*, com::IUnknown**) { return kFalse; }
HRESULT CDocHostSite::XDocHostUIHandler2::GetExternal(doc_host::IDispatch**) { return kFalse; }
HRESULT CDocHostSite::XDocHostUIHandler2::TranslateUrl(std::uint32_t, const std::wstring&, std::wstring*) {
  return kFalse;
}
HRESULT CDocHostSite::XDocHostUIHandler2::FilterDataObject(com::IUnknown*, com::IUnknown**) { return kFalse; }
HRESULT CDocHostSite::XDocHostUIHandler2::GetOverrideKeyPath(std::wstring* keyPath, std::uint32_t) {
  if (keyPath != nullptr) keyPath->clear();
  return kFalse;
}

// IInternetSecurityManager: the platform's own manager answers all but the URL actions.

HRESULT CDocHostSite::XInternetSecurityManager::SetSecuritySite(com::IUnknown*) { return kDefaultAction; }
HRESULT CDocHostSite::XInternetSecurityManager::GetSecuritySite(com::IUnknown**) { return kDefaultAction; }
HRESULT CDocHostSite::XInternetSecurityManager::MapUrlToZone(const std::wstring&, std::uint32_t*, std::uint32_t) {
  return kDefaultAction;
}
HRESULT CDocHostSite::XInternetSecurityManager::GetSecurityId(const std::wstring&, std::vector<std::uint8_t>*) {
  return kDefaultAction;
}
HRESULT CDocHostSite::XInternetSecurityManager::QueryCustomPolicy(const std::wstring&, const com::Guid&,
                                                                  std::vector<std::uint8_t>*) {
  return kDefaultAction;
}
HRESULT CDocHostSite::XInternetSecurityManager::SetZoneMapping(std::uint32_t, const std::wstring&, std::uint32_t) {
  return kDefaultAction;
}
HRESULT CDocHostSite::XInternetSecurityManager::GetZoneMappings(std::uint32_t, std::vector<std::wstring>*,
                                                                std::uint32_t) {
  return kDefaultAction;
}

HRESULT CDocHostSite::XInternetSecurityManager::ProcessUrlAction(
    const std::wstring& url, std::uint32_t action, std::uint8_t* policy, std::uint32_t policySize,
    const std::uint8_t*, std::uint32_t, std::uint32_t, std::uint32_t) {
  constexpr std::uint32_t kAllow = 0;
  constexpr std::uint32_t kDisallow = 3;
  if (!site_->view->IsServicePage(url)) return kDefaultAction;
  std::uint32_t chosen;
  if (action >= 0x1200 && action <= 0x13FF) {
    chosen = kAllow;
  } else if ((action >= 0x1C00 && action <= 0x1CFF) || action == 0x1605) {
    return kDefaultAction;
  } else if (action == 0x1406) {
    chosen = kDisallow;
  } else if (action >= 0x1400 && action <= 0x15FF) {
    chosen = kAllow;
  } else {
    return kDefaultAction;
  }
  if (policy == nullptr || policySize < 4) return kFalse;
  for (int i = 0; i < 4; ++i) policy[i] = static_cast<std::uint8_t>(chosen >> (8 * i));
  return kOk;
}

// IServiceProvider: only the security manager is handed out.

HRESULT CDocHostSite::XServiceProvider::QueryService(const com::Guid& service, const com::Guid& iid,
                                                     void** object) {
  if (service == doc_host::kIidInternetSecurityManager && iid == doc_host::kIidInternetSecurityManager) {
    return site_->QueryInterface(iid, object);
  }
  if (object != nullptr) *object = nullptr;
  return kNoInterface;
}

