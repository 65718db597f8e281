// example-host: the sign-in dialog, then the automatic sign-in with what the dialog remembered.
//
//   example-host --app "Brennick Lectern" --version 12.1 --client my-client
//                --registry-path 'HKEY_CURRENT_USER\Software\Brennick\Lectern 12.1'
//                [--normal] [--parent XID] [--wait SECONDS]
#include <poll.h>
#include <quorvault/login_plugin.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

namespace {

struct Options {
  std::wstring app;
  std::string version;
  std::string client;
  std::string registryPath;
  bool normal = false;
  std::uint64_t parent = 0;
  int waitSeconds = 60;
};

const char kUsage[] =
    "usage: example-host --app NAME --version VERSION --client VALUE --registry-path PATH\n"
    "                    [--normal] [--parent X11-WINDOW-ID] [--wait SECONDS]\n";

// The records hold wide text; a host converts at its own edge. The plug-in's texts are
// Unicode code points, so a UTF-8 encoder is all the conversion there is.
std::string Utf8(const std::wstring& text) {
  std::string out;
  for (const wchar_t c : text) {
    const auto u = static_cast<std::uint32_t>(c);
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (u >> 18));
      out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

std::wstring Wide(const std::string& utf8) {
  std::wstring out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    std::uint32_t u = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k) {
      u = (u << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    out += static_cast<wchar_t>(u);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

std::optional<Options> Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--normal") {
      options.normal = true;
      continue;
    }
    if (i + 1 >= argc) return std::nullopt;
    const std::string value = argv[++i];
    if (name == "--app") {
      options.app = Wide(value);
    } else if (name == "--version") {
      options.version = value;
    } else if (name == "--client") {
      options.client = value;
    } else if (name == "--registry-path") {
      options.registryPath = value;
    } else if (name == "--parent") {
      options.parent = std::strtoull(value.c_str(), nullptr, 0);
    } else if (name == "--wait") {
      options.waitSeconds = std::atoi(value.c_str());
    } else {
      return std::nullopt;
    }
  }
  if (options.app.empty()) return std::nullopt;
  return options;
}

void PrintSession(const SessionRecord& session) {
  std::cout << "  user id: " << Utf8(session.userId) << "\n"
            << "  name:    " << Utf8(session.displayName) << "\n"
            << "  e-mail:  " << Utf8(session.email) << "\n"
            << "  avatar:  " << Utf8(session.avatar) << "\n"
            << "  token:   " << session.accessToken.size() << " characters\n";
}

// The dialog's callbacks run on this thread, inside the dialog call. The dialog itself runs in
// the plug-in's window program (qrv-sign-in-window); this host has no main loop of its own, so
// the call simply blocks this thread until the dialog has closed. A GTK or Qt host keeps its
// loop turning meanwhile.
struct DialogResult {
  std::optional<SessionRecord> session;
  bool ended = false;
  int shown = 0;
};

void OnDialogResult(SessionRecord* session, const char* error, void* userData) {
  auto* result = static_cast<DialogResult*>(userData);
  if (session != nullptr) result->session = *session;  // copy: the record stays the plug-in's
  if (error != nullptr) std::cout << "  the dialog reported: " << error << "\n";
}

void OnOpenUrl(const wchar_t* url, void*) {
  // A real host opens the page in its own browser or a tab of its own.
  std::cout << "  the page asks to open " << Utf8(url) << "\n";
}

// The automatic sign-in's callback runs on the plug-in's worker thread, once per started run.
struct AutoResult {
  std::mutex mutex;
  std::condition_variable arrived;
  bool done = false;
  std::optional<SessionRecord> session;
  std::string error;
};

void OnAutoLogin(SessionRecord* session, const char* error, void* userData) {
  auto* result = static_cast<AutoResult*>(userData);
  std::lock_guard lock(result->mutex);
  if (session != nullptr) result->session = *session;
  if (error != nullptr) result->error = error;
  result->done = true;
  result->arrived.notify_all();
}

// The dialog's end. This host has no GLib: it turns the dialog itself, watching the plug-in's
// descriptor; a host with a loop of its own adds the descriptor to it and calls the dispatch when
// it is readable.
void OnDialogEnded(int shown, void* userData) {
  auto* result = static_cast<DialogResult*>(userData);
  result->shown = shown;
  result->ended = true;
}

int ShowDialog(const Options& options) {
  std::cout << "QRV_OpenLoginDialog\n";
  char parent[32] = "";
  if (options.parent != 0) std::snprintf(parent, sizeof parent, "x11:%llx", static_cast<unsigned long long>(options.parent));
  DialogResult result;
  const int dialog = QRV_OpenLoginDialog(parent, options.normal ? 1 : 0, OnDialogResult, OnOpenUrl, OnDialogEnded,
                                         &result);
  const int descriptor = QRV_LoginDialogDescriptor();
  while (dialog != 0 && !result.ended) {
    pollfd ready{descriptor, POLLIN, 0};
    if (::poll(&ready, 1, -1) == 1) QRV_DispatchLoginDialog();
  }
  const int shown = result.shown;
  if (shown != 1) {
    std::cout << "  no dialog: there is no display (set DISPLAY), the sign-in window program is missing\n"
                 "  (it belongs beside the library, in quorvault/), or a dialog is already running\n";
    return 1;
  }
  if (!result.session) {
    std::cout << "  the dialog was closed without a sign-in\n";
    return 0;
  }
  std::cout << "  signed in:\n";
  PrintSession(*result.session);
  return 0;
}

int AutoLogin(const Options& options) {
  std::cout << "QRV_AutoLoginAsync\n";
  AutoResult result;
  const int started = QRV_AutoLoginAsync(OnAutoLogin, &result);
  switch (started) {
    case 1:
      break;
    case QRV_AUTOLOGIN_NO_VERSION:
      std::cout << "  not started: the host context has no version (--version)\n";
      return 1;
    case QRV_AUTOLOGIN_NO_CLIENT_VALUE:
      std::cout << "  not started: the host context has no client value (--client)\n";
      return 1;
    case QRV_AUTOLOGIN_NO_REGISTRY_PATH:
      std::cout << "  not started: the host context has no registry path (--registry-path)\n";
      return 1;
    default:
      // 0: not initialised, or no remembered token; in the latter case the callback has
      // already said why ("token is null").
      break;
  }
  std::unique_lock lock(result.mutex);
  if (started == 0 && !result.done) {
    std::cout << "  not started: the plug-in is not initialised\n";
    return 1;
  }
  if (!result.arrived.wait_for(lock, std::chrono::seconds(options.waitSeconds),
                               [&] { return result.done; })) {
    lock.unlock();
    QRV_CancelAutoLogin();
    std::cout << "  no answer within " << options.waitSeconds << " s; cancelled\n";
    return 1;
  }
  if (!result.session) {
    std::cout << "  failed: " << result.error << "\n";
    return 1;
  }
  std::cout << "  signed in:\n";
  PrintSession(*result.session);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = Parse(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }

  // The plug-in copies the context; it need not outlive this call.
  HostContext context{options->app, options->version, options->client, options->registryPath};
  std::cout << "QRV_InitLoginDLL\n";
  if (QRV_InitLoginDLL(&context) != 1) {
    std::cout << "  failed: the settings file is missing or malformed, or QRVSDK64.dll was not\n"
                 "  found in the installation folder the machine registry names (InstallPath)\n";
    return 1;
  }

  int failures = ShowDialog(*options);
  failures += AutoLogin(*options);
  std::cout << "QRV_IsLogin: " << QRV_IsLogin() << "\n";

  QRV_CancelAutoLogin();
  QRV_ReleaseLoginDLL();
  return failures == 0 ? 0 : 1;
}
