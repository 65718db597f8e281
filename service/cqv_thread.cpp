#include "service/cqv_thread.h"

using platform::threads::Event;
using platform::threads::kInfinite;

CQV_Thread::~CQV_Thread() {
  SignalStop();
  running_ = 0;
  OnStop();
  if (thread_) thread_->Wait(kInfinite);
  thread_.reset();
  stopEvent_.reset();
}

void CQV_Thread::SetPriority(int priority) { priority_ = priority; }
int CQV_Thread::GetPriority() const { return priority_; }

bool CQV_Thread::Start() {
  if (running_.load() == 1) return false;
  if (thread_) thread_->Wait(kInfinite);
  thread_.reset();
  stopEvent_ = std::make_unique<Event>(Event::Mode::AutoReset);
  stopRequested_ = false;
  auto thread = std::make_unique<platform::threads::Thread>();
  const bool created = thread->CreateSuspended([this] { Entry(); });
  if (created) {
    threadId_ = thread->Id();
    thread_ = std::move(thread);
  }
  running_ = created ? 1 : 0;
  // The answer is the creation's: a thread may run to its end before Resume returns.
  if (created) thread_->Resume();
  return created;
}

bool CQV_Thread::Stop() {
  SignalStop();
  running_ = 0;
  OnStop();
  if (thread_) thread_->Wait(kInfinite);
  return true;
}

bool CQV_Thread::IsRunning() const { return running_.load() == 1; }

void CQV_Thread::Resume() {
  suspended_ = false;
  if (thread_) thread_->Resume();
}

void CQV_Thread::Suspend() { suspended_ = true; }

void CQV_Thread::Sleep(std::uint32_t milliseconds) { platform::threads::Sleep(milliseconds); }

void CQV_Thread::OnStop() {}

void CQV_Thread::Terminate() {
  if (!thread_) return;
  thread_->Wait(kInfinite);
  if (!thread_->IsCurrent()) thread_.reset();
}

void CQV_Thread::StopWait(std::uint32_t milliseconds) {
  running_ = 0;
  SignalStop();
  OnStop();
  if (thread_ && !thread_->Wait(milliseconds) && !thread_->IsCurrent()) {
    Terminate();
    killed_ = 1;
  }
}

// Stops write the request before they clear the flag, so checking it after the write keeps a
// stop that raced with the thread's beginning.
void CQV_Thread::BeginRun() {
  SetRunning(1);
  if (stopRequested_.load()) SetRunning(0);
}
void CQV_Thread::EndRun() { SetRunning(0); }
std::uint32_t CQV_Thread::GetThreadId() const { return threadId_.load(); }
void CQV_Thread::ClearRunning() {
  stopRequested_ = true;
  running_ = 0;
}
int CQV_Thread::Run() { return 0; }
void CQV_Thread::SetRunning(int value) { running_ = value; }

void CQV_Thread::SignalStop() {
  stopRequested_ = true;
  if (stopEvent_) stopEvent_->Set();
}

namespace {
thread_local bool onWorkerThread = false;
}  // namespace

bool CQV_Thread::CallerIsAWorker() { return onWorkerThread; }

// Nothing of the object is touched after EndRun: its owner may destroy it from then on.
void CQV_Thread::Entry() {
  onWorkerThread = true;
  BeginRun();
  Run();
  EndRun();
}
