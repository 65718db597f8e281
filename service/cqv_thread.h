#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/threads/event.h"
#include "platform/threads/thread.h"

// Base of the plug-in's worker threads: Start runs BeginRun, Run, EndRun on a new thread.
// Derived classes whose Run uses their own members call Stop in their destructor, so the thread
// has ended before those members go.
class CQV_Thread {
 public:
  CQV_Thread() = default;
  CQV_Thread(const CQV_Thread&) = delete;
  CQV_Thread& operator=(const CQV_Thread&) = delete;
  virtual ~CQV_Thread();

  // Recorded for the next Start. Threads of one Linux process share one scheduling policy, so
  // the value is not applied to the thread.
  virtual void SetPriority(int priority);
  virtual int GetPriority() const;
  virtual bool Start();
  // Asks the thread to stop and waits for it without limit; on the thread itself it only asks.
  // Several threads may stop one thread at once.
  virtual bool Stop();
  virtual bool IsRunning() const;
  // Lets a thread created suspended run.
  virtual void Resume();
  // Linux cannot pause a running thread safely: this only records the request.
  virtual void Suspend();
  virtual void Sleep(std::uint32_t milliseconds);
  virtual void OnStop();
  // Linux cannot kill a thread safely: this waits for it to end after it was asked to stop.
  virtual void Terminate();
  // Waits the given time, then as Terminate; killed is set when the time ran out.
  virtual void StopWait(std::uint32_t milliseconds);
  virtual void BeginRun();
  virtual void EndRun();
  virtual std::uint32_t GetThreadId() const;
  virtual void ClearRunning();
  virtual int Run();
  virtual void SetRunning(int value);

  bool IsSuspended() const { return suspended_.load(); }
  bool WasKilled() const { return killed_.load() == 1; }
  bool IsCurrentThread() const { return thread_ && thread_->IsCurrent(); }
  platform::threads::Event* StopEvent() const { return stopEvent_.get(); }

  // True on the thread of any worker, inside its run (and the callbacks it makes).
  static bool CallerIsAWorker();

 private:
  void SignalStop();
  void Entry();

  std::unique_ptr<platform::threads::Thread> thread_;
  std::atomic<std::uint32_t> threadId_{0};
  std::atomic<int> running_{0};
  // Set by every stop request: a stop that comes before the thread begins is not undone by it.
  std::atomic<bool> stopRequested_{false};
  std::unique_ptr<platform::threads::Event> stopEvent_;
  std::atomic<bool> suspended_{false};
  std::atomic<int> killed_{0};
  int priority_ = 0;
};
