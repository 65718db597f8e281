#include "plugin/sign_in_dlg_proxy.h"

#include <algorithm>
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
  loginView.tellUser = [this](const std::wstring& text) {
    Json::Value failed = protocol::Message(protocol::kSignInFailed);
    failed["text"] = WideToUtf8(text);
    Send(failed);
  };
}

SignInDlgProxy::~SignInDlgProxy() { End(); }

bool SignInDlgProxy::CallerIsInARun() { return runsOnThisThread > 0; }

bool SignInDlgProxy::IsUrlWorkerThread() const {
  std::lock_guard lock(mutex_);
  return urlThread_ && urlThread_->IsCurrentThread();
}

void SignInDlgProxy::Enter(Phase next) {
  {
    std::lock_guard lock(mutex_);
    if (next <= phase_) return;
    phase_ = next;
  }
  phaseChanged_.notify_all();
  // A close asked from elsewhere wakes the run, which sends it.
  if (next == Phase::kClosing) wake_.Set();
}

SignInDlgProxy::Phase SignInDlgProxy::CurrentPhase() const {
  std::lock_guard lock(mutex_);
  return phase_;
}

bool SignInDlgProxy::Orphaned() const {
  std::lock_guard lock(mutex_);
  return orphaned_;
}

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

int SignInDlgProxy::LoopTimeoutMs(std::chrono::steady_clock::time_point startDeadline) const {
  std::optional<std::chrono::steady_clock::time_point> deadline = closeDeadline_;
  if (!shown_ && (!deadline || startDeadline < *deadline)) deadline = startDeadline;
  if (!deadline) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

bool SignInDlgProxy::DoModal() {
  ++runsOnThisThread;
  if (StartProgram()) {
    const auto startDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartBoundMs);
    for (Phase phase = CurrentPhase(); phase < Phase::kClosed; phase = CurrentPhase()) {
      if (phase == Phase::kClosing && !closeDeadline_) {
        closeDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerBoundMs);
        Send(protocol::Message(protocol::kClose));
      }
      const Wait waited = Pump(LoopTimeoutMs(startDeadline));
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
  Enter(Phase::kClosed);
  StopUrlWorker();
  --runsOnThisThread;
  return shown_;
}

SignInDlgProxy::Wait SignInDlgProxy::Pump(int timeoutMs) {
  if (!channel_.IsOpen()) return Wait::kClosed;
  if (!platform::ipc::WaitReadable({channel_.Fd(), wake_.Fd(), program_.ExitFd()}, timeoutMs)) {
    return Wait::kTimedOut;
  }
  wake_.Clear();
  // A descendant may still hold the program's end: the run is over with the program. What the
  // socket holds when its exit is seen is read once more, and nothing after that.
  const bool exited = program_.HasExited();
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
  if (exited || status != platform::ipc::Channel::ReadStatus::kOpen) {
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
    Enter(Phase::kShown);
    if (!Orphaned()) {
      // Under the lock: a release from the worker itself asks at once whether it is this one.
      std::lock_guard lock(mutex_);
      urlThread_ = std::make_unique<CQV_ThreadGetUrl>(plugin_, [this](const std::wstring& url) { PostSignInUrl(url); });
      urlThread_->Start();
    }
    return true;
  }
  if (protocol::IsType(message, protocol::kPageCall)) return AnswerPageCall(message);
  if (protocol::IsType(message, protocol::kNewWindow)) {
    const auto url = protocol::TextMember(message, "url");
    if (!url) return false;
    // The program's own spacing is not taken on trust: the page's commands check it again.
    if (!Orphaned()) loginView.OnNewWindow(Utf8ToWide(*url));
    return true;
  }
  if (protocol::IsType(message, protocol::kClosed)) {
    Enter(Phase::kClosed);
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

bool SignInDlgProxy::AnswerPageCall(const Json::Value& message) {
  const auto id = protocol::NumberMember(message, "id");
  const Json::Value& args = message["args"];
  // The page waits for each answer, so its calls come one at a time, numbered in turn.
  if (!id || *id != nextPageCallId_ || !args.isArray() || args.size() != 3) return false;
  ++nextPageCallId_;
  std::string texts[3];
  for (Json::ArrayIndex i = 0; i < 3; ++i) {
    if (!args[i].isString()) return false;
    texts[i] = args[i].asString();
  }
  std::wstring answer;
  closeAfterAnswer_ = false;
  if (!Orphaned()) answer = loginView.DispatchFun(texts[0], texts[1], texts[2]);
  Json::Value reply = protocol::Message(protocol::kAnswer);
  reply["id"] = static_cast<Json::UInt64>(*id);
  reply["text"] = WideToUtf8(answer);
  reply["close"] = closeAfterAnswer_;
  Send(reply);
  return true;
}

void SignInDlgProxy::Send(const Json::Value& message) {
  if (channel_.IsOpen()) channel_.Send(protocol::Encode(message));
}

void SignInDlgProxy::PostSignInUrl(const std::wstring& url) {
  {
    // The worker's answer after the run has ended is dropped, as a message to a gone window is.
    std::lock_guard lock(mutex_);
    if (phase_ >= Phase::kClosed || orphaned_) return;
  }
  Json::Value navigate = protocol::Message(protocol::kNavigate);
  // The whole address is made here, once: the enterprise page is the same page asked so.
  navigate["url"] = WideToUtf8(mode != 0 ? url + L"&isEnterp=1" : url);
  // The channel's sends are safe from this worker; a close on the run's thread waits for them.
  channel_.Send(protocol::Encode(navigate));
}

void SignInDlgProxy::StopUrlWorker() {
  if (urlThread_) urlThread_->Stop();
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
  Enter(Phase::kClosed);
  StopUrlWorker();
  channel_.Close();
  // A program that spoke out of turn gets no time to end by itself.
  if (program_.IsRunning() && (broken_ || !program_.WaitExit(kAnswerBoundMs))) program_.Kill();
}

void SignInDlgProxy::MarkFinished() { Enter(Phase::kEnded); }

void SignInDlgProxy::RequestClose() { Enter(Phase::kClosing); }

bool SignInDlgProxy::Release(CallingThread caller) {
  std::unique_lock lock(mutex_);
  if (phase_ == Phase::kEnded) return true;
  switch (caller) {
    case CallingThread::kDialogAddressWorker:
      // The run waits for this worker: the show export releases the object once the run is over.
      releaseAfterRun_ = true;
      lock.unlock();
      RequestClose();
      return false;
    case CallingThread::kDialogRun:
      // A host callback of the run itself: it cannot wait for the run, and from now on the run
      // uses nothing of the object.
      orphaned_ = true;
      lock.unlock();
      RequestClose();
      StopUrlWorker();
      return true;
    case CallingThread::kWorker:
    case CallingThread::kOther:
      break;
  }
  lock.unlock();
  RequestClose();
  lock.lock();
  phaseChanged_.wait(lock, [this] { return phase_ == Phase::kEnded; });
  return true;
}

bool SignInDlgProxy::ReleaseWanted() const {
  std::lock_guard lock(mutex_);
  return releaseAfterRun_;
}
