#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace qexconf {

// Everything that waits or times goes through one clock: the engine's three timers, the
// pauses and timed waits of the Procs, the simulated bus. The application runs it on Qt
// timers; tests run it on virtual time that jumps to the next due timer.
class IClock {
public:
    using TimerId = std::uint64_t;  // 0 is never a valid id

    virtual ~IClock() = default;

    // Monotonic milliseconds since an arbitrary start.
    virtual std::int64_t NowMs() const = 0;
    // The local wall-clock time (measurement log, list file time stamps).
    virtual std::tm LocalTime() const = 0;
    // A periodic timer, like a window timer: fires every periodMs until stopped.
    virtual TimerId StartTimer(int periodMs, std::function<void()> onTick) = 0;
    virtual void StopTimer(TimerId id) = 0;
    // Runs fn soon on the event loop, after the current handler has returned.
    virtual void Post(std::function<void()> fn) = 0;

    // A timer that fires once.
    TimerId SingleShot(int delayMs, std::function<void()> fn);
};

// Virtual time for tests and benchmarks: nothing happens until the test lets time run;
// posted work runs first, then time jumps straight to the next due timer.
class VirtualClock final : public IClock {
public:
    VirtualClock();

    std::int64_t NowMs() const override { return m_nNowMs; }
    std::tm LocalTime() const override;
    TimerId StartTimer(int periodMs, std::function<void()> onTick) override;
    void StopTimer(TimerId id) override;
    void Post(std::function<void()> fn) override;

    // Wall-clock time at virtual time 0 (default 15.12.2026 10:00:00 local).
    void SetStartTime(const std::tm& start) { m_StartTime = start; }

    // Runs posted work and timers due up to NowMs() + ms, then sets the time to that point.
    void RunFor(std::int64_t ms);
    // Runs until pred() holds (checked after every step) or limitMs of virtual time passed;
    // returns pred().
    bool RunUntil(const std::function<bool()>& pred, std::int64_t limitMs);
    // Runs posted work only, without letting time pass.
    void RunPosted();
    // Number of timers currently running.
    std::size_t ActiveTimers() const { return m_Timers.size(); }
    // The longest wall-clock time one step (a posted function or a timer's handler) took
    // since the last reset: on a real event loop, the most a 10 ms timer due meanwhile
    // would have come late. The benchmarks report it.
    std::int64_t LongestStepUs() const { return m_nLongestStepUs; }
    void ResetLongestStep() { m_nLongestStepUs = 0; }

private:
    struct Timer {
        std::int64_t dueMs;
        int periodMs;
        std::uint64_t sequence;  // keeps timers due at the same moment in start order
        std::shared_ptr<std::function<void()>> onTick;
    };
    bool RunOneStep(std::int64_t limitMs);
    void RunTimed(const std::function<void()>& fn);

    std::int64_t m_nNowMs = 0;
    std::uint64_t m_nNextId = 1;
    std::uint64_t m_nSequence = 0;
    std::map<TimerId, Timer> m_Timers;
    std::deque<std::function<void()>> m_Posted;
    std::tm m_StartTime{};
    std::int64_t m_nLongestStepUs = 0;
};

}  // namespace qexconf
