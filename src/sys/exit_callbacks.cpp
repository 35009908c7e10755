#include "sys/exit_callbacks.h"

#include "sys/output.h"

#include <algorithm>

namespace kiv {

namespace {
// Function-local statics: the lists work from the first registration, whatever the order of
// static initialisation, and are never destroyed before the exit hook runs.
ExitCallbackList& main_list()
{
    static ExitCallbackList* list = new ExitCallbackList;
    return *list;
}

ExitCallbackList& early_list()
{
    static ExitCallbackList* list = new ExitCallbackList;
    return *list;
}

struct ShutdownList {
    std::mutex lock;
    std::vector<Global::ExitCallback> callbacks;
};

ShutdownList& shutdown_list()
{
    static ShutdownList* list = new ShutdownList;
    return *list;
}

ShutdownList& reload_list()
{
    static ShutdownList* list = new ShutdownList;
    return *list;
}
}

void ExitCallbackList::add(Global::ExitCallback callback)
{
    std::lock_guard guard(m_lock);
    if (std::find(m_callbacks.begin(), m_callbacks.end(), callback) == m_callbacks.end())
        m_callbacks.push_back(callback);
}

std::vector<Global::ExitCallback> ExitCallbackList::take()
{
    std::lock_guard guard(m_lock);
    return std::move(m_callbacks);
}

namespace Global {

void add_exit_callback(ExitCallback callback) { main_list().add(callback); }
void add_early_exit_callback(ExitCallback callback) { early_list().add(callback); }

void add_shutdown_callback(ExitCallback callback)
{
    ShutdownList& list = shutdown_list();
    std::lock_guard guard(list.lock);
    list.callbacks.push_back(callback);
}

void add_reload_callback(ExitCallback callback)
{
    ShutdownList& list = reload_list();
    std::lock_guard guard(list.lock);
    if (std::find(list.callbacks.begin(), list.callbacks.end(), callback) == list.callbacks.end())
        list.callbacks.push_back(callback);
}

static void run_list(ShutdownList& list)
{
    std::vector<ExitCallback> copy;
    {
        std::lock_guard guard(list.lock);
        copy = list.callbacks;
    }
    // No lock while they run: a callback may register another, which the next run sees.
    for (ExitCallback callback : copy)
        callback();
}

void run_reload_callbacks()
{
    run_list(reload_list());
}

void run_shutdown_callbacks()
{
    run_list(shutdown_list());
}

void run_exit_callbacks()
{
    // No lock is held while callbacks run, so a callback may register more; those are not run.
    std::vector<ExitCallback> early = early_list().take();
    for (ExitCallback callback : early)
        callback();
    {
        std::vector<ExitCallback> main = main_list().take();
        for (ExitCallback callback : main)
            callback();
    }
    Output::flush();
    kiv_restore_stdio();
}

}

}
