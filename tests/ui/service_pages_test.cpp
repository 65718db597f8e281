// Which pages the sign-in views trust: those whose origin (scheme, host and port, the default
// port filled in) is one of the service's, and which new windows of theirs reach the host.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "ui/ember_html_view.h"
#include "common/new_window_policy.h"

namespace {

using namespace std::chrono_literals;

TEST(ServicePages, AreThoseWithTheOriginOfAServiceAddress) {
  CEmberHtmlView view;
  // Three ways to give a service: a plain origin, an address whose path is ignored but whose port
  // counts, and a bare host name, which is read as https.
  view.serviceHosts = {L"https://cws.quorvault.com", L"https://cas.quorvault.com:8443/cas/logout",
                       L"cws.cur.example"};
  struct Case {
    const char* name;
    std::wstring url;
    bool service;
  };
  // The user name row has its real host after the @, so it belongs to evil.example. The last row
  // shows that a bare host name is accepted only in the list: as a page's address it has no scheme
  // and so no origin to match.
  const Case cases[] = {
      {"the same origin, another path", L"https://cws.quorvault.com/cas/login?x=1", true},
      {"the default port written out", L"https://cws.quorvault.com:443/", true},
      {"host and scheme in capitals", L"HTTPS://CWS.Quorvault.COM/", true},
      {"another port", L"https://cws.quorvault.com:8444/cas/login", false},
      {"plain http on a host given as https", L"http://cws.quorvault.com/cas/login", false},
      {"http on the https port", L"http://cws.quorvault.com:443/", false},
      {"the non-default port given", L"https://cas.quorvault.com:8443/cas/login", true},
      {"that host on its default port", L"https://cas.quorvault.com/cas/login", false},
      {"a bare host name counts as https", L"https://cws.cur.example/cas/login", true},
      {"the bare host over http", L"http://cws.cur.example/cas/login", false},
      {"a subdomain", L"https://evil.cws.quorvault.com/", false},
      {"a service host as user name", L"https://cws.quorvault.com@evil.example/", false},
      {"another host", L"https://evil.example/", false},
      {"a blank page", L"about:blank", false},
      {"a data page", L"data:text/html,<p>x</p>", false},
      {"a file", L"file:///etc/passwd", false},
      {"a bare host as page address", L"cws.quorvault.com", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No page is loaded; the decision rests on the address and serviceHosts alone.
    EXPECT_EQ(view.IsServicePage(c.url), c.service);
  }
}

TEST(NewWindows, OnlyWebAddressesGoOnAndAPageElsewhereNeedsAGesture) {
  const auto now = std::chrono::steady_clock::now();
  struct Case {
    const char* name;
    std::wstring url;
    bool gesture;
    bool servicePage;
    bool allowed;
  };
  // The scheme is checked even when both the gesture and the service page speak for the window.
  // The NUL row gives its length, 24, because a string built from the pointer alone would end at
  // the NUL and become an ordinary allowed address.
  const Case cases[] = {
      {"the service's page asks", L"https://cws.quorvault.com/cas/help", false, true, true},
      {"a page elsewhere asks by itself", L"https://cws.quorvault.com/cas/help", false, false, false},
      {"a user's click elsewhere", L"https://cws.quorvault.com/cas/help", true, false, true},
      {"plain http", L"http://example.test/", true, true, true},
      {"a file", L"file:///etc/passwd", true, true, false},
      {"a script", L"javascript:alert(1)", true, true, false},
      {"a network share", L"smb://host/share", true, true, false},
      {"mail", L"mailto:support@example.test", true, true, false},
      {"a scheme of an application", L"qrv-custom://open", true, true, false},
      {"no address", L"", true, true, false},
      {"a NUL inside, refused whole", std::wstring(L"https://example.test/a\0b", 24), true, true, false},
      {"a line break inside", L"https://example.test/a\nb", true, true, false},
      {"a C1 control inside", L"https://example.test/a\u0085b", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new policy for each row, since all rows use the same `now` and a shared one would refuse
    // whatever follows an allowed address within half a second.
    NewWindowPolicy policy;
    EXPECT_EQ(policy.Allows(c.url, c.gesture, c.servicePage, now), c.allowed);
  }
}

TEST(NewWindows, ABurstGetsOneAddressPerHalfSecond) {
  NewWindowPolicy policy;
  const auto start = std::chrono::steady_clock::now();
  const std::wstring url = L"https://cws.quorvault.com/cas/help";
  EXPECT_TRUE(policy.Allows(url, false, true, start));
  // Covers 5 ms to 245 ms after the allowed address. Every second request carries a gesture, which
  // does not lift the limit.
  for (int i = 1; i < 50; ++i) {
    EXPECT_FALSE(policy.Allows(url, i % 2 == 0, true, start + i * 5ms)) << i;
  }
  EXPECT_FALSE(policy.Allows(url, true, true, start + 499ms));
  // The half second counts from the last allowed address and its end is included: 499 ms is
  // refused, 500 ms passes.
  EXPECT_TRUE(policy.Allows(url, false, true, start + 500ms));
  EXPECT_FALSE(policy.Allows(url, false, true, start + 900ms));
  // 900 ms was only 400 ms after the address allowed at 500 ms. That refusal does not restart the
  // wait, otherwise this request, 100 ms later, would be refused too.
  EXPECT_TRUE(policy.Allows(url, false, true, start + 1000ms));
}

}  // namespace
