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
#include "plugin/login_plugin.h"
#include "plugin/running_login_dialog.h"
#include "service_sdk/sdk_loader.h"
#include "settings/library_folder.h"
#include "settings/settings.h"

namespace protocol = sign_in_window;

namespace {

// The bounds of a dialog, each a peer's answer or a wait that must end.
// The program is up and has a display within this time, or it is taken as failing to start.
constexpr int kStartBoundMs = 60000;
// A dialog asked to close, a cookie asked to be set, a program at its end: each within this time.
constexpr int kAnswerBoundMs = 5000;
// A release leaves the program this long to close its dialog and expire the ticket, then kills it.
constexpr int kReleaseBoundMs = 800;
// Frames the program has not taken for this long, with the socket full: it has stopped reading.
constexpr int kStalledWriteBoundMs = 3000;
// Each turn reads about this much, so that a flood of frames leaves the host's loop turning.
constexpr std::size_t kReadBytesPerTurn = 64 << 10;
// Without a process descriptor the program's exit is looked for this often.
constexpr int kExitPollMs = 100;

using Clock = std::chrono::steady_clock;

// One non-empty variable is enough; a variable set to an empty string counts as unset.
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
  // Settings that fail with a logic error only shorten the list; the dialog still starts with the
  // hosts gathered so far.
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

Clock::time_point After(int milliseconds) { return Clock::now() + std::chrono::milliseconds(milliseconds); }

bool Passed(const std::optional<Clock::time_point>& deadline) { return deadline && Clock::now() >= *deadline; }

void Earliest(std::optional<Clock::time_point>& soonest, const std::optional<Clock::time_point>& deadline) {
  if (deadline && (!soonest || *deadline < *soonest)) soonest = deadline;
}

thread_local const SignInDlgProxy* turningHere = nullptr;

// The turn in progress on this object and thread, for the turn's whole length whatever it throws.
class TurnMark {
 public:
  TurnMark(std::atomic<bool>& inTurn, const SignInDlgProxy* dialog)
      : inTurn_(inTurn), taken_(!inTurn.exchange(true)), outer_(taken_ ? std::exchange(turningHere, dialog) : nullptr) {}
  ~TurnMark() {
    if (!taken_) return;
    turningHere = outer_;
    inTurn_ = false;
  }
  TurnMark(const TurnMark&) = delete;
  TurnMark& operator=(const TurnMark&) = delete;
  bool Taken() const { return taken_; }

 private:
  std::atomic<bool>& inTurn_;
  const bool taken_;
  const SignInDlgProxy* const outer_;
};

// The host loop's watch: the dialog is found by its number, so a late call finds none.
void OnLoopReady(std::uintptr_t number) {
  if (const std::shared_ptr<SignInDlgProxy> dialog = RunningLoginDialog::Current(static_cast<int>(number))) {
    dialog->Turn();
  }
}

}  // namespace

SignInDlgProxy::SignInDlgProxy(std::shared_ptr<CQuorvaultLoginPlugin> plugin, int mode, std::string parent,
                               LoginDialogCallbacks callbacks)
    : plugin_(std::move(plugin)),
      mode_(mode),
      parent_(std::move(parent)),
      callbacks_(std::move(callbacks)),
      loginView_(*plugin_),
      ownThread_(std::this_thread::get_id()) {
  loginView_.resultCallback = callbacks_.result;
  loginView_.openUrlCallback = callbacks_.openUrl;
  loginView_.userData = callbacks_.userData;
  loginView_.closeDialog = [this] { closeAfterAnswer_ = true; };
  loginView_.tellUser = [this](const std::wstring& text) {
    Json::Value failed = protocol::Message(protocol::kSignInFailed);
    failed["text"] = WideToUtf8(text);
    Queue(failed);
  };
}

// A dialog that never finished (its open failed, or the process ends with it open) leaves no
// program and no worker behind.
SignInDlgProxy::~SignInDlgProxy() {
  if (urlThread_) urlThread_->Stop();
  loopWatch_.Stop();
  channel_.Close();
  program_.Kill();
}

