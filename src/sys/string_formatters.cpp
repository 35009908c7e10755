#include "sys/string_formatters.h"

#include "base/byte_list.h"
#include "base/format_sink.h"
#include "base/panic.h"
#include "base/simd_strings.h"
#include "base/strings.h"
#include "base/text_convert.h"
#include "sys/byte_strings.h"

#include <mimalloc.h>

#include <cstring>
#include <utility>

namespace kiv::fmt {

namespace {

// Lets the lossy writer of sys/byte_strings.h write into a sink.
class SinkTextWriter final : public TextWriter {
public:
    explicit SinkTextWriter(Sink& sink) : m_sink(sink) {}
    AnyErrorCode write(std::string_view bytes) override { return m_sink.write(bytes) ? AnyError::none : AnyError::WriteFailed; }

private:
    Sink& m_sink;
};

// Counts the characters the lossy writer produces (its output is valid UTF-8).
class CharacterCounter final : public TextWriter {
public:
    AnyErrorCode write(std::string_view bytes) override
    {
        for (unsigned char c : bytes)
            count += (c & 0xc0) != 0x80;
        return AnyError::none;
    }
    size_t count = 0;
};

bool write_lossy(Sink& sink, std::string_view bytes)
{
    if (bytes.empty())
        return true;
    SinkTextWriter writer(sink);
    return write_bytes_lossy(writer, bytes) == AnyError::none;
}

bool write_fill(Sink& sink, char32_t fill, size_t count)
{
    for (size_t i = 0; i < count; i++)
        if (!write_char(sink, fill))
            return false;
    return true;
}

// The calling thread's 32 KiB buffer for Latin-1 conversion; taken out of its slot while in use, so
// a nested conversion on the same thread gets a buffer of its own.
constexpr size_t conversion_buffer_size = 32768;

struct ConversionSlot {
    char* buffer = nullptr;
    ~ConversionSlot();
};
// Trivially destructible, so it stays readable after the slot's destructor ran.
thread_local bool conversion_slot_gone = false;
thread_local ConversionSlot conversion_slot;

ConversionSlot::~ConversionSlot()
{
    mi_free(std::exchange(buffer, nullptr));
    conversion_slot_gone = true;
}

char* take_conversion_buffer()
{
    if (conversion_slot_gone)
        panic_with_message("text conversion after the thread's cleanup");
    char* buffer = std::exchange(conversion_slot.buffer, nullptr);
    if (!buffer) {
        buffer = static_cast<char*>(mi_malloc(conversion_buffer_size));
        if (!buffer)
            out_of_memory();
    }
    return buffer;
}

void return_conversion_buffer(char* buffer)
{
    if (!conversion_slot.buffer)
        conversion_slot.buffer = buffer;
    else
        mi_free(buffer);
}

// Bytes below 0x80 at the front, eight at a time while no high bit is set.
size_t ascii_prefix_length(const char* bytes, size_t length)
{
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        if (word & 0x8080808080808080ull)
            break;
    }
    while (i < length && static_cast<unsigned char>(bytes[i]) < 0x80)
        i++;
    return i;
}

bool write_latin1(Sink& sink, const char* bytes, size_t length)
{
    char* buffer = nullptr;
    bool ok = true;
    while (length > 0) {
        size_t ascii = ascii_prefix_length(bytes, length);
        if (ascii > 0) {
            if (!sink.write(std::string_view(bytes, ascii))) {
                ok = false;
                break;
            }
            bytes += ascii;
            length -= ascii;
            continue;
        }
        if (!buffer)
            buffer = take_conversion_buffer();
        size_t pass = length < conversion_buffer_size ? length : conversion_buffer_size;
        auto result = strings::copy_latin1_into_utf8(bytes, pass, std::span<char>(buffer, conversion_buffer_size));
        if (!sink.write(std::string_view(buffer, result.written))) {
            ok = false;
            break;
        }
        bytes += result.read;
        length -= result.read;
    }
    if (buffer)
        return_conversion_buffer(buffer);
    return ok;
}

// Forwards every piece through another writer: used to run the annotation escape or the path rules
// over converted chunks.
template<typename Write>
class ForwardingSink final : public Sink {
public:
    explicit ForwardingSink(Write write) : m_write(write) {}
    bool write(std::string_view bytes) override { return m_write(bytes); }

private:
    Write m_write;
};

bool write_host_text(Sink& sink, const TaggedText& text)
{
    if (text.is_empty())
        return true;
    if (text.is_utf8())
        return sink.write(text.bytes());
    if (text.is_utf16())
        return write_utf16_as_utf8(text.units().data(), text.units().size(), sink);
    std::string_view bytes = text.bytes();
    return write_latin1(sink, bytes.data(), bytes.size());
}

// Steps 2 and 3 of the path display on bytes that are already known to need them.
bool write_path_bytes(Sink& sink, std::string_view bytes, PathEscape escape, PathSeparatorMode separators, bool lossy)
{
    auto write_piece = [&](std::string_view piece) { return lossy ? write_lossy(sink, piece) : sink.write(piece); };
    if (escape == PathEscape::none && separators == PathSeparatorMode::keep)
        return write_piece(bytes);
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); i++) {
        char c = bytes[i];
        if (c != '/' && c != '\\')
            continue;
        if (!write_piece(bytes.substr(start, i - start)))
            return false;
        char written = c;
        if (separators == PathSeparatorMode::platform || separators == PathSeparatorMode::forward_slash)
            written = '/';
        else if (separators == PathSeparatorMode::backslash)
            written = '\\';
        std::string_view text = written == '/' ? "/" : (escape == PathEscape::double_backslash ? "\\\\" : "\\");
        if (!sink.write(text))
            return false;
        start = i + 1;
    }
    return write_piece(bytes.substr(start));
}

