/*
 * Checks coroutines of type Proc that wait on a CEvent or pause on a clock, with VirtualClock
 * supplying the time. Calling a coroutine runs it up to its first real wait; after that it goes on
 * only while the test runs the clock. A wait ends by Set() or by its time-out, whichever comes
 * first, and the helpers record which it was through references. Those referenced objects must
 * outlive the Proc, and the Proc must be kept, as destroying it ends the coroutine.
 */
#include "link/proc.h"

#include <gtest/gtest.h>

namespace qexconf {
namespace {

// The -1 tells a waiter that never went on from one that went on at time 0.
struct WaitRecord {
    bool finished = false;
    bool signalled = false;
    std::int64_t atMs = -1;
};

// Coroutines are free functions: a lambda's captures would die with the closure object
// while the coroutine is still suspended.
Proc WaitFor(CEvent& event, IClock& clock, int timeoutMs, WaitRecord& record) {
    record.signalled = co_await event.Wait(timeoutMs);
    record.atMs = clock.NowMs();
    record.finished = true;
}

Proc WaitThenPause(CEvent& event, IClock& clock, int& resumes) {
    co_await event.Wait(500);
    ++resumes;
    // This pause outlasts the test's run, so a second, stray resume from the event would show up
    // as resumes == 2.
    co_await Pause(clock, 10000);
    ++resumes;
}

Proc WaitAndScore(CEvent& event, int& score) {
    const bool signalled = co_await event.Wait(100);
    // The two weights show which way the wait ended: 1 for Set(), 100 for the time-out, 101 if
    // both had counted.
    score += signalled ? 1 : 100;
}

Proc WaitAndMark(CEvent& event, bool& resumed) {
    co_await event.Wait(1000);
    resumed = true;
}

Proc PauseAndMark(IClock& clock, bool& resumed) {
    co_await Pause(clock, 1000);
    resumed = true;
}

TEST(ProcTest, SetDoesNotResumeTheWaiterInlineButFromTheEventLoop) {
    VirtualClock clock;
    CEvent event(clock);
    WaitRecord record;
    Proc proc = WaitFor(event, clock, 1000, record);
    clock.RunFor(300);
    event.Set();
    EXPECT_FALSE(record.finished) << "Set() must return before the waiter goes on";
    // RunPosted() handles what Set() queued without moving the time, so the waiter still reads 300
    // ms.
    clock.RunPosted();
    EXPECT_TRUE(record.finished);
    EXPECT_TRUE(record.signalled);
    EXPECT_EQ(record.atMs, 300);
    EXPECT_TRUE(proc.Done());
    clock.RunFor(5000);  // the time-out timer was cancelled with the wait
    EXPECT_EQ(clock.ActiveTimers(), 0u);
}

TEST(ProcTest, TimeOutResumesWithFalseAfterExactlyTheWaitTime) {
    VirtualClock clock;
    CEvent event(clock);
    WaitRecord record;
    Proc proc = WaitFor(event, clock, 2000, record);
    clock.RunFor(1999);
    EXPECT_FALSE(record.finished);
    clock.RunFor(1);
    EXPECT_TRUE(record.finished);
    EXPECT_FALSE(record.signalled);
    EXPECT_EQ(record.atMs, 2000);
}

TEST(ProcTest, AnEventAlreadySetDoesNotSuspend) {
    VirtualClock clock;
    CEvent event(clock);
    event.Set();
    WaitRecord record;
    Proc proc = WaitFor(event, clock, 2000, record);
    // The clock has not run at all: the coroutine went through to its end inside the call.
    EXPECT_TRUE(record.finished);
    EXPECT_TRUE(record.signalled);
}

TEST(ProcTest, TimeOutAndSetAtTheSameMomentResumeOnlyOnce) {
    VirtualClock clock;
    CEvent event(clock);
    int resumes = 0;
    Proc proc = WaitThenPause(event, clock, resumes);
    // The time-out wins at 500 ms; a Set() from a timer due at the same moment comes after.
    clock.SingleShot(500, [&]() { event.Set(); });
    clock.RunFor(600);
    EXPECT_EQ(resumes, 1);
    // And the other way round: Set() first, the time-out later finds the wait claimed.
    event.Reset();
    // The wait starts at 600 ms, so its time-out and the Set() below both fall due at 700 ms. Had
    // the event not been reset, the wait would not suspend and the score would be 1.
    int second = 0;
    Proc other = WaitAndScore(event, second);
    clock.SingleShot(100, [&]() { event.Set(); });  // started after the wait's own timer
    clock.RunFor(200);
    EXPECT_EQ(second, 100) << "the time-out was due first and counts alone";
}

TEST(ProcTest, DestroyedProcIsNeverResumedByItsPendingTimerOrEvent) {
    VirtualClock clock;
    CEvent event(clock);
    bool resumed = false;
    {
        Proc proc = WaitAndMark(event, resumed);
        EXPECT_TRUE(proc.Running());
    }
    // Neither this Set() nor the time-out at 1000 ms may reach the coroutine, which ended with its
    // Proc at the brace above.
    event.Set();
    clock.RunFor(5000);
    EXPECT_FALSE(resumed);

    Proc paused = PauseAndMark(clock, resumed);
    // Cancel() ends the coroutine while the Proc object itself lives on.
    paused.Cancel();
    clock.RunFor(5000);
    EXPECT_FALSE(resumed);
    EXPECT_EQ(clock.ActiveTimers(), 0u);
}

TEST(ProcTest, SetAfterTheWaiterWasResumedByItsTimeOutChangesNothing) {
    VirtualClock clock;
    CEvent event(clock);
    WaitRecord record;
    Proc proc = WaitFor(event, clock, 100, record);
    clock.RunFor(100);
    ASSERT_TRUE(record.finished);
    // The coroutine has already run to its end, so there is no waiter left and the record keeps
    // its false.
    event.Set();
    clock.RunFor(100);
    EXPECT_FALSE(record.signalled);
    EXPECT_TRUE(event.IsSet()) << "manual reset: it stays set for the next waiter";
}

}  // namespace
}  // namespace qexconf
