/*
 * Parses a host's command line and carries one run through two phases: a blocking dialog call
 * watched by a loop timer, then an automatic sign-in answered by callback. That callback stores
 * its result under a mutex and posts Finish, so finished_ is touched on the loop's thread alone.
 * Whichever of Finish and Fail completes first releases the plug-in and quits the loop, with 0 or
 * 1; later calls return at once. A dialog that outlasts its bound ends the process with 3 instead.
 */
#include "tests/hosts/host_run.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/text/utf_codec.h"

namespace toolkit_host {
namespace {

using platform::text::Utf8ToWide;
using platform::text::WideToUtf8;

constexpr std::chrono::milliseconds kTickInterval{50};

const char kUsage[] =
    "usage: HOST --app NAME --version VERSION --client VALUE --registry-path PATH"
    " [--bound SECONDS]\n";

// std::endl flushes each line, so the report survives the std::_Exit in Tick, which flushes no
// streams.
void Line(const std::string& key, const std::string& value) {
  std::cout << key << ": " << value << std::endl;
}

// Hosts open such pages in a browser of their own; here it is only reported.
void OnOpenUrl(const wchar_t* url, void*) { Line("open-url", WideToUtf8(url)); }

std::string YesNo(bool value) { return value ? "yes" : "no"; }

std::string Hex(unsigned long id) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", id);
  return text;
}

}  // namespace

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  // argv[0] plus pairs makes argc odd: "--app X" gives 3, while a lone "--app" gives 2 and is
  // refused.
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
      // atoi answers 0 for text that is not a number, and the check after the loop refuses a bound
      // of 0.
      options.bound = std::chrono::seconds(std::atoi(value.c_str()));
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

void HostRun::Start(unsigned long hostWindow) {
  Line("host-window", Hex(hostWindow));
  HostContext context = options_.context;
  if (QRV_InitLoginDLL(&context) != 1) return Fail("QRV_InitLoginDLL did not succeed");
  probe_ = std::make_unique<DialogProbe>(hostWindow);
  if (!probe_->connected()) return Fail("the X11 probe cannot open the display");
  ShowDialog(hostWindow);
  // ShowDialog returns nothing; a failure there shows as finished_, set by Fail.
  if (!finished_) StartAutoLogin();
}

void HostRun::ShowDialog(unsigned long hostWindow) {
  dialogDeadline_ = std::chrono::steady_clock::now() + options_.bound;
  // Started before the call below, which holds this thread until the dialog ends; ticks arrive
  // only if the loop is turned meanwhile.
  loop_.StartTicks(kTickInterval, [this] { Tick(); });
  const int shown = QRV_ShowLoginDialog(OnDialogResult, OnOpenUrl, this, hostWindow);
  loop_.StopTicks();
  Line("ticks-during-dialog", std::to_string(ticks_));
  Line("dialog-window", Hex(probe_->dialog()));
  Line("dialog-transient-for", Hex(probe_->transientFor()));
  // Without found(), a missing dialog and a host window of 0 would compare equal and report yes.
  Line("dialog-transient-for-host", YesNo(probe_->found() && probe_->transientFor() == hostWindow));
  Line("dialog-modal", YesNo(probe_->modal()));
  Line("dialog-result", std::to_string(shown));
  if (shown != 1) return Fail("QRV_ShowLoginDialog showed no dialog");
  if (!dialogEmail_) return Fail("the dialog closed without a sign-in");
  Line("signed-in", WideToUtf8(*dialogEmail_));
}

void HostRun::Tick() {
  ++ticks_;
  probe_->Look();
  if (std::chrono::steady_clock::now() > dialogDeadline_) {
    // The export still holds this thread, so the loop cannot be left in order: report and go.
    Line("failed", "the dialog is still open after " + std::to_string(options_.bound.count()) + " s");
    std::_Exit(3);
  }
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
  QRV_ReleaseLoginDLL();
  finished_ = true;
  loop_.Quit(0);
}

void HostRun::Fail(const std::string& why) {
  if (finished_) return;
  Line("failed", why);
  QRV_ReleaseLoginDLL();
  finished_ = true;
  loop_.Quit(1);
}

}  // namespace toolkit_host