// Writes the runs between bytes that `replacement` maps to a text, and those texts.
template<typename Replacement>
bool write_escaped_runs(Sink& sink, std::string_view text, Replacement replacement)
{
    size_t start = 0;
    for (size_t i = 0; i < text.size(); i++) {
        std::string_view escape = replacement(text[i]);
        if (escape.empty())
            continue;
        if (!sink.write(text.substr(start, i - start)) || !sink.write(escape))
            return false;
        start = i + 1;
    }
    return sink.write(text.substr(start));
}

bool is_ascii_identifier_byte(uint32_t c)
{
    return c == '$' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

bool host_string::write(Sink& sink) const
{
    return write_host_text(sink, text);
}

bool host_string_annotation::write(Sink& sink) const
{
    ForwardingSink annotation([&sink](std::string_view bytes) { return write_annotation_text(sink, bytes); });
    return write_host_text(annotation, text);
}

bool lossy_utf8::write(Sink& sink) const
{
    if (alignment == Alignment::none || width == 0)
        return write_lossy(sink, bytes);
    CharacterCounter counter;
    write_bytes_lossy(counter, bytes);
    size_t padding = counter.count < width ? width - counter.count : 0;
    size_t before = 0;
    if (alignment == Alignment::right)
        before = padding;
    else if (alignment == Alignment::center)
        before = padding / 2;
    return write_fill(sink, fill, before) && write_lossy(sink, bytes) && write_fill(sink, fill, padding - before);
}

bool path::write(Sink& sink) const
{
    if (escape == PathEscape::raw)
        return sink.write(bytes);
    return write_path_bytes(sink, bytes, escape, separators, true);
}

bool path_utf16::write(Sink& sink) const
{
    if (escape == PathEscape::raw || (escape == PathEscape::none && separators == PathSeparatorMode::keep))
        return write_utf16_as_utf8(units.data(), units.size(), sink);
    // A separator is one byte, so converted chunks can be rewritten one by one.
    ForwardingSink rewriter([&](std::string_view chunk) { return write_path_bytes(sink, chunk, escape, separators, false); });
    return write_utf16_as_utf8(units.data(), units.size(), rewriter);
}

bool quoted::write(Sink& sink) const
{
    if (!simd_strings::contains_quote_control_or_non_ascii(text.data(), text.size()))
        return sink.write("\"") && sink.write(text) && sink.write("\"");
    return write_json_string(text, sink, TextEncoding::utf8);
}

bool escaped_string::write(Sink& sink) const
{
    if (json)
        return write_json_string(text, sink, TextEncoding::utf8);
    ByteList body = ByteList::with_capacity(text.size() + 8);
    write_js_string(text, body, '"', true, TextEncoding::utf8);
    return write_lossy(sink, body.view());
}

bool js_string_body::write(Sink& sink) const
{
    ByteList body = ByteList::with_capacity(text.size() + 8);
    write_js_string(text, body, quote, json_compatible, encoding);
    return sink.write(body.view());
}

bool json_string_latin1::write(Sink& sink) const
{
    return write_json_string(text, sink, TextEncoding::latin1);
}

bool escape_powershell::write(Sink& sink) const
{
    return write_escaped_runs(sink, text, [](char c) -> std::string_view {
        if (c == '"')
            return "`\"";
        if (c == '`')
            return "``";
        return {};
    });
}

bool registry_escaped_name::write(Sink& sink) const
{
    return write_escaped_runs(sink, text, [](char c) -> std::string_view { return c == '/' ? "%2f" : std::string_view(); });
}

bool annotation_property::write(Sink& sink) const
{
    return write_escaped_runs(sink, text, [](char c) -> std::string_view {
        switch (c) {
        case '\n': return "%0A";
        case '\r': return "%0D";
        case '%': return "%25";
        case ',': return "%2C";
        case ':': return "%3A";
        default: return {};
        }
    });
}

bool identifier::write(Sink& sink) const
{
    if (text.empty())
        return sink.write("_");
    struct Character {
        uint32_t code_point;
        size_t end;
        // A single byte that begins no valid sequence reads with width 1 and a value from 0x80.
        bool usable;
    };
    auto read_at = [this](size_t position) {
        CodepointIterator it { position, 0, 0 };
        it.next(text);
        return Character { it.code_point, it.position + it.width,
            is_ascii_identifier_byte(it.code_point) || (it.width == 1 && it.code_point >= 0x80) };
    };
    Character first = read_at(0);
    uint32_t c = first.code_point;
    size_t position = 0;
    if (c == '$' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80) {
        position = first.end;
        while (position < text.size()) {
            Character next = read_at(position);
            if (!next.usable)
                break;
            position = next.end;
        }
        if (position == text.size())
            return sink.write(text);
    } else if (!sink.write("_")) {
        return false;
    }
    // From the first unusable character on: usable bytes copied in runs, each run of others one "_".
    size_t run_start = 0;
    while (position < text.size()) {
        Character next = read_at(position);
        if (next.usable) {
            position = next.end;
            continue;
        }
        if (!sink.write(text.substr(run_start, position - run_start)) || !sink.write("_"))
            return false;
        position = next.end;
        while (position < text.size() && !(next = read_at(position)).usable)
            position = next.end;
        run_start = position;
    }
    return sink.write(text.substr(run_start, position - run_start));
}

bool error_name::write(Sink& sink) const
{
    return sink.write(AnyError::name(code));
}

bool tagged_error_name::write(Sink& sink) const
{
    return sink.write("error.") && sink.write(AnyError::name(code));
}

} // namespace kiv::fmt

namespace kiv {

AnyErrorCode IoError::to_error_code(SysError&& error)
{
    SysError consumed = std::move(error);
    return AnyError::from_errno(consumed.errnum);
}

std::string_view ascii_lowercase_into(std::string_view source, std::span<char> destination)
{
    size_t start = 0;
    for (size_t i = 0; i < source.size(); i++) {
        char c = source[i];
        if (c < 'A' || c > 'Z')
            continue;
        std::memcpy(destination.data() + start, source.data() + start, i - start);
        destination[i] = char(c + ('a' - 'A'));
        start = i + 1;
    }
    std::memcpy(destination.data() + start, source.data() + start, source.size() - start);
    return std::string_view(destination.data(), source.size());
}

} // namespace kiv
