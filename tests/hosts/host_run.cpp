#include "tests/hosts/host_run.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/text/utf_codec.h"

namespace toolkit_host {
namespace {

using platform::text::Utf8ToWide;
using platform::text::WideToUtf8;

constexpr std::chrono::milliseconds kTickInterval{50};

const char kUsage[] =
    "usage: HOST --app NAME --version VERSION --client VALUE --registry-path PATH"
    " [--bound SECONDS] [--scenario sign-in|owner-input|owner-close|owner-destroy]\n";

// std::endl flushes each line, so the report survives the std::_Exit in Tick, which flushes no
// streams.
void Line(const std::string& key, const std::string& value) {
  std::cout << key << ": " << value << std::endl;
}

// Hosts open such pages in a browser of their own; here it is only reported.
void OnOpenUrl(const wchar_t* url, void*) { Line("open-url", WideToUtf8(url)); }

std::string YesNo(bool value) { return value ? "yes" : "no"; }

std::optional<Scenario> ScenarioNamed(const std::string& name) {
  if (name == "sign-in") return Scenario::kSignIn;
  if (name == "owner-input") return Scenario::kOwnerInput;
  if (name == "owner-close") return Scenario::kOwnerClose;
  if (name == "owner-destroy") return Scenario::kOwnerDestroy;
  return std::nullopt;
}

// This process's live children, read from /proc: a window program left behind is one.
int ChildProcesses() {
  int count = 0;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    long parent = 0;
    rest >> state >> parent;
    if (parent == static_cast<long>(::getpid())) ++count;
  }
  return count;
}

std::string Hex(unsigned long id) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", id);
  return text;
}

}  // namespace

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  bool ok = argc % 2 == 1;  // name-value pairs only
  for (int i = 1; ok && i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--app") {
      options.context.an = Utf8ToWide(value);
    } else if (name == "--version") {
      options.context.av = value;
    } else if (name == "--client") {
      options.context.al = value;
    } else if (name == "--registry-path") {
      options.context.registryPath = value;
    } else if (name == "--bound") {
      options.bound = std::chrono::seconds(std::atoi(value.c_str()));
    } else if (name == "--scenario") {
      const auto scenario = ScenarioNamed(value);
      ok = scenario.has_value();
      if (ok) options.scenario = *scenario;
    } else {
      ok = false;
    }
  }
  if (!ok || options.context.an.empty() || options.bound.count() <= 0) {
    std::cerr << kUsage;
    return std::nullopt;
  }
  return options;
}

void MainLoop::Post(std::function<void()> task) {
  {
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(task));
  }
  Wake();
}

void MainLoop::RunPosted() {
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard lock(postedMutex_);
    // Swapping the queue out lets tasks run without the lock, so a task may itself call Post. One
    // wake can drain several posts; the later wakes then find the queue empty.
    tasks.swap(posted_);
  }
  for (const auto& task : tasks) task();
}

HostRun::HostRun(Options options, MainLoop& loop) : options_(std::move(options)), loop_(loop) {}

void HostRun::Start(unsigned long hostWindow, OpenFunction open) {
  hostWindow_ = hostWindow;
  open_ = std::move(open);
  Line("host-window", Hex(hostWindow));
  HostContext context = options_.context;
  if (QRV_InitLoginDLL(&context) != 1) return Fail("QRV_InitLoginDLL did not succeed");
  if (hostWindow != 0) {
    probe_ = std::make_unique<DialogProbe>(hostWindow);
    if (!probe_->connected()) return Fail("the X11 probe cannot open the display");
  } else if (options_.scenario != Scenario::kSignIn && options_.scenario != Scenario::kOwnerDestroy) {
    return Fail("the scenario plays X11 input and needs an X11 window");
  }
  OpenDialog();
}

void HostRun::OpenDialog() {
  dialogDeadline_ = std::chrono::steady_clock::now() + options_.bound;
  dialogOpenedAt_ = std::chrono::steady_clock::now();
  loop_.StartTicks(kTickInterval, [this] { Tick(); });
  if (!open_(OnDialogResult, OnOpenUrl, OnDialogEnded, this)) return DialogEnded(0);
  // A second dialog over the same window while the first is open: refused at once, with nothing
  // called back (on Wayland the window is exported already).
  const bool second = open_(OnDialogResult, OnOpenUrl, OnSecondDialogEnded, this);
  Line("second-open", second ? "1" : "0");
}

void HostRun::OnSecondDialogEnded(int, void*) { Line("second-ended", "yes"); }

// From inside the plug-in: the rest of the run goes on from the loop.
void HostRun::OnDialogEnded(int shown, void* userData) {
  auto* run = static_cast<HostRun*>(userData);
  run->dialogReturnedAt_ = std::chrono::steady_clock::now();
  run->loop_.StopTicks();
  run->loop_.After(std::chrono::milliseconds(0), [run, shown] { run->DialogEnded(shown); });
}

