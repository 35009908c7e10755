#include "web/text_codec_bridge.h"

#include <string_view>
#include <wtf/Vector.h>
#include <wtf/text/StringImpl.h>

namespace kiv {

text_codec::TextCodec* TextCodec__createForName(const char* name, uint32_t length)
{
    if (!name)
        return nullptr;
    std::optional<text_codec::Encoding> encoding = text_codec::codec_encoding_for_name(std::string_view(name, length));
    if (!encoding)
        return nullptr;
    return text_codec::create_text_codec(*encoding).release();
}

KivString TextCodec__decode(text_codec::TextCodec* codec, const uint8_t* bytes, size_t length, bool flush,
    bool stop_on_error, bool* saw_error_out)
{
    if (!codec || !saw_error_out) {
        if (saw_error_out)
            *saw_error_out = false;
        return KivString::empty();
    }
    bool saw_error = false;
    std::span<const uint8_t> input(bytes, bytes ? length : 0);
    // Well-formed text goes straight into the string's own buffer, sized for one unit a byte.
    WTF::Vector<char16_t, 0, WTF::CrashOnOverflow, 16, WTF::StringImplMalloc> buffer;
    size_t taken = 0;
    if (codec->has_well_formed_start() && input.size() >= 16 && input.size() <= max_utf16_length && buffer.tryReserveInitialCapacity(input.size())) {
        buffer.grow(input.size());
        size_t units = 0;
        taken = codec->decode_well_formed_start(input, buffer.mutableSpan().data(), units);
        buffer.shrink(units);
    }
    std::u16string rest = codec->decode(input.subspan(taken), flush, stop_on_error, saw_error);
    *saw_error_out = saw_error;
    if (buffer.isEmpty()) {
        if (rest.empty())
            return KivString::empty();
        return KivString__createUTF16(rest.data(), rest.size());
    }
    if (rest.size() > max_utf16_length - buffer.size())
        return KivString::dead();
    buffer.append(std::span<const char16_t>(rest.data(), rest.size()));
    // A buffer of a megabyte or more keeps its unused end (the pages of a large allocation that
    // are never written are mostly never backed); a smaller one with over a quarter to spare is
    // copied to its size.
    if (buffer.capacity() - buffer.size() > buffer.size() / 4 && buffer.capacity() < (1u << 19))
        return KivString__createUTF16(buffer.span().data(), buffer.size());
    return KivString::adopt_engine(&WTF::StringImpl::adopt(WTFMove(buffer)).leakRef());
}

void TextCodec__destroy(text_codec::TextCodec* codec)
{
    delete codec;
}

}  // namespace kiv
