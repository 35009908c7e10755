/*
 * Counts permits in a process-private POSIX semaphore; both waits retry when a signal handler
 * interrupts them.
 */
#include "platform/semaphore.h"

#include <cerrno>

namespace kiv::plat {

Semaphore::Semaphore(unsigned initial) { sem_init(&sem_, 0, initial); }

Semaphore::~Semaphore() { sem_destroy(&sem_); }

bool Semaphore::signal() { return sem_post(&sem_) == 0; }

void Semaphore::wait() {
    while (sem_wait(&sem_) != 0 && errno == EINTR) {
    }
}

bool Semaphore::try_wait() {
    while (sem_trywait(&sem_) != 0) {
        // With no permit left, sem_trywait fails with EAGAIN and ends here.
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace kiv::plat
