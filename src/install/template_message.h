#pragma once
// Package-manager messages are written once as templates with "{}" places and colour markup, and
// filled when printed: one printer serves every message of the same argument kinds. A message
// borrows its template and its arguments for one print; filling it allocates nothing.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "base/fmt.h"

namespace kiv::install {

struct Resolution;
class TemplateMessage;

// One argument, printed by its kind.
struct MessageArgument {
    enum class Kind : uint8_t {
        // UTF-8 text, each invalid sequence shown as U+FFFD.
        text,
        // A nested message, filled in place.
        message,
        // A file-system path, as it is.
        path,
        // A JSON string: quoted, escaped where needed.
        quoted_text,
        // Bytes as they are.
        raw_bytes,
        // A descriptor in decimal; negative is "[invalid_fd]".
        file_descriptor,
        // An errno as its name and text: "ENOENT: No such file or directory".
        system_error,
        // A lockfile resolution in its display form.
        resolution,
        unsigned_number,
        signed_number,
    };

    Kind kind = Kind::raw_bytes;
    std::string_view bytes;
    const TemplateMessage* nested = nullptr;
    const Resolution* resolution_value = nullptr;
    uint64_t unsigned_value = 0;
    int64_t signed_value = 0;

    static MessageArgument text(std::string_view bytes) { return of(Kind::text, bytes); }
    static MessageArgument path(std::string_view bytes) { return of(Kind::path, bytes); }
    static MessageArgument quoted(std::string_view bytes) { return of(Kind::quoted_text, bytes); }
    static MessageArgument raw(std::string_view bytes) { return of(Kind::raw_bytes, bytes); }
    static MessageArgument message(const TemplateMessage& nested)
    {
        MessageArgument argument;
        argument.kind = Kind::message;
        argument.nested = &nested;
        return argument;
    }
    static MessageArgument descriptor(int fd) { return of_signed(Kind::file_descriptor, fd); }
    static MessageArgument system_error(int errnum) { return of_signed(Kind::system_error, errnum); }
    // `buffer` holds the strings the resolution points into.
    static MessageArgument resolution(const Resolution& value, std::string_view buffer)
    {
        MessageArgument argument;
        argument.kind = Kind::resolution;
        argument.bytes = buffer;
        argument.resolution_value = &value;
        return argument;
    }
    static MessageArgument number(uint64_t value)
    {
        MessageArgument argument;
        argument.kind = Kind::unsigned_number;
        argument.unsigned_value = value;
        return argument;
    }
    static MessageArgument signed_number(int64_t value) { return of_signed(Kind::signed_number, value); }

    bool write(fmt::Sink& sink) const;

private:
    static MessageArgument of(Kind kind, std::string_view bytes)
    {
        MessageArgument argument;
        argument.kind = kind;
        argument.bytes = bytes;
        return argument;
    }
    static MessageArgument of_signed(Kind kind, int64_t value)
    {
        MessageArgument argument;
        argument.kind = kind;
        argument.signed_value = value;
        return argument;
    }
};

class TemplateMessage {
public:
    static constexpr size_t max_arguments = 4;

    TemplateMessage(std::string_view text, std::initializer_list<MessageArgument> arguments = {});

    // One pass over the template: "{{" and "}}" print one brace; "{" with a "}" later is a place
    // (what stands between the braces is ignored) filled by the next argument, or by nothing once
    // they run out; any other brace prints as itself. False at the sink's first failed write.
    bool format(fmt::Sink& sink) const;
    bool write(fmt::Sink& sink) const { return format(sink); }
    std::string_view text() const { return m_text; }
    // The same arguments over another template (the markup-converted form of this one).
    TemplateMessage with_template(std::string_view text) const
    {
        TemplateMessage copy = *this;
        copy.m_text = text;
        return copy;
    }

private:
    std::string_view m_text;
    std::array<MessageArgument, max_arguments> m_arguments {};
    uint8_t m_count = 0;
};

// The message as the package manager prints an error: "error: " (red, the colon dimmed, when
// `colors`), the template's markup converted for the stream, filled, one final line feed of the
// template dropped, then a line feed.
std::string error_line(const TemplateMessage& message, bool colors);
// The same line written to standard error with its colour decision.
void report_template_error(const TemplateMessage& message);

} // namespace kiv::install
