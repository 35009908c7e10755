/*
 * Keeps a WTF::StringBuilder inside storage that the caller owns and lets native code grow it
 * piece by piece. StringBuilder__init constructs the builder in the slot, the append functions
 * reach it through builder_of, and StringBuilder__toJS hands the text to the engine. The appends
 * return nothing: an overflow stays recorded in the builder and becomes an exception only in
 * StringBuilder__toJS.
 */
#include "engine/string_builder.h"

#include <algorithm>
#include <new>

#include <wtf/dtoa.h>
#include <wtf/text/StringBuilder.h>

#include "base/simdutf.h"
#include "engine/bridge_internal.h"

namespace kiv {

// The slot's size is fixed in the header; if the engine's builder outgrew it, placement new would
// write past the slot, so the build stops instead.
static_assert(sizeof(WTF::StringBuilder) <= sizeof(StringBuilderSlot::storage));
static_assert(alignof(WTF::StringBuilder) <= alignof(StringBuilderSlot));

namespace {

WTF::StringBuilder& builder_of(StringBuilderSlot* slot)
{
    // The storage is declared as plain bytes, so std::launder is needed to reach the object built
    // there. Valid only between init and deinit.
    return *std::launder(reinterpret_cast<WTF::StringBuilder*>(slot->storage));
}

}

void StringBuilder__init(StringBuilderSlot* slot)
{
    // Overflow is recorded and reported by StringBuilder__toJS, never a crash.
    new (slot->storage) WTF::StringBuilder(WTF::OverflowPolicy::RecordOverflow);
}

void StringBuilder__deinit(StringBuilderSlot* slot)
{
    // Placement new has no matching delete: only the destructor runs here, and the slot's memory
    // stays with the caller.
    builder_of(slot).~StringBuilder();
}

void StringBuilder__appendLatin1(StringBuilderSlot* slot, const uint8_t* bytes, size_t length)
{
    builder_of(slot).append(std::span<const LChar>(bytes, length));
}

void StringBuilder__appendLatin1Char(StringBuilderSlot* slot, uint8_t character)
{
    builder_of(slot).append(static_cast<LChar>(character));
}

void StringBuilder__appendCodeUnit(StringBuilderSlot* slot, char16_t unit)
{
    builder_of(slot).append(unit);
}

void StringBuilder__appendInt32(StringBuilderSlot* slot, int32_t value)
{
    builder_of(slot).append(value);
}

void StringBuilder__appendUInt64(StringBuilderSlot* slot, uint64_t value)
{
    builder_of(slot).append(value);
}

void StringBuilder__appendDouble(StringBuilderSlot* slot, double value)
{
    if (value == 0)
        value = 0;  // negative zero prints as "0", as scripts print it
    WTF::NumberToStringBuffer buffer;
    // The text is a view into the local buffer, which is enough because append copies it.
    auto text = WTF::numberToStringAndSize(value, buffer);
    builder_of(slot).append(std::span<const LChar>(reinterpret_cast<const LChar*>(text.data()), text.size()));
}

void StringBuilder__appendString(StringBuilderSlot* slot, const KivString* string)
{
    WTF::StringBuilder& builder = builder_of(slot);
    switch (string->tag) {
    case KivStringTag::EngineString:
        builder.append(WTF::String(string->payload.engine));
        return;
    case KivStringTag::HostString:
    case KivStringTag::StaticHostString: {
        const HostString& host = string->payload.host;
        if (host.is_empty())
            return;
        if (host.is_utf8()) {
            uint64_t limit = std::min<uint64_t>(stringAllocationLimit.load(std::memory_order_relaxed), 2147483647u);
            std::span<const char8_t> bytes(static_cast<const char8_t*>(host.address()), host.len);
            // UTF-8 never decodes to more UTF-16 units than it has bytes, so only longer input
            // needs counting. With a limit of 10, four euro signs take 12 bytes but 4 units, and
            // are appended.
            if (host.len > limit) {
                // Over the limit in bytes: it may still fit once decoded.
                size_t units = simdutf::utf16_length_from_utf8(static_cast<const char*>(host.address()), host.len);
                if (units > limit)
                    return;
            }
            builder.append(WTF::String::fromUTF8ReplacingInvalidSequences(bytes));
            return;
        }
        if (host.is_utf16())
            builder.append(std::span<const char16_t>(static_cast<const char16_t*>(host.address()), host.len));
        else
            builder.append(std::span<const LChar>(static_cast<const LChar*>(host.address()), host.len));
        return;
    }
    case KivStringTag::Dead:
    case KivStringTag::Empty:
        return;
    }
}

void StringBuilder__ensureUnusedCapacity(StringBuilderSlot* slot, size_t count)
{
    WTF::StringBuilder& builder = builder_of(slot);
    if (builder.hasOverflowed())
        return;
    // Added in 64 bits, because 32 would wrap: length 10 plus 4294967295 would give 9, while here
    // it gives 4294967305 and is recorded as an overflow.
    uint64_t wanted = static_cast<uint64_t>(builder.length()) + count;
    if (wanted > WTF::String::MaxLength) {
        builder.didOverflow();
        return;
    }
    builder.reserveCapacity(static_cast<unsigned>(wanted));
}

EncodedJSValue StringBuilder__toJS(StringBuilderSlot* slot, JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    WTF::StringBuilder& builder = builder_of(slot);
    if (builder.hasOverflowed()) {
        auto scope = DECLARE_THROW_SCOPE(vm);
        JSC::throwOutOfMemoryError(global, scope);
        return js_value::empty;
    }
    // toString shrinks a buffer that wastes more than a quarter of itself, then keeps the result.
    const WTF::String& text = builder.toString();
    // A builder without text can give a null string, which becomes the engine's empty string.
    if (text.isNull())
        return bridge::encode(JSC::jsEmptyString(vm));
    return bridge::encode(JSC::jsString(vm, text));
}

}  // namespace kiv
