#include "sys/container_fatal.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace kiv::container_fatal {

void fail(const char* message)
{
    // Plain write(2): this may run with the heap in a bad state.
    static const char prefix[] = "panic: ";
    ssize_t ignored = ::write(2, prefix, sizeof(prefix) - 1);
    ignored = ::write(2, message, std::strlen(message));
    ignored = ::write(2, "\n", 1);
    (void)ignored;
    std::abort();
}

void out_of_memory() { fail("out of memory"); }

} // namespace kiv::container_fatal
