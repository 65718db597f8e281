// qrv-screenshot DIALOG_PNG LOADING_PNG: opens the sign-in dialog over a stand-in host window
// and saves two pictures of the screen: while the dialog shows its loading view (the service
// SDK is made to take a while over the page's address), and once the local service's sign-in
// page is on screen. Run it where a window manager draws the frames.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/text/utf_codec.h"
#include "host_window.h"
#include "platform/window/foreign_window.h"
#include "platform/window/ui.h"
#include "quorvault/login_plugin.h"
#include "tools/help_and_version/help_and_version.h"
#include "tools/qrv-service/launcher/local_service.h"

namespace fs = std::filesystem;

namespace {

constexpr wchar_t kViewerKey[] = L"SOFTWARE\\Wow6432Node\\Brennick Software\\Brennick Lectern";
constexpr char kPageTitle[] = "Sign in to Quorvault";
constexpr int kPageBoundMs = 30000;
// WebKit paints in its own process; the first frame follows the load by a few frames.
constexpr int kPaintSettleMs = 700;
// The page's address is held back this long, and the loading view is taken midway.
constexpr int kAddressDelayMs = 2500;
constexpr int kLoadingPictureMs = 1500;
constexpr int kHostWidth = 960;
constexpr int kHostHeight = 680;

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

int TakePictures(const std::string& picture, const std::string& loadingPicture) {
  const ScratchFolder world;
  const fs::path appFolder = world.path / "Brennick Lectern";
  fs::create_directories(appFolder);
  ::setenv("QRV_REGISTRY_DIR", (world.path / "registry").c_str(), 1);
  ::setenv("QRV_SETTINGS", QRV_SCREENSHOT_SETTINGS, 1);
  ::setenv("QRV_SERVICE_BIN", QRV_SCREENSHOT_SERVICE, 1);
  ::setenv("QRV_DATA_DIR", (world.path / "browser").c_str(), 1);
  // The second request for the recorded host is the dialog's, for the page's address.
  ::setenv("QRVSDK_DELAY", ("QRV_GetRecordedHost@2=" + std::to_string(kAddressDelayMs)).c_str(), 1);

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

  if (!platform::window::InitializeUi()) {
    std::cerr << "qrv-screenshot: no display\n";
    return 1;
  }
  const HostWindow hostWindow(kHostWidth, kHostHeight);

  // The dialog takes the page's title once the page has loaded and replaced the animation; it
  // lives in the sign-in window program, watched from here while the export waits.
  namespace foreign = platform::window::foreign;
  bool shown = false;
  bool saved = false;
  bool loadingSaved = false;
  const auto start = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> appeared;
  std::optional<std::chrono::steady_clock::time_point> titled;
  bool done = false;
  const foreign::Ticker watch(50, [&] {
    const std::uint64_t dialog = foreign::FindChildProcessWindow("qrv-sign-in-window");
    const auto now = std::chrono::steady_clock::now();
    if (!done) {
      if (dialog != 0 && !appeared) appeared = now;
      if (appeared && !loadingSaved && now - *appeared >= std::chrono::milliseconds(kLoadingPictureMs)) {
        loadingSaved = foreign::SavePicture(foreign::ScreenWindow(), loadingPicture);
      }
      if (dialog != 0 && !titled && foreign::NameOf(dialog) == kPageTitle) titled = now;
      if (titled && now - *titled >= std::chrono::milliseconds(kPaintSettleMs)) {
        shown = true;
        saved = foreign::SavePicture(foreign::ScreenWindow(), picture);
        done = true;
      } else {
        done = now - start >= std::chrono::milliseconds(kPageBoundMs);
      }
    }
    // Closed as a user would, until the export returns.
    if (done && dialog != 0) foreign::RequestClose(dialog);
    return true;
  });
  const int result = QRV_ShowLoginDialog(nullptr, nullptr, nullptr, hostWindow.X11Id());
  QRV_ReleaseLoginDLL();

  if (result != 1) {
    std::cerr << "qrv-screenshot: no dialog; is there a display?\n";
    return 1;
  }
  if (!shown) {
    std::cerr << "qrv-screenshot: the sign-in page did not show within " << kPageBoundMs / 1000 << " s\n";
    return 1;
  }
  if (!saved || !loadingSaved) {
    std::cerr << "qrv-screenshot: cannot save " << (saved ? loadingPicture : picture) << "\n";
    return 1;
  }
  std::cout << picture << "\n" << loadingPicture << "\n";
  return 0;
}

}  // namespace

constexpr char kUsage[] = "usage: qrv-screenshot DIALOG_PNG LOADING_PNG\n";

int main(int argc, char** argv) {
  if (const auto answered = AnswerHelpOrVersion(argc, argv, "qrv-screenshot", kUsage)) return *answered;
  if (argc != 3) {
    std::cerr << kUsage;
    return 2;
  }
  try {
    return TakePictures(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "qrv-screenshot: " << e.what() << "\n";
    return 1;
  }
}
