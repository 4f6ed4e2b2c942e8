/*
 * Ends each coroutine wait through whichever comes first: its timer, CEvent::Set() for an event,
 * or destruction of the awaiter. They meet in a shared WaitState, whose claimed flag lets one of
 * them win. The handle is moved out before it is resumed, so it cannot be used twice. A timer
 * resumes the coroutine directly, while Set() leaves that to a call posted on the clock.
 */
#include "proc.h"

namespace qexconf {

Proc& Proc::operator=(Proc&& other) noexcept {
    if (this != &other) {
        Cancel();
        m_Handle = std::exchange(other.m_Handle, {});
    }
    return *this;
}

void Proc::Cancel() {
    if (m_Handle) {
        // m_Handle is emptied before destroy(), so destructors of the coroutine's locals that
        // reach this Proc find nothing left to destroy.
        std::exchange(m_Handle, {}).destroy();
    }
}

void Proc::RethrowIfFailed() const {
    if (m_Handle && m_Handle.promise().exception) {
        std::rethrow_exception(m_Handle.promise().exception);
    }
}

void CEvent::Set() {
    m_bSet = true;
    auto waiters = std::move(m_Waiters);
    m_Waiters.clear();
    for (auto& weak : waiters) {
        auto state = weak.lock();
        if (!state || state->claimed) {
            continue;
        }
        state->claimed = true;
        state->signalled = true;
        m_Clock.Post([state]() {
            // The awaiter may be destroyed after Set() claimed it but before this call runs; its
            // destructor empties the handle, and nothing is resumed.
            if (state->handle) {
                std::exchange(state->handle, {}).resume();
            }
        });
    }
}

CEvent::WaitAwaiter::~WaitAwaiter() {
    if (m_State) {
        m_State->claimed = true;
        m_State->handle = {};
    }
    if (m_nTimer != 0) {
        m_Event.m_Clock.StopTimer(m_nTimer);
    }
}

void CEvent::WaitAwaiter::await_suspend(std::coroutine_handle<> handle) {
    m_State = std::make_shared<detail::WaitState>();
    m_State->handle = handle;
    m_Event.m_Waiters.push_back(m_State);
    auto state = m_State;
    IClock& clock = m_Event.m_Clock;
    m_nTimer = clock.SingleShot(m_nTimeoutMs, [state]() {
        if (state->claimed) {
            return;
        }
        state->claimed = true;
        state->signalled = false;
        if (state->handle) {
            std::exchange(state->handle, {}).resume();
        }
    });
}

Pause::~Pause() {
    if (m_State) {
        m_State->claimed = true;
        m_State->handle = {};
    }
    if (m_nTimer != 0) {
        m_Clock.StopTimer(m_nTimer);
    }
}

void Pause::await_suspend(std::coroutine_handle<> handle) {
    m_State = std::make_shared<detail::WaitState>();
    m_State->handle = handle;
    auto state = m_State;
    m_nTimer = m_Clock.SingleShot(m_nMs, [state]() {
        if (state->claimed) {
            return;
        }
        state->claimed = true;
        if (state->handle) {
            std::exchange(state->handle, {}).resume();
        }
    });
}

}  // namespace qexconf
