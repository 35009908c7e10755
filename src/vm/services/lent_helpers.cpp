/*
 * Three independent helpers: hexadecimal text through the SIMD encoder, printing through `Output`,
 * and an error built and thrown into the engine. They share no state.
 */
#include "vm/services/lent_helpers.h"

#include <cstdarg>
#include <string>

#include <JavaScriptCore/JSCInlines.h>

#include "sys/output.h"
#include "sys/panic.h"
#include "sys/simd_strings.h"

namespace kiv {

void hex_encode_lower_8(const uint8_t (&bytes)[8], char (&out)[16])
{
    simd_strings::encode_hex_lower(bytes, 8, out);
}

namespace output_entry {

void print_to(bool to_stdout, const char* text, uintptr_t packed)
{
    // A length of 2 arrives as 5, and 5 >> 1 gives 2 back. The tag works because a `va_list` is
    // aligned, which leaves the lowest bit of its address clear.
    if (packed & 1) {
        Output::write_str(to_stdout, std::string_view(text, packed >> 1));
        return;
    }
    Output::write_vfmt(to_stdout, text, *reinterpret_cast<va_list*>(packed));
}

}  // namespace output_entry

namespace expect_static {

void throw_promise_mode_conflict(JSC::JSGlobalObject* global, uint8_t flags, std::string_view step)
{
    const char* mode;
    // Only the low two bits choose the mode, so other flags in the byte don't matter; 0 and 3
    // panic, even with an exception pending.
    switch (flags & 3) {
    case 1:
        mode = "resolvesTo";
        break;
    case 2:
        mode = "rejectsTo";
        break;
    default:
        panic_with_message("promise mode conflict without a promise mode");
    }
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (scope.exception())
        return;
    std::string message = "expect." + std::string(step) + ": already called expect." + mode + " on this chain";
    JSC::throwException(global, scope, JSC::createError(global, WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(message.data()), message.size()))));
}

}  // namespace expect_static

}  // namespace kiv
