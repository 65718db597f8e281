#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/threads/event.h"
#include "platform/threads/thread.h"

namespace {

using platform::threads::Event;
using platform::threads::Thread;

TEST(Event, AutoResetLetsOneWaitThroughPerSignal) {
  Event event(Event::Mode::AutoReset);
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));
}

TEST(Event, ManualResetStaysSignalledUntilReset) {
  Event event(Event::Mode::ManualReset, true);
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.Wait(0));
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
}

TEST(Event, TimedWaitEndsAfterItsTimeWithoutSignal) {
  Event event(Event::Mode::AutoReset);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(event.Wait(50));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST(Event, SignalFromAnotherThreadEndsAnUnlimitedWait) {
  Event event(Event::Mode::AutoReset);
  Thread signaller;
  ASSERT_TRUE(signaller.CreateSuspended([&] { event.Set(); }));
  signaller.Resume();
  EXPECT_TRUE(event.Wait());
  EXPECT_TRUE(signaller.Wait(5000));
}

TEST(Thread, CreatedSuspendedRunsOnlyAfterResume) {
  std::atomic<bool> ran{false};
  Event started(Event::Mode::ManualReset);
  Thread thread;
  ASSERT_TRUE(thread.CreateSuspended([&] {
    ran = true;
    started.Set();
  }));
  EXPECT_FALSE(started.Wait(50));
  EXPECT_FALSE(ran);
  thread.Resume();
  EXPECT_TRUE(started.Wait(5000));
  EXPECT_TRUE(thread.Wait(5000));
  EXPECT_FALSE(thread.Exists());
}

TEST(Thread, TimedWaitReportsARunningThreadAndAThreadNeverSeesItsOwnEnd) {
  Event release(Event::Mode::ManualReset);
  std::atomic<bool> ownWait{true};
  Thread thread;
  ASSERT_TRUE(thread.CreateSuspended([&] {
    ownWait = thread.Wait(0);
    release.Wait();
  }));
  thread.Resume();
  EXPECT_FALSE(thread.Wait(20));
  release.Set();
  EXPECT_TRUE(thread.Wait(5000));
  EXPECT_FALSE(ownWait);
}

TEST(Thread, DroppingANeverResumedThreadSkipsItsBody) {
  std::atomic<bool> ran{false};
  {
    Thread thread;
    ASSERT_TRUE(thread.CreateSuspended([&] { ran = true; }));
  }
  EXPECT_FALSE(ran);
}

}  // namespace
