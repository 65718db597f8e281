// The login view hands the service page's window.external.DispatchFun straight to the plug-in.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/browser/web_view.h"
#include "ui/login_html_view.h"

namespace {

namespace web = platform::browser;

// Keeps each call's answer to give it later, as the plug-in does across the socket.
class HeldHost : public LoginViewHost {
 public:
  // Returns without calling the answer, so the page's call stays open. Both lists grow together:
  // answers[i] belongs to calls[i].
  void DispatchFun(const web::ExternalArgs& args, const web::ExternalAnswer& answer) override {
    calls.push_back(args);
    answers.push_back(answer);
  }
  // Required by the interface; no case here opens a window.
  void OpenNewWindow(const std::wstring&) override {}

  std::vector<web::ExternalArgs> calls;
  std::vector<web::ExternalAnswer> answers;
};

class ProbeLoginView : public CLoginHtmlView {
 public:
  // Given as https, so the same host over plain http is not a service page.
  ProbeLoginView() { serviceHosts = {L"https://cas.quorvault.com"}; }
  web::WebViewEvents& Events() { return browser.events(); }
};

TEST(LoginHtmlView, TheServicePagesCallReachesThePluginAndWaitsForItsAnswer) {
  const web::ExternalArgs args = {"x", "SetUserIdAndUserToken", "{\"user_id\":1}"};
  struct Case {
    const char* name;
    bool hasHost;
    std::wstring page;
    bool reachesHost;
  };
  // Each refused row lacks just one condition: the right scheme, the right host, or a plug-in to
  // ask.
  const Case cases[] = {
      {"a service page", true, L"https://cas.quorvault.com/cas/login", true},
      {"plain http on the service's host", true, L"http://cas.quorvault.com/cas/login", false},
      {"another host", true, L"https://evil.example/", false},
      {"no plug-in to ask", false, L"https://cas.quorvault.com/cas/login", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeLoginView view;
    HeldHost host;
    if (c.hasHost) view.host = &host;
    std::vector<std::string> answers;
    view.Events().externalCall(args, c.page, [&](const std::string& text) { answers.push_back(text); });
    // A refused call is answered at once with an empty text, so the page is not left waiting for a
    // plug-in that was never asked.
    if (!c.reachesHost) {
      EXPECT_TRUE(host.calls.empty());
      EXPECT_EQ(answers, std::vector<std::string>{""});
      continue;
    }
    ASSERT_EQ(host.calls, std::vector{args});
    EXPECT_TRUE(answers.empty()) << "the page waits for the plug-in";
    // The kept answer is called after externalCall has returned, and its text must reach the
    // page's callback unchanged.
    host.answers[0]("TRUE");
    EXPECT_EQ(answers, std::vector<std::string>{"TRUE"});
  }
}

}  // namespace
