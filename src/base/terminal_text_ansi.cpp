// Escape-sequence recognition and the SGR / OSC 8 state of styled text.
#include "base/terminal_text_ansi.h"

namespace kiv::ansi_style {

namespace {

constexpr uint32_t ESC = 0x1B, BEL = 0x07, ST = 0x9C;

// Tests the unit at i against each introducer in turn and sets the span, plus the kind where it is
// SGR or a hyperlink. An unfinished CSI still counts as a sequence, while an unfinished OSC or
// other string sequence gives none, so the caller sees its introducer as ordinary text. The caller
// must pass i below n.
template<typename Unit>
std::optional<Sequence> recognise_at(const Unit* text, size_t n, size_t i)
{
    const uint32_t u = text[i];
    // The filler value equals no unit, so an ESC at the very end matches none of the two-unit
    // forms.
    const uint32_t next = i + 1 < n ? static_cast<uint32_t>(text[i + 1]) : 0xFFFFFFFF;
    Sequence s;
    s.begin = i;
    if (u == ST) {
        s.end = i + 1;
        return s;
    }
    if (u == ESC && next == '\\') {
        s.end = i + 2;
        return s;
    }
    if (u == 0x9B || (u == ESC && next == '[')) {
        s.c1_introducer = u == 0x9B;
        size_t j = i + (u == 0x9B ? 1 : 2);
        // Only digits, colons and semicolons keep this true. A private marker or an intermediate
        // unit makes a sequence ending in "m" something other than SGR: ESC [ > 4 m is Other.
        bool plain = true;
        for (; j < n; j++) {
            const uint32_t c = text[j];
            if (c >= 0x30 && c <= 0x3B)
                continue;
            if ((c >= 0x20 && c <= 0x2F) || (c >= 0x3C && c <= 0x3F)) {
                plain = false;
                continue;
            }
            if (c >= 0x40 && c <= 0x7E) {
                s.end = j + 1;
                s.kind = c == 'm' && plain ? SequenceKind::SGR : SequenceKind::Other;
                return s;
            }
            s.end = j; // a foreign unit ends it just before itself
            return s;
        }
        // The text ended before a final unit, so the sequence takes all that is left.
        s.end = n;
        return s;
    }
    // Finds the first unit of the terminator, which is ST, ESC with a backslash or, if bel_ends is
    // set, BEL. An ESC without the backslash is passed over as content.
    auto find_terminator = [&](size_t from, bool bel_ends, size_t& terminator) -> bool {
        for (size_t j = from; j < n; j++) {
            const uint32_t c = text[j];
            if ((bel_ends && c == BEL) || c == ST) {
                terminator = j;
                return true;
            }
            if (c == ESC && j + 1 < n && text[j + 1] == '\\') {
                terminator = j;
                return true;
            }
        }
        return false;
    };
    // Steps past the terminator: two units for ESC with a backslash, one for BEL or ST.
    auto terminator_end = [&](size_t terminator) { return terminator + (text[terminator] == ESC ? 2 : 1); };
    if (u == 0x9D || (u == ESC && next == ']')) {
        s.c1_introducer = u == 0x9D;
        const size_t body = i + (u == 0x9D ? 1 : 2);
        const bool room = u == 0x9D || i + 4 <= n;
        // A hyperlink is "8;", parameters, ";", target and terminator. When the second semicolon
        // or the terminator is not found, control falls through to the general OSC case below.
        if (room && body + 1 < n && text[body] == '8' && text[body + 1] == ';') {
            size_t parameters_end = body + 2;
            while (parameters_end < n && text[parameters_end] != ';')
                parameters_end++;
            size_t terminator;
            if (parameters_end < n && find_terminator(parameters_end + 1, true, terminator)) {
                s.kind = SequenceKind::Hyperlink;
                // An empty target closes the link: in ESC ] 8 ; ; BEL the terminator directly
                // follows the second semicolon, so opening is false.
                s.opening = terminator > parameters_end + 1;
                s.terminator_begin = terminator;
                s.end = terminator_end(terminator);
                return s;
            }
        }
        size_t terminator;
        if (!find_terminator(body, true, terminator))
            return std::nullopt;
        s.end = terminator_end(terminator);
        return s;
    }
    const bool c1_string = u == 0x90 || u == 0x98 || u == 0x9E || u == 0x9F;
    // These strings do not end at BEL, unlike OSC, so a BEL inside one is part of its content.
    if (c1_string || (u == ESC && (next == 'P' || next == 'X' || next == '^' || next == '_'))) {
        size_t terminator;
        if (!find_terminator(i + (c1_string ? 1 : 2), false, terminator))
            return std::nullopt;
        s.end = terminator_end(terminator);
        return s;
    }
    return std::nullopt;
}

// Only the first count values are set; the rest of the array is uninitialised.
struct Parameters {
    uint32_t values[32];
    size_t count = 0;
    bool colon = false;
    bool too_many = false;
};

// Expects a sequence that recognise marked as SGR, so that the units between introducer and final
// "m" are only digits, semicolons and colons. At least one value comes back, which lets apply_sgr
// read values[0] without a check.
template<typename Unit>
Parameters parse_sgr(const Unit* text, const Sequence& sgr)
{
    Parameters p;
    const size_t first = sgr.begin + (sgr.c1_introducer ? 1 : 2);
    const size_t last = sgr.end - 1; // the final "m"
    uint32_t value = 0;
    bool any = false; // a parameter has begun since the last separator
    auto push = [&](uint32_t v) {
        if (p.count < 32)
            p.values[p.count++] = v;
        else
            p.too_many = true;
    };
    for (size_t j = first; j < last; j++) {
        const uint32_t c = text[j];
        if (c == ';' || c == ':') {
            p.colon |= c == ':';
            push(value);
            value = 0;
            any = false;
        } else if (c >= '0' && c <= '9') {
            // The limit is tested before multiplying, so a value stays at or below 999999 and
            // cannot overflow; further digits are dropped.
            if (value < 100000)
                value = value * 10 + (c - '0');
            any = true;
        }
    }
    // An empty parameter counts as 0 before a separator but not at the end: ";1" gives 0 and 1,
    // while "1;" gives just 1.
    if (any)
        push(value);
    // ESC [ m has no parameters and means a full reset, the same as code 0.
    if (p.count == 0 && !p.too_many)
        push(0);
    return p;
}

// Digits come out lowest first and are then written in reverse. The loop runs once even for 0, so
// that 0 is written as a digit.
void append_number(std::u16string& out, uint32_t value)
{
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    while (n)
        out += static_cast<char16_t>(digits[--n]);
}

// A code without a close code of its own gets 0 here, so its closing text is the full reset ESC [
// 0 m.
std::u16string close_text(uint32_t code)
{
    const uint32_t close = sgr_close_code(code);
    std::u16string out = u"\x1b[";
    append_number(out, close);
    out += u'm';
    return out;
}

// These are exactly the nonzero results of sgr_close_code. Keep both in step, or an entry could be
// stored that its closing code never removes.
bool is_closing_code(uint32_t c)
{
    return c == 22 || c == 23 || c == 24 || c == 25 || c == 27 || c == 28 || c == 29 || c == 39 || c == 49 ||
           c == 55;
}

template<typename Unit>
void append_units(std::u16string& out, const Unit* text, size_t begin, size_t end)
{
    for (size_t j = begin; j < end; j++)
        out += static_cast<char16_t>(text[j]);
}

} // namespace

uint32_t sgr_close_code(uint32_t code)
{
    if (code == 1 || code == 2)
        return 22;
    if (code == 3 || code == 4)
        return code + 20;
    if (code == 5 || code == 6)
        return 25;
    if (code >= 7 && code <= 9)
        return code + 20;
    if ((code >= 30 && code <= 38) || (code >= 90 && code <= 97))
        return 39;
    if ((code >= 40 && code <= 48) || (code >= 100 && code <= 107))
        return 49;
    if (code == 53)
        return 55;
    return 0;
}

std::optional<Sequence> recognise(const uint8_t* text, size_t length, size_t index)
{
    return recognise_at(text, length, index);
}
std::optional<Sequence> recognise(const char16_t* text, size_t length, size_t index)
{
    return recognise_at(text, length, index);
}

// The closing text is the identity of an entry, so a new style replaces the one it overrides and
// moves to the end of the list. Code 32 after 31 leaves only 32, as both close with 39.
void StyleState::add(StyleEntry entry)
{
    std::erase_if(entries_, [&](const StyleEntry& e) { return e.close == entry.close; });
    entries_.push_back(std::move(entry));
}

void StyleState::remove_closing(uint32_t code)
{
    std::u16string close = u"\x1b[";
    append_number(close, code);
    close += u'm';
    std::erase_if(entries_, [&](const StyleEntry& e) { return e.close == close; });
}

// Splits a combined sequence into one entry per attribute, so that each can be replaced or closed
// by itself: ESC [ 1 ; 31 m stores ESC [ 1 m and ESC [ 31 m.
template<typename Unit>
void StyleState::apply_sgr(const Unit* text, const Sequence& sgr)
{
    const Parameters p = parse_sgr(text, sgr);
    // Sequences with colons or more than 32 values are not split. The source text is kept whole as
    // one entry and closed by its first value: 4:3 closes with 24.
    if (p.colon || p.too_many) {
        StyleEntry entry;
        append_units(entry.open, text, sgr.begin, sgr.end);
        entry.close = close_text(p.values[0]);
        add(std::move(entry));
        return;
    }
    const char16_t* introducer = sgr.c1_introducer ? u"\x9b" : u"\x1b[";
    auto open_of = [&](const uint32_t* values, size_t count) {
        std::u16string open = introducer;
        for (size_t k = 0; k < count; k++) {
            if (k)
                open += u';';
            append_number(open, values[k]);
        }
        open += u'm';
        return open;
    };
    for (size_t k = 0; k < p.count;) {
        const uint32_t code = p.values[k];
        // A reset empties the style list but leaves the hyperlink state alone.
        if (code == 0) {
            entries_.clear();
            k++;
        } else if (is_closing_code(code)) {
            remove_closing(code);
            k++;
        } else if (code == 38 || code == 48) {
            size_t take = 1;
            // Extended colours keep their arguments in one entry: 38;5;196;1 takes three values
            // and then handles 1 by itself. If arguments are missing, take stays 1 and the values
            // after it are read as separate codes.
            if (k + 4 < p.count && p.values[k + 1] == 2)
                take = 5;
            else if (k + 2 < p.count && p.values[k + 1] == 5)
                take = 3;
            add({open_of(p.values + k, take), close_text(code)});
            k += take;
        } else {
            add({open_of(p.values + k, 1), close_text(code)});
            k++;
        }
    }
}

// True needs every code to be a reset or closing code and at least one of them to match an active
// entry. The state is only read, so 39 followed by 1 gives false and changes nothing.
template<typename Unit>
bool StyleState::closes_only(const Unit* text, const Sequence& sgr) const
{
    const Parameters p = parse_sgr(text, sgr);
    if (p.colon || p.too_many)
        return false;
    bool closes_something = false;
    for (size_t k = 0; k < p.count; k++) {
        const uint32_t code = p.values[k];
        if (code == 0) {
            closes_something |= !entries_.empty();
            continue;
        }
        if (!is_closing_code(code))
            return false;
        std::u16string close = u"\x1b[";
        append_number(close, code);
        close += u'm';
        for (const StyleEntry& e : entries_)
            closes_something |= e.close == close;
    }
    return closes_something;
}

template<typename Unit>
void StyleState::apply_hyperlink(const Unit* text, const Sequence& link)
{
    // Only the flag is cleared; the stored link texts stay until the next opening link overwrites
    // them.
    if (!link.opening) {
        link_active_ = false;
        return;
    }
    link_active_ = true;
    link_open_.clear();
    append_units(link_open_, text, link.begin, link.end);
    // The closing link reuses the introducer form and terminator of the opening one. The literal
    // is split because the 8 would otherwise be read as part of the hex escape.
    link_close_prefix_ = link.c1_introducer ? u"\x9d" u"8;;" : u"\x1b]8;;";
    link_terminator_.clear();
    append_units(link_terminator_, text, link.terminator_begin, link.end);
}

void StyleState::write_opens(std::u16string& out) const
{
    for (const StyleEntry& e : entries_)
        out += e.open;
}

// Reverse order nests the closes inside the opens that write_opens emits oldest first.
void StyleState::write_closes(std::u16string& out) const
{
    for (size_t k = entries_.size(); k-- > 0;)
        out += entries_[k].close;
}

// The pending entries are index spans, so text must be the same array they were recognised in.
// Sequences are handled in arrival order, since each one can change the state that the next is
// tested against. The list is emptied even when some were not written.
template<typename Unit>
void PendingSequences<Unit>::flush(const Unit* text, StyleState& state, std::u16string& out, bool after_end)
{
    for (const Sequence& s : pending_) {
        switch (s.kind) {
        case SequenceKind::Other:
            if (!after_end)
                append_units(out, text, s.begin, s.end);
            break;
        case SequenceKind::Hyperlink:
            if (!after_end || (!s.opening && state.hyperlink_active())) {
                append_units(out, text, s.begin, s.end);
                state.apply_hyperlink(text, s);
            }
            break;
        case SequenceKind::SGR:
            // The test must come before apply_sgr, which removes the very entries that closes_only
            // looks for.
            if (!after_end || state.closes_only(text, s)) {
                state.apply_sgr(text, s);
                append_units(out, text, s.begin, s.end);
            }
            break;
        }
    }
    pending_.clear();
}

// The template bodies live in this source file, so each unit type used elsewhere must be
// instantiated here.
template void StyleState::apply_sgr(const uint8_t*, const Sequence&);
template void StyleState::apply_sgr(const char16_t*, const Sequence&);
template bool StyleState::closes_only(const uint8_t*, const Sequence&) const;
template bool StyleState::closes_only(const char16_t*, const Sequence&) const;
template void StyleState::apply_hyperlink(const uint8_t*, const Sequence&);
template void StyleState::apply_hyperlink(const char16_t*, const Sequence&);
template class PendingSequences<uint8_t>;
template class PendingSequences<char16_t>;

} // namespace kiv::ansi_style
