#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ui/doc_host_site.h"
#include "ui/ember_html_view.h"

namespace {

using com::kDefaultAction;
using com::kFalse;
using com::kNoInterface;
using com::kOk;

doc_host::IInternetSecurityManager& SecurityManager(CEmberHtmlView& view) {
  void* object = nullptr;
  EXPECT_EQ(view.Site()->QueryInterface(doc_host::kIidInternetSecurityManager, &object), kOk);
  auto* manager = static_cast<doc_host::IInternetSecurityManager*>(object);
  manager->Release();
  return *manager;
}

TEST(DocHostSite, AnswersUrlActionsOnlyForServicePages) {
  CEmberHtmlView view;
  view.serviceHosts = {L"https://cfg.quorvault.com", L"https://cws.quorvault.com", L"https://cas.quorvault.com"};
  struct Case {
    const char* name;
    std::wstring url;
    std::uint32_t action;
    std::uint32_t bufferSize;
    com::HRESULT answer;
    int written;  // -1: nothing written
  };
  const std::wstring service = L"https://cws.quorvault.com/cas/login";
  const Case cases[] = {
      {"ActiveX", service, 0x1201, 4, kOk, 0},
      {"ActiveX range end", service, 0x13FF, 4, kOk, 0},
      {"cross-domain data", service, 0x1406, 4, kOk, 3},
      {"scripting", service, 0x1400, 4, kOk, 0},
      {"Java", service, 0x1C00, 4, kDefaultAction, -1},
      {"HTML Java run", service, 0x1605, 4, kDefaultAction, -1},
      {"download", service, 0x1001, 4, kDefaultAction, -1},
      {"short buffer", service, 0x1200, 2, kFalse, -1},
      {"another host", L"https://evil.example/cas/login", 0x1201, 4, kDefaultAction, -1},
      {"the auth server's host with other case", L"https://CAS.Quorvault.com/", 0x1400, 4, kOk, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint8_t policy[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(SecurityManager(view).ProcessUrlAction(c.url, c.action, policy, c.bufferSize, nullptr, 0, 0, 0),
              c.answer);
    if (c.written < 0) {
      EXPECT_EQ(policy[0], 0xAA);
    } else {
      EXPECT_EQ(policy[0], c.written);
      EXPECT_EQ(policy[1] | policy[2] | policy[3], 0);
    }
  }
}

TEST(DocHostSite, HandsOutOnlyTheSecurityManagerAsAService) {
  CEmberHtmlView view;
  void* provider = nullptr;
  ASSERT_EQ(view.Site()->QueryInterface(doc_host::kIidServiceProvider, &provider), kOk);
  auto* services = static_cast<doc_host::IServiceProvider*>(provider);
  void* object = &view;
  EXPECT_EQ(services->QueryService(doc_host::kIidInternetSecurityManager, doc_host::kIidDocHostShowUI, &object),
            kNoInterface);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(services->QueryService(doc_host::kIidInternetSecurityManager,
                                   doc_host::kIidInternetSecurityManager, &object),
            kOk);
  EXPECT_EQ(object, static_cast<doc_host::IInternetSecurityManager*>(&view.Site()->m_xInternetSecurityManager));
  static_cast<doc_host::IInternetSecurityManager*>(object)->Release();
  services->Release();
  void* unknown = nullptr;
  EXPECT_EQ(view.Site()->QueryInterface(doc_host::kIidDispatch, &unknown), kNoInterface);
  EXPECT_EQ(unknown, nullptr);
}

TEST(DocHostSite, ContextMenusFollowTheViewsMode) {
  CEmberHtmlView view;
  auto* handler = static_cast<doc_host::IDocHostUIHandler*>(&view.Site()->m_xDocHostUIHandler);
  struct Case {
    int mode;
    std::uint32_t menu;
    com::HRESULT answer;
  };
  const Case cases[] = {
      {1, doc_host::kContextMenuDefault, kFalse}, {1, doc_host::kContextMenuControl, kFalse},
      {0, doc_host::kContextMenuDefault, kOk},    {0, doc_host::kContextMenuTextSelect, kOk},
      {2, doc_host::kContextMenuControl, kFalse}, {2, doc_host::kContextMenuTextSelect, kFalse},
      {2, doc_host::kContextMenuDefault, kOk},    {3, doc_host::kContextMenuTextSelect, kFalse},
      {3, doc_host::kContextMenuDefault, kOk},    {7, doc_host::kContextMenuDefault, kFalse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " menu " << c.menu);
    view.contextMenuMode = c.mode;
    EXPECT_EQ(handler->ShowContextMenu(c.menu, {}, nullptr, nullptr), c.answer);
  }
}

TEST(DocHostSite, GivesTheViewsHostFlagsAndExternalObject) {
  CEmberHtmlView view;
  auto* handler = static_cast<doc_host::IDocHostUIHandler*>(&view.Site()->m_xDocHostUIHandler);
  doc_host::HostUiInfo info;
  EXPECT_EQ(handler->GetHostInfo(&info), kOk);
  EXPECT_EQ(info.size, 32u);
  EXPECT_EQ(info.flags, 0x00040004u);
  EXPECT_EQ(handler->TranslateAccelerator(0, nullptr, 0), com::kNotImplemented);
  EXPECT_EQ(handler->ShowUI(0, nullptr, nullptr, nullptr, nullptr), kFalse);
  EXPECT_EQ(handler->HideUI(), kOk);

  doc_host::IDispatch* external = nullptr;
  ASSERT_EQ(handler->GetExternal(&external), kOk);
  std::int32_t id = 0;
  EXPECT_NE(external->GetIdOfName(L"DispatchFun", &id), kOk) << "the base view has no methods";
  external->Release();

  auto* second = static_cast<doc_host::IDocHostUIHandler2*>(&view.Site()->m_xDocHostUIHandler2);
  EXPECT_EQ(second->GetHostInfo(&info), kFalse);
  EXPECT_EQ(second->GetOverrideKeyPath(nullptr, 0), kFalse);
}

// The browser scales the page by the screen's resolution already; the view's zoom only makes up
// the rest, so the page is laid out as at 96 dpi.
TEST(EmberHtmlView, ZoomsOnlyByWhatTheBrowsersOwnScalingLeaves) {
  struct Case {
    int dialogDpi;
    double browserScale;
    int percent;
  };
  for (const Case& c : {Case{96, 1.0, 100}, Case{120, 1.25, 100}, Case{144, 1.5, 100}, Case{192, 2.0, 100},
                        Case{97, 97.0 / 96.0, 100}, Case{120, 1.0, 125}, Case{192, 1.5, 133}}) {
    SCOPED_TRACE(c.dialogDpi);
    const double scale = static_cast<double>(static_cast<float>(c.dialogDpi) / 96.0f);
    EXPECT_EQ(CEmberHtmlView::ZoomPercentFor(scale, c.browserScale), c.percent);
  }
}

TEST(EmberHtmlView, HasNoTitleBeforeTheFirstDocument) {
  CEmberHtmlView view;
  EXPECT_EQ(view.GetDocumentTitle(), L"");
}

}  // namespace
