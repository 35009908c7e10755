#pragma once
// Small operations lent to neighbouring areas: the test expectations' promise-mode conflict error,
// the development server's 8-byte hexadecimal text and the output layer's packed print entry.

#include <cstdint>
#include <string_view>

namespace JSC {
class JSGlobalObject;
}

namespace kiv {

// "0123456789abcdef" digits of 8 bytes, high nibble first: 16 characters into `out`.
void hex_encode_lower_8(const uint8_t (&bytes)[8], char (&out)[16]);

namespace output_entry {
// A literal text: the packed word is (length << 1) | 1.
inline uintptr_t literal(size_t length) { return (static_cast<uintptr_t>(length) << 1) | 1; }
// `packed` with its lowest bit set: `text` is literal, its length `packed >> 1`; otherwise `text`
// is a printf format and `packed` points at its `va_list`.
void print_to(bool to_stdout, const char* text, uintptr_t packed);
}  // namespace output_entry

namespace expect_static {
// The promise mode in the low two bits of an expectation's flag byte: 1 resolvesTo, 2 rejectsTo.
// Throws "expect.{step}: already called expect.{mode} on this chain" unless an exception is
// pending; any other mode is a fault of the caller.
void throw_promise_mode_conflict(JSC::JSGlobalObject* global, uint8_t flags, std::string_view step);
}  // namespace expect_static

}  // namespace kiv
