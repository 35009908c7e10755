/*
 * Fills brace templates straight into a sink and wraps them as error lines. The format pass walks
 * a template once and hands each place to MessageArgument::write, which picks the output by kind
 * and, for a nested message, calls format again on the same sink. A failed write travels back
 * through these calls as false and stops the output there. For an error line the markup is
 * converted first, the converted template is filled into a string, and that string is written out
 * and flushed.
 */
#include "install/template_message.h"

#include <charconv>

#include "install/resolution.h"
#include "install/text_display.h"
#include "sys/output.h"
#include "sys/sys_error.h"

namespace kiv::install {

namespace {

template<typename Number>
bool write_number(fmt::Sink& sink, Number value)
{
    // The longest 64-bit values take 20 characters, such as 18446744073709551615 or a minus sign
    // with 19 digits, so the conversion cannot run out of room.
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof(digits), value);
    (void)error;
    return sink.write(std::string_view(digits, static_cast<size_t>(end - digits)));
}

} // namespace

bool MessageArgument::write(fmt::Sink& sink) const
{
    switch (kind) {
    case Kind::text:
        return write_replacing_invalid_utf8(bytes, sink);
    case Kind::message:
        // A null nested message prints nothing and still counts as success.
        return nested == nullptr || nested->format(sink);
    case Kind::path:
    case Kind::raw_bytes:
        return sink.write(bytes);
    case Kind::quoted_text:
        return fmt::write_quoted_string(sink, bytes);
    case Kind::file_descriptor:
        return signed_value < 0 ? sink.write("[invalid_fd]") : write_number(sink, signed_value);
    case Kind::system_error: {
        const int errnum = static_cast<int>(signed_value);
        const std::string_view name = SystemErrno::name(errnum);
        // An errno without a known name prints its text alone, with no colon before it.
        if (!name.empty() && !(sink.write(name) && sink.write(": ")))
            return false;
        return sink.write(ErrnoTextTable::text(errnum));
    }
    case Kind::resolution:
        return resolution_value == nullptr || resolution_value->display(bytes, sink);
    case Kind::unsigned_number:
        return write_number(sink, unsigned_value);
    case Kind::signed_number:
        return write_number(sink, signed_value);
    }
    return true;
}

TemplateMessage::TemplateMessage(std::string_view text, std::initializer_list<MessageArgument> arguments) : m_text(text)
{
    for (const MessageArgument& argument : arguments) {
        // Arguments beyond the fourth are dropped, and their places then print nothing.
        if (m_count == max_arguments)
            break;
        m_arguments[m_count++] = argument;
    }
}

bool TemplateMessage::format(fmt::Sink& sink) const
{
    const std::string_view text = m_text;
    size_t filled = 0;
    size_t at = 0;
    while (at < text.size()) {
        const char byte = text[at];
        if ((byte == '{' || byte == '}') && at + 1 < text.size() && text[at + 1] == byte) {
            if (!sink.write(text.substr(at, 1)))
                return false;
            at += 2;
            continue;
        }
        if (byte == '{') {
            const size_t close = text.find('}', at + 1);
            if (close != std::string_view::npos) {
                // The count rises even when no argument is left, and the place is removed either
                // way: "{} and {}" with the single argument "a" prints "a and ".
                if (filled < m_count && !m_arguments[filled].write(sink))
                    return false;
                filled++;
                at = close + 1;
                continue;
            }
        }
        // A run of plain text, starting with the unmatched brace when there is one.
        size_t end = text.find_first_of("{}", at + 1);
        if (end == std::string_view::npos)
            end = text.size();
        if (!sink.write(text.substr(at, end - at)))
            return false;
        at = end;
    }
    return true;
}

std::string error_line(const TemplateMessage& message, bool colors)
{
    std::string_view text = message.text();
    if (text.ends_with('\n'))
        text.remove_suffix(1);
    // The markup is converted before filling, so an argument's own '<' stays as it is.
    const std::string converted = Output::pretty_fmt(text, colors);
    fmt::StringSink sink;
    sink.text = Output::pretty_fmt("<r><red>error<r><d>:<r> ", colors);
    // The copy only views the converted text, so that string has to live until the filling is
    // done.
    message.with_template(converted).format(sink);
    sink.text += '\n';
    return std::move(sink.text);
}

void report_template_error(const TemplateMessage& message)
{
    Output::write_str(false, error_line(message, Output::stderr_colors));
    Output::flush();
}

} // namespace kiv::install
