#pragma once

#include <atomic>
#include <cstdint>

#include "ui/doc_host_interfaces.h"

class CEmberHtmlView;

// The browser's site in its host view: five interfaces on one reference count, answering the
// browser's questions through the view that created the site.
class CDocHostSite final {
 public:
  explicit CDocHostSite(CEmberHtmlView* view);
  CDocHostSite(const CDocHostSite&) = delete;
  CDocHostSite& operator=(const CDocHostSite&) = delete;

  // The site's one interface table: the five nested objects, then IUnknown.
  com::HRESULT QueryInterface(const com::Guid& iid, void** object);
  std::uint32_t AddRef();
  std::uint32_t Release();

  CEmberHtmlView* view;

 private:
  virtual ~CDocHostSite() = default;

  // Every nested object's IUnknown is the site's.
  template <typename Interface>
  class Nested : public Interface {
   public:
    explicit Nested(CDocHostSite* site) : site_(site) {}
    com::HRESULT QueryInterface(const com::Guid& iid, void** object) override {
      return site_->QueryInterface(iid, object);
    }
    std::uint32_t AddRef() override { return site_->AddRef(); }
    std::uint32_t Release() override { return site_->Release(); }

   protected:
    CDocHostSite* site_;
  };

  class XDocHostShowUI : public Nested<doc_host::IDocHostShowUI> {
   public:
    using Nested::Nested;
    com::HRESULT ShowMessage(std::uint64_t owner, const std::wstring& text, const std::wstring* caption,
                             std::uint32_t type, const std::wstring& helpFile,
                             std::uint32_t helpContext, std::int32_t* result) override;
    com::HRESULT ShowHelp(std::uint64_t, const std::wstring&, std::uint32_t, std::uint32_t,
                          doc_host::Point, com::IUnknown*) override;
  };

  // The browser's UI questions with the platform's default answers; the handler's own object
  // asks the view for the answers a view may change.
  template <typename Interface>
  class DefaultUiHandler : public Nested<Interface> {
   public:
    using Nested<Interface>::Nested;
    com::HRESULT ShowContextMenu(std::uint32_t, doc_host::Point, com::IUnknown*, com::IUnknown*) override;
    com::HRESULT GetHostInfo(doc_host::HostUiInfo*) override;
    com::HRESULT ShowUI(std::uint32_t, com::IUnknown*, com::IUnknown*, com::IUnknown*, com::IUnknown*) override;
    com::HRESULT HideUI() override;
    com::HRESULT UpdateUI() override;
    com::HRESULT EnableModeless(bool) override;
    com::HRESULT OnDocWindowActivate(bool) override;
    com::HRESULT OnFrameWindowActivate(bool) override;
    com::HRESULT ResizeBorder(int, int, int, int, com::IUnknown*, bool) override;
    com::HRESULT TranslateAccelerator(std::uint32_t, const com::Guid*, std::uint32_t) override;
    com::HRESULT GetOptionKeyPath(std::wstring* keyPath, std::uint32_t) override;
    com::HRESULT GetDropTarget(com::IUnknown*, com::IUnknown** replacement) override;
    com::HRESULT GetExternal(doc_host::IDispatch** external) override;
    com::HRESULT TranslateUrl(std::uint32_t, const std::wstring&, std::wstring* translated) override;
    com::HRESULT FilterDataObject(com::IUnknown*, com::IUnknown** replacement) override;
  };

  class XDocHostUIHandler : public DefaultUiHandler<doc_host::IDocHostUIHandler> {
   public:
    using DefaultUiHandler::DefaultUiHandler;
    com::HRESULT ShowContextMenu(std::uint32_t menuId, doc_host::Point point,
                                 com::IUnknown* commandTarget, com::IUnknown* object) override;
    com::HRESULT GetHostInfo(doc_host::HostUiInfo* info) override;
    com::HRESULT GetDropTarget(com::IUnknown* dropTarget, com::IUnknown** replacement) override;
    com::HRESULT GetExternal(doc_host::IDispatch** external) override;
  };

  // Consults no view: every inherited question answers S_FALSE.
  class XDocHostUIHandler2 : public Nested<doc_host::IDocHostUIHandler2> {
   public:
    using Nested::Nested;
    com::HRESULT ShowContextMenu(std::uint32_t, doc_host::Point, com::IUnknown*, com::IUnknown*) override;
    com::HRESULT GetHostInfo(doc_host::HostUiInfo*) override;
    com::HRESULT ShowUI(std::uint32_t, com::IUnknown*, com::IUnknown*, com::IUnknown*, com::IUnknown*) override;
    com::HRESULT HideUI() override;
    com::HRESULT UpdateUI() override;
    com::HRESULT EnableModeless(bool) override;
    com::HRESULT OnDocWindowActivate(bool) override;
    com::HRESULT OnFrameWindowActivate(bool) override;
    com::HRESULT ResizeBorder(int, int, int, int, com::IUnknown*, bool) override;
    com::HRESULT TranslateAccelerator(std::uint32_t, const com::Guid*, std::uint32_t) override;
    com::HRESULT GetOptionKeyPath(std::wstring*, std::uint32_t) override;
    com::HRESULT GetDropTarget(com::IUnknown*, com::IUnknown**) override;
    com::HRESULT GetExternal(doc_host::IDispatch**) override;
    com::HRESULT TranslateUrl(std::uint32_t, const std::wstring&, std::wstring*) override;
    com::HRESULT FilterDataObject(com::IUnknown*, com::IUnknown**) override;
    com::HRESULT GetOverrideKeyPath(std::wstring*, std::uint32_t) override;
  };

  class XInternetSecurityManager : public Nested<doc_host::IInternetSecurityManager> {
   public:
    using Nested::Nested;
    com::HRESULT SetSecuritySite(com::IUnknown*) override;
    com::HRESULT GetSecuritySite(com::IUnknown**) override;
    com::HRESULT MapUrlToZone(const std::wstring&, std::uint32_t*, std::uint32_t) override;
    com::HRESULT GetSecurityId(const std::wstring&, std::vector<std::uint8_t>*) override;
    com::HRESULT ProcessUrlAction(const std::wstring& url, std::uint32_t action, std::uint8_t* policy,
                                  std::uint32_t policySize, const std::uint8_t*, std::uint32_t,
                                  std::uint32_t, std::uint32_t) override;
    com::HRESULT QueryCustomPolicy(const std::wstring&, const com::Guid&, std::vector<std::uint8_t>*) override;
    com::HRESULT SetZoneMapping(std::uint32_t, const std::wstring&, std::uint32_t) override;
    com::HRESULT GetZoneMappings(std::uint32_t, std::vector<std::wstring>*, std::uint32_t) override;
  };

  class XServiceProvider : public Nested<doc_host::IServiceProvider> {
   public:
    using Nested::Nested;
    com::HRESULT QueryService(const com::Guid& service, const com::Guid& iid, void** object) override;
  };

 public:
  XDocHostShowUI m_xDocHostShowUI{this};
  XDocHostUIHandler m_xDocHostUIHandler{this};
  XDocHostUIHandler2 m_xDocHostUIHandler2{this};
  XInternetSecurityManager m_xInternetSecurityManager{this};
  XServiceProvider m_xServiceProvider{this};

 private:
  std::atomic<std::uint32_t> references_{1};
};
