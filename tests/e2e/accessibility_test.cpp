// The dialog as assistive technology sees it, from outside the process over AT-SPI: found by its
// caption, busy while the page is on its way, and the page's form reachable by role and name.
// Each test has a session bus of its own, which starts the accessibility bus on demand.
#include <atspi/atspi.h>
#include <signal.h>
#include <stdio.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "sign_in_dialog_fixture.h"

using namespace sign_in_dialog_test;

namespace {

// The output of a command, or empty when it could not be run.
std::string Output(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) output += line;
  ::pclose(pipe);
  return output;
}

// A private session bus for the test and the programs it starts, ended with the test, with an
// accessibility bus of its own. Without a runtime folder the accessibility bus's socket is one
// path for the user (~/.cache/at-spi/bus): sessions of tests running at the same time on the
// machine took it from each other, and one that ended took the other's bus with it ("Couldn't
// register with accessibility bus").
class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qrv-a11y-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    runtimeDir_ = pattern;
    // Started without the display, the accessibility bus it starts on demand does not announce
    // itself on the display, which other tests share; nor with an earlier session's bus.
    std::istringstream lines(Output("env -u DISPLAY -u AT_SPI_BUS_ADDRESS XDG_RUNTIME_DIR=" + runtimeDir_.string() +
                                    " dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1"));
    std::string address;
    lines >> address >> pid_;
    if (address.empty()) return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    // The accessibility bus's address in the environment comes first for this process and the
    // programs it starts. A loaded machine may take a while to start its launcher.
    std::istringstream words(Output("dbus-send --session --reply-timeout=" + std::to_string(kStartBoundMs) +
                                    " --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress"));
    words >> accessibilityBus_;
    if (!Up()) return;
    ::setenv("AT_SPI_BUS_ADDRESS", accessibilityBus_.c_str(), 1);
  }
  ~PrivateSessionBus() {
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    std::error_code ignored;
    if (!runtimeDir_.empty()) std::filesystem::remove_all(runtimeDir_, ignored);
  }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // Up, and the accessibility bus is this session's own.
  bool Up() const {
    return pid_ > 0 && accessibilityBus_.starts_with("unix:path=" + runtimeDir_.string() + "/");
  }
  // The registry that every accessible program joins, started on the accessibility bus and
  // answering: a program that starts before it may give up on joining.
  bool RegistryAnswers() const {
    const std::string ping = "dbus-send --bus=" + accessibilityBus_ + " --reply-timeout=" +
                             std::to_string(kStartBoundMs) +
                             " --print-reply --dest=org.a11y.atspi.Registry / org.freedesktop.DBus.Peer.Ping";
    return Output(ping + " 2>&1").starts_with("method return");
  }

 private:
  static constexpr int kStartBoundMs = 60000;

  std::filesystem::path runtimeDir_;
  std::string accessibilityBus_;
  int pid_ = 0;
};

class Accessibility : public SignInDialog {
 protected:
  void SetUp() override {
    SignInDialog::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(bus_.Up()) << "no accessibility bus of the test's own";
    ASSERT_TRUE(bus_.RegistryAnswers()) << "the accessibility registry did not start";
    // The test's own connection, made before the dialog.
    atspi_init();
    ASSERT_NE(atspi_get_a11y_bus(), nullptr);
  }
  PrivateSessionBus bus_;
};

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Accessible = std::unique_ptr<AtspiAccessible, Unref>;

struct Seen {
  AtspiRole role = ATSPI_ROLE_INVALID;
  std::string name;
  bool busy = false;
};

Seen Look(AtspiAccessible* object) {
  Seen seen;
  seen.role = atspi_accessible_get_role(object, nullptr);
  gchar* name = atspi_accessible_get_name(object, nullptr);
  seen.name = name != nullptr ? name : "";
  g_free(name);
  AtspiStateSet* states = atspi_accessible_get_state_set(object);
  seen.busy = atspi_state_set_contains(states, ATSPI_STATE_BUSY);
  g_object_unref(states);
  return seen;
}

