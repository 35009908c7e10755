#include "node/vm_sigint.h"

// The engine's configuration comes first, before any engine header.
#include "engine/engine_pch.h"

#include <semaphore.h>
#include <signal.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/vm_services.h"

namespace kiv::node_vm {

namespace {

struct Run {
    JSC::VM* vm;
    std::atomic<bool>* flag;
};

struct Watcher {
    // Held across starting and stopping the thread, so a run that begins while the last one ends
    // waits for the old thread to be gone.
    std::mutex life;
    std::mutex lock;
    std::vector<Run> runs;
    unsigned users = 0;
    std::thread thread;
    struct sigaction previous {};
    sem_t wake;
    std::atomic<bool> received { false };
    std::atomic<bool> stopping { false };

    Watcher() { sem_init(&wake, 0, 0); }
};

// Never destroyed: a handler may still run while the process exits.
Watcher& watcher()
{
    static Watcher* value = new Watcher;
    return *value;
}

void on_sigint(int)
{
    int saved = errno;
    Watcher& w = watcher();
    w.received.store(true);
    sem_post(&w.wake);
    errno = saved;
}

void watch()
{
    Watcher& w = watcher();
    while (true) {
        if (sem_wait(&w.wake) != 0)
            continue;
        if (w.stopping.load())
            return;
        if (!w.received.exchange(false))
            continue;
        std::lock_guard guard(w.lock);
        for (Run& run : w.runs) {
            run.flag->store(true);
            VM__notifyNeedTermination(run.vm);
        }
    }
}

}  // namespace

SigintScope::SigintScope(JSC::VM& vm, std::atomic<bool>& flag)
    : vm_(vm)
    , flag_(flag)
{
    Watcher& w = watcher();
    std::lock_guard life(w.life);
    std::lock_guard guard(w.lock);
    w.runs.push_back({ &vm_, &flag_ });
    if (w.users++ > 0)
        return;
    w.stopping.store(false);
    w.received.store(false);
    w.thread = std::thread(watch);
    pthread_setname_np(w.thread.native_handle(), "SigintWatcher");
    struct sigaction action {};
    action.sa_handler = on_sigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &w.previous);
}

SigintScope::~SigintScope()
{
    Watcher& w = watcher();
    std::lock_guard life(w.life);
    std::thread ending;
    {
        std::lock_guard guard(w.lock);
        auto it = std::find_if(w.runs.begin(), w.runs.end(), [&](const Run& run) { return run.flag == &flag_; });
        if (it != w.runs.end()) {
            *it = w.runs.back();
            w.runs.pop_back();
        }
        if (--w.users > 0)
            return;
        // A handler the script installed meanwhile (a SIGINT listener) stays.
        struct sigaction current {};
        if (sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == on_sigint)
            sigaction(SIGINT, &w.previous, nullptr);
        w.stopping.store(true);
        sem_post(&w.wake);
        ending = std::move(w.thread);
    }
    if (ending.joinable())
        ending.join();
}

}  // namespace kiv::node_vm
