#pragma once
// Small flat operations of the engine's support library and the system that the runtime core calls:
// decimal number and date parsing, the processor count, signal reset for spawned children and the
// release of a thread's cached allocator memory. (Terminal widths: base/terminal_text.h; stack
// bounds: sys/stack_check.h.)

#include <cstddef>
#include <cstdint>
#include <spawn.h>

namespace kiv {

// The longest prefix that is a decimal number (optional sign, "+" too; digits, fraction, exponent;
// no white space, no Infinity or NaN), correctly rounded. `consumed` gets its byte count: 0 and the
// value 0.0 when no number starts at the first byte.
double WTF__parseDouble(const uint8_t* bytes, size_t length, size_t* consumed);
// A date-time in the ECMAScript string format as milliseconds since the epoch; one without an
// offset is taken as UTC. NaN when the text is not such a date.
double WTF__parseES5Date(const uint8_t* bytes, size_t length);
// The processor count, once per process; `WTF_numberOfProcessorCores` overrides it (a value that does
// not parse is reported on standard error and the system's count is used).
int32_t WTF__numberOfProcessorCores();
// The child starts with every signal at its default action and nothing blocked: 0, or 1 on failure.
int32_t PosixSpawnAttr__resetSignals(posix_spawnattr_t* attributes);
// Gives the calling thread's cached memory back to the engine allocator.
void EngineAllocator__flushThreadCache();

}
