/*
 * Copies the interrupted program counter and frame pointer out of a signal's ucontext on x86-64
 * and AArch64; elsewhere it returns false and leaves the frame untouched.
 */
#include "platform/signal_context.h"

#include <ucontext.h>

namespace kiv::plat {

bool read_signal_context(const void* user_context, InterruptedFrame& frame)
{
    if (!user_context)
        return false;
    const auto* context = static_cast<const ucontext_t*>(user_context);
#if defined(__x86_64__)
    frame.program_counter = uint64_t(context->uc_mcontext.gregs[REG_RIP]);
    frame.frame_pointer = uint64_t(context->uc_mcontext.gregs[REG_RBP]);
    return true;
#elif defined(__aarch64__)
    frame.program_counter = uint64_t(context->uc_mcontext.pc);
    // Register x29 holds the frame pointer in the AArch64 calling convention.
    frame.frame_pointer = uint64_t(context->uc_mcontext.regs[29]);
    return true;
#else
    (void)context;
    return false;
#endif
}

}
