#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <json/json.h>

#include "platform/ipc/channel.h"
#include "platform/ipc/child_process.h"
#include "platform/ipc/wake_event.h"
#include "plugin/browser_cookie_store.h"
#include "plugin/calling_thread.h"
#include "plugin/cqv_thread_get_url.h"
#include "plugin/login_page_commands.h"

class CQuorvaultLoginPlugin;

// The plug-in's side of the sign-in dialog. The dialog itself (its window, the browser view, the
// loading animation) lives in the sign-in window program, started for each dialog and spoken to
// over a socket pair; this proxy feeds it the page's address and answers the page's calls with
// the plug-in's state. Everything of the run happens on the thread that calls DoModal, inside it.
//
// Its life is one phase, under one lock, moving only forward:
//
//   kStarting --shown--> kShown --close asked--> kClosing --closed, gone, broken, overdue--> kClosed
//        \--close asked before it showed: kClosing      \---- closed, gone, broken --------/
//   kStarting --no program, gone, broken, overdue--> kClosed
//   kClosed --the export is done with the plug-in object (after the ticket cookie)--> kEnded
//
// A close may be asked from any thread; the run sends it and gives the program kAnswerBoundMs. A
// release of the plug-in object is a request too (Release), carried out by the run.
class SignInDlgProxy final : public BrowserCookieStore {
 public:
  enum class Phase { kStarting, kShown, kClosing, kClosed, kEnded };

  // parent: "x11:<hex id>", "wayland:<handle>" or empty, as ParseParentWindow reads it.
  SignInDlgProxy(CQuorvaultLoginPlugin& plugin, int mode, std::string parent);
  ~SignInDlgProxy();
  SignInDlgProxy(const SignInDlgProxy&) = delete;
  SignInDlgProxy& operator=(const SignInDlgProxy&) = delete;

  // Starts the window program and runs the dialog until its modal run ends (kClosed); the host's
  // GLib loop keeps turning meanwhile. False when no dialog reached the screen.
  bool DoModal();
  // After DoModal: sets a cookie in the program's browser store and waits for it (bounded).
  std::uint32_t SetBrowserCookie(const std::wstring& url, const std::wstring& cookieData,
                                 std::uint32_t flags) override;
  // Ends the program: it gets an end of file, and is killed when it does not go in time.
  void End();
  // The show export has stopped using the plug-in object: kEnded, and a waiting release returns.
  void MarkFinished();

  // Any thread: the dialog is to close; the run ends promptly.
  void RequestClose();
  // The plug-in object is being released while this dialog may use it; how depends on who asks.
  // True once the object may go; false when the run releases it once it is over (the address
  // worker asks, and the run waits for that worker).
  bool Release(CallingThread caller);
  // After the run: whether a release is left for the show export to carry out.
  bool ReleaseWanted() const;

  // True on this dialog's page-address worker (its SDK start-up may call the host back).
  // Any thread may ask.
  bool IsUrlWorkerThread() const;
  // True on a thread inside any dialog's run.
  static bool CallerIsInARun();

  LoginPageCommands loginView;
  int mode = 0;

 private:
  enum class Wait { kFrame, kClosed, kTimedOut };

  // The one place the phase changes; only forward.
  void Enter(Phase next);
  Phase CurrentPhase() const;
  bool Orphaned() const;
  // One line for the first cause of a dialog that did not show, under QRV_DEBUG_OUTPUT.
  void Explain(const std::string& why);
  bool StartProgram();
  // Waits for frames (bounded by timeoutMs, -1 for none) and handles them; kClosed when the
  // program has gone or spoke out of turn.
  Wait Pump(int timeoutMs);
  bool Handle(const Json::Value& message);
  bool AnswerPageCall(const Json::Value& message);
  void Send(const Json::Value& message);
  void PostSignInUrl(const std::wstring& url);
  void StopUrlWorker();
  // The next deadline of the run loop, -1 for none: the start bound until shown, the close bound.
  int LoopTimeoutMs(std::chrono::steady_clock::time_point startDeadline) const;

  CQuorvaultLoginPlugin& plugin_;
  const std::string parent_;

  mutable std::mutex mutex_;
  std::condition_variable phaseChanged_;
  Phase phase_ = Phase::kStarting;  // under mutex_, as are the two below
  bool orphaned_ = false;           // the plug-in object went during the run: nothing of it is used
  bool releaseAfterRun_ = false;

  // The run's thread only: the program, and what it has said so far.
  platform::ipc::Channel channel_;
  platform::ipc::ChildProcess program_;
  platform::ipc::WakeEvent wake_;
  std::unique_ptr<CQV_ThreadGetUrl> urlThread_;  // made and started under mutex_, asked under it
  std::optional<std::chrono::steady_clock::time_point> closeDeadline_;  // set once the close is sent
  bool ready_ = false;
  bool shown_ = false;
  bool broken_ = false;  // spoke out of turn or overran a bound: killed at once
  bool closeAfterAnswer_ = false;
  std::uint64_t nextPageCallId_ = 1;
  std::optional<std::uint32_t> cookieResult_;
  bool explained_ = false;
  std::string refusal_;  // why Handle refused the program's last message, when it knows
};
