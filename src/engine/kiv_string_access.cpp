/*
 * Finds one code unit by dispatching on the string's tag, checking the index against the length
 * that representation reports, and then widening a byte or returning a 16-bit unit as stored.
 */
#include "engine/kiv_string_access.h"

#include "base/panic.h"

namespace kiv {

char16_t KivString__codeUnitAt(const KivString& string, size_t index)
{
    switch (string.tag) {
    case KivStringTag::HostString:
    case KivStringTag::StaticHostString: {
        const HostString& host = string.payload.host;
        // Host lengths count at most 2^32-1 units.
        const size_t length = host.is_empty() ? 0 : (host.len > 0xffffffffull ? 0xffffffffull : host.len);
        if (index >= length)
            panic_with_message("code unit index past the end of a string");
        if (host.is_utf16())
            return static_cast<const char16_t*>(host.address())[index];
        // Going through unsigned char keeps the widening free of a sign: the byte 0xE9 gives
        // 0x00E9, where a signed char would give 0xFFE9.
        return static_cast<const unsigned char*>(host.address())[index];
    }
    case KivStringTag::EngineString: {
        if (index >= string.length())
            panic_with_message("code unit index past the end of a string");
        if (string.is_8bit_engine())
            return static_cast<const unsigned char*>(string.engine_characters())[index];
        return static_cast<const char16_t*>(string.engine_characters())[index];
    }
    default: return 0;
    }
}

} // namespace kiv
