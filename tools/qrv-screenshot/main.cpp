// qrv-screenshot PNG: shows the sign-in dialog with the local service's sign-in page, saves a
// picture of it once the page is on screen, and closes it.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/text/utf_codec.h"
#include "platform/window/ui.h"
#include "platform/window/window.h"
#include "quorvault/login_plugin.h"
#include "tools/qrv-service/launcher/local_service.h"

namespace fs = std::filesystem;

namespace {

constexpr wchar_t kViewerKey[] = L"SOFTWARE\\Wow6432Node\\Brennick Software\\Brennick Lectern";
constexpr wchar_t kPageTitle[] = L"Sign in to Quorvault";
constexpr int kPageBoundMs = 30000;
// WebKit paints in its own process; the first frame follows the load by a few frames.
constexpr int kPaintSettleMs = 700;

bool SetInstallPath(const fs::path& folder) {
  namespace reg = platform::registry;
  const reg::KeyResult opened = reg::CreateKey(reg::Root::LocalMachine, kViewerKey, reg::kKeyRead | reg::kKeyWrite);
  if (opened.code != reg::kSuccess) return false;
  std::u16string units = platform::text::WideToUtf16(folder.wstring());
  units.push_back(u'\0');
  std::vector<std::uint8_t> bytes;
  for (const char16_t unit : units) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return reg::SetValue(opened.key, L"InstallPath", reg::kRegSz, bytes) == reg::kSuccess;
}

// Removes the scratch folder on every way out.
struct ScratchFolder {
  fs::path path;
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "qrv-screenshot-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

int TakePicture(const std::string& picture) {
  const ScratchFolder world;
  const fs::path appFolder = world.path / "Brennick Lectern";
  fs::create_directories(appFolder);
  ::setenv("QRV_REGISTRY_DIR", (world.path / "registry").c_str(), 1);
  ::setenv("QRV_SETTINGS", QRV_SCREENSHOT_SETTINGS, 1);
  ::setenv("QRV_SERVICE_BIN", QRV_SCREENSHOT_SERVICE, 1);
  ::setenv("QRV_DATA_DIR", (world.path / "browser").c_str(), 1);

  qrv_test::LocalService service;
  fs::copy_file(QRV_SCREENSHOT_SDK, appFolder / "QRVSDK64.dll");
  std::ofstream(appFolder / "QRVSDK64.conf")
      << "recorded_host = " << service.baseUrl() << "\n"
      << "service.qrv_users = {host}/api/user/info\n"
      << "service.qrv_user_signin_page = {host}/cas/login\n"
      << "service.qrv_forget_password = {host}/cas/forget\n"
      << "service.qrv_user_signout = {host}/cas/logout\n";
  if (!SetInstallPath(appFolder)) {
    std::cerr << "qrv-screenshot: cannot write the registry\n";
    return 1;
  }

  HostContext host{L"Brennick Lectern", "12.1", "screenshot",
                   "HKEY_CURRENT_USER\\Software\\Brennick\\Lectern 12.1"};
  if (QRV_InitLoginDLL(&host) != 1) {
    std::cerr << "qrv-screenshot: the plug-in did not initialise\n";
    return 1;
  }

  bool shown = false;
  bool saved = false;
  // The dialog takes the page's title once the page has loaded and replaced the animation.
  platform::window::SetModalRunObserver([&](platform::window::Handle dialog) {
    shown = platform::window::PumpUntil(
        [dialog] { return platform::window::GetWindowText(dialog) == kPageTitle; }, kPageBoundMs);
    if (shown) {
      platform::window::PumpUntil([] { return false; }, kPaintSettleMs);
      saved = platform::window::SaveWindowPicture(dialog, picture);
    }
    platform::window::PostMessage(dialog, {platform::window::kWmClose, 0, 0});
  });
  const int result = QRV_ShowLoginDialog(nullptr, nullptr, nullptr, 0);
  platform::window::SetModalRunObserver({});
  QRV_ReleaseLoginDLL();

  if (result != 1) {
    std::cerr << "qrv-screenshot: no dialog; is there a display?\n";
    return 1;
  }
  if (!shown) {
    std::cerr << "qrv-screenshot: the sign-in page did not show within " << kPageBoundMs / 1000 << " s\n";
    return 1;
  }
  if (!saved) {
    std::cerr << "qrv-screenshot: cannot save " << picture << "\n";
    return 1;
  }
  std::cout << picture << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: qrv-screenshot PNG\n";
    return 2;
  }
  try {
    return TakePicture(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "qrv-screenshot: " << e.what() << "\n";
    return 1;
  }
}
