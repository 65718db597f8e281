// Both roads to the service go where the desktop sends them: the dialog's page (the window
// program's browser) and the automatic sign-in (a host of its own, fresh for each desktop, as
// GLib reads the desktop's settings once per process). A logging proxy on loopback tells which
// requests it carried.
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sign_in_dialog_fixture.h"
#include "tests/secrets/child_program.h"
#include "tests/service/auto_login_fixture.h"
#include "tests/support/http/logging_proxy.h"
#include "tests/support/http/raw_server.h"

using namespace sign_in_dialog_test;

namespace {

namespace fs = std::filesystem;

void SetOrUnset(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

// What the desktop says about proxies, through GSettings' keyfile backend in a folder of the
// test's own, or nothing at all (no desktop: GLib falls back on the environment).
class Desktop {
 public:
  Desktop() {
    std::string pattern = (fs::temp_directory_path() / "qrv-desktop-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    fs::create_directories(root_ / "glib-2.0" / "settings");
  }
  ~Desktop() {
    for (const char* name : {"GSETTINGS_BACKEND", "XDG_CURRENT_DESKTOP", "XDG_CONFIG_HOME", "http_proxy",
                             "https_proxy", "no_proxy"}) {
      ::unsetenv(name);
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // The proxy settings' groups, as the keyfile holds them; empty: no desktop.
  void Use(const std::string& proxy_settings) {
    const bool desktop = !proxy_settings.empty();
    std::ofstream(root_ / "glib-2.0" / "settings" / "keyfile", std::ios::trunc) << proxy_settings;
    SetOrUnset("GSETTINGS_BACKEND", desktop ? std::optional<std::string>("keyfile") : std::nullopt);
    SetOrUnset("XDG_CURRENT_DESKTOP", desktop ? std::optional<std::string>("GNOME") : std::nullopt);
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }

  static std::string Manual(std::uint16_t port) {
    const std::string at = "host='127.0.0.1'\nport=" + std::to_string(port) + "\n";
    return "[system/proxy]\nmode='manual'\nignore-hosts=@as []\n[system/proxy/http]\n" + at +
           "[system/proxy/https]\n" + at;
  }
  static std::string None() { return "[system/proxy]\nmode='none'\nignore-hosts=@as []\n"; }

 private:
  fs::path root_;
};

// A private session bus, for the desktop's proxy script runner, ended with the test.
class SessionBus {
 public:
  SessionBus() {
    FILE* pipe = ::popen("env -u DISPLAY dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1", "r");
    if (pipe == nullptr) return;
    char buffer[512] = {};
    std::string text;
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    ::pclose(pipe);
    std::istringstream words(text);
    words >> address_ >> pid_;
    if (!address_.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~SessionBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  bool Up() const { return pid_ > 0 && !address_.empty(); }

 private:
  std::string address_;
  pid_t pid_ = 0;
};

// The desktop's proxy script, served from loopback: every address through the proxy.
http_test::RawServer ProxyScriptServer(const http_test::LoggingProxy& proxy) {
  const std::string script = "function FindProxyForURL(url, host) { return \"PROXY 127.0.0.1:" +
                             std::to_string(proxy.port()) + "\"; }";
  return http_test::RawServer([script](http_test::RawConnection& connection, const std::string&) {
    connection.Send(http_test::Response("HTTP/1.1 200 OK", script,
                                        "Content-Type: application/x-ns-proxy-autoconfig\r\n"));
  });
}

struct Roads {
  std::size_t dialog_results = 0;
  std::string auto_line;    // the fresh host's report
  std::string auto_output;  // all it wrote, its debug lines among it
};

class NetworkRoute : public SignInDialog {
 protected:
  void SetUp() override {
    SignInDialog::SetUp();
    if (IsSkipped()) return;
    UseSignInPage("/cas/filled/ada@example.test/ada-password");
    host_ = plugin_test::PluginWorld::Context();
    ASSERT_EQ(QRV_InitLoginDLL(&host_), 1);
  }
  void TearDown() override {
    QRV_ReleaseLoginDLL();
    ::unsetenv("QRV_DEBUG_OUTPUT");
    SignInDialog::TearDown();
  }

  // The page signs in through the dialog; then a fresh host signs in automatically with what the
  // page left remembered.
  Roads SignInBothWays() {
    Roads roads;
    HostCalls calls;
    {
      const UserCloses safety(30000);  // a page that never loads must not hold the test
      EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, &calls, 0), 1);
    }
    roads.dialog_results = calls.results.size();
    roads.auto_output = AutoSignIn();
    const auto at = roads.auto_output.find_last_of('\n', roads.auto_output.size() - 2);
    roads.auto_line = roads.auto_output.substr(at == std::string::npos ? 0 : at + 1);
    if (!roads.auto_line.empty() && roads.auto_line.back() == '\n') roads.auto_line.pop_back();
    return roads;
  }

 public:
  // OPTIONS are the host's own (auto_sign_in_host.cpp): "with-gio", "init-twice", "init-only".
  static std::string AutoSignIn(const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv{std::getenv("QRV_AUTO_SIGN_IN_HOST")};
    argv.insert(argv.end(), options.begin(), options.end());
    secrets_test::ChildProgram host(argv, {"QRV_DEBUG_OUTPUT=1"});
    EXPECT_TRUE(host.WaitForEnd(std::chrono::seconds(90))) << host.Output();
    return host.Output();
  }

 protected:
  std::string Origin() const { return service_.baseUrl(); }

  HostContext host_{};
};

std::size_t CountStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
  std::size_t count = 0;
  for (const std::string& line : lines) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

TEST_F(NetworkRoute, BothRoadsTakeTheDesktopsProxyOrTheEnvironmentsAndNeitherWhenTold) {
  Desktop desktop;
  const struct Case {
    const char* name;
    bool manual_desktop;  // else the desktop's mode is none
    bool no_desktop;      // no desktop at all: the environment speaks
    bool http_proxy;      // the environment names the proxy
    bool no_proxy;        // ... and exempts the service's host
    bool through_proxy;
  } cases[] = {
      {"desktop manual", true, false, false, false, true},
      {"desktop none", false, false, false, false, false},
      {"desktop none beats the environment", false, false, true, false, false},
      {"environment", false, true, true, false, true},
      {"environment with no_proxy for the host", false, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http_test::LoggingProxy proxy;
    desktop.Use(c.no_desktop ? "" : c.manual_desktop ? Desktop::Manual(proxy.port()) : Desktop::None());
    SetOrUnset("http_proxy", c.http_proxy ? std::optional(proxy.Address()) : std::nullopt);
    SetOrUnset("https_proxy", c.http_proxy ? std::optional(proxy.Address()) : std::nullopt);
    SetOrUnset("no_proxy", c.no_proxy ? std::optional<std::string>("127.0.0.1") : std::nullopt);

    const Roads roads = SignInBothWays();
    EXPECT_EQ(roads.dialog_results, 1u);
    EXPECT_EQ(roads.auto_line, "session ada@example.test 10001") << roads.auto_output;

    const std::vector<std::string> carried = proxy.RequestLines();
    const std::size_t page = CountStartingWith(carried, "GET " + Origin() + "/cas/filled/");
    const std::size_t profile = CountStartingWith(carried, "GET " + Origin() + "/api/user/info?access-token=");
    EXPECT_EQ(page > 0, c.through_proxy) << "the dialog's page";
    EXPECT_EQ(profile, c.through_proxy ? 1u : 0u) << "the automatic sign-in's profile request";
    if (!c.through_proxy) {
      EXPECT_TRUE(carried.empty()) << carried.front();
    }
    const std::string way = c.through_proxy ? "goes through http://127.0.0.1:" + std::to_string(proxy.port())
                                            : "goes direct";
    EXPECT_NE(roads.auto_output.find("HTTP GET to 127.0.0.1 " + way + "\n"), std::string::npos)
        << roads.auto_output;
  }
}

// The desktop's proxy script, served from loopback, sends both roads to the proxy it names. The
// script runs in GLib's helper on the session bus.
TEST_F(NetworkRoute, BothRoadsFollowTheDesktopsProxyScript) {
  const SessionBus bus;
  ASSERT_TRUE(bus.Up());
  http_test::LoggingProxy proxy;
  const http_test::RawServer pac = ProxyScriptServer(proxy);
  Desktop desktop;
  desktop.Use("[system/proxy]\nmode='auto'\nautoconfig-url='http://127.0.0.1:" + std::to_string(pac.port()) +
              "/proxy.pac'\nignore-hosts=@as []\n");
  const Roads roads = SignInBothWays();
  EXPECT_EQ(roads.dialog_results, 1u);
  EXPECT_EQ(roads.auto_line, "session ada@example.test 10001") << roads.auto_output;
  const std::vector<std::string> carried = proxy.RequestLines();
  EXPECT_GE(CountStartingWith(carried, "GET " + Origin() + "/cas/filled/"), 1u);
  EXPECT_EQ(CountStartingWith(carried, "GET " + Origin() + "/api/user/info?access-token="), 1u);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// A proxy lookup that waits on the desktop (its proxy script never comes) is ended by the host's
// cancellation at once, as a request that waits on its server is.
TEST_F(NetworkRoute, ACancellationEndsALookupThatWaitsForTheProxyScript) {
  const SessionBus bus;
  ASSERT_TRUE(bus.Up());
  http_test::RawServer pac([](http_test::RawConnection& connection, const std::string&) { connection.Hang(); });
  Desktop desktop;
  desktop.Use("[system/proxy]\nmode='auto'\nautoconfig-url='http://127.0.0.1:" + std::to_string(pac.port()) +
              "/proxy.pac'\nignore-hosts=@as []\n");
  world_.Plugin().SaveRememberedEmail(L"ada@example.test");
  world_.Plugin().SaveRememberedToken(L"token-ada");
  secrets_test::ChildProgram host({std::getenv("QRV_AUTO_SIGN_IN_HOST"), "cancel-on-usr1"}, {});
  ASSERT_TRUE(pac.WaitForRequests(1, std::chrono::seconds(20))) << "the lookup never asked for the script";
  ::kill(host.Pid(), SIGUSR1);
  ASSERT_TRUE(host.WaitForEnd(std::chrono::seconds(10))) << host.Output();
  EXPECT_NE(host.Output().find("cancelled in "), std::string::npos) << host.Output();
  EXPECT_NE(host.Output().find("error login http err code: 0,message: maybe cancel http request\n"),
            std::string::npos)
      << host.Output();
  EXPECT_EQ(service_.UserInfoRequests(), 0u);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// A proxy that refuses: the host hears the Part's text for what came back (the proxy's own answer
// over http; over https, a tunnel never made, as an exchange that got no answer), and the debug
// lines name the proxy and what it said.
TEST(NetworkRouteRefused, AProxyThatRefusesIsNamedWithItsAnswer) {
  const struct {
    bool tls;
    const char* callback;
    const char* failure;  // what the failure line says after the proxy's name; empty: no such line
  } cases[] = {
      {false, "error login http err code: 403,message: refused by the proxy\n", ""},
      {true, "error login http err code: 0,message: maybe cancel http request\n",
       " failed: CONNECT tunnel failed, response 403\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tls ? "https" : "http");
    http_test::LoggingProxy proxy(http_test::LoggingProxy::Answer::kRefuse);
    Desktop desktop;
    desktop.Use(Desktop::Manual(proxy.port()));
    qrv_test::LocalServiceOptions options;
    options.tls = c.tls;
    auto_login_test::AutoLoginWorld world(options);
    world.SignedInBefore();
    ::setenv("SSL_CERT_FILE", world.service.caCertPath().c_str(), 1);
    const std::string output = NetworkRoute::AutoSignIn();
    ::unsetenv("SSL_CERT_FILE");
    EXPECT_NE(output.find(c.callback), std::string::npos) << output;
    const std::string through = "HTTP GET to 127.0.0.1 goes through http://127.0.0.1:" + std::to_string(proxy.port());
    EXPECT_NE(output.find(through + "\n"), std::string::npos) << output;
    const std::string failure = "HTTP GET to 127.0.0.1 through http://127.0.0.1:" + std::to_string(proxy.port());
    EXPECT_EQ(output.find(failure + c.failure) != std::string::npos, *c.failure != '\0') << output;
    ASSERT_EQ(proxy.RequestLines().size(), 1u);
    EXPECT_EQ(proxy.RequestLines()[0].rfind(c.tls ? "CONNECT 127.0.0.1:" : "GET http://127.0.0.1:", 0), 0u);
  }
}

// A host that has GIO already has GLib's resolver made at its start, on a thread of the plug-in's
// own: the request that comes next takes the same way as a host without GLib does, whether the
// thread has ended by then or not, after a release and a new start too.
TEST(NetworkRouteInAGioHost, TheResolverMadeAtTheStartAnswersAsTheDesktopSays) {
  const SessionBus bus;  // for the desktop's proxy script
  ASSERT_TRUE(bus.Up());
  const struct {
    const char* name;
    const char* mode;    // the desktop's, or none at all: the environment speaks
    bool http_proxy;     // the environment names the proxy
    bool init_twice;     // the host starts, releases and starts again before it signs in
    bool through_proxy;
  } cases[] = {
      {"desktop manual", "manual", false, false, true},
      {"desktop none beats the environment", "none", true, false, false},
      {"desktop proxy script", "auto", false, false, true},
      {"environment", nullptr, true, false, true},
      {"desktop manual, started twice", "manual", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http_test::LoggingProxy proxy;
    const http_test::RawServer pac = ProxyScriptServer(proxy);
    Desktop desktop;
    const std::string mode = c.mode != nullptr ? c.mode : "";
    desktop.Use(mode == "manual" ? Desktop::Manual(proxy.port())
                : mode == "none" ? Desktop::None()
                : mode == "auto" ? "[system/proxy]\nmode='auto'\nautoconfig-url='http://127.0.0.1:" +
                                       std::to_string(pac.port()) + "/proxy.pac'\nignore-hosts=@as []\n"
                                 : "");
    SetOrUnset("http_proxy", c.http_proxy ? std::optional(proxy.Address()) : std::nullopt);
    auto_login_test::AutoLoginWorld world;
    world.SignedInBefore();
    std::vector<std::string> options{"with-gio"};
    if (c.init_twice) options.emplace_back("init-twice");
    const std::string output = NetworkRoute::AutoSignIn(options);
    EXPECT_NE(output.find("session ada@example.test 10001\n"), std::string::npos) << output;
    const std::string way = c.through_proxy ? "goes through http://127.0.0.1:" + std::to_string(proxy.port())
                                            : "goes direct";
    EXPECT_NE(output.find("HTTP GET to 127.0.0.1 " + way + "\n"), std::string::npos) << output;
    EXPECT_EQ(CountStartingWith(proxy.RequestLines(), "GET " + world.service.baseUrl() + "/api/user/info?"),
              c.through_proxy ? 1u : 0u);
  }
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// The resolver's thread costs a host nothing it would not pay anyway: a host without GLib gets no
// GIO from a start that is not followed by a sign-in, and a release right after the start returns
// once the thread has made the resolver, so the library can go with nothing of it running.
TEST(NetworkRouteInAGioHost, AReleaseRightAfterTheStartWaitsForTheResolversThread) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    const char* expected;
  } cases[] = {
      {"a host without GLib", {"init-only"}, "gio not loaded\n"},
      {"a host with GIO", {"with-gio", "init-only"}, "gio proxy modules "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto_login_test::AutoLoginWorld world;
    const std::string output = NetworkRoute::AutoSignIn(c.options);
    const std::size_t at = output.find(c.expected);
    ASSERT_NE(at, std::string::npos) << output;
    if (c.options.front() == "with-gio") {
      EXPECT_GT(std::atoi(output.c_str() + at + std::strlen(c.expected)), 0) << output;
    }
#if !defined(__SANITIZE_THREAD__)  // ThreadSanitizer runs a thread of its own in the host
    EXPECT_NE(output.find("other threads 0\n"), std::string::npos) << output;
#endif
  }
}

// Both roads trust the store the machine trusts: a root added to the system's bundle is trusted by
// the page's browser and the automatic sign-in alike, and without it both refuse. The test adds
// its root in a mount namespace of the two programs' own, where its bundle stands in for the
// system's file. SSL_CERT_FILE is the automatic sign-in's alone: the page's TLS reads the system
// store only.
class TrustedRoot : public ::testing::Test {
 protected:
  static qrv_test::LocalServiceOptions Tls() {
    qrv_test::LocalServiceOptions options;
    options.tls = true;
    return options;
  }

  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr || !platform::window::InitializeUi()) GTEST_SKIP() << "no display";
    if (std::system("unshare --mount -- true") != 0) GTEST_SKIP() << "no mount namespace for a store of the test's own";
    std::string pattern = (fs::temp_directory_path() / "qrv-trust-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    ::setenv("QRV_DATA_DIR", (root_ / "data").c_str(), 1);
    std::ofstream(root_ / "bundle.crt") << std::ifstream(kSystemBundle).rdbuf() << std::ifstream(service_.caCertPath()).rdbuf();
    // PROGRAM ARGS... run with the test's bundle as the system's.
    WriteScript(root_ / "in-store", "exec unshare --mount -- sh -c 'mount --bind \"$0\" " + std::string(kSystemBundle) +
                                        " && exec \"$@\"' '" + (root_ / "bundle.crt").string() + "' \"$@\"\n");
    window_program_ = std::getenv("QRV_SIGN_IN_WINDOW");
    WriteScript(root_ / "window-in-store", "exec '" + (root_ / "in-store").string() + "' '" + window_program_ + "' \"$@\"\n");
    const std::string base = service_.baseUrl();
    world_.WriteSdkConfig("recorded_host = " + base + "\nservice.qrv_users = {host}/api/user/info\n"
                          "service.qrv_user_signin_page = {host}/cas/filled/ada@example.test/ada-password\n"
                          "service.qrv_forget_password = {host}/cas/forget\nservice.qrv_user_signout = {host}/cas/logout\n");
    host_ = plugin_test::PluginWorld::Context();
    ASSERT_EQ(QRV_InitLoginDLL(&host_), 1);
  }
  void TearDown() override {
    if (!root_.empty()) QRV_ReleaseLoginDLL();
    if (!window_program_.empty()) ::setenv("QRV_SIGN_IN_WINDOW", window_program_.c_str(), 1);
    ::unsetenv("SSL_CERT_FILE");
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  static void WriteScript(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
  }

  static constexpr char kSystemBundle[] = "/etc/ssl/certs/ca-certificates.crt";

  fs::path root_;
  std::string window_program_;
  HostContext host_{};
  plugin_test::PluginWorld world_;
  qrv_test::LocalService service_{Tls()};
};

TEST_F(TrustedRoot, BothRoadsTrustTheSystemStoreAndOnlyTheAutomaticSignInReadsSslCertFile) {
  const struct {
    const char* name;
    bool in_system_store;
    bool in_ssl_cert_file;
    bool https_proxy;  // the environment sends both roads through a proxy, no desktop speaking
    bool page_trusts;
    bool auto_trusts;
  } cases[] = {
      {"the root in the system store", true, false, false, true, true},
      {"the root in the system store, through https_proxy", true, false, true, true, true},
      {"no root anywhere", false, false, false, false, false},
      {"the root in SSL_CERT_FILE only", false, true, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http_test::LoggingProxy proxy;
    SetOrUnset("https_proxy", c.https_proxy ? std::optional(proxy.Address()) : std::nullopt);
    ::setenv("QRV_SIGN_IN_WINDOW", (c.in_system_store ? (root_ / "window-in-store").string() : window_program_).c_str(), 1);
    if (c.in_ssl_cert_file) {
      ::setenv("SSL_CERT_FILE", service_.caCertPath().c_str(), 1);
    } else {
      ::unsetenv("SSL_CERT_FILE");
    }
    const std::size_t pages_before = service_.PageRequests("/cas/filled/([^/]+)/([^/]+)");
    HostCalls calls;
    {
      // A page that is refused stays unloaded: the user gives up after a while.
      const UserCloses user(c.page_trusts ? 30000 : 4000);
      EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, &calls, 0), 1);
    }
    EXPECT_EQ(calls.results.size(), c.page_trusts ? 1u : 0u);
    EXPECT_EQ(service_.PageRequests("/cas/filled/([^/]+)/([^/]+)") > pages_before, c.page_trusts);

    world_.Plugin().SaveRememberedEmail(L"ada@example.test");
    world_.Plugin().SaveRememberedToken(L"token-ada");
    std::vector<std::string> argv{std::getenv("QRV_AUTO_SIGN_IN_HOST")};
    if (c.in_system_store) argv.insert(argv.begin(), (root_ / "in-store").string());
    secrets_test::ChildProgram host(argv, {"QRV_DEBUG_OUTPUT=1"});
    ASSERT_TRUE(host.WaitForEnd(std::chrono::seconds(90))) << host.Output();
    EXPECT_NE(host.Output().find(c.auto_trusts ? "session ada@example.test 10001\n"
                                               : "error login http err code: 0,message: maybe cancel http request\n"),
              std::string::npos)
        << host.Output();
    ::unsetenv("https_proxy");
    // Each road's https through the proxy is a tunnel of its own to the service.
    const std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(service_.port()) + " HTTP/1.1";
    const std::vector<std::string> carried = proxy.RequestLines();
    const auto tunnels = static_cast<std::size_t>(std::count(carried.begin(), carried.end(), tunnel));
    if (c.https_proxy) {
      EXPECT_GE(tunnels, 2u) << "the page's and the automatic sign-in's";
      EXPECT_NE(host.Output().find("HTTP GET to 127.0.0.1 goes through http://127.0.0.1:" +
                                   std::to_string(proxy.port()) + "\n"),
                std::string::npos)
          << host.Output();
    } else {
      EXPECT_TRUE(carried.empty());
    }
  }
}

}  // namespace
