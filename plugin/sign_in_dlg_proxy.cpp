#include "plugin/sign_in_dlg_proxy.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/sign_in_window_protocol.h"
#include "common/text.h"
#include "platform/debug/output.h"
#include "platform/ipc/host_wait.h"
#include "settings/library_folder.h"
#include "plugin/login_plugin.h"
#include "service_sdk/sdk_loader.h"
#include "settings/settings.h"

namespace protocol = sign_in_window;

namespace {

// The program is up and has a display within this time, or it is taken as failing to start.
constexpr int kStartBoundMs = 60000;
// A dialog asked to close, a cookie asked to be set, a program at its end: each within this time.
constexpr int kAnswerBoundMs = 5000;

thread_local int runsOnThisThread = 0;

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// The window program lives in the library's private folder; QRV_SIGN_IN_WINDOW names another.
std::string WindowProgramPath() {
  if (const char* path = std::getenv("QRV_SIGN_IN_WINDOW"); path != nullptr && *path != '\0') return path;
  if (LibraryFolder().empty()) return {};
  return (LibraryFolder() / "quorvault" / "qrv-sign-in-window").string();
}

// The hosts whose pages may speak to the plug-in besides those the dialog navigates to: the
// service's three servers and the SDK's current host.
Json::Value ServiceHosts() {
  Json::Value hosts(Json::arrayValue);
  try {
    const Settings& settings = PluginSettings();
    for (const std::wstring* url : {&settings.configServer, &settings.webServiceServer, &settings.authServer}) {
      hosts.append(WideToUtf8(*url));
    }
  } catch (const std::logic_error&) {
  }
  if (QRVSDKMoudle* library = SdkLibrary()) {
    if (const std::optional<std::wstring> current = library->CurrentHost()) {
      hosts.append(WideToUtf8(*current));
    }
  }
  return hosts;
}

}  // namespace

SignInDlgProxy::SignInDlgProxy(CQuorvaultLoginPlugin& plugin, int dialogMode, std::string parent)
    : loginView(plugin), mode(dialogMode), plugin_(plugin), parent_(std::move(parent)) {
  loginView.closeDialog = [this] { closeAfterAnswer_ = true; };
}

SignInDlgProxy::~SignInDlgProxy() { End(); }

bool SignInDlgProxy::IsRunThread() const { return runThread_.load() == std::this_thread::get_id(); }

bool SignInDlgProxy::CallerIsInARun() { return runsOnThisThread > 0; }

// One line for the first cause of a failed dialog, under QRV_DEBUG_OUTPUT.
void SignInDlgProxy::Explain(const std::string& why) {
  if (std::exchange(explained_, true)) return;
  platform::debug::OutputDebugLine("sign-in dialog: " + why);
}

bool SignInDlgProxy::StartProgram() {
  if (!HasDisplay()) {
    Explain("no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
    return false;
  }
  const std::string program = WindowProgramPath();
  if (program.empty()) {
    Explain("no sign-in window program: the library's own folder is unknown");
    return false;
  }
  std::error_code unreadable;
  if (!std::filesystem::exists(program, unreadable)) {
    Explain("no sign-in window program at " + program);
    return false;
  }
  if (!platform::ipc::ChildProcess::CanRun(program)) {
    Explain("the sign-in window program " + program + " is not executable");
    return false;
  }
  auto pair = platform::ipc::Channel::CreatePair();
  if (!pair) {
    Explain("no socket pair for the sign-in window program");
    return false;
  }
  if (!program_.Start(program, {program, "--channel-fd", "3"}, pair->second.Fd())) {
    Explain("the sign-in window program " + program + " cannot be started");
    return false;
  }
  channel_ = std::move(pair->first);
  Json::Value hello = protocol::Message(protocol::kHello);
  hello["version"] = protocol::kProtocolVersion;
  hello["mode"] = mode;
  hello["parent"] = parent_;
  hello["serviceHosts"] = ServiceHosts();
  Send(hello);
  return true;
}

bool SignInDlgProxy::DoModal() {
  runThread_ = std::this_thread::get_id();
  ++runsOnThisThread;
  if (StartProgram()) {
    const auto startDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartBoundMs);
    std::optional<std::chrono::steady_clock::time_point> closeDeadline;
    while (!modalEnded_) {
      if (closeRequested_ && !closeSent_) {
        closeSent_ = true;
        closeDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerBoundMs);
        Send(protocol::Message(protocol::kClose));
      }
      std::optional<std::chrono::steady_clock::time_point> deadline = closeDeadline;
      if (!shown_ && (!deadline || startDeadline < *deadline)) deadline = startDeadline;
      int timeoutMs = -1;
      if (deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            *deadline - std::chrono::steady_clock::now());
        timeoutMs = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
      }
      const Wait waited = Pump(timeoutMs);
      if (waited == Wait::kTimedOut) {
        // Not up in time, or deaf to a close: nothing more is asked of it.
        Explain(shown_ ? "the sign-in window program did not close its dialog within " +
                             std::to_string(kAnswerBoundMs) + " ms of being asked"
                       : "the sign-in window program did not show its dialog within " +
                             std::to_string(kStartBoundMs) + " ms");
        broken_ = true;
        channel_.Close();
      }
      if (waited != Wait::kFrame) break;
    }
  }
  if (!shown_) Explain("the sign-in window program ended before its dialog showed");
  addressWanted_ = false;
  if (urlThread_) urlThread_->Stop();
  --runsOnThisThread;
  return shown_;
}

