// What of the host's environment reaches the sign-in window program and its browser.
#include "platform/ipc/child_environment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(ChildEnvironment, PassesWhatTheDialogNeedsAndKeepsTheRestWithTheHost) {
  struct Case {
    const char* entry;
    bool passes;
  } cases[] = {
      {"DISPLAY=:1", true},
      {"WAYLAND_DISPLAY=wayland-0", true},
      {"WAYLAND_DEBUG=1", true},
      {"XAUTHORITY=/run/user/1000/xauth", true},
      {"DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus", true},
      {"AT_SPI_BUS_ADDRESS=unix:path=/tmp/a11y", true},
      {"LANG=de_DE.UTF-8", true},
      {"LC_ALL=C.UTF-8", true},
      {"XDG_RUNTIME_DIR=/run/user/1000", true},
      {"XDG_DATA_HOME=/home/u/.local/share", true},
      {"https_proxy=http://proxy:3128", true},
      {"NO_PROXY=localhost", true},
      {"GTK_IM_MODULE=ibus", true},
      {"QRV_DATA_DIR=/home/u/browser", true},
      {"QRV_DEBUG_OUTPUT=1", true},
      {"HOME=/home/u", true},
      {"SECRET_TOKEN=abc", false},
      {"LD_PRELOAD=/tmp/evil.so", false},
      {"LD_LIBRARY_PATH=/tmp", false},
      {"GTK_MODULES=/tmp/evil", false},
      {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1", false},
      {"AWS_SECRET_ACCESS_KEY=k", false},
      {"DISPLAYX=:1", false},  // a name only begins like one on the list
      {"QRV_=x", false},
      {"LC_=x", false},
      {"=DISPLAY", false},
      {"DISPLAY", false},  // no value at all
  };
  std::vector<const char*> environment;
  for (const Case& c : cases) environment.push_back(c.entry);
  environment.push_back(nullptr);
  const std::vector<std::string> passed = platform::ipc::ChildEnvironment(environment.data());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(std::count(passed.begin(), passed.end(), c.entry), c.passes ? 1 : 0);
  }
  EXPECT_EQ(passed.size(), static_cast<std::size_t>(std::count_if(std::begin(cases), std::end(cases),
                                                                  [](const Case& c) { return c.passes; })));
}

}  // namespace
