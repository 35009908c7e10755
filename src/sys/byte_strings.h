#pragma once
// Small byte-string conversions: unsigned decimal parsing, lossy UTF-8 writing, NUL-terminated views,
// and the UTF-8 text that native functions read out of script string arguments.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>

#include "base/byte_list.h"
#include "sys/any_error.h"

namespace kiv {

enum class ParseIntError : uint8_t { invalid, overflow };

// An optional sign, decimal digits, and "_" between digits. "-" accepts only zero.
std::expected<uint32_t, ParseIntError> parse_u32_decimal(std::string_view text);

// A sink for text that may fail; its first failure is kept in `error`.
class TextWriter {
public:
    virtual ~TextWriter() = default;
    // AnyError::none on success.
    virtual AnyErrorCode write(std::string_view bytes) = 0;
    AnyErrorCode error = AnyError::none;
};

// A writer that appends to a byte list (never fails).
class ByteListWriter final : public TextWriter {
public:
    explicit ByteListWriter(ByteList& list) : list_(list) {}
    AnyErrorCode write(std::string_view bytes) override
    {
        list_.append(bytes);
        return AnyError::none;
    }

private:
    ByteList& list_;
};

// Writes `bytes` as UTF-8: in one piece when valid, otherwise as valid runs with each ill-formed
// sequence (its maximal valid prefix) replaced by U+FFFD. A writer failure is stored in the writer
// and reported as the "FmtError" code; AnyError::none on success.
AnyErrorCode write_bytes_lossy(TextWriter& writer, std::string_view bytes);

// The NUL-terminated form of a path argument's bytes: the bytes in place when they already end in
// NUL (the view leaves it out), else a copy in `buffer`; a text of 1,024 bytes or more gives "".
std::string_view bytes_slice_z(std::string_view bytes, std::span<char, 1024> buffer);

// UTF-8 text read out of a string argument, released by its form.
class Utf8Text {
public:
    enum class Form : uint8_t {
        borrowed = 0,  // a view of bytes someone else owns
        owned = 1,     // a buffer of its own
        reference = 2, // a view of an engine string's bytes with one reference held on it
    };
    using ReleaseReference = void (*)(void* reference);

    Utf8Text() = default;
    static Utf8Text borrowed(std::string_view bytes);
    static Utf8Text owned(ByteList bytes);
    // The engine layer passes its string and the routine that drops the reference taken for the view.
    static Utf8Text referenced(std::string_view bytes, void* reference, ReleaseReference release);

    Utf8Text(const Utf8Text&) = delete;
    Utf8Text& operator=(const Utf8Text&) = delete;
    Utf8Text(Utf8Text&& other) noexcept { *this = std::move(other); }
    Utf8Text& operator=(Utf8Text&& other) noexcept;
    ~Utf8Text() { release(); }

    std::string_view view() const { return view_; }
    Form form() const { return form_; }
    // Frees the buffer or drops the reference; a second release does nothing.
    void release();

private:
    Form form_ = Form::borrowed;
    std::string_view view_;
    ByteList owned_;
    void* reference_ = nullptr;
    ReleaseReference release_reference_ = nullptr;
};

// The host-string cases of reading a string argument as UTF-8.
Utf8Text utf8_text_from_utf8(std::string_view utf8);
// A view when every byte is ASCII, else a converted buffer.
Utf8Text utf8_text_from_latin1(std::string_view latin1);
// Always a converted buffer (unpaired surrogates as U+FFFD).
Utf8Text utf8_text_from_utf16(const char16_t* utf16, size_t length);
// A static host string: a view, at most 4,294,967,295 bytes of it.
Utf8Text utf8_text_from_static(std::string_view bytes);

} // namespace kiv
