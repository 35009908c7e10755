#pragma once
// The interrupted machine state of a signal: program counter and frame pointer from the user context
// that a three-argument signal handler receives.

#include <cstdint>

namespace kiv::plat {

struct InterruptedFrame {
    uint64_t program_counter;
    uint64_t frame_pointer;
};

// False when the context carries no machine state.
bool read_signal_context(const void* user_context, InterruptedFrame& frame);

}
