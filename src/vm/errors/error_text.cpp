// Property values through the console formatter, and source lines from authored text.
#include "vm/errors/error_text.h"

#include "console/formatter.h"

namespace kiv::errors {

std::string format_value_for_error(JSC::JSGlobalObject* global, EncodedJSValue value, bool colors, uint32_t indent, bool quote_strings)
{
    Formatter formatter(global);
    formatter.indent = indent;
    formatter.quote_strings = quote_strings;
    StringFormatWriter writer;
    formatter.print_value(writer, value, colors);
    formatter.release_visited_map();
    return std::move(writer.text);
}

void attach_source_lines(HostException* record, std::string_view text, int32_t line)
{
    HostStackTrace& stack = record->stack;
    if (!stack.source_lines || !stack.source_lines_to_collect || line < 0)
        return;
    uint8_t capacity = std::min<uint8_t>(stack.source_lines_to_collect, 6);
    // A ring of the last lines seen; a line ends at "\n", "\r" or "\r\n".
    std::string_view ring[6];
    int32_t number = 0;
    size_t position = 0;
    while (number <= line) {
        size_t end = position;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        ring[number % capacity] = text.substr(position, end - position);
        if (end >= text.size()) {
            if (number < line)
                line = number;
            break;
        }
        position = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
        ++number;
    }
    for (uint8_t i = 0; i < stack.source_lines_len; ++i) {
        stack.source_lines[i].deref();
        stack.source_lines[i] = KivString::empty();
        stack.source_line_numbers[i] = -1;
    }
    uint8_t count = uint8_t(std::min<int32_t>(line + 1, capacity));
    for (uint8_t k = 0; k < count; ++k) {
        std::string_view piece = ring[(line - k) % capacity];
        // A blank line keeps a (zero-length) text, so the preview does not stop at it.
        stack.source_lines[k] = KivString::host(HostString::utf8(piece.data() ? piece.data() : text.data(), piece.size()));
        stack.source_line_numbers[k] = line - k;
    }
    stack.source_lines_len = count;
    stack.set_referenced_source_provider(nullptr);
}

std::mutex& remap_mutex()
{
    static std::mutex mutex;
    return mutex;
}

}  // namespace kiv::errors
