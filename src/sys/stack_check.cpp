#include "sys/stack_check.h"

#include <sys/resource.h>

#include "platform/thread.h"

namespace kiv {
namespace {
thread_local StackCheck this_thread_check;
thread_local bool this_thread_configured = false;
}  // namespace

StackCheck* StackCheck::configure_thread() {
    StackCheck& check = this_thread_check;
    // A thread's bounds never change; reading them again costs a parse of /proc/self/maps.
    if (this_thread_configured) return &check;
    uintptr_t top = 0;
    size_t size = 0;
    if (!plat::current_thread_stack(top, size)) {
        // Without bounds no check can be made; the record stays open-ended rather than failing work.
        check = StackCheck{};
        this_thread_configured = true;
        return &check;
    }
    return configure_thread(top, size);
}

StackCheck* StackCheck::configure_thread(uintptr_t top, size_t size) {
    StackCheck& check = this_thread_check;
    if (this_thread_configured) return &check;
    // The main stack grows on demand up to the soft limit, whatever is mapped now.
    if (plat::is_main_thread()) size = main_stack_size();
    check.top = top;
    check.limit = size < top ? top - size : 0;
    this_thread_configured = true;
    return &check;
}

size_t StackCheck::main_stack_size() {
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return limit.rlim_cur;
    return unlimited_main_stack_size;
}

const StackCheck& StackCheck::current() {
    if (!this_thread_configured) [[unlikely]]
        configure_thread();
    return this_thread_check;
}

}  // namespace kiv
