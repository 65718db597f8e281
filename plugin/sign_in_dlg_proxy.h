#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <optional>

#include <json/json.h>

#include "platform/ipc/channel.h"
#include "platform/ipc/child_process.h"
#include "platform/ipc/wake_event.h"
#include "plugin/cqv_thread_get_url.h"
#include "plugin/login_page_commands.h"

class CQuorvaultLoginPlugin;

// The plug-in's side of the sign-in dialog. The dialog itself (its window, the browser view, the
// loading animation) lives in the sign-in window program, started for each dialog and spoken to
// over a socket pair; this proxy feeds it the page's address and answers the page's calls with
// the plug-in's state. Everything of the run happens on the thread that calls DoModal, inside it.
class SignInDlgProxy {
 public:
  // parent: "x11:<hex id>", "wayland:<handle>" or empty, as ParseParentWindow reads it.
  SignInDlgProxy(CQuorvaultLoginPlugin& plugin, int mode, std::string parent);
  ~SignInDlgProxy();
  SignInDlgProxy(const SignInDlgProxy&) = delete;
  SignInDlgProxy& operator=(const SignInDlgProxy&) = delete;

  // Starts the window program and runs the dialog until its modal run ends; the host's GLib loop
  // keeps turning meanwhile. False when no dialog could be shown.
  bool DoModal();
  // After DoModal: sets a cookie in the program's browser store and waits for it (bounded).
  std::uint32_t SetBrowserCookie(const std::wstring& url, const std::wstring& cookieData,
                                 std::uint32_t flags);
  // Ends the program: it gets an end of file, and is killed when it does not go in time.
  void End();

  // Any thread: the dialog is to close; the run ends promptly.
  void RequestClose();
  // The plug-in object goes while this run is on the caller's stack: from now on the run uses
  // nothing of it and answers the page's further calls with nothing.
  void Orphan();
  bool Orphaned() const { return orphaned_; }
  // The show export has stopped using the plug-in object; WaitFinished returns.
  void MarkFinished();
  void WaitFinished();
  bool Finished();
  // True on the thread that runs this dialog, inside DoModal and the calls it makes.
  bool IsRunThread() const;
  // True on this dialog's page-address worker (its SDK start-up may call the host back).
  bool IsUrlWorkerThread() const { return urlThread_ && urlThread_->IsCurrentThread(); }
  // A release asked for where it cannot wait for the run (the run waits for that thread): the
  // dialog closes, and the show export releases the plug-in once the run is over.
  void ReleaseAfterRun();
  bool ReleaseWanted() const { return releaseWanted_; }
  // True on a thread inside any dialog's run.
  static bool CallerIsInARun();

  LoginPageCommands loginView;
  int mode = 0;

 private:
  enum class Wait { kFrame, kClosed, kTimedOut };
  void Explain(const std::string& why);
  bool StartProgram();
  // Waits for frames (bounded by timeoutMs, -1 for none) and handles them; kClosed when the
  // program has gone or spoke out of turn.
  Wait Pump(int timeoutMs);
  bool Handle(const Json::Value& message);
  void Send(const Json::Value& message);
  void PostSignInUrl(const std::wstring& url);

  CQuorvaultLoginPlugin& plugin_;
  std::string parent_;
  platform::ipc::Channel channel_;
  platform::ipc::ChildProcess program_;
  platform::ipc::WakeEvent wake_;
  std::unique_ptr<CQV_ThreadGetUrl> urlThread_;
  std::atomic<bool> closeRequested_{false};
  std::atomic<bool> releaseWanted_{false};
  bool closeSent_ = false;
  bool broken_ = false;
  bool ready_ = false;
  bool shown_ = false;
  bool modalEnded_ = false;
  bool orphaned_ = false;
  bool closeAfterAnswer_ = false;
  std::optional<std::uint32_t> cookieResult_;
  bool explained_ = false;
  std::string refusal_;  // why Handle refused the program's last message, when it knows
  std::atomic<bool> addressWanted_{true};
  std::atomic<std::thread::id> runThread_{};

  std::mutex finishedMutex_;
  std::condition_variable finishedChanged_;
  bool finished_ = false;
};
