#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <json/json.h>

#include "platform/ipc/channel.h"
#include "platform/ipc/child_process.h"
#include "platform/ipc/event_set.h"
#include "platform/ipc/host_wait.h"
#include "platform/ipc/wake_event.h"
#include "plugin/browser_cookie_store.h"
#include "plugin/calling_thread.h"
#include "plugin/cqv_thread_get_url.h"
#include "plugin/login_page_commands.h"

class CQuorvaultLoginPlugin;

// What the host is told of one dialog; every call on the thread that turns the dialog.
struct LoginDialogCallbacks {
  AutoLoginCallback result = nullptr;
  OpenUrlCallback openUrl = nullptr;
  void* userData = nullptr;
  // Exactly once, last: whether the dialog reached the screen.
  std::function<void(bool shown)> ended;
  // The blocking form waits on the opening thread: a release there ends the dialog in that wait.
  bool awaited = false;
};

// The plug-in's side of one sign-in dialog, from its open to its end. The dialog itself (its
// window, the browser view, the loading animation) lives in the sign-in window program, started
// for each dialog and spoken to over a socket pair; this proxy feeds it the page's address and
// answers the page's calls with the plug-in's state. It never waits: each Turn does a bounded
// amount of work (a bounded read, the writes the socket takes now, the deadlines), and the host's
// loop calls Turn whenever Descriptor is readable, through the GLib context it was opened on or
// the host's own dispatch.
//
// Its life is one phase, with one end cause, under one lock, moving only forward (Enter):
//
//   kStarting --shown--> kShown --close asked: "close" queued--> kClosing
//   kShown, kClosing --"closed"--> kSigningOut (the ticket cookie expired in the browser store)
//   kSigningOut --"cookie-set" or its bound--> kEnding (channel closed, the program given its bound)
//   any --program gone, broken, overdue, released before it showed--> kEnding --exited or killed--> kEnded
//
// At kEnded the next turn finishes the dialog once: the address worker is joined, the process's
// dialog slot is emptied, and `ended` runs. A close may be asked from any thread; so may a
// release, which also stops every use of the plug-in object and bounds what is left to a second.
class SignInDlgProxy final : public BrowserCookieStore {
 public:
  enum class Phase { kStarting, kShown, kClosing, kSigningOut, kEnding, kEnded };
  // kFailed: something inside the plug-in raised during a turn.
  enum class EndCause { kNone, kDialogClosed, kProgramGone, kBroken, kOverdue, kReleased, kFailed };

  // parent: "x11:<hex id>", "wayland:<handle>" or empty, as ParseParentWindow reads it.
  SignInDlgProxy(std::shared_ptr<CQuorvaultLoginPlugin> plugin, int mode, std::string parent,
                 LoginDialogCallbacks callbacks);
  ~SignInDlgProxy();
  SignInDlgProxy(const SignInDlgProxy&) = delete;
  SignInDlgProxy& operator=(const SignInDlgProxy&) = delete;

  // On the opening thread: starts the window program and, when the host has a GLib loop, watches
  // the dialog from it. False when no dialog can be shown; nothing is called back then.
  bool Open(int number, platform::ipc::HostLoop loop);
  // The same, for a program this process already speaks to at the other end of programEnd (a
  // harness that plays the program); the host turns it through its descriptor.
  bool OpenSpeakingTo(int number, platform::ipc::Channel programEnd);
  int Number() const { return number_; }
  // Readable whenever the dialog has work for Turn; valid until `ended` has returned.
  int Descriptor() const { return events_.Fd(); }
  // Waits up to timeoutMs for work (-1: until there is some, which a deadline bounds).
  bool WaitForWork(int timeoutMs) const { return events_.WaitReady(timeoutMs); }
  // The opening thread: the work that is ready, never waiting on the program; a turn from inside
  // a callback of a turn does nothing.
  void Turn();
  bool IsFinished() const;
  EndCause Cause() const;

