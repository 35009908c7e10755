#include "web/text_codec_bridge.h"

#include <string_view>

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
    std::u16string units = codec->decode(std::span<const uint8_t>(bytes, bytes ? length : 0), flush, stop_on_error, saw_error);
    *saw_error_out = saw_error;
    if (units.empty())
        return KivString::empty();
    return KivString__createUTF16(units.data(), units.size());
}

void TextCodec__destroy(text_codec::TextCodec* codec)
{
    delete codec;
}

}  // namespace kiv
