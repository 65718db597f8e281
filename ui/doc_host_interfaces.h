/*
 * Declares the abstract classes and identifiers by which an embedded browser and its host talk.
 * Each class derives from com::IUnknown, so callers reach one interface from another by Guid and
 * end their use with Release. Methods report through an HRESULT and hand results back through
 * pointers. Texts and lists are standard C++ types, so the classes share names and identifiers
 * with the Windows interfaces but not their binary layout.
 */
#pragma once

// The interfaces through which the embedded browser asks its host how to behave, in the shape
// the host answers them: script message boxes, host flags and menus, the external object, URL
// actions and the service that hands out the security manager.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/com_object.h"

namespace doc_host {

using com::Guid;
using com::HRESULT;

// These are the values Windows publishes for the interfaces of the same names. The first two
// differ only in data1, and Guid's comparison covers every field, so one wrong digit makes an
// interface impossible to find.
inline constexpr Guid kIidDocHostShowUI{0xC4D244B0, 0xD43E, 0x11CF, {0x89, 0x3B, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x1A}};
inline constexpr Guid kIidDocHostUIHandler{0xBD3F23C0, 0xD43E, 0x11CF, {0x89, 0x3B, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x1A}};
inline constexpr Guid kIidDocHostUIHandler2{0x3050F6D0, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};
inline constexpr Guid kIidInternetSecurityManager{0x79EAC9EE, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
inline constexpr Guid kIidServiceProvider{0x6D5140C1, 0x7436, 0x11CE, {0x80, 0x34, 0x00, 0xAA, 0x00, 0x60, 0x09, 0xFA}};
// Differs from com::kIidUnknown only in data1, 0x00020400 against 0.
inline constexpr Guid kIidDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The browser's context menu kinds.
inline constexpr std::uint32_t kContextMenuDefault = 0;
// The kinds are plain numbers to compare for equality, not bits to combine.
inline constexpr std::uint32_t kContextMenuControl = 2;
inline constexpr std::uint32_t kContextMenuTextSelect = 4;

// These are single bits, joined with "|" in HostUiInfo::flags: all three together give 0x4000C.
inline constexpr std::uint32_t kHostFlagNo3dBorder = 0x4;
inline constexpr std::uint32_t kHostFlagScrollNo = 0x8;
inline constexpr std::uint32_t kHostFlagTheme = 0x40000;

struct Point {
  int x = 0;
  int y = 0;
};

// The struct does not own its two texts and frees nothing, so whatever hostCss and hostNamespace
// point to must live as long as they are read.
struct HostUiInfo {
  std::uint32_t size = 0;
  std::uint32_t flags = 0;
  std::uint32_t doubleClick = 0;
  const wchar_t* hostCss = nullptr;
  const wchar_t* hostNamespace = nullptr;
};

// The page's external object: methods found by name, called with texts, answering a text.
class IDispatch : public com::IUnknown {
 public:
  // A call takes two steps: the name is turned into an id here, and Invoke is then given that id.
  // For the sign-in page's window.external.DispatchFun("", command, data) the name is
  // "DispatchFun" and Invoke gets three texts.
  virtual HRESULT GetIdOfName(const std::wstring& name, std::int32_t* id) = 0;
  virtual HRESULT Invoke(std::int32_t id, const std::vector<std::wstring>& arguments,
                         std::wstring* result) = 0;

 protected:
  // Protected and not virtual, here and in the interfaces below: deleting through an interface
  // pointer does not compile, so an object's life ends through Release.
  ~IDispatch() = default;
};

class IDocHostShowUI : public com::IUnknown {
 public:
  // caption is null when the box has none; result receives the pressed button.
  virtual HRESULT ShowMessage(std::uint64_t owner, const std::wstring& text, const std::wstring* caption,
                              std::uint32_t type, const std::wstring& helpFile,
                              std::uint32_t helpContext, std::int32_t* result) = 0;
  virtual HRESULT ShowHelp(std::uint64_t owner, const std::wstring& helpFile, std::uint32_t command,
                           std::uint32_t data, Point point, com::IUnknown* object) = 0;

 protected:
  ~IDocHostShowUI() = default;
};

class IDocHostUIHandler : public com::IUnknown {
 public:
  // By the Windows convention kOk means that the host has dealt with the menu and the browser
  // shows none, while kFalse lets the browser show its own.
  virtual HRESULT ShowContextMenu(std::uint32_t menuId, Point point, com::IUnknown* commandTarget,
                                  com::IUnknown* object) = 0;
  virtual HRESULT GetHostInfo(HostUiInfo* info) = 0;
  virtual HRESULT ShowUI(std::uint32_t id, com::IUnknown* activeObject, com::IUnknown* commandTarget,
                         com::IUnknown* frame, com::IUnknown* documentWindow) = 0;
  virtual HRESULT HideUI() = 0;
  virtual HRESULT UpdateUI() = 0;
  virtual HRESULT EnableModeless(bool enable) = 0;
  virtual HRESULT OnDocWindowActivate(bool activate) = 0;
  virtual HRESULT OnFrameWindowActivate(bool activate) = 0;
  virtual HRESULT ResizeBorder(int left, int top, int right, int bottom, com::IUnknown* window,
                               bool frameWindow) = 0;
  virtual HRESULT TranslateAccelerator(std::uint32_t message, const Guid* group,
                                       std::uint32_t command) = 0;
  virtual HRESULT GetOptionKeyPath(std::wstring* keyPath, std::uint32_t reserved) = 0;
  // By COM convention an interface handed back through an out pointer carries a reference that the
  // receiver releases; this goes for GetExternal and FilterDataObject too.
  virtual HRESULT GetDropTarget(com::IUnknown* dropTarget, com::IUnknown** replacement) = 0;
  virtual HRESULT GetExternal(IDispatch** external) = 0;
  virtual HRESULT TranslateUrl(std::uint32_t translate, const std::wstring& url,
                               std::wstring* translated) = 0;
  virtual HRESULT FilterDataObject(com::IUnknown* dataObject, com::IUnknown** replacement) = 0;

 protected:
  ~IDocHostUIHandler() = default;
};

// Has its own identifier, so a browser asks for it separately; one object can answer both, as this
// class contains the whole of IDocHostUIHandler.
class IDocHostUIHandler2 : public IDocHostUIHandler {
 public:
  virtual HRESULT GetOverrideKeyPath(std::wstring* keyPath, std::uint32_t reserved) = 0;

 protected:
  ~IDocHostUIHandler2() = default;
};

class IInternetSecurityManager : public com::IUnknown {
 public:
  virtual HRESULT SetSecuritySite(com::IUnknown* site) = 0;
  virtual HRESULT GetSecuritySite(com::IUnknown** site) = 0;
  virtual HRESULT MapUrlToZone(const std::wstring& url, std::uint32_t* zone, std::uint32_t flags) = 0;
  virtual HRESULT GetSecurityId(const std::wstring& url, std::vector<std::uint8_t>* id) = 0;
  // policy is a raw buffer of policySize bytes, so an implementation must not write beyond that
  // size. com::kDefaultAction is the Windows code for leaving the decision to the browser's own
  // zone rules.
  virtual HRESULT ProcessUrlAction(const std::wstring& url, std::uint32_t action, std::uint8_t* policy,
                                   std::uint32_t policySize, const std::uint8_t* context,
                                   std::uint32_t contextSize, std::uint32_t flags,
                                   std::uint32_t reserved) = 0;
  virtual HRESULT QueryCustomPolicy(const std::wstring& url, const Guid& key,
                                    std::vector<std::uint8_t>* policy) = 0;
  virtual HRESULT SetZoneMapping(std::uint32_t zone, const std::wstring& pattern,
                                 std::uint32_t flags) = 0;
  virtual HRESULT GetZoneMappings(std::uint32_t zone, std::vector<std::wstring>* mappings,
                                  std::uint32_t flags) = 0;

 protected:
  ~IInternetSecurityManager() = default;
};

class IServiceProvider : public com::IUnknown {
 public:
  // service names what is wanted and iid the interface to get it through; for the security manager
  // both are kIidInternetSecurityManager.
  virtual HRESULT QueryService(const Guid& service, const Guid& iid, void** object) = 0;

 protected:
  ~IServiceProvider() = default;
};

}  // namespace doc_host
