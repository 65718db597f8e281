// The browser host's answers that this browser never asks for, kept with the host's decisions.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "ui/doc_host_site.h"
#include "ui/ember_html_view.h"

namespace {

using Answer = CDocHostSite::Answer;
using Interface = CDocHostSite::Interface;
using UiQuestion = CDocHostSite::UiQuestion;
using UrlPolicy = CDocHostSite::UrlPolicy;

TEST(DocHostSite, AnswersUrlActionsOnlyForServicePages) {
  CEmberHtmlView view;
  view.serviceHosts = {L"https://cfg.quorvault.com", L"https://cws.quorvault.com", L"https://cas.quorvault.com"};
  const CDocHostSite site(view);
  struct Case {
    const char* name;
    std::wstring url;
    std::uint32_t action;
    std::optional<UrlPolicy> policy;  // nullopt: the platform's own manager decides
  };
  const std::wstring service = L"https://cws.quorvault.com/cas/login";
  // 0x1406 lies between 0x1400 and 0x15FF, which are both allowed, yet it is disallowed, so the
  // single code has to win over its range. 0x1605 is just past that range and goes to the
  // platform. On another host even 0x1201 is left to the platform rather than refused. The last
  // case shows that hosts match whatever their case.
  const Case cases[] = {
      {"ActiveX", service, 0x1201, UrlPolicy::kAllow},
      {"ActiveX range end", service, 0x13FF, UrlPolicy::kAllow},
      {"cross-domain data", service, 0x1406, UrlPolicy::kDisallow},
      {"scripting", service, 0x1400, UrlPolicy::kAllow},
      {"scripting range end", service, 0x15FF, UrlPolicy::kAllow},
      {"Java", service, 0x1C00, std::nullopt},
      {"HTML Java run", service, 0x1605, std::nullopt},
      {"download", service, 0x1001, std::nullopt},
      {"another host", L"https://evil.example/cas/login", 0x1201, std::nullopt},
      {"the auth server's host with other case", L"https://CAS.Quorvault.com/", 0x1400, UrlPolicy::kAllow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(site.ProcessUrlAction(c.url, c.action), c.policy);
  }
}

TEST(DocHostSite, HandsOutOnlyTheSecurityManagerAsAService) {
  CEmberHtmlView view;
  const CDocHostSite site(view);
  struct Case {
    const char* name;
    Interface service;
    Interface asked;
    bool handedOut;
  };
  // Both identifiers have to name the security manager; one of them alone is not enough, whichever
  // side it is on. The UI handler asked for as itself shows that matching identifiers do not
  // suffice either.
  const Case cases[] = {
      {"the security manager as itself", Interface::kInternetSecurityManager, Interface::kInternetSecurityManager, true},
      {"the security manager as another interface", Interface::kInternetSecurityManager, Interface::kDocHostShowUi,
       false},
      {"another service as the security manager", Interface::kServiceProvider, Interface::kInternetSecurityManager,
       false},
      {"the UI handler", Interface::kDocHostUiHandler, Interface::kDocHostUiHandler, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // What is handed out is the site object itself, so the test compares addresses and not just
    // whether something came back.
    EXPECT_EQ(site.QueryService(c.service, c.asked), c.handedOut ? &site : nullptr);
  }
}

// The second handler never asks the view and never does anything itself, where the first
// handler does some of the work and refuses to take keys.
TEST(DocHostSite, LeavesTheBrowsersUiToTheBrowserAndTakesNoKeys) {
  struct Case {
    UiQuestion question;
    Answer first;
  };
  // kDone claims the event for the host, kBrowsersOwn leaves it to the browser, and
  // kNotImplemented is what keeps keys with the browser. Changing one for another alters who acts.
  const Case cases[] = {
      {UiQuestion::kShowUi, Answer::kBrowsersOwn},
      {UiQuestion::kHideUi, Answer::kDone},
      {UiQuestion::kUpdateUi, Answer::kDone},
      {UiQuestion::kEnableModeless, Answer::kDone},
      {UiQuestion::kDocWindowActivate, Answer::kDone},
      {UiQuestion::kFrameWindowActivate, Answer::kDone},
      {UiQuestion::kResizeBorder, Answer::kDone},
      {UiQuestion::kTranslateAccelerator, Answer::kNotImplemented},
      {UiQuestion::kOptionKeyPath, Answer::kBrowsersOwn},
      {UiQuestion::kDropTarget, Answer::kBrowsersOwn},
      {UiQuestion::kTranslateUrl, Answer::kBrowsersOwn},
      {UiQuestion::kFilterDataObject, Answer::kBrowsersOwn},
  };
  for (const auto& c : cases) {
    // The number is the enumerator's value, since the enum has no printed form.
    SCOPED_TRACE(static_cast<int>(c.question));
    EXPECT_EQ(CDocHostSite::UiHandlerAnswer(c.question), c.first);
  }
  // These take no question: one fixed answer serves every call, and no view is needed to get it.
  EXPECT_EQ(CDocHostSite::SecondUiHandlerAnswer(), Answer::kBrowsersOwn);
  EXPECT_EQ(CDocHostSite::ShowHelp(), Answer::kNotImplemented);
  EXPECT_EQ(CDocHostSite::SecurityManagerAnswer(), Answer::kPlatformDefault);
}

}  // namespace
