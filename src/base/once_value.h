#pragma once
// A process-wide value computed at most once, by the first thread that asks, behind a one-byte state:
// 0 not computed, 1 being computed, 2 ready. Reading a ready value is one acquire load. Usable as a
// `constinit` static, so it works before (and during) static initialisation of other files.

#include <atomic>
#include <cstdint>
#include <new>
#include <sched.h>
#include <utility>

namespace kiv {

template<typename T>
class OnceValue {
public:
    static constexpr uint8_t not_computed = 0;
    static constexpr uint8_t computing = 1;
    static constexpr uint8_t ready = 2;

    constexpr OnceValue() = default;
    OnceValue(const OnceValue&) = delete;
    OnceValue& operator=(const OnceValue&) = delete;

    // The value, computing it with `compute()` (which returns a T) when no thread has yet. Threads that
    // lose the race yield until the winner has stored it.
    template<typename Compute>
    const T& get(Compute&& compute)
    {
        if (m_state.load(std::memory_order_acquire) == ready)
            return value();
        for (;;) {
            uint8_t expected = not_computed;
            if (m_state.compare_exchange_weak(expected, computing, std::memory_order_acquire, std::memory_order_acquire)) {
                new (m_storage) T(compute());
                m_state.store(ready, std::memory_order_seq_cst);
                return value();
            }
            if (expected == ready)
                return value();
            sched_yield();
        }
    }

    // The publishing form: stores a value made elsewhere unless one is already there, in which case the
    // candidate is dropped (destroyed) and the stored value is returned.
    const T& publish(T&& candidate)
    {
        for (;;) {
            uint8_t expected = not_computed;
            if (m_state.compare_exchange_weak(expected, computing, std::memory_order_acquire, std::memory_order_acquire)) {
                new (m_storage) T(std::move(candidate));
                m_state.store(ready, std::memory_order_seq_cst);
                return value();
            }
            if (expected == ready)
                return value();
            sched_yield();
        }
    }

    bool is_ready() const { return m_state.load(std::memory_order_acquire) == ready; }

    // Only valid once `is_ready()`.
    const T& value() const { return *std::launder(reinterpret_cast<const T*>(m_storage)); }

private:
    // Never destroyed: process facts outlive every static destructor that might still read them.
    alignas(T) unsigned char m_storage[sizeof(T)] {};
    std::atomic<uint8_t> m_state { not_computed };
};

} // namespace kiv
