// The sign-in dialog against a bare embedded browser view loading the same page: the time until
// the first animation frame is on the screen, and from the page's request to the page shown.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_stats.h"
#include "platform/browser/web_view.h"
#include "platform/window/ui.h"
#include "platform/window/window.h"
#include "quorvault/login_plugin.h"
#include "tests/plugin/plugin_world.h"
#include "tools/qrv-service/launcher/local_service.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace win = platform::window;

void Ignore(SessionRecord*, const char*, void*) {}
void IgnoreUrl(const wchar_t*, void*) {}

int Rounds() {
  const char* value = std::getenv("QRV_BENCH_DIALOGS");
  return value != nullptr ? std::atoi(value) : 20;
}

}  // namespace

int main() {
  if (std::getenv("DISPLAY") == nullptr || !win::InitializeUi()) {
    std::fprintf(stderr, "sign_in_dialog_bench needs a display (run it under xvfb-run)\n");
    return 1;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "qrv-bench-XXXXXX").string();
  const std::filesystem::path data = mkdtemp(pattern.data());
  ::setenv("QRV_DATA_DIR", data.c_str(), 1);
  qrv_test::LocalService service;
  plugin_test::PluginWorld world;
  ::unsetenv("QRVSDK_JOURNAL");
  world.WriteSdkConfig(plugin_test::SdkConfig(service.baseUrl(), service.baseUrl()));
  HostContext host = plugin_test::PluginWorld::Context();
  QRV_InitLoginDLL(&host);
  const std::string page = service.baseUrl() + "/cas/login";
  const std::string pagePath = "/cas/login";

  Samples firstFrame, pageShown, barePage;
  for (int round = 0; round < Rounds(); ++round) {
    // The dialog: the run's observer watches the screen, then closes the dialog as a user would.
    const auto start = Clock::now();
    win::SetModalRunObserver([&](win::Handle dialog) {
      const std::string shot = (data / "frame.png").string();
      win::PumpUntil([&] { return win::IsVisible(win::GetChild(dialog, 100)); }, 10000);
      firstFrame.Add(Clock::now() - start);
      const auto before = service.PageRequests(pagePath);
      win::PumpUntil([&] { return service.PageRequests(pagePath) > before; }, 10000);
      const auto requested = Clock::now();
      win::PumpUntil([&] { return win::IsVisible(win::GetChild(dialog, 1000)); }, 10000);
      pageShown.Add(Clock::now() - requested);
      win::PostMessage(dialog, {win::kWmClose, 0, 0});
    });
    QRV_ShowLoginDialog(Ignore, IgnoreUrl, nullptr, 0);
    win::SetModalRunObserver({});

    // The peer: a bare view in a window of the same size, loading the same page.
    const win::Handle window = win::CreateDialogWindow(0, {});
    win::SetWindowSize(window, 420, 500);
    win::Show(window);
    platform::browser::WebView bare;
    bool finished = false;
    bare.events().documentComplete = [&](const std::wstring&) { finished = true; };
    bare.Create(window, 1000, {0, 0, 420, 500});
    const auto before = service.PageRequests(pagePath);
    bare.Navigate(std::wstring(page.begin(), page.end()));
    win::PumpUntil([&] { return service.PageRequests(pagePath) > before; }, 10000);
    const auto requested = Clock::now();
    win::PumpUntil([&] { return finished; }, 10000);
    barePage.Add(Clock::now() - requested);
    win::DestroyWindow(window);
  }
  QRV_ReleaseLoginDLL();

  std::printf("sign-in dialog against a bare browser view (loopback page, 420 x 500)\n");
  PrintRow("QRV_ShowLoginDialog to the animation shown", firstFrame);
  PrintRow("dialog: page requested to page shown", pageShown);
  PrintRow("bare view: page requested to load finished", barePage);
  std::printf("  ratio of medians, page shown: %.2f (goal: at most 1.1)\n", pageShown.Median() / barePage.Median());
  std::error_code ignored;
  std::filesystem::remove_all(data, ignored);
  return 0;
}
