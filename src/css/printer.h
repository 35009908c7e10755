#pragma once
// The style-sheet output writer: a sink for the bytes, the minify flag, the line and column of the
// output, and the error of the first failed write, after which printing stops.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "css/parse_error.h"

namespace kiv::css {

using PrintStatus = std::expected<void, PrinterError>;

class TextSink {
public:
    virtual ~TextSink() = default;
    // False when the bytes could not be written.
    virtual bool write(std::string_view bytes) = 0;
};

class StringSink final : public TextSink {
public:
    explicit StringSink(std::string& out)
        : m_out(out)
    {
    }
    bool write(std::string_view bytes) override
    {
        m_out.append(bytes);
        return true;
    }

private:
    std::string& m_out;
};

// A fixed buffer; a write that does not fit fails.
template <size_t capacity>
class FixedSink final : public TextSink {
public:
    bool write(std::string_view bytes) override
    {
        if (bytes.size() > capacity - m_length)
            return false;
        for (char c : bytes)
            m_buffer[m_length++] = c;
        return true;
    }
    std::string_view text() const { return {m_buffer, m_length}; }

private:
    char m_buffer[capacity];
    size_t m_length = 0;
};

// Rewrites the targets of url() references as they print (the bundler's asset paths).
class UrlRewriter {
public:
    virtual ~UrlRewriter() = default;
    // The text to print for `url`; `url` itself to keep it.
    virtual std::string_view rewrite(std::string_view url) const = 0;
};

class Printer {
public:
    explicit Printer(TextSink& sink, bool minify = false)
        : m_sink(sink)
        , minify(minify)
    {
    }

    // Raw text; the column advances by its byte length.
    PrintStatus write_str(std::string_view text);
    PrintStatus write_char(char c) { return write_str(std::string_view(&c, 1)); }
    // Text that may hold line feeds: each one advances the line and restarts the column.
    PrintStatus write_text_with_newlines(std::string_view text);
    PrintStatus newline();
    // A space unless minifying.
    PrintStatus whitespace() { return minify ? PrintStatus() : write_char(' '); }
    // The delimiter with a space after it, and one before it when asked, unless minifying.
    PrintStatus delim(char c, bool space_before);

    PrintStatus fail(PrinterErrorKind kind);
    uint32_t line() const { return m_line; }
    uint32_t column() const { return m_column; }
    const std::optional<PrinterError>& error() const { return m_error; }

private:
    TextSink& m_sink;
    uint32_t m_line = 0;
    uint32_t m_column = 0;
    std::optional<PrinterError> m_error;

public:
    const bool minify;
    // Set while a math expression prints: zero lengths keep their unit there.
    bool in_calc = false;
    // Set for targets without clamp(): a known property's value then prints clamp(a, b, c) as
    // max(a, min(b, c)), which they read (`lower_clamp` while such a value prints).
    bool clamp_unsupported = false;
    bool lower_clamp = false;
    // Set while a custom property's value prints: its tokens keep their spaces, which scripts read.
    bool in_custom_property = false;
    // Null prints url() targets as written.
    const UrlRewriter* urls = nullptr;
    // CSS modules: the printed name of a local class or id symbol of the sheet being printed.
    std::string_view (*symbol_name)(void* namer, uint32_t symbol) = nullptr;
    void* namer = nullptr;
};

}
