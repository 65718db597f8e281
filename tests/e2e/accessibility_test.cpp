// The dialog as assistive technology sees it, from outside the process over AT-SPI: found by its
// caption, busy while the page is on its way, and the page's form reachable by role and name.
// Each test has a session bus of its own, which starts the accessibility bus on demand.
#include <atspi/atspi.h>
#include <signal.h>
#include <stdio.h>

#include <functional>
#include <memory>
#include <sstream>

#include "sign_in_dialog_fixture.h"

using namespace sign_in_dialog_test;

namespace {

// A private session bus for the test and the programs it starts, ended with the test.
class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    // Started without the display, the accessibility bus it starts on demand does not announce
    // itself on the display, which other tests share.
    FILE* daemon = ::popen("env -u DISPLAY dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1", "r");
    if (daemon == nullptr) return;
    char line[512];
    std::string output;
    while (std::fgets(line, sizeof line, daemon) != nullptr) output += line;
    ::pclose(daemon);
    std::istringstream lines(output);
    std::string address;
    lines >> address >> pid_;
    if (address.empty()) return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    // The accessibility bus's address in the environment comes first for this process and the
    // programs it starts.
    FILE* ask = ::popen("dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus "
                        "org.a11y.Bus.GetAddress", "r");
    if (ask == nullptr) return;
    std::string accessibility;
    while (std::fgets(line, sizeof line, ask) != nullptr) accessibility += line;
    ::pclose(ask);
    std::istringstream words(accessibility);
    words >> accessibility;
    if (!accessibility.empty()) ::setenv("AT_SPI_BUS_ADDRESS", accessibility.c_str(), 1);
  }
  ~PrivateSessionBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  bool Up() const { return pid_ > 0 && std::getenv("AT_SPI_BUS_ADDRESS") != nullptr; }

 private:
  int pid_ = 0;
};

class Accessibility : public SignInDialog {
 protected:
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
  atspi_init();
  Accessible desktop(atspi_get_desktop(0));
  return Find(desktop.get(), [](const Seen& seen) { return seen.role == ATSPI_ROLE_DIALOG; });
}

TEST_F(Accessibility, WhileThePageIsOnItsWayTheDialogIsBusy) {
  ASSERT_TRUE(bus_.Up());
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
  ASSERT_TRUE(bus_.Up());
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
