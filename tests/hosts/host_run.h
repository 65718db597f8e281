#pragma once

// The plug-in's side of a toolkit host, the same in every toolkit: the toolkit's program owns
// the window and the main loop, offers the loop through MainLoop, and calls Start from inside
// the running loop once its window is mapped. Start initialises the plug-in and opens the modal
// dialog over the host's window through the asynchronous form of the host's toolkit adapter;
// while the dialog is open the loop turns on, with a timer that counts ticks and watches the
// dialog's window (on X11). At the dialog's end it runs the automatic sign-in, waits for it in
// the loop, prints the report and quits the loop.
#include <quorvault/login_plugin.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/hosts/dialog_probe.h"

namespace toolkit_host {

// What the host does while its dialog is open.
enum class Scenario {
  kSignIn,        // nothing: the page signs in, then the automatic sign-in runs
  kOwnerInput,    // clicks its own button during the dialog, closes the dialog, clicks again
  kOwnerClose,    // the window manager's close of its window during the dialog
  kOwnerDestroy,  // another client destroys its window during the dialog (on Wayland, the host
                  // itself, at the test's SIGUSR1)
};

struct Options {
  HostContext context;
  std::chrono::seconds bound{60};  // for the dialog, and again for the automatic sign-in
  Scenario scenario = Scenario::kSignIn;
};

// Where each host places its button in its window, out of the way of the centred dialog.
struct ButtonPlace {
  int x, y, width, height;
};
inline constexpr ButtonPlace kButton{20, 20, 80, 40};

// The command line:
//   --app NAME --version V --client VALUE --registry-path PATH [--bound SECONDS]
//   [--scenario sign-in|owner-input|owner-close|owner-destroy]
// Prints the usage and answers nullopt when it is wrong.
std::optional<Options> ParseOptions(int argc, char** argv);

class MainLoop {
 public:
  virtual ~MainLoop() = default;
  // Calls tick on the loop's thread every interval until StopTicks.
  virtual void StartTicks(std::chrono::milliseconds interval, std::function<void()> tick) = 0;
  virtual void StopTicks() = 0;
  // Runs task once on the loop's thread after the delay; called on that thread.
  virtual void After(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  // Ends the loop; the program exits with the code.
  virtual void Quit(int code) = 0;

  // Runs task on the loop's thread; callable from any thread. The task goes through a queue
  // under a lock of ours and the toolkit only wakes the loop, so the hand-over never rides on
  // a toolkit's own locks, which ThreadSanitizer cannot see.
  void Post(std::function<void()> task);

 protected:
  // Makes the loop call RunPosted on its thread soon; callable from any thread.
  virtual void Wake() = 0;
  void RunPosted();

 private:
  std::mutex postedMutex_;
  std::vector<std::function<void()>> posted_;
};

class HostRun {
 public:
  HostRun(Options options, MainLoop& loop);

  // Opens the dialog through the host's own adapter, over its window, and returns at once: true
  // when the ended callback will run.
  using OpenFunction = std::function<bool(AutoLoginCallback, OpenUrlCallback, LoginDialogEndedCallback, void*)>;
  // hostWindow: the window's X11 id, watched from a connection of the run's own; 0 for a window
  // with none (native Wayland), which only signs in.
  void Start(unsigned long hostWindow, OpenFunction open);
  // The host's button ran its handler.
  void ButtonClicked() { ++buttonClicks_; }
  // The host destroys its own window now (on Wayland, where no other client can).
  void OwnerDestroyedByHost() { ownerGoneAt_ = std::chrono::steady_clock::now(); }

 private:
  static void OnDialogResult(SessionRecord* session, const char* error, void* userData);
  static void OnDialogEnded(int shown, void* userData);
  static void OnSecondDialogEnded(int shown, void* userData);
  static void OnAutoLogin(SessionRecord* session, const char* error, void* userData);
  void Tick();
  // One step of the scenario against the owner while the dialog is open.
  void ActOnOwner();
  void OpenDialog();
  void DialogEnded(int shown);
  void ReportOwnerGone();
  void ClickAfterDialog();
  void StartAutoLogin();
  void Finish();
  void Fail(const std::string& why);
  void Conclude(int code);
  [[noreturn]] static void Abort(const std::string& why);

  Options options_;
  MainLoop& loop_;
  OpenFunction open_;
  std::unique_ptr<DialogProbe> probe_;
  std::chrono::steady_clock::time_point dialogDeadline_;
  unsigned long hostWindow_ = 0;
  int ticks_ = 0;
  int buttonClicks_ = 0;
  int dialogCallbacks_ = 0;
  enum class Step { kWaitShown, kWaitRaised, kDone } step_ = Step::kWaitShown;
  std::optional<int> clicksDuringDialog_;
  std::chrono::steady_clock::time_point ownerGoneAt_;
  std::chrono::steady_clock::time_point dialogOpenedAt_;
  std::chrono::steady_clock::time_point dialogReturnedAt_;
  bool finished_ = false;
  std::optional<std::wstring> dialogEmail_;

  std::mutex autoMutex_;  // the automatic sign-in's callback runs on the plug-in's worker
  std::optional<std::wstring> autoEmail_;
  std::string autoError_;
};

}  // namespace toolkit_host
