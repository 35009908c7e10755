#pragma once
// Mach semaphores (semaphore_create with SYNC_POLICY_FIFO, semaphore_signal, semaphore_wait) on an
// unnamed POSIX semaphore. `signal` may be called from a signal handler.

#include <semaphore.h>

namespace kiv::plat {

class Semaphore {
public:
    explicit Semaphore(unsigned initial = 0);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Adds one permit and wakes one waiter; async-signal-safe. False only on counter overflow.
    bool signal();
    // Takes one permit, sleeping until one is there; interruptions by signals are retried.
    void wait();
    // Takes one permit if one is there without sleeping.
    bool try_wait();

private:
    sem_t sem_;
};

}  // namespace kiv::plat
