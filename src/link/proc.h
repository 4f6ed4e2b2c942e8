#pragma once

#include <coroutine>
#include <exception>
#include <list>
#include <memory>
#include <utility>

#include "clock.h"

namespace qexconf {

// A worker "Proc": a coroutine that runs on the event loop's thread and suspends only at
// awaits of an event or a pause. It starts at once, runs to its first await and continues
// from the event loop. Destroying a Proc cancels it: whatever it waits for will not
// resume it any more.
class Proc {
public:
    struct promise_type {
        std::exception_ptr exception;
        Proc get_return_object() {
            return Proc(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { exception = std::current_exception(); }
    };

    Proc() = default;
    Proc(Proc&& other) noexcept : m_Handle(std::exchange(other.m_Handle, {})) {}
    Proc& operator=(Proc&& other) noexcept;
    Proc(const Proc&) = delete;
    Proc& operator=(const Proc&) = delete;
    ~Proc() { Cancel(); }

    // True when there is no coroutine or it has run to its end.
    bool Done() const { return !m_Handle || m_Handle.done(); }
    bool Running() const { return !Done(); }
    // Ends the coroutine wherever it waits; its locals are destroyed.
    void Cancel();
    // Rethrows what escaped the coroutine, if anything.
    void RethrowIfFailed() const;

private:
    explicit Proc(std::coroutine_handle<promise_type> handle) : m_Handle(handle) {}
    std::coroutine_handle<promise_type> m_Handle;
};

namespace detail {
// Shared between a suspended awaiter and whoever may resume it (a timer, an event, a
// posted call). The first to claim it resumes; everyone after finds it claimed. The
// awaiter's destructor claims it too, so a cancelled coroutine is never resumed.
struct WaitState {
    std::coroutine_handle<> handle;
    bool claimed = false;
    bool signalled = false;
};
}  // namespace detail

// A manual-reset event with an awaitable timed wait. Set() never resumes a waiter inline:
// the waiter continues from the event loop after the caller of Set() has returned.
class CEvent {
public:
    explicit CEvent(IClock& clock) : m_Clock(clock) {}
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void Set();
    void Reset() { m_bSet = false; }
    bool IsSet() const { return m_bSet; }

    class WaitAwaiter {
    public:
        WaitAwaiter(CEvent& event, int timeoutMs) : m_Event(event), m_nTimeoutMs(timeoutMs) {}
        WaitAwaiter(const WaitAwaiter&) = delete;
        WaitAwaiter& operator=(const WaitAwaiter&) = delete;
        ~WaitAwaiter();
        bool await_ready() const noexcept { return m_Event.m_bSet; }
        void await_suspend(std::coroutine_handle<> handle);
        // True when the event was set, false when the time-out came first.
        bool await_resume() const noexcept { return m_State ? m_State->signalled : true; }

    private:
        CEvent& m_Event;
        int m_nTimeoutMs;
        std::shared_ptr<detail::WaitState> m_State;
        IClock::TimerId m_nTimer = 0;
    };

    // co_await event.Wait(ms): true when set (or already set), false on time-out.
    WaitAwaiter Wait(int timeoutMs) { return WaitAwaiter(*this, timeoutMs); }

private:
    friend class WaitAwaiter;
    IClock& m_Clock;
    bool m_bSet = false;
    std::list<std::weak_ptr<detail::WaitState>> m_Waiters;
};

// co_await Pause(clock, ms): lets ms pass while the event loop goes on.
class Pause {
public:
    Pause(IClock& clock, int ms) : m_Clock(clock), m_nMs(ms) {}
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;
    ~Pause();
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    void await_resume() const noexcept {}

private:
    IClock& m_Clock;
    int m_nMs;
    std::shared_ptr<detail::WaitState> m_State;
    IClock::TimerId m_nTimer = 0;
};

}  // namespace qexconf
