/*
 * Checks events and suspendable threads by waits of length 0, which only look at the current
 * state, and by real threads that sleep or hand signals to each other. Waits run in milliseconds.
 * Thread bodies capture test locals by reference, so the tests wait for or join a thread before
 * those locals end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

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
  // The wait before this one used up the signal.
  EXPECT_FALSE(event.Wait(0));
}

TEST(Event, ManualResetStaysSignalledUntilReset) {
  // The second argument creates the event already signalled, so no Set is needed here.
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

TEST(Event, ManualResetReleasesEverySleeper) {
  Event open(Event::Mode::ManualReset);
  std::atomic<int> through{0};
  std::vector<std::thread> sleepers;
  for (int i = 0; i < 4; ++i) {
    sleepers.emplace_back([&] {
      open.Wait();
      ++through;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let them fall asleep
  open.Set();
  for (auto& sleeper : sleepers) sleeper.join();
  EXPECT_EQ(through, 4);
}

// A Set racing the other side's fall asleep must never be lost: a lost one hangs this test.
TEST(Event, AutoResetPingPongLosesNoSignal) {
  Event ping(Event::Mode::AutoReset);
  Event pong(Event::Mode::AutoReset);
  constexpr int kRounds = 20000;
  std::thread partner([&] {
    for (int i = 0; i < kRounds; ++i) {
      ping.Wait();
      pong.Set();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    ping.Set();
    // The next ping is set only after this answer, so the two sides run in lockstep and one lost
    // signal stops both.
    ASSERT_TRUE(pong.Wait(5000)) << "round " << i;
  }
  partner.join();
}

TEST(Thread, CreatedSuspendedRunsOnlyAfterResume) {
  std::atomic<bool> ran{false};
  Event started(Event::Mode::ManualReset);
  Thread thread;
  ASSERT_TRUE(thread.CreateSuspended([&] {
    ran = true;
    started.Set();
  }));
  // This wait must time out; it also gives a body that started too early 50 ms to show itself.
  EXPECT_FALSE(started.Wait(50));
  EXPECT_FALSE(ran);
  thread.Resume();
  EXPECT_TRUE(started.Wait(5000));
  EXPECT_TRUE(thread.Wait(5000));
  EXPECT_FALSE(thread.Exists());
}

TEST(Thread, TimedWaitReportsARunningThreadAndAThreadNeverSeesItsOwnEnd) {
  Event release(Event::Mode::ManualReset);
  // Starts as true, so the final false can only come from the body's own wait.
  std::atomic<bool> ownWait{true};
  Thread thread;
  ASSERT_TRUE(thread.CreateSuspended([&] {
    ownWait = thread.Wait(0);
    // Keeps the body running, so the 20 ms wait outside has to time out.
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
    // The inner scope destroys the Thread before the flag is read.
    Thread thread;
    ASSERT_TRUE(thread.CreateSuspended([&] { ran = true; }));
  }
  EXPECT_FALSE(ran);
}

}  // namespace