bool SignInDlgProxy::IsUrlWorkerThread() const {
  std::lock_guard lock(mutex_);
  return urlThread_ && urlThread_->IsCurrentThread();
}

SignInDlgProxy::EndCause SignInDlgProxy::Cause() const {
  std::lock_guard lock(mutex_);
  return cause_;
}

bool SignInDlgProxy::IsFinished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

void SignInDlgProxy::Enter(Phase next, EndCause cause) {
  std::lock_guard lock(mutex_);
  if (cause_ == EndCause::kNone) cause_ = cause;
  if (next > phase_) phase_ = next;
}

SignInDlgProxy::Phase SignInDlgProxy::CurrentPhase() const {
  std::lock_guard lock(mutex_);
  return phase_;
}

bool SignInDlgProxy::Released() const {
  std::lock_guard lock(mutex_);
  return released_;
}

void SignInDlgProxy::Explain(const std::string& why) {
  if (std::exchange(explained_, true)) return;
  platform::debug::OutputDebugLine("sign-in dialog: " + why);
}

bool SignInDlgProxy::Open(int number, platform::ipc::HostLoop loop) {
  bool opened = false;
  try {
    if (!events_.IsOpen() || wake_.Fd() < 0) {
      Explain("no descriptors left for the sign-in dialog");
    } else {
      opened = StartProgram() && Attach(number, std::move(loop));
    }
  } catch (...) {
    Explain("the sign-in dialog could not be opened: an unexpected failure");
  }
  if (!opened) {
    // A release that found the dialog while it opened waits for its end: this is it.
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  finishedChanged_.notify_all();
  return opened;
}

bool SignInDlgProxy::OpenSpeakingTo(int number, platform::ipc::Channel programEnd) {
  if (!events_.IsOpen() || wake_.Fd() < 0 || !programEnd.IsOpen()) return false;
  channel_ = std::move(programEnd);
  SendHello();
  return Attach(number, platform::ipc::HostLoop());
}

bool SignInDlgProxy::Attach(int number, platform::ipc::HostLoop loop) {
  number_ = number;
  startDeadline_ = After(kStartBoundMs);
  events_.Watch(wake_.Fd(), false);
  events_.Watch(channel_.Fd(), false);
  if (program_.ExitFd() >= 0) events_.Watch(program_.ExitFd(), false);
  Rearm();
  loop_ = std::move(loop);
  loopWatch_.Start(loop_, events_.Fd(), OnLoopReady, static_cast<std::uintptr_t>(number));
  return true;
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
  SendHello();
  return true;
}

void SignInDlgProxy::SendHello() {
  Json::Value hello = protocol::Message(protocol::kHello);
  hello["version"] = protocol::kProtocolVersion;
  hello["mode"] = mode_;
  hello["parent"] = parent_;
  hello["serviceHosts"] = ServiceHosts();
  Queue(hello);
  FlushFrames();
}

void SignInDlgProxy::Turn() {
  const TurnMark mark(inTurn_, this);
  if (!mark.Taken() || IsFinished()) return;
  try {
    Step();
    // A release asked meanwhile, here or from a callback of this turn, ends the dialog now.
    if (Released()) DriveToEnd();
  } catch (...) {
    // Nothing a host callback or the reader throws leaves the dialog behind: it ends.
    Explain("the sign-in dialog ended on an unexpected failure");
    BeginEnding(EndCause::kFailed, true);
  }
  // Still inside the turn: a release from `ended` is one from the dialog's own callback.
  if (CurrentPhase() == Phase::kEnded) Finish();
}

void SignInDlgProxy::DriveToEnd() {
  while (CurrentPhase() != Phase::kEnded) {
    events_.WaitReady(kExitPollMs);
    Step();
  }
}

void SignInDlgProxy::Step() {
  events_.Settle();
  wake_.Clear();
  TakeRequests();
  if (channel_.IsOpen()) ReadFrames();
  if (channel_.IsOpen()) FlushFrames();
  if (CurrentPhase() == Phase::kEnding && program_.WaitExit(0)) Enter(Phase::kEnded);
  CheckDeadlines();
  Rearm();
}

void SignInDlgProxy::TakeRequests() {
  std::optional<std::wstring> url;
  bool close = false;
  bool released = false;
  {
    std::lock_guard lock(mutex_);
    url = std::exchange(signInUrl_, std::nullopt);
    close = closeAsked_;
    released = released_;
  }
  const Phase phase = CurrentPhase();
  if (released && phase == Phase::kStarting) {
    // Nothing was navigated yet, so nothing is left to sign out: the program goes at once.
    BeginEnding(EndCause::kReleased, true);
    return;
  }
  if ((close || released) && phase < Phase::kClosing) BeginClosing();
  if (url && CurrentPhase() == Phase::kShown) {
    Json::Value navigate = protocol::Message(protocol::kNavigate);
    // The whole address is made here, once: the enterprise page is the same page asked so.
    navigate["url"] = WideToUtf8(mode_ != 0 ? *url + L"&isEnterp=1" : *url);
    Queue(navigate);
  }
}

void SignInDlgProxy::ReadFrames() {
  // A descendant may still hold the program's end: the run is over with the program. What the
  // socket holds when its exit is seen is read once more, and nothing after that.
  const bool exited = program_.HasExited();
  std::vector<std::string> frames;
  const auto status = channel_.ReadAvailable(frames, kReadBytesPerTurn);
  for (const std::string& frame : frames) {
    const std::optional<Json::Value> message = protocol::Decode(frame);
    // A handler may end this run from inside a host callback; the frames after it still count.
    if (!message || !Handle(*message)) {
      Broken(!message ? "the sign-in window program broke the protocol: a frame that is no message"
                      : refusal_.empty() ? "the sign-in window program broke the protocol: a message of no known "
                                           "type, of a wrong shape or out of turn"
                                         : refusal_);
      return;
    }
    if (!channel_.IsOpen()) return;
  }
  if (status == platform::ipc::Channel::ReadStatus::kMalformed) {
    Broken("the sign-in window program broke the protocol: a frame beyond the bound or cut short");
  } else if (exited || status == platform::ipc::Channel::ReadStatus::kClosed) {
    BeginEnding(EndCause::kProgramGone, false);
  }
}

void SignInDlgProxy::FlushFrames() {
  const std::size_t before = channel_.QueuedBytes();
  if (!channel_.Flush()) {
    // The program closed its end: what it said before that has been read.
    BeginEnding(EndCause::kProgramGone, false);
    return;
  }
  const std::size_t left = channel_.QueuedBytes();
  if (left == 0 || left < before) {
    stalledSince_.reset();
    if (left > 0) stalledSince_ = Clock::now();
  } else if (!stalledSince_) {
    stalledSince_ = Clock::now();
  }
}

void SignInDlgProxy::CheckDeadlines() {
  const Phase phase = CurrentPhase();
  if (phase == Phase::kEnded) return;
  std::optional<Clock::time_point> releaseDeadline;
  {
    std::lock_guard lock(mutex_);
    releaseDeadline = releaseDeadline_;
  }
  if (phase == Phase::kEnding) {
    if (Passed(exitDeadline_) || Passed(releaseDeadline)) {
      program_.Kill();
      Enter(Phase::kEnded);
    }
    return;
  }
  if (stalledSince_ && Clock::now() - *stalledSince_ >= std::chrono::milliseconds(kStalledWriteBoundMs)) {
    Broken("the sign-in window program stopped reading: " + std::to_string(channel_.QueuedBytes()) +
           " bytes waited " + std::to_string(kStalledWriteBoundMs) + " ms");
  } else if (Passed(releaseDeadline)) {
    BeginEnding(EndCause::kReleased, true);
  } else if (phase == Phase::kStarting && !shown_ && Clock::now() >= startDeadline_) {
    Explain("the sign-in window program did not show its dialog within " + std::to_string(kStartBoundMs) + " ms");
    BeginEnding(EndCause::kOverdue, true);
  } else if (phase == Phase::kClosing && Passed(closeDeadline_)) {
    Explain(shown_ ? "the sign-in window program did not close its dialog within " +
                         std::to_string(kAnswerBoundMs) + " ms of being asked"
                   : "the sign-in window program did not show its dialog within " +
                         std::to_string(kAnswerBoundMs) + " ms of being asked to close");
    BeginEnding(EndCause::kOverdue, true);
  } else if (phase == Phase::kSigningOut && Passed(signOutDeadline_)) {
    BeginEnding(EndCause::kDialogClosed, false);
  }
}

void SignInDlgProxy::Rearm() {
  if (channel_.IsOpen()) events_.Watch(channel_.Fd(), channel_.QueuedBytes() > 0);
  std::optional<Clock::time_point> soonest;
  {
    std::lock_guard lock(mutex_);
    Earliest(soonest, releaseDeadline_);
  }
  switch (CurrentPhase()) {
    case Phase::kStarting:
      Earliest(soonest, startDeadline_);
      break;
    case Phase::kClosing:
      Earliest(soonest, closeDeadline_);
      break;
    case Phase::kSigningOut:
      Earliest(soonest, signOutDeadline_);
      break;
    case Phase::kEnding:
      Earliest(soonest, exitDeadline_);
      break;
    case Phase::kShown:
      break;
    case Phase::kEnded:
      // The next turn finishes the dialog.
      events_.SetDeadline(0);
      return;
  }
  if (stalledSince_) Earliest(soonest, *stalledSince_ + std::chrono::milliseconds(kStalledWriteBoundMs));
  if (program_.ExitFd() < 0) Earliest(soonest, After(kExitPollMs));
  if (!soonest) {
    events_.SetDeadline(-1);
    return;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*soonest - Clock::now()).count();
  events_.SetDeadline(static_cast<int>(std::max<std::int64_t>(left, 0)));
}

void SignInDlgProxy::Finish() {
  loopWatch_.Stop();
  if (urlThread_) urlThread_->Stop();
  if (!shown_) Explain("the sign-in window program ended before its dialog showed");
  bool releaseAfterEnd = false;
  {
    // A release under way lets the object go itself.
    std::lock_guard lock(mutex_);
    releaseAfterEnd = releaseAfterEnd_ && !released_;
  }
  // The slot is free before `ended`: the host may open the next dialog from there.
  RunningLoginDialog::Vacate(this);
  // Neither the release nor the host's callback keeps the end from being marked.
  try {
    if (releaseAfterEnd) CQuorvaultLoginPlugin::ReleaseInstance();
    if (callbacks_.ended) callbacks_.ended(shown_);
  } catch (...) {
  }
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  finishedChanged_.notify_all();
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
    std::lock_guard lock(mutex_);
    if (phase_ == Phase::kShown && !released_) {
      // Under the lock: a release from the worker itself asks at once whether it is this one.
      urlThread_ = std::make_unique<CQV_ThreadGetUrl>(*plugin_, [this](const std::wstring& url) { PostSignInUrl(url); });
      urlThread_->Start();
    }
    return true;
  }
  if (protocol::IsType(message, protocol::kPageCall)) return AnswerPageCall(message);
  if (protocol::IsType(message, protocol::kNewWindow)) {
    const auto url = protocol::TextMember(message, "url");
    if (!url) return false;
    // The program's own spacing is not taken on trust: the page's commands check it again.
    if (!Released()) loginView_.OnNewWindow(Utf8ToWide(*url));
    return true;
  }
  if (protocol::IsType(message, protocol::kClosed)) {
    if (shown_ && CurrentPhase() < Phase::kSigningOut) {
      BeginSigningOut();
    } else {
      BeginEnding(EndCause::kDialogClosed, false);
    }
    return true;
  }
  if (protocol::IsType(message, protocol::kCookieSet)) {
    if (!protocol::NumberMember(message, "result") || !cookieQueued_) return false;
    cookieQueued_ = false;
    BeginEnding(EndCause::kDialogClosed, false);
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
  // After a close or a release no call completes a sign-in: the page gets the empty answer.
  if (!Released() && CurrentPhase() < Phase::kClosing) answer = loginView_.DispatchFun(texts[0], texts[1], texts[2]);
  Json::Value reply = protocol::Message(protocol::kAnswer);
  reply["id"] = static_cast<Json::UInt64>(*id);
  reply["text"] = WideToUtf8(answer);
  reply["close"] = closeAfterAnswer_;
  Queue(reply);
  return true;
}

void SignInDlgProxy::Queue(const Json::Value& message) {
  if (!channel_.IsOpen()) return;
  if (!channel_.Queue(protocol::Encode(message))) {
    Broken("the sign-in window program stopped reading: " + std::to_string(platform::ipc::kMaxQueuedBytes) +
           " bytes wait for it");
  }
}

void SignInDlgProxy::BeginClosing() {
  Enter(Phase::kClosing);
  if (closeSent_) return;
  closeSent_ = true;
  closeDeadline_ = After(kAnswerBoundMs);
  Queue(protocol::Message(protocol::kClose));
}

void SignInDlgProxy::BeginSigningOut() {
  Enter(Phase::kSigningOut, EndCause::kDialogClosed);
  signOutDeadline_ = After(kAnswerBoundMs);
  try {
    CQuorvaultLoginPlugin::ClearAuthCookie(*this);
  } catch (const std::logic_error&) {
    // "Get Current Host error": the dialog has closed all the same.
  }
  if (!cookieQueued_) BeginEnding(EndCause::kDialogClosed, false);
}

std::uint32_t SignInDlgProxy::SetBrowserCookie(const std::wstring& url, const std::wstring& cookieData,
                                               std::uint32_t flags) {
  if (!channel_.IsOpen()) return 0;
  Json::Value set = protocol::Message(protocol::kSetCookie);
  set["url"] = WideToUtf8(url);
  set["cookie"] = WideToUtf8(cookieData);
  set["flags"] = flags;
  Queue(set);
  cookieQueued_ = channel_.IsOpen();
  return cookieQueued_ ? 1 : 0;
}

void SignInDlgProxy::BeginEnding(EndCause cause, bool kill) {
  if (CurrentPhase() >= Phase::kEnding) {
    if (kill && CurrentPhase() == Phase::kEnding) {
      program_.Kill();
      Enter(Phase::kEnded);
    }
    return;
  }
  Enter(Phase::kEnding, cause);
  if (channel_.IsOpen()) events_.Forget(channel_.Fd());
  channel_.Close();
  stalledSince_.reset();
  exitDeadline_ = After(kAnswerBoundMs);
  if (kill || !program_.IsRunning()) {
    program_.Kill();
    Enter(Phase::kEnded);
  }
}

void SignInDlgProxy::Broken(const std::string& why) {
  Explain(why);
  BeginEnding(EndCause::kBroken, true);
}

void SignInDlgProxy::PostSignInUrl(const std::wstring& url) {
  {
    // The worker's answer after a close is dropped, as a message to a gone window is.
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::kShown || released_) return;
    signInUrl_ = url;
  }
  wake_.Set();
}

void SignInDlgProxy::RequestClose() {
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    closeAsked_ = true;
  }
  wake_.Set();
}

bool SignInDlgProxy::Release(CallingThread caller) {
  std::unique_lock lock(mutex_);
  if (finished_) return true;
  if (caller == CallingThread::kDialogAddressWorker) {
    // The dialog's end waits for this worker: the end releases the object.
    releaseAfterEnd_ = true;
    closeAsked_ = true;
    lock.unlock();
    wake_.Set();
    return false;
  }
  released_ = true;
  if (!releaseDeadline_) releaseDeadline_ = After(kReleaseBoundMs);
  lock.unlock();
  wake_.Set();
  if (caller == CallingThread::kDialogRun) {
    // Inside a turn the turn ends the dialog once the callback returns, and so does the blocking
    // form's wait around a host event; otherwise nothing would turn it again: here.
    if (turningHere != this && !callbacks_.awaited) Turn();
    return true;
  }
  lock.lock();
  finishedChanged_.wait(lock, [this] { return finished_; });
  return true;
}

bool SignInDlgProxy::CallerIsInATurn() { return turningHere != nullptr; }
