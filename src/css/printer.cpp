// The output writer's bookkeeping: columns, lines and the first failure.

#include "css/printer.h"

namespace kiv::css {

// Passes text to a sink while tracking a zero-based line and byte column. The write methods check
// m_error before touching the sink, so nothing follows a failed write, and they move the position
// only on success. fail returns the kind it was given, while m_error keeps the earliest.
PrintStatus Printer::fail(PrinterErrorKind kind)
{
    PrinterError error;
    error.kind = kind;
    if (!m_error)
        m_error = error;
    return std::unexpected(error);
}

PrintStatus Printer::write_str(std::string_view text)
{
    if (m_error || !m_sink.write(text))
        return fail(PrinterErrorKind::FormattingError);
    m_column += static_cast<uint32_t>(text.size());
    return {};
}

PrintStatus Printer::write_text_with_newlines(std::string_view text)
{
    if (m_error || !m_sink.write(text))
        return fail(PrinterErrorKind::FormattingError);
    size_t last = text.rfind('\n');
    if (last == std::string_view::npos) {
        m_column += static_cast<uint32_t>(text.size());
        return {};
    }
    for (char c : text)
        m_line += c == '\n';
    // For "a\nbc" the last feed is at 1 of 4 bytes, leaving a column of 2.
    m_column = static_cast<uint32_t>(text.size() - last - 1);
    return {};
}

PrintStatus Printer::newline()
{
    if (m_error || !m_sink.write("\n"))
        return fail(PrinterErrorKind::FormattingError);
    m_line++;
    m_column = 0;
    return {};
}

PrintStatus Printer::delim(char c, bool space_before)
{
    if (space_before && !minify)
        if (auto status = write_char(' '); !status)
            return status;
    if (auto status = write_char(c); !status)
        return status;
    return whitespace();
}

}
