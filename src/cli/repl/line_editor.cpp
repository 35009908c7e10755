// The engine-free half of the REPL: the line buffer's edits, key decoding, the history and its
// file.

#include "cli/repl/repl.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


#include "sys/file_helpers.h"
#include "sys/global.h"
#include "sys/syscalls.h"

namespace kiv::repl {

// ---- characters and words ----

size_t utf8_char_length(uint8_t first)
{
    // Judges by the first byte alone: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4. Bytes that cannot
    // start a character give 1, never 0, so a cursor stepping over damaged text still moves on.
    if (first < 0x80)
        return 1;
    if (first >= 0xC0 && first <= 0xDF)
        return 2;
    if (first >= 0xE0 && first <= 0xEF)
        return 3;
    if (first >= 0xF0 && first <= 0xF7)
        return 4;
    return 1;
}

bool is_word_space(uint8_t byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r'; }

namespace {

// The start of the character that ends at `end` (continuation bytes are skipped backwards).
size_t previous_char_start(const std::string& text, size_t end)
{
    if (end == 0)
        return 0;
    // Steps back at least one byte, then over bytes of the form 10xxxxxx, and stops at 0 even if
    // the text begins with such bytes.
    size_t at = end - 1;
    while (at > 0 && (uint8_t(text[at]) & 0xC0) == 0x80)
        at--;
    return at;
}

size_t next_char_end(const std::string& text, size_t start)
{
    if (start >= text.size())
        return text.size();
    size_t end = start + utf8_char_length(uint8_t(text[start]));
    // A character cut off at the end of the text claims more bytes than there are, so the end is
    // held to the text's size.
    return end > text.size() ? text.size() : end;
}

// Expects a length from utf8_char_length and continuation bytes already checked by decode_key;
// what it adds is a check of the decoded number.
bool valid_utf8(const uint8_t* bytes, size_t length)
{
    uint32_t code = 0;
    switch (length) {
    case 2: code = bytes[0] & 0x1F; break;
    case 3: code = bytes[0] & 0x0F; break;
    case 4: code = bytes[0] & 0x07; break;
    default: return false;
    }
    for (size_t i = 1; i < length; i++)
        code = (code << 6) | (bytes[i] & 0x3F);
    // The smallest code that needs each length, indexed by length. 0xC0 0x80 decodes to 0, below
    // 0x80, and is refused as an overlong form.
    static constexpr uint32_t minimum[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (code < minimum[length] || code > 0x10FFFF)
        return false;
    // The surrogate range is not valid in UTF-8: 0xED 0xA0 0x80 decodes to 0xD800 and is refused.
    return !(code >= 0xD800 && code <= 0xDFFF);
}

}  // namespace

// ---- the line buffer ----

void ReplLine::insert_text(std::string_view bytes)
{
    // The cursor is a byte offset, not a character count, so it moves by the size of the inserted
    // bytes and ends up behind them.
    text.insert(cursor, bytes);
    cursor += bytes.size();
}

void ReplLine::backspace()
{
    if (cursor == 0)
        return;
    // Removes a whole character, so no stray continuation bytes remain: behind "é" the cursor goes
    // back by two.
    size_t start = previous_char_start(text, cursor);
    text.erase(start, cursor - start);
    cursor = start;
}

void ReplLine::delete_char()
{
    if (cursor >= text.size())
        return;
    text.erase(cursor, next_char_end(text, cursor) - cursor);
}

void ReplLine::char_back() { cursor = previous_char_start(text, cursor); }

void ReplLine::char_forward() { cursor = next_char_end(text, cursor); }

void ReplLine::word_back()
{
    // Spaces first, then the word, so the cursor lands on the first byte of a word. The loops can
    // go byte by byte because the bytes of multi-byte characters never equal a space.
    while (cursor > 0 && is_word_space(uint8_t(text[cursor - 1])))
        cursor--;
    while (cursor > 0 && !is_word_space(uint8_t(text[cursor - 1])))
        cursor--;
}

void ReplLine::word_forward()
{
    // The word first and then the spaces, which puts the cursor at the start of the next word.
    while (cursor < text.size() && !is_word_space(uint8_t(text[cursor])))
        cursor++;
    while (cursor < text.size() && is_word_space(uint8_t(text[cursor])))
        cursor++;
}

void ReplLine::kill_to_start()
{
    text.erase(0, cursor);
    cursor = 0;
}

void ReplLine::delete_word_back()
{
    // Same path as word_back, but in a local variable, because the erase needs both ends. With the
    // cursor after "foo bar  " start becomes 4 and "foo " remains.
    size_t start = cursor;
    while (start > 0 && is_word_space(uint8_t(text[start - 1])))
        start--;
    while (start > 0 && !is_word_space(uint8_t(text[start - 1])))
        start--;
    text.erase(start, cursor - start);
    cursor = start;
}

void ReplLine::delete_word_forward()
{
    // Unlike word_forward it skips the spaces before the word: in "foo bar baz" with the cursor at
    // 3 it removes " bar" and leaves "foo baz".
    size_t end = cursor;
    while (end < text.size() && is_word_space(uint8_t(text[end])))
        end++;
    while (end < text.size() && !is_word_space(uint8_t(text[end])))
        end++;
    text.erase(cursor, end - cursor);
}

void ReplLine::transpose()
{
    if (cursor == 0 || text.empty())
        return;
    // With a single character there is nothing to swap, and at the end of the line the step back
    // below would reach 0 with no character before it.
    if (next_char_end(text, 0) >= text.size())
        return;  // one character
    // Swaps the characters on both sides of the cursor, or the last two at the end of the line.
    // "abc" with the cursor at 1 becomes "bac", with the cursor at 3 "acb".
    size_t middle = cursor;
    if (cursor >= text.size())
        middle = previous_char_start(text, text.size());
    size_t first = previous_char_start(text, middle);
    size_t end = next_char_end(text, middle);
    std::string swapped = text.substr(middle, end - middle) + text.substr(first, middle - first);
    text.replace(first, end - first, swapped);
    // The swap keeps the total length, so the old end is still a character boundary and the cursor
    // rests behind the pair.
    cursor = end;
}

// ---- input ----

int ByteReader::read_byte()
{
    // The byte given back comes before the buffered ones, which keeps the input in order.
    if (pushed_back >= 0) {
        int byte = pushed_back;
        pushed_back = -1;
        return byte;
    }
    // The wait hook is called only when the buffer is used up; waiting while bytes are left in it
    // would hold back keys that have already arrived.
    if (read_position >= filled) {
        if (wait_until_readable)
            wait_until_readable(wait_context);
        ssize_t got;
        // A read interrupted by a signal is repeated, while end of input and other errors both
        // become -1.
        do
            got = ::read(fd, buffer, sizeof buffer);
        while (got < 0 && errno == EINTR);
        if (got <= 0)
            return -1;
        filled = size_t(got);
        read_position = 0;
    }
    return buffer[read_position++];
}

DecodedKey decode_key(uint8_t first, ByteReader& reader)
{
    using A = ReplKeyAction;
    // Returned as it is for anything not recognised. The bytes read so far stay consumed, so parts
    // of an unknown sequence are not typed into the line.
    DecodedKey key;
    auto action = [](A a) {
        DecodedKey k;
        k.action = a;
        return k;
    };
    if (first == 27) {
        int next = reader.read_byte();
        switch (next) {
        case 'b': return action(A::word_back);
        case 'd': return action(A::delete_word_forward);
        case 'f': return action(A::word_forward);
        case 127: return action(A::delete_word_back);
        case 'O': {
            int third = reader.read_byte();
            if (third == 'H')
                return action(A::line_start);
            if (third == 'F')
                return action(A::line_end);
            return key;
        }
        case '[': {
            int third = reader.read_byte();
            switch (third) {
            case 'A': return action(A::history_previous);
            case 'B': return action(A::history_next);
            case 'C': return action(A::char_forward);
            case 'D': return action(A::char_back);
            case 'H': return action(A::line_start);
            case 'F': return action(A::line_end);
            default: break;
            }
            // Of the sequences with a digit only 1 to 6 are read further. "ESC [ 3 ~" deletes a
            // character, "ESC [ 1 ; 5 C" moves a word forward.
            if (third < '1' || third > '6')
                return key;
            int fourth = reader.read_byte();
            if (fourth == '~') {
                switch (third) {
                case '1': return action(A::line_start);
                case '3': return action(A::delete_char);
                case '4': return action(A::line_end);
                // 2, 5 and 6 have no action, but their "~" has been read and does not appear as
                // text.
                default: return key;
                }
            }
            if (fourth != ';')
                return key;
            int modifier = reader.read_byte();
            if (modifier < 0)
                return key;
            // The final byte belongs to the sequence even when the modifier has no action.
            int final_byte = reader.read_byte();
            if (modifier != '5' && modifier != '3')
                return key;
            if (final_byte == 'C')
                return action(A::word_forward);
            if (final_byte == 'D')
                return action(A::word_back);
            return key;
        }
        default:
            return key;
        }
    }
    if (first < 128) {
        // Control keys send the letter's place in the alphabet: Ctrl-A is 1, Ctrl-W is 23.
        switch (first) {
        case 1: return action(A::line_start);
        case 2: return action(A::char_back);
        case 3: return action(A::interrupt);
        case 4: return action(A::end_or_delete);
        case 5: return action(A::line_end);
        case 6: return action(A::char_forward);
        // Terminals differ in what the Backspace key sends, so both codes are accepted.
        case 8:
        case 127: return action(A::backspace);
        case 9: return action(A::complete);
        case 10:
        case 13: return action(A::submit);
        case 11: return action(A::kill_to_end);
        case 12: return action(A::clear_screen);
        case 14: return action(A::history_next);
        case 16: return action(A::history_previous);
        case 20: return action(A::transpose);
        case 21: return action(A::kill_to_start);
        case 23: return action(A::delete_word_back);
        default: break;
        }
        // Printable ASCII; control bytes without a case above fall through to the empty key.
        if (first >= 32 && first <= 126) {
            key.action = A::insert_byte;
            key.bytes[0] = char(first);
            key.length = 1;
        }
        return key;
    }
    size_t length = utf8_char_length(first);
    if (length == 1)
        return key;  // a stray continuation byte or 0xF8 to 0xFF
    uint8_t bytes[4] = { first };
    for (size_t i = 1; i < length; i++) {
        int next = reader.read_byte();
        if (next < 0)
            return key;
        if ((next & 0xC0) != 0x80) {
            // This byte starts something new, so it is given back: 0xC3 followed by "a" drops only
            // the 0xC3, and "a" is read as the next key.
            reader.unread(uint8_t(next));
            return key;
        }
        bytes[i] = uint8_t(next);
    }
    if (!valid_utf8(bytes, length))
        return key;
    key.action = A::insert_char;
    for (size_t i = 0; i < length; i++)
        key.bytes[i] = char(bytes[i]);
    key.length = uint8_t(length);
    return key;
}

std::string_view prompt_text(bool continuation, bool colours)
{
    if (continuation)
        return colours ? "\x1b[2m... \x1b[0m" : "... ";
    return colours ? "\x1b[2m\xe2\x9d\xaf\x1b[0m " : "> ";
}

// ---- history ----

void ReplHistory::load_text(std::string_view text)
{
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        // Empty lines are skipped, so the newline at the end of the file makes no entry.
        if (end > start)
            entries.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Drops the oldest entries, which are at the front.
    if (entries.size() > history_limit)
        entries.erase(entries.begin(), entries.begin() + ptrdiff_t(entries.size() - history_limit));
    // One past the last entry means that no entry is being browsed.
    position = entries.size();
}

void ReplHistory::add(std::string_view input)
{
    while (!input.empty() && input.front() == '\n')
        input.remove_prefix(1);
    while (!input.empty() && input.back() == '\n')
        input.remove_suffix(1);
    if (input.empty())
        return;
    // Only a repeat of the latest entry is dropped. The list is unchanged then, so dirty is not
    // set, but browsing still starts from the end again.
    if (!entries.empty() && entries.back() == input) {
        position = entries.size();
        return;
    }
    entries.emplace_back(input);
    position = entries.size();
    dirty = true;
    while (entries.size() > history_limit) {
        entries.erase(entries.begin());
        // Moves down with each removed entry, so the position stays one past the last.
        if (position > 0)
            position--;
    }
}

void ReplHistory::reset_browse()
{
    position = entries.size();
    saved_line.reset();
}

std::string ReplHistory::file_text() const
{
    std::string text;
    size_t first = entries.size() > history_limit ? entries.size() - history_limit : 0;
    for (size_t i = first; i < entries.size(); i++) {
        text += entries[i];
        text += '\n';
    }
    return text;
}

void ReplHistory::load()
{
    if (!path)
        return;
    // A file that cannot be read, as on a first start, leaves the entries as they are.
    Maybe<std::string> text = sys::read_file_at(AT_FDCWD, *path);
    if (text)
        load_text(*text);
    position = entries.size();
}

void ReplHistory::save()
{
    // Nothing is written without a change since the last save, without a path, or with a path of
    // 1024 bytes or more.
    if (!dirty || !path || path->size() >= 1024)
        return;
    // The mode given to open applies only to a file it creates, so fchmod also makes an existing
    // history file private to its owner.
    int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ::fchmod(fd, 0600);
    bool failed = !sys::write_all(fd, file_text());
    ::close(fd);
    // After a failed write the flag stays set, so a later save tries again.
    if (!failed)
        dirty = false;
}

}  // namespace kiv::repl