  // Any thread: the dialog is to close; `ended` still runs once.
  void RequestClose();
  // The plug-in object is being released while this dialog may use it; how depends on who asks.
  // True once the object may go; false when the dialog's end releases it (the address worker
  // asks, and the dialog's end waits for that worker).
  bool Release(CallingThread caller);

  // True on this dialog's page-address worker (its SDK start-up may call the host back).
  bool IsUrlWorkerThread() const;
  // True on the thread the dialog was opened on, which turns it.
  bool IsOwnThread() const { return std::this_thread::get_id() == ownThread_; }
  // True on a thread inside a dialog's turn (a host callback of it).
  static bool CallerIsInATurn();

  // Queues a cookie for the program's browser store; its answer ends the sign-out.
  std::uint32_t SetBrowserCookie(const std::wstring& url, const std::wstring& cookieData,
                                 std::uint32_t flags) override;

 private:
  using Clock = std::chrono::steady_clock;

  // The one place the phase changes; only forward. The first cause given stays.
  void Enter(Phase next, EndCause cause = EndCause::kNone);
  Phase CurrentPhase() const;
  bool Released() const;
  // One line for the first cause of a dialog that did not show or broke, under QRV_DEBUG_OUTPUT.
  void Explain(const std::string& why);
  bool StartProgram();
  void SendHello();
  bool Attach(int number, platform::ipc::HostLoop loop);

  // One turn's work, in order; then what is left decides the next wake.
  void Step();
  void TakeRequests();
  void ReadFrames();
  void FlushFrames();
  void CheckDeadlines();
  void Rearm();
  // The release's road: every turn now, until the end, bounded by the release's own deadline.
  void DriveToEnd();
  void Finish();

  bool Handle(const Json::Value& message);
  bool AnswerPageCall(const Json::Value& message);
  void Queue(const Json::Value& message);
  void BeginClosing();
  void BeginSigningOut();
  // The channel closes; a broken or overdue program is killed at once, another gets its bound.
  void BeginEnding(EndCause cause, bool kill);
  void Broken(const std::string& why);
  void PostSignInUrl(const std::wstring& url);

  const std::shared_ptr<CQuorvaultLoginPlugin> plugin_;
  const int mode_;
  const std::string parent_;
  LoginDialogCallbacks callbacks_;
  LoginPageCommands loginView_;
  int number_ = 0;
  std::thread::id ownThread_;

  mutable std::mutex mutex_;
  std::condition_variable finishedChanged_;
  Phase phase_ = Phase::kStarting;  // under mutex_, as are the fields to finished_
  EndCause cause_ = EndCause::kNone;
  bool closeAsked_ = false;
  bool released_ = false;  // the plug-in object is going: nothing of it is used any more
  bool releaseAfterEnd_ = false;
  std::optional<Clock::time_point> releaseDeadline_;
  std::optional<std::wstring> signInUrl_;  // from the address worker, for the next turn
  std::unique_ptr<CQV_ThreadGetUrl> urlThread_;
  bool finished_ = false;

  std::atomic<bool> inTurn_{false};
  // The turning thread only: the program, and what it has said so far.
  platform::ipc::Channel channel_;
  platform::ipc::ChildProcess program_;
  platform::ipc::WakeEvent wake_;
  platform::ipc::EventSet events_;
  platform::ipc::HostLoop loop_;
  platform::ipc::HostLoopWatch loopWatch_;
  Clock::time_point startDeadline_;
  std::optional<Clock::time_point> closeDeadline_;
  std::optional<Clock::time_point> signOutDeadline_;
  std::optional<Clock::time_point> exitDeadline_;
  std::optional<Clock::time_point> stalledSince_;  // frames queued that the program does not take
  bool closeSent_ = false;
  bool ready_ = false;
  bool shown_ = false;
  bool closeAfterAnswer_ = false;
  bool cookieQueued_ = false;
  std::uint64_t nextPageCallId_ = 1;
  bool explained_ = false;
  std::string refusal_;  // why Handle refused the program's last message, when it knows
};