void HostRun::DialogEnded(int shown) {
  if (dialogReturnedAt_ < dialogOpenedAt_) dialogReturnedAt_ = std::chrono::steady_clock::now();
  loop_.StopTicks();
  const auto open = std::chrono::duration_cast<std::chrono::milliseconds>(dialogReturnedAt_ - dialogOpenedAt_);
  Line("ticks-during-dialog", std::to_string(ticks_));
  Line("ticks-due-during-dialog", std::to_string(open / kTickInterval));
  if (probe_) {
    Line("dialog-window", Hex(probe_->dialog()));
    Line("dialog-transient-for", Hex(probe_->transientFor()));
    Line("dialog-transient-for-host", YesNo(probe_->found() && probe_->transientFor() == hostWindow_));
    Line("dialog-modal", YesNo(probe_->modal()));
  }
  Line("dialog-result", std::to_string(shown));
  Line("dialog-callbacks", std::to_string(dialogCallbacks_));
  if (clicksDuringDialog_) Line("clicks-during-dialog", std::to_string(*clicksDuringDialog_));
  if (shown != 1) return Fail("the dialog export showed no dialog");
  if (options_.scenario == Scenario::kSignIn) {
    if (!dialogEmail_) return Fail("the dialog closed without a sign-in");
    Line("signed-in", WideToUtf8(*dialogEmail_));
  }
  switch (options_.scenario) {
    case Scenario::kSignIn:
      return StartAutoLogin();
    case Scenario::kOwnerInput:
      return ClickAfterDialog();
    case Scenario::kOwnerClose:
    case Scenario::kOwnerDestroy:
      return ReportOwnerGone();
  }
}

void HostRun::Tick() {
  ++ticks_;
  if (probe_) probe_->Look();
  if (probe_ && options_.scenario != Scenario::kSignIn) ActOnOwner();
  if (std::chrono::steady_clock::now() > dialogDeadline_) {
    Abort("the dialog is still open after " + std::to_string(options_.bound.count()) + " s");
  }
}

// The dialog may still hold the host's window, so the loop is not left in order: report and go.
void HostRun::Abort(const std::string& why) {
  Line("failed", why);
  std::_Exit(3);
}

void HostRun::ActOnOwner() {
  switch (step_) {
    case Step::kWaitShown:
      if (!probe_->Viewable()) return;
      if (options_.scenario == Scenario::kOwnerInput) {
        probe_->Focus(hostWindow_);
        if (!probe_->Click(hostWindow_, kButton.x + kButton.width / 2, kButton.y + kButton.height / 2)) {
          Abort("no click through the X server's test extension");
        }
        step_ = Step::kWaitRaised;
        return;
      }
      ownerGoneAt_ = std::chrono::steady_clock::now();
      if (options_.scenario == Scenario::kOwnerClose) {
        probe_->RequestClose(hostWindow_);
      } else {
        probe_->Destroy(hostWindow_);
      }
      step_ = Step::kDone;
      return;
    case Step::kWaitRaised:
      // Either the button ran its handler, or the click raised the dialog and gave it the
      // keyboard: only the window over the owner can have taken it then.
      if (buttonClicks_ == 0 && probe_->FocusedWindow() != probe_->dialog()) return;
      clicksDuringDialog_ = buttonClicks_;
      probe_->RequestClose(probe_->dialog());
      step_ = Step::kDone;
      return;
    case Step::kDone:
      return;
  }
}

void HostRun::ClickAfterDialog() {
  const int before = buttonClicks_;
  if (!probe_->Click(hostWindow_, kButton.x + kButton.width / 2, kButton.y + kButton.height / 2)) {
    return Fail("no click through the X server's test extension");
  }
  const auto deadline = std::chrono::steady_clock::now() + options_.bound;
  loop_.StartTicks(kTickInterval, [this, before, deadline] {
    if (buttonClicks_ > before) {
      loop_.StopTicks();
      Line("clicks-after-dialog", std::to_string(buttonClicks_ - before));
      return Conclude(0);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      loop_.StopTicks();
      Fail("the button took no click after the dialog");
    }
  });
}

void HostRun::ReportOwnerGone() {
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(dialogReturnedAt_ - ownerGoneAt_);
  Line("owner-gone-return-ms", std::to_string(took.count()));
  Line("programs-left", std::to_string(ChildProcesses()));
  Conclude(0);
}

void HostRun::StartAutoLogin() {
  const int started = QRV_AutoLoginAsync(OnAutoLogin, this);
  if (started != 1) return Fail("QRV_AutoLoginAsync answered " + std::to_string(started));
  // This timer is not cancelled on success; the finished_ check makes a late firing do nothing.
  loop_.After(options_.bound, [this] {
    if (finished_) return;
    QRV_CancelAutoLogin();
    Fail("no automatic sign-in result within " + std::to_string(options_.bound.count()) + " s");
  });
}

void HostRun::OnDialogResult(SessionRecord* session, const char* error, void* userData) {
  auto* run = static_cast<HostRun*>(userData);
  ++run->dialogCallbacks_;
  if (session != nullptr) run->dialogEmail_ = session->email;
  if (error != nullptr) Line("dialog-error", error);
}

void HostRun::OnAutoLogin(SessionRecord* session, const char* error, void* userData) {
  auto* run = static_cast<HostRun*>(userData);
  {
    std::lock_guard lock(run->autoMutex_);
    if (session != nullptr) run->autoEmail_ = session->email;
    if (error != nullptr) run->autoError_ = error;
  }
  run->loop_.Post([run] { run->Finish(); });
}

void HostRun::Finish() {
  if (finished_) return;
  std::optional<std::wstring> email;
  {
    std::lock_guard lock(autoMutex_);
    email = autoEmail_;
    if (!email) return Fail("the automatic sign-in failed: " + autoError_);
  }
  Line("auto-login", WideToUtf8(*email));
  Line("is-login", std::to_string(QRV_IsLogin()));
  Conclude(0);
}

void HostRun::Fail(const std::string& why) {
  if (finished_) return;
  Line("failed", why);
  Conclude(1);
}

void HostRun::Conclude(int code) {
  QRV_ReleaseLoginDLL();
  finished_ = true;
  loop_.Quit(code);
}

}  // namespace toolkit_host
