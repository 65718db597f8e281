// qrv-demo: a host application's whole road through the plug-in, against the local service.
#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text/utf_codec.h"
#include "common/sdk_functions.h"
#include "tools/help_and_version/help_and_version.h"
#include "tools/qrv-demo/plugin_library.h"
#include "tools/qrv-service/launcher/local_service.h"

namespace fs = std::filesystem;

namespace {

using platform::text::WideToUtf8;

// Demo writes InstallPath under this key before it initialises the plug-in, which finds the host's
// folder through it.
constexpr char kLecternKey[] = "HKLM\\SOFTWARE\\Wow6432Node\\Brennick Software\\Brennick Lectern";
// Written without its root, because Demo puts HKEY_CURRENT_USER in front for the plug-in and the
// short HKCU for the query tool.
constexpr char kHostKey[] = "Software\\Brennick\\Lectern 12.1";

// What one automatic sign-in reported.
struct Outcome {
  // Guards the fields below, which the callback fills while Demo may be waiting for them.
  std::mutex mutex;
  std::condition_variable arrived;
  // Set on failure as well as success, so a wait ends either way; whether session holds a value
  // tells the two apart.
  bool done = false;
  std::optional<SessionRecord> session;
  std::string error;

  // Gives false if the time runs out first. The condition is checked before sleeping, so a
  // callback that came before the call is not missed.
  bool Wait(std::chrono::seconds bound) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, bound, [this] { return done; });
  }
};

// Copies the record and the text, so nothing here keeps the plug-in's pointers after the callback
// returns. Notifying under the lock means a waiter cannot return, and its Outcome go out of scope,
// while notify_all is still using it.
void OnAutoLogin(SessionRecord* session, const char* error, void* userData) {
  auto* outcome = static_cast<Outcome*>(userData);
  std::lock_guard lock(outcome->mutex);
  if (session != nullptr) outcome->session = *session;
  if (error != nullptr) outcome->error = error;
  outcome->done = true;
  outcome->arrived.notify_all();
}

// What the sign-in dialog reported.
struct DialogOutcome {
  std::optional<SessionRecord> session;
  std::vector<std::wstring> pagesToOpen;
};

// A result without a session leaves the field empty, which Demo takes as no sign-in; the error
// text is not kept.
void OnDialogResult(SessionRecord* session, const char*, void* userData) {
  if (session != nullptr) static_cast<DialogOutcome*>(userData)->session = *session;
}

void OnOpenUrl(const wchar_t* url, void* userData) {
  static_cast<DialogOutcome*>(userData)->pagesToOpen.push_back(url);
}

void Step(int number, const std::string& title) {
  std::cout << "\n" << number << ". " << title << "\n";
}

void Line(const std::string& name, const std::string& value) {
  std::cout << "   " << name << ": " << value << "\n";
}

// Runs a command and answers what it printed.
std::string Run(const std::string& command) {
  // Stays empty when the command cannot be started. Only standard output is collected, and the
  // exit status is not looked at.
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[512];
    while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
    pclose(pipe);
  }
  return output;
}

// Run hands its command to a shell, where single quotes keep the backslashes and spaces of
// registry keys as they are. The text itself must not contain a single quote.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

// The service SDK as the plug-in loaded it: the same library, so the same current host.
class SdkView {
 public:
  // RTLD_NOLOAD gives a handle only if the library is already in the process, so this must come
  // after the plug-in has loaded the SDK. The handle holds a reference of its own, which the
  // destructor gives back.
  explicit SdkView(const fs::path& library) : handle_(dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD)) {}
  ~SdkView() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  bool Loaded() const { return handle_ != nullptr; }

  std::string CurrentHost() const {
    auto get = Function<QRV_GetCurrentHost_t>("QRV_GetCurrentHost");
    wchar_t* text = nullptr;
    const int result = get(&text);
    return Take(result, text);
  }
  std::string Url(const char* key) const {
    auto get = Function<QRV_GetWebServiceURL_t>("QRV_GetWebServiceURL");
    wchar_t* text = nullptr;
    const int result = get(key, &text);
    return Take(result, text);
  }

 private:
  template <typename F>
  F Function(const char* name) const {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  // Turns an SDK answer into UTF-8, with "(none)" for a non-zero result or a null text. The copy
  // is made before the buffer goes back to the SDK's own release function, which is called
  // whatever the result was.
  std::string Take(int result, wchar_t* text) const {
    const std::string copy = result == 0 && text != nullptr ? WideToUtf8(text) : "(none)";
    Function<QRV_ReleaseBuffer2_t>("QRV_ReleaseBuffer2")(text);
    return copy;
  }
  void* handle_;
};

// The stored token and password are protected, but their stored form is a secret too.
std::string Masks(const std::string& query) {
  std::istringstream lines(query);
  std::string shown;
  for (std::string line; std::getline(lines, line);) {
    // Keeps the name and type and replaces the value: 6 is the length of "REG_SZ", so the cut
    // falls right behind it. Should a line lack that word, npos + 6 wraps round to 5 and only its
    // first five characters remain.
    if (line.find("KeyLoginedAuto") != std::string::npos) line = line.substr(0, line.find("REG_SZ") + 6) + "    (protected, not shown)";
    shown += "   " + line + "\n";
  }
  return shown;
}

