/*
 * Builds one-shot timers on periodic ones and simulates a clock that moves only when told to.
 * RunFor and RunUntil repeat RunOneStep, which runs one posted function or, if none waits, jumps
 * to the earliest due timer. Handlers may post, start or stop timers while running, because each
 * is taken out or held by a shared pointer before its call. Nothing is locked, so calls must not
 * overlap between threads.
 */
#include "clock.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace qexconf {

IClock::TimerId IClock::SingleShot(int delayMs, std::function<void()> fn) {
    // The handler is built before StartTimer returns the id, so both share a cell that is filled
    // in afterwards.
    auto id = std::make_shared<TimerId>(0);
    *id = StartTimer(delayMs, [this, id, fn = std::move(fn)]() {
        StopTimer(*id);
        fn();
    });
    return *id;
}

VirtualClock::VirtualClock() {
    m_StartTime.tm_year = 2026 - 1900;
    m_StartTime.tm_mon = 11;
    m_StartTime.tm_mday = 15;
    m_StartTime.tm_hour = 10;
    m_StartTime.tm_isdst = -1;
}

std::tm VirtualClock::LocalTime() const {
    std::tm t = m_StartTime;
    // mktime carries the surplus seconds over: 10:00:00 plus 3700 s becomes 11:01:40.
    t.tm_sec += static_cast<int>(m_nNowMs / 1000);
    t.tm_isdst = -1;
    std::time_t seconds = std::mktime(&t);
    std::tm result{};
    localtime_r(&seconds, &result);
    return result;
}

IClock::TimerId VirtualClock::StartTimer(int periodMs, std::function<void()> onTick) {
    TimerId id = m_nNextId++;
    if (periodMs < 0) {
        periodMs = 0;
    }
    m_Timers[id] = Timer{m_nNowMs + periodMs, periodMs, m_nSequence++,
                         std::make_shared<std::function<void()>>(std::move(onTick))};
    return id;
}

void VirtualClock::StopTimer(TimerId id) {
    m_Timers.erase(id);
}

void VirtualClock::Post(std::function<void()> fn) {
    m_Posted.push_back(std::move(fn));
}

void VirtualClock::RunPosted() {
    // Functions posted by a running one are also run before this returns.
    while (!m_Posted.empty()) {
        auto fn = std::move(m_Posted.front());
        m_Posted.pop_front();
        RunTimed(fn);
    }
}

bool VirtualClock::RunOneStep(std::int64_t limitMs) {
    if (!m_Posted.empty()) {
        auto fn = std::move(m_Posted.front());
        m_Posted.pop_front();
        RunTimed(fn);
        return true;
    }
    auto next = m_Timers.end();
    for (auto it = m_Timers.begin(); it != m_Timers.end(); ++it) {
        if (next == m_Timers.end() || it->second.dueMs < next->second.dueMs ||
            (it->second.dueMs == next->second.dueMs &&
             it->second.sequence < next->second.sequence)) {
            next = it;
        }
    }
    if (next == m_Timers.end() || next->second.dueMs > limitMs) {
        return false;
    }
    m_nNowMs = next->second.dueMs;
    // A zero period would fire forever at one instant; window timers never fire faster
    // than once a millisecond.
    next->second.dueMs += next->second.periodMs > 0 ? next->second.periodMs : 1;
    // Rescheduling comes before the call, since the handler may erase this entry and invalidate
    // the iterator. The new sequence number queues it behind timers already due at the same
    // moment.
    next->second.sequence = m_nSequence++;
    auto onTick = next->second.onTick;  // the handler may stop its own timer
    RunTimed(*onTick);
    return true;
}

void VirtualClock::RunTimed(const std::function<void()>& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    m_nLongestStepUs = std::max<std::int64_t>(m_nLongestStepUs, took.count());
}

void VirtualClock::RunFor(std::int64_t ms) {
    const std::int64_t limit = m_nNowMs + ms;
    while (RunOneStep(limit)) {
    }
    m_nNowMs = limit;
}

bool VirtualClock::RunUntil(const std::function<bool()>& pred, std::int64_t limitMs) {
    const std::int64_t limit = m_nNowMs + limitMs;
    // Work already posted runs before pred is first asked.
    RunPosted();
    while (!pred()) {
        if (!RunOneStep(limit)) {
            m_nNowMs = limit;
            return pred();
        }
    }
    return true;
}

}  // namespace qexconf
