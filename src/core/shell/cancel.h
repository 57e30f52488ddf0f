#pragma once

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>

// A request to stop long work: set from any thread (a Cancel button, a signal handler), polled by
// the worker between steps. Work that stops because of it throws TCancelled or returns its own
// "cancelled" result, and leaves nothing half-written behind.
class TCancelToken {
public:
    void Cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    bool IsCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
    void Reset() { m_cancelled.store(false, std::memory_order_relaxed); }

private:
    std::atomic<bool> m_cancelled{false};
};

// Thrown by long work that stopped at a cancel request.
class TCancelled : public std::runtime_error {
public:
    TCancelled()
        : std::runtime_error("Cancelled by the user.")
    {
    }
};

// Throws TCancelled when `token` is given and cancelled.
inline void ThrowIfCancelled(const TCancelToken* token)
{
    if (token && token->IsCancelled())
        throw TCancelled();
}

// The one shape of progress reports of long work: a message (empty keeps the last one) and a
// percent from 0 to 100 (-1 keeps the last value). Called on the working thread.
using TProgressFn = std::function<void(const std::string& message, double percent)>;