SignInDlgProxy::Wait SignInDlgProxy::Pump(int timeoutMs) {
  if (!channel_.IsOpen()) return Wait::kClosed;
  if (!platform::ipc::WaitReadable({channel_.Fd(), wake_.Fd()}, timeoutMs)) return Wait::kTimedOut;
  wake_.Clear();
  std::vector<std::string> frames;
  const auto status = channel_.ReadAvailable(frames);
  for (const std::string& frame : frames) {
    const std::optional<Json::Value> message = protocol::Decode(frame);
    // A handler may end this run from inside a host callback; the frames after it still count.
    if (!message || !Handle(*message)) {
      Explain(!message ? "the sign-in window program broke the protocol: a frame that is no message"
                       : refusal_.empty() ? "the sign-in window program broke the protocol: a message of no known "
                                            "type, of a wrong shape or out of turn"
                                          : refusal_);
      broken_ = true;
      channel_.Close();
      return Wait::kClosed;
    }
  }
  if (status != platform::ipc::Channel::ReadStatus::kOpen) {
    broken_ = status == platform::ipc::Channel::ReadStatus::kMalformed;
    if (broken_) Explain("the sign-in window program broke the protocol: a frame beyond the bound or cut short");
    channel_.Close();
    return Wait::kClosed;
  }
  return Wait::kFrame;
}

bool SignInDlgProxy::Handle(const Json::Value& message) {
  if (protocol::IsType(message, protocol::kReady)) {
    const auto version = protocol::NumberMember(message, "version");
    ready_ = version && *version == protocol::kProtocolVersion;
    if (!ready_) refusal_ = "the sign-in window program speaks another protocol version";
    return ready_;
  }
  if (!ready_) return false;
  if (protocol::IsType(message, protocol::kUnavailable)) {
    const auto reason = protocol::TextMember(message, "reason");
    refusal_ = "the sign-in window program has no dialog: " + (reason ? *reason : std::string("no reason given"));
    return false;
  }
  if (protocol::IsType(message, protocol::kShown)) {
    if (shown_) return false;
    shown_ = true;
    if (!orphaned_) {
      urlThread_ = std::make_unique<CQV_ThreadGetUrl>(plugin_, [this](const std::wstring& url) { PostSignInUrl(url); });
      urlThread_->Start();
    }
    return true;
  }
  if (protocol::IsType(message, protocol::kPageCall)) {
    const auto id = protocol::NumberMember(message, "id");
    const Json::Value& args = message["args"];
    if (!id || !args.isArray() || args.size() != 3) return false;
    std::wstring texts[3];
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
      if (!args[i].isString()) return false;
      texts[i] = Utf8ToWide(args[i].asString());
    }
    std::wstring answer;
    closeAfterAnswer_ = false;
    if (!orphaned_) answer = loginView.DispatchFun(texts[0], texts[1], texts[2]);
    Json::Value reply = protocol::Message(protocol::kAnswer);
    reply["id"] = static_cast<Json::UInt64>(*id);
    reply["text"] = WideToUtf8(answer);
    reply["close"] = closeAfterAnswer_;
    Send(reply);
    return true;
  }
  if (protocol::IsType(message, protocol::kNewWindow)) {
    const auto url = protocol::TextMember(message, "url");
    if (!url) return false;
    if (!orphaned_) loginView.OnNewWindow(Utf8ToWide(*url));
    return true;
  }
  if (protocol::IsType(message, protocol::kClosed)) {
    modalEnded_ = true;
    return true;
  }
  if (protocol::IsType(message, protocol::kCookieSet)) {
    const auto result = protocol::NumberMember(message, "result");
    if (!result) return false;
    cookieResult_ = static_cast<std::uint32_t>(*result);
    return true;
  }
  return false;
}

void SignInDlgProxy::Send(const Json::Value& message) {
  if (channel_.IsOpen()) channel_.Send(protocol::Encode(message));
}

void SignInDlgProxy::PostSignInUrl(const std::wstring& url) {
  // The worker's answer after the run has ended is dropped, as a message to a gone window is.
  if (!addressWanted_) return;
  Json::Value navigate = protocol::Message(protocol::kNavigate);
  navigate["url"] = WideToUtf8(url);
  Send(navigate);
}

std::uint32_t SignInDlgProxy::SetBrowserCookie(const std::wstring& url, const std::wstring& cookieData,
                                               std::uint32_t flags) {
  if (!channel_.IsOpen()) return 0;
  Json::Value set = protocol::Message(protocol::kSetCookie);
  set["url"] = WideToUtf8(url);
  set["cookie"] = WideToUtf8(cookieData);
  set["flags"] = flags;
  cookieResult_.reset();
  Send(set);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerBoundMs);
  while (!cookieResult_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || Pump(static_cast<int>(left.count())) == Wait::kClosed) return 0;
  }
  return *cookieResult_;
}

void SignInDlgProxy::End() {
  addressWanted_ = false;
  if (urlThread_) urlThread_->Stop();
  channel_.Close();
  // A program that spoke out of turn gets no time to end by itself.
  if (program_.IsRunning() && (broken_ || !program_.WaitExit(kAnswerBoundMs))) program_.Kill();
}

void SignInDlgProxy::RequestClose() {
  closeRequested_ = true;
  wake_.Set();
}

void SignInDlgProxy::ReleaseAfterRun() {
  releaseWanted_ = true;
  RequestClose();
}

void SignInDlgProxy::Orphan() {
  orphaned_ = true;
  addressWanted_ = false;
  if (urlThread_) urlThread_->Stop();
}

void SignInDlgProxy::MarkFinished() {
  std::lock_guard lock(finishedMutex_);
  finished_ = true;
  finishedChanged_.notify_all();
}

void SignInDlgProxy::WaitFinished() {
  std::unique_lock lock(finishedMutex_);
  finishedChanged_.wait(lock, [this] { return finished_; });
}

bool SignInDlgProxy::Finished() {
  std::lock_guard lock(finishedMutex_);
  return finished_;
}
