/*
 * Wraps the pthread, prctl and scheduler calls that name, identify, start and tune threads. Apart
 * from starting a thread and counting processors, the functions act on the calling thread, and
 * they keep no state of their own here.
 */
#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace kiv::plat {

void set_current_thread_name(const char* name) {
    char buffer[max_thread_name_bytes + 1];
    // Looks at no more than 16 bytes, enough to tell whether the name is too long.
    size_t length = strnlen(name, max_thread_name_bytes + 1);
    if (length > max_thread_name_bytes) {
        // `name[length]` is the first byte dropped. For 14 ASCII letters and a two-byte character
        // the cut at 15 lands on a continuation byte, so the length backs up to 14.
        length = max_thread_name_bytes;
        // Back up over UTF-8 continuation bytes so the cut never splits a character.
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) length--;
    }
    memcpy(buffer, name, length);
    buffer[length] = 0;
    pthread_setname_np(pthread_self(), buffer);
}

uint64_t current_thread_id() { return static_cast<uint64_t>(gettid()); }

// On Linux the first thread's id is the process id.
bool is_main_thread() { return gettid() == getpid(); }

bool current_thread_stack(uintptr_t& top, size_t& size) {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return false;
    void* lowest = nullptr;
    size_t bytes = 0;
    int result = pthread_attr_getstack(&attributes, &lowest, &bytes);
    // pthread_getattr_np may have allocated inside the attributes, so they are destroyed before
    // the result is checked.
    pthread_attr_destroy(&attributes);
    if (result != 0) return false;
    // Linux reports the lowest address; Darwin's stack address is the upper end.
    top = reinterpret_cast<uintptr_t>(lowest) + bytes;
    size = bytes;
    return true;
}

int start_detached_thread(size_t stack_size, void* (*entry)(void*), void* argument) {
    pthread_attr_t attributes;
    int result = pthread_attr_init(&attributes);
    if (result != 0) return result;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // A size below the system's minimum is refused here; the thread is then not started and that
    // error is returned.
    result = pthread_attr_setstacksize(&attributes, stack_size ? stack_size : default_thread_stack_size);
    if (result == 0) {
        pthread_t thread;
        result = pthread_create(&thread, &attributes, entry, argument);
    }
    pthread_attr_destroy(&attributes);
    return result;
}

uint64_t current_thread_timer_slack() {
    int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    // A failed prctl gives -1, reported as 0, which ThreadsStartWithoutSlack takes as nothing to
    // restore.
    return slack > 0 ? static_cast<uint64_t>(slack) : 0;
}

void set_current_thread_timer_slack(uint64_t nanoseconds) {
    prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(nanoseconds ? nanoseconds : 1), 0, 0, 0);
}

unsigned available_processor_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Fails when the kernel's mask is larger than cpu_set_t; the count of online processors then
    // stands in.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

}  // namespace kiv::plat
