#pragma once
// Recognising escape sequences inside styled text and keeping the SGR style list and the OSC 8
// hyperlink state, so a cut piece can reopen what was on before the cut and close what is still
// on at its end. Works on 8-bit (Latin-1) and 16-bit units alike; texts built here are 16-bit.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv::ansi_style {

enum class SequenceKind : uint8_t { SGR, Hyperlink, Other };

// A recognised sequence as a span of the source; for a hyperlink also where its terminator starts and
// whether it carries a target.
struct Sequence {
    size_t begin = 0, end = 0;
    SequenceKind kind = SequenceKind::Other;
    bool opening = false; // hyperlink with a target
    bool c1_introducer = false; // began with the single-unit 0x9B / 0x9D form
    size_t terminator_begin = 0; // hyperlink only
};

// The sequence starting at `index`, or none when the unit there starts no complete sequence.
std::optional<Sequence> recognise(const uint8_t* text, size_t length, size_t index);
std::optional<Sequence> recognise(const char16_t* text, size_t length, size_t index);
// ESC and the 8-bit C1 introducers at which recognition is tried.
inline bool may_introduce(uint32_t unit)
{
    return unit == 0x1B || unit == 0x90 || unit == 0x98 || (unit >= 0x9B && unit <= 0x9F);
}

struct StyleEntry {
    std::u16string open, close;
};

// Style list and hyperlink state of a walk over styled text.
class StyleState {
public:
    template<typename Unit> void apply_sgr(const Unit* text, const Sequence& sgr);
    // After a slice's end only sequences that merely switch active styles off are kept.
    template<typename Unit> bool closes_only(const Unit* text, const Sequence& sgr) const;
    template<typename Unit> void apply_hyperlink(const Unit* text, const Sequence& link);

    void write_opens(std::u16string& out) const;
    void write_closes(std::u16string& out) const; // last entry first
    bool hyperlink_active() const { return link_active_; }
    void write_hyperlink_open(std::u16string& out) const { out += link_open_; }
    void write_hyperlink_close(std::u16string& out) const
    {
        out += link_close_prefix_;
        out += link_terminator_;
    }
    const std::vector<StyleEntry>& entries() const { return entries_; }

private:
    void add(StyleEntry entry);
    void remove_closing(uint32_t code);

    std::vector<StyleEntry> entries_;
    bool link_active_ = false;
    std::u16string link_open_, link_close_prefix_, link_terminator_;
};

// Sequences met after output has begun, written out once the next character is known.
template<typename Unit>
class PendingSequences {
public:
    void push(const Sequence& sequence) { pending_.push_back(sequence); }
    bool empty() const { return pending_.empty(); }
    // Normal mode writes everything and applies it; after-end mode keeps only closing links and SGRs
    // that only close.
    void flush(const Unit* text, StyleState& state, std::u16string& out, bool after_end);

private:
    std::vector<Sequence> pending_;
};

// Close code of an SGR attribute code, 0 when it has none (closed by a full reset).
uint32_t sgr_close_code(uint32_t code);

} // namespace kiv::ansi_style
