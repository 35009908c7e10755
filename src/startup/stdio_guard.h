#pragma once
// The C-level guard of the standard streams: makes descriptors 0, 1 and 2 safe to use (a closed one
// is filled with /dev/null), records which are terminals and saves their modes, and makes sure the
// terminal is put back however the process ends. The state itself lives in sys/global.h.

#include <cstddef>
#include <cstdint>

extern "C" {

void kiv_initialize_process();
// Fills the closed standard descriptor `target` from /dev/null; `devnull` carries an opened
// /dev/null descriptor from one call to the next (-1 when none is open).
void kiv_reopen_closed_stdio(int32_t* devnull, int32_t target);
void kiv_on_terminate_signal(int signal);

// For the engine bindings: ends the process with a panic whose text is the message (null: empty).
[[noreturn]] void Kiv__panic(const char* message, uint64_t length);
// The address of the standalone payload section: an 8-byte little-endian length, then the payload.
const void* Kiv__standaloneSection();
// Whether `kiv build --compile` gave this executable an application of its own.
bool kiv_standalone_payload_present();

}
