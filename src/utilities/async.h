#pragma once

// The asynchronous plumbing every state object uses on the UI thread:
// detached tasks whose failures are never lost, awaited delays, and time limits
// that race work against a timer.

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace halvera {

// Describes an exception caught as std::exception_ptr (its what() or a generic text).
QString describeException(std::exception_ptr error);

// Called with an escaped failure of a detached task. Logs "Uncaught zone error".
void reportUncaught(std::exception_ptr error);

namespace detail {
template <typename T>
QCoro::Task<void> runDetached(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        reportUncaught(std::current_exception());
    }
}
} // namespace detail

// Starts a task without waiting for it. Whatever escapes it is written to the log
// as "Uncaught zone error", so no failure is ever silently lost.
template <typename T>
void spawn(QCoro::Task<T> task)
{
    (void)detail::runDetached(std::move(task));
}

// "Wait N ms": a single-shot timer awaited on the calling thread's event loop.
inline QCoro::Task<void> delay(std::chrono::milliseconds duration)
{
    co_await QCoro::sleepFor(duration);
}

// A value that is set once and can be awaited. The waiter is resumed from the event
// loop, never from inside the code that sets the value, so the setter never runs
// the waiter's code re-entrantly.
template <typename T>
class OneShot {
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
        bool done = false;
    };

public:
    OneShot() : m_state(std::make_shared<State>()) {}

    bool isDone() const { return m_state->done; }

    void resolve(T value) const
    {
        if (m_state->done)
            return;
        m_state->value.emplace(std::move(value));
        finish();
    }

    void fail(std::exception_ptr error) const
    {
        if (m_state->done)
            return;
        m_state->error = std::move(error);
        finish();
    }

    auto operator co_await() const
    {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->done; }
            void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
            T await_resume()
            {
                if (state->error)
                    std::rethrow_exception(state->error);
                return std::move(*state->value);
            }
        };
        return Awaiter{m_state};
    }

private:
    void finish() const
    {
        m_state->done = true;
        if (auto waiter = std::exchange(m_state->waiter, {})) {
            auto keep = m_state;
            QTimer::singleShot(0, QCoreApplication::instance(), [waiter, keep]() { waiter.resume(); });
        }
    }

    std::shared_ptr<State> m_state;
};

// Races a task against a timer. Gives the task's value, or nothing when the limit
// ran out first; late work goes on to its end and its answer is dropped.
template <typename T>
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    OneShot<std::optional<T>> gate;
    auto runner = [](QCoro::Task<T> work, OneShot<std::optional<T>> g) -> QCoro::Task<void> {
        try {
            g.resolve(std::optional<T>(co_await std::move(work)));
        } catch (...) {
            g.fail(std::current_exception());
        }
    };
    (void)runner(std::move(task), gate);
    if (!gate.isDone())
        QTimer::singleShot(limit, QCoreApplication::instance(), [gate]() { gate.resolve(std::nullopt); });
    co_return co_await gate;
}

// The same for work without a value: true when it finished in time.
QCoro::Task<bool> withTimeout(QCoro::Task<void> task, std::chrono::milliseconds limit);

} // namespace halvera