// The demo's sign-in page carries the account's password in its address; it is not printed.
std::string WithoutPassword(const std::string& url) {
  const std::string password = qrv_test::ServiceAccount().password;
  const auto at = url.find(password);
  // An address without the password comes back unchanged, so every address can be passed through
  // here. Only the first occurrence is replaced.
  return at == std::string::npos ? url : url.substr(0, at) + "(password, not shown)" + url.substr(at + password.size());
}

std::string Masked(const std::wstring& secret) {
  return secret.empty() ? "(empty)" : "(" + std::to_string(secret.size()) + " characters, not shown)";
}

// The steps build on each other: the environment, settings file and registry value must be in
// place before the plug-in starts, and the dialog must leave a token behind for the automatic
// sign-in. A step that cannot go on explains itself and returns 1.
int Demo() {
  std::cout << "Quorvault sign-in plug-in: demo of a host application\n";

  Step(1, "Setting up a world of our own");
  // An array and not a pointer to a literal, because mkdtemp writes the final name over the X's.
  char pattern[] = "/tmp/qrv-demo-XXXXXX";
  const fs::path world = mkdtemp(pattern);
  const fs::path appFolder = world / "Brennick Lectern";
  fs::create_directories(appFolder);
  ::setenv("QRV_REGISTRY_DIR", (world / "registry").c_str(), 1);
  ::setenv("QRV_SETTINGS", QRV_DEMO_SETTINGS, 1);
  ::setenv("QRV_SERVICE_BIN", QRV_DEMO_SERVICE, 1);
  ::setenv("QRV_DATA_DIR", (world / "browser").c_str(), 1);
  Line("folder", world.string());

  // Plain HTTP on loopback: the embedded browser trusts only the system's certificate
  // authorities, and a local service has none of theirs.
  qrv_test::LocalService service;
  Line("local service", service.baseUrl());

  fs::copy_file(QRV_DEMO_SDK, appFolder / "QRVSDK64.dll");
  // The stream is a temporary, so the file is written and closed by the end of this statement,
  // before the plug-in can load the SDK beside it. {host} goes into the file literally; only
  // recorded_host carries the service's real address.
  std::ofstream(appFolder / "QRVSDK64.conf")
      << "recorded_host = " << service.baseUrl() << "\n"
      << "service.qrv_users = {host}/api/user/info\n"
      << "service.qrv_user_signin_page = {host}/cas/filled/" << qrv_test::ServiceAccount().email << "/"
      << qrv_test::ServiceAccount().password << "\n"
      << "service.qrv_forget_password = {host}/cas/forget\n"
      << "service.qrv_user_signout = {host}/cas/logout\n";
  Run(std::string(QRV_DEMO_REG) + " add " + Quote(kLecternKey) + " /v InstallPath /d " +
      Quote(appFolder.string()) + " /f");
  Line("service SDK", (appFolder / "QRVSDK64.dll").string());

  // Created after the service and therefore destroyed before it. The constructor throws if the
  // library or one of its exports is missing, and main reports that.
  PluginLibrary plugin(QRV_DEMO_PLUGIN);
  HostContext host{L"Brennick Lectern", "12.1", "demo-client",
                   std::string("HKEY_CURRENT_USER\\") + kHostKey};

  Step(2, "QRV_InitLoginDLL: find the host's folder, load the service SDK");
  const int initialised = plugin.InitLoginDLL(&host);
  Line("result", std::to_string(initialised) + (initialised == 1 ? " (initialised)" : " (failed)"));
  if (initialised != 1) {
    std::cout << "   The plug-in could not load QRVSDK64.dll from the folder above; check the"
                 " InstallPath value and that the file is there.\n";
    return 1;
  }
  std::cout << "   what the registry says (qrv-reg query):\n"
            << Run(std::string(QRV_DEMO_REG) + " query " + Quote(kLecternKey) + " /v InstallPath");
  // Possible only now that initialisation has succeeded, as the SDK has to be loaded already.
  SdkView sdk(appFolder / "QRVSDK64.dll");
  Line("recorded host, now current", sdk.CurrentHost());
  for (const char* key : {"qrv_users", "qrv_user_signin_page", "qrv_forget_password", "qrv_user_signout"}) {
    Line(key, WithoutPassword(sdk.Url(key)));
  }

  Step(3, "QRV_ShowLoginDialog: the service's sign-in page in the plug-in's dialog");
  std::cout << "   The page signs in as " << qrv_test::ServiceAccount().email
            << " by itself (its form is filled in for this demo) and reports through\n"
               "   window.external.DispatchFun; the plug-in remembers the credentials.\n";
  DialogOutcome dialog;
  const int shown = plugin.ShowLoginDialog(OnDialogResult, OnOpenUrl, &dialog, 0);
  Line("result", std::to_string(shown) + (shown == 1 ? " (the dialog has closed)" : " (no dialog: is there a display?)"));
  // A result of 1 says only that the dialog was shown and has closed; the user may have closed it
  // without signing in, so the session is checked too.
  if (shown != 1 || !dialog.session) {
    std::cout << "   No sign-in was reported. Run the demo through scripts/demo.sh, which starts a virtual\n"
                 "   display when the machine has none.\n";
    return 1;
  }
  Line("signed in as", WideToUtf8(dialog.session->displayName) + " <" + WideToUtf8(dialog.session->email) + ">");
  Line("access token", Masked(dialog.session->accessToken));
  Line("QRV_IsLogin", std::to_string(plugin.IsLogin()) + " (the dialog leaves the automatic sign-in's record alone)");
  std::cout << "   remembered in the registry (qrv-reg query):\n"
            << Masks(Run(std::string(QRV_DEMO_REG) + " query " +
                         Quote(std::string("HKCU\\") + kHostKey + "\\plugins\\" + sdk.CurrentHost().substr(8))));

  std::cout << "   (an http:// host's key loses the first eight characters of the host, so 127.0.0.1 is\n"
               "   stored as 27.0.0.1: installations that exist rely on that name)\n\n";
  Step(4, "QRV_AutoLoginAsync: prove the remembered token by fetching the profile");
  Outcome signedIn;
  const auto started = std::chrono::steady_clock::now();
  // The call returns once the sign-in has started, and the outcome comes later through
  // OnAutoLogin, so signedIn has to stay alive until then.
  const int autoStarted = plugin.AutoLoginAsync(OnAutoLogin, &signedIn);
  Line("result", std::to_string(autoStarted) + (autoStarted == 1 ? " (started)" : " (not started)"));
  if (autoStarted != 1) {
    std::cout << "   The automatic sign-in did not start: the dialog above must remember a token first.\n";
    return 1;
  }
  if (!signedIn.Wait(std::chrono::seconds(60))) {
    std::cout << "   No answer within a minute: is the local service reachable?\n";
    return 1;
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  // The wait has ended, so the callback ran; without a session it brought an error instead.
  if (!signedIn.session) {
    Line("error", signedIn.error);
    return 1;
  }
  Line("signed in after", std::to_string(took.count()) + " ms");
  Line("user id", WideToUtf8(signedIn.session->userId));
  Line("e-mail", WideToUtf8(signedIn.session->email));
  Line("name", WideToUtf8(signedIn.session->displayName));
  Line("avatar", WideToUtf8(signedIn.session->avatar));
  Line("access token", Masked(signedIn.session->accessToken));
  Line("QRV_IsLogin", std::to_string(plugin.IsLogin()));

  Step(5, "QRV_CancelAutoLogin while the service hangs before answering");
  // The fault is set before the request starts, so the service holds back its answer and the
  // cancellation meets a request still under way.
  service.SetFault(R"({"hang": "before_headers"})");
  // The count already includes requests from the earlier steps, so the wait below is for one more
  // than this.
  const std::uint64_t before = service.UserInfoRequests();
  // A fresh Outcome, since done in the first one is already true.
  Outcome cancelled;
  plugin.AutoLoginAsync(OnAutoLogin, &cancelled);
  if (!service.WaitForUserInfoRequests(before + 1)) {
    std::cout << "   The request never reached the service.\n";
    return 1;
  }
  const auto cancelStart = std::chrono::steady_clock::now();
  plugin.CancelAutoLogin();
  const auto cancelTook = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - cancelStart);
  Line("cancellation returned after", std::to_string(cancelTook.count()) + " us");
  // Nothing is waited for here: the line shows what the callback had delivered by the time
  // CancelAutoLogin returned.
  Line("the callback had already received",
       cancelled.done ? "\"" + cancelled.error + "\"" : std::string("nothing"));
  service.Reset();

  Step(6, "QRV_ReleaseLoginDLL");
  Line("result", std::to_string(plugin.ReleaseLoginDLL()));
  // Can still be called after the release, because the library stays loaded until plugin goes out
  // of scope.
  Line("QRV_IsLogin afterwards", std::to_string(plugin.IsLogin()));

  std::error_code ignored;
  // The overload with an error code does not throw, so a folder that cannot be removed does not
  // turn a finished demo into a failed one.
  fs::remove_all(world, ignored);
  std::cout << "\nDone.\n";
  return 0;
}

}  // namespace

constexpr char kUsage[] =
    "usage: qrv-demo\n"
    "Walks a host's road through the plug-in against the local service, printing each step.\n";

int main(int argc, char** argv) {
  // Comes before the argument count is checked, as --help and --version would otherwise be
  // rejected as surplus arguments.
  if (const auto answered = AnswerHelpOrVersion(argc, argv, "qrv-demo", kUsage)) return *answered;
  if (argc != 1) {
    std::cerr << kUsage;
    // Wrong usage ends with 2 and prints to standard error, apart from the 1 of a demo that
    // failed.
    return 2;
  }
  // Failures that throw, such as an SDK file that cannot be copied or a plug-in that does not
  // load, end here as a message and status 1.
  try {
    return Demo();
  } catch (const std::exception& e) {
    std::cerr << "demo failed: " << e.what() << "\n";
    return 1;
  }
}