// The first object below root, depth first, that the test accepts.
Accessible Find(AtspiAccessible* root, const std::function<bool(const Seen&)>& wanted, int depth = 0) {
  const int children = atspi_accessible_get_child_count(root, nullptr);
  for (int i = 0; i < children && depth < 40; ++i) {
    Accessible child(atspi_accessible_get_child_at_index(root, i, nullptr));
    if (!child) continue;
    if (wanted(Look(child.get()))) return child;
    if (Accessible found = Find(child.get(), wanted, depth + 1)) return found;
  }
  return nullptr;
}

// The sign-in window program's dialog on the desktop, by its role.
Accessible Dialog() {
  Accessible desktop(atspi_get_desktop(0));
  return Find(desktop.get(), [](const Seen& seen) { return seen.role == ATSPI_ROLE_DIALOG; });
}

TEST_F(Accessibility, WhileThePageIsOnItsWayTheDialogIsBusy) {
  UseSignInPage("/cas/login");
  ::setenv("QRVSDK_FAIL", "QRV_GetRecordedHost@2", 1);  // the page's address never comes
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  std::optional<Seen> dialog;
  DialogWatch assistant([&](std::uint64_t window, Milliseconds since) {
    if (window == 0) return true;
    if (const Accessible found = Dialog()) dialog = Look(found.get());
    if (!dialog && since < Milliseconds(20000)) return true;
    foreign::RequestClose(window);
    return false;
  });
  EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, nullptr, 0), 1);
  ::unsetenv("QRVSDK_FAIL");
  ASSERT_TRUE(dialog) << "no dialog on the accessibility bus";
  EXPECT_TRUE(dialog->busy);
  QRV_ReleaseLoginDLL();
}

TEST_F(Accessibility, TheDialogIsFoundByItsCaptionAndTheFormByRoleAndName) {
  UseSignInPage("/cas/login");
  HostContext host = plugin_test::PluginWorld::Context();
  ASSERT_EQ(QRV_InitLoginDLL(&host), 1);
  std::optional<Seen> dialog;
  std::vector<std::string> missing{"the page"};
  DialogWatch assistant([&](std::uint64_t window, Milliseconds since) {
    if (window == 0) return true;
    const bool late = since >= Milliseconds(20000);
    const Accessible found = Dialog();
    if (!found && !late) return true;
    if (found) {
      dialog = Look(found.get());
      // The page's tree is walked only once it is shown, and follows its load by a moment.
      const bool shown = dialog->name == "Sign in to Quorvault" && !dialog->busy;
      if (shown) {
        struct Wanted {
          AtspiRole role;
          const char* name;
        };
        missing.clear();
        for (const Wanted& wanted : {Wanted{ATSPI_ROLE_ENTRY, "E-mail"}, Wanted{ATSPI_ROLE_PASSWORD_TEXT, "Password"},
                                     Wanted{ATSPI_ROLE_PUSH_BUTTON, "Sign in"}}) {
          const auto matches = [&wanted](const Seen& seen) { return seen.role == wanted.role && seen.name == wanted.name; };
          if (!Find(found.get(), matches)) missing.push_back(wanted.name);
        }
      }
      const bool ready = shown && missing.empty();
      if (!ready && !late) return true;
    }
    foreign::RequestClose(window);
    return false;
  });
  EXPECT_EQ(QRV_ShowLoginDialog(OnResult, OnOpenUrl, nullptr, 0), 1);
  ASSERT_TRUE(dialog) << "no dialog on the accessibility bus";
  EXPECT_EQ(dialog->name, "Sign in to Quorvault");
  EXPECT_FALSE(dialog->busy);
  EXPECT_TRUE(missing.empty()) << "not reachable: " << missing.front();
  QRV_ReleaseLoginDLL();
}

}  // namespace
