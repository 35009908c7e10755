// Cutting styled terminal text by display columns.
#include "base/terminal_text.h"
#include "base/terminal_text_ansi.h"

#include <cmath>
#include <limits>

namespace kiv {

using ansi_style::PendingSequences;
using ansi_style::SequenceKind;
using ansi_style::StyleState;
using terminal_text::BreakClass;
using terminal_text::Cluster;

namespace {

// Cuts a range of display columns out of styled text and writes the result as UTF-16. slice turns
// the requested start and end into a Plan, which also reserves columns for the ellipsis, and
// copies printable ASCII straight by index. Other text goes through a Walk, which measures
// clusters, folds the styles met before the range into one state and collects the output from the
// start column on. slice then settles the ellipsis at the end and closes the link and the styles.
// A Walk keeps its counters after a pass, so measuring and cutting each use their own object.
constexpr double infinity = std::numeric_limits<double>::infinity();

// Code points from 0x10000 up become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, giving
// 0xD83D and 0xDE00. A lone surrogate takes the other branch and is copied as it stands.
inline void append_code_point(std::u16string& out, uint32_t c)
{
    if (c >= 0x10000) {
        out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

struct Plan {
    double start = 0; // first column taken from the text
    double end = infinity;
    // When false, end is infinity and the walk runs through to the end of the text.
    bool bounded = false;
    // Set when the total width was worked out beforehand, so a cut at the end is known before the
    // walk begins.
    bool total_known = false;
    bool ellipsis_at_start = false;
    bool ellipsis_at_end = false;
    // The end is bounded but the total is not known, so the walk has to find out whether an
    // ellipsis is needed. Clusters from tail_boundary on are held back until then.
    bool tail = false;
    double tail_boundary = 0;
};

// One forward pass over the text. column_ counts closed clusters only; the open cluster adds its
// width when the next one begins or the text ends, because later code points may still join it.
template<typename Unit>
class Walk {
public:
    Walk(const Unit* text, size_t length, bool wide) : text_(text), n_(length), wide_(wide) {}

    // Total columns with sequences taking none.
    uint64_t total_width()
    {
        run(nullptr, nullptr);
        return column_;
    }

    // Returns whether the walk stopped at the end (the text goes on past it).
    bool run(const Plan* plan, const std::u16string* ellipsis)
    {
        const bool output = plan != nullptr;
        size_t i = 0;
        while (i < n_) {
            const uint32_t u = text_[i];
            if (ansi_style::may_introduce(u)) {
                if (auto sequence = ansi_style::recognise(text_, n_, i)) {
                    if (output) {
                        // Before the start column, styles and links only update the state, so that
                        // they can be written once when output begins. After it, sequences wait in
                        // pending_ and are flushed ahead of the next character.
                        if (!started_) {
                            if (sequence->kind == SequenceKind::SGR)
                                state_.apply_sgr(text_, *sequence);
                            else if (sequence->kind == SequenceKind::Hyperlink)
                                state_.apply_hyperlink(text_, *sequence);
                        } else {
                            pending_.push(*sequence);
                        }
                    }
                    i = sequence->end;
                    continue;
                }
            }
            uint32_t c = u;
            size_t units = 1;
            if constexpr (sizeof(Unit) == 2) {
                // Unsigned subtraction makes each range test a single comparison, as smaller
                // values wrap to large ones. An unpaired surrogate passes on as a code point of
                // its own.
                if (c - 0xD800 < 0x400 && i + 1 < n_ && static_cast<uint32_t>(text_[i + 1]) - 0xDC00 < 0x400) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (text_[i + 1] - 0xDC00u);
                    units = 2;
                }
            }
            i += units;
            const BreakClass cls = terminal_text::properties_of(c).break_class;
            if (open_) {
                bool boundary;
                // CR LF stays one cluster, while a CR or LF next to anything else is a boundary
                // and resets the break state.
                if (previous_code_point_ == '\r' && c == '\n') {
                    boundary = false;
                } else if (previous_code_point_ == '\r' || previous_code_point_ == '\n' || c == '\r' || c == '\n') {
                    boundary = true;
                    state_break_ = 0;
                } else {
                    const auto decision = terminal_text::grapheme_break(previous_, cls, state_break_);
                    boundary = decision.boundary;
                    state_break_ = decision.next_state;
                }
                previous_ = cls;
                previous_code_point_ = c;
                if (!boundary) {
                    // A joining code point follows its cluster without a check against the end, so
                    // a cluster is taken whole or not at all. held_flag_ changes only at a
                    // boundary, which keeps the whole cluster in one buffer.
                    if (output && started_) {
                        pending_.flush(text_, state_, out_, false);
                        append_code_point(held_flag_ ? held_ : out_, c);
                    }
                    cluster_.add(c, wide_);
                    continue;
                }
                column_ += cluster_.width();
            } else {
                previous_ = cls;
                previous_code_point_ = c;
                state_break_ = 0;
            }
            if (output) {
                // column_ is now the column where the new cluster begins. With end 3, a wide
                // cluster beginning at column 2 is still taken whole, and the walk stops at the
                // next one.
                if (plan->bounded && static_cast<double>(column_) >= plan->end) {
                    if (started_)
                        pending_.flush(text_, state_, out_, true);
                    return true;
                }
                // A cluster that straddles the start is left out: with start 1 and a wide cluster
                // at column 0, output begins with the cluster at column 2.
                if (!started_ && static_cast<double>(column_) >= plan->start) {
                    started_ = true;
                    // The styles are opened before the ellipsis and the link after it, so a
                    // leading ellipsis is styled but lies outside the link.
                    state_.write_opens(out_);
                    if (plan->ellipsis_at_start)
                        out_ += *ellipsis;
                    if (state_.hyperlink_active())
                        state_.write_hyperlink_open(out_);
                }
                if (started_) {
                    pending_.flush(text_, state_, out_, false);
                    if (plan->tail && static_cast<double>(column_) >= plan->tail_boundary)
                        held_flag_ = true;
                    append_code_point(held_flag_ ? held_ : out_, c);
                }
            }
            cluster_.open(c, wide_);
            open_ = true;
        }
        // The last cluster has no boundary after it, so its width is added here.
        if (open_)
            column_ += cluster_.width();
        open_ = false;
        if (output && started_)
            pending_.flush(text_, state_, out_,
                           plan->bounded && static_cast<double>(column_) >= plan->end);
        return false;
    }

    bool started() const { return started_; }
    std::u16string& out() { return out_; }
    std::u16string& held() { return held_; }
    StyleState& state() { return state_; }

private:
    const Unit* text_;
    size_t n_;
    bool wide_;
    uint64_t column_ = 0;
    bool started_ = false;
    Cluster cluster_;
    bool open_ = false;
    BreakClass previous_ = BreakClass::Other;
    uint32_t previous_code_point_ = 0;
    uint8_t state_break_ = 0;
    StyleState state_;
    PendingSequences<Unit> pending_;
    std::u16string out_, held_;
    bool held_flag_ = false;
};

// Each unit counted here takes one column, so column and index agree up to the returned position.
// An ESC ends the run.
template<typename Unit>
size_t leading_printable_ascii(const Unit* text, size_t limit)
{
    size_t k = 0;
    while (k < limit && text[k] >= 0x20 && text[k] <= 0x7E)
        k++;
    return k;
}

template<typename Unit>
SliceOutcome slice(const Unit* text, size_t n, double start, double end, const SliceEllipsis& ellipsis_in, bool wide,
                   std::u16string& out)
{
    // out stays empty when the result is unchanged, so the caller has to go on with its own text.
    out.clear();
    if (n == 0)
        return SliceOutcome::text;

    std::u16string ellipsis;
    uint64_t w = 0;
    if (ellipsis_in.latin1) {
        ellipsis.assign(ellipsis_in.latin1, ellipsis_in.latin1 + ellipsis_in.length);
        w = stringWidthLatin1(ellipsis_in.latin1, ellipsis_in.length);
    } else if (ellipsis_in.utf16) {
        ellipsis.assign(ellipsis_in.utf16, ellipsis_in.length);
        w = stringWidthUtf16(ellipsis_in.utf16, ellipsis_in.length, true, wide);
    }
    const double width = static_cast<double>(w);
    if (start == 0 && end == infinity && w == 0)
        return SliceOutcome::unchanged;

    // Columns equal indexes for printable ASCII: all of the text, or a leading run past a small end.
    bool ascii = false;
    double total = 0;
    // The run must reach one unit past the end, which shows that nothing joins the last kept
    // column. With end 5, at most 7 units are read and 6 must be printable.
    if (start >= 0 && end >= 0 && end < static_cast<double>(n)) {
        const size_t limit = std::min(n, static_cast<size_t>(end) + 2);
        if (static_cast<double>(leading_printable_ascii(text, limit)) > end) {
            ascii = true;
            total = static_cast<double>(n); // only "cut at the end" matters here, and it is
        }
    }
    if (!ascii && leading_printable_ascii(text, n) == n) {
        ascii = true;
        total = static_cast<double>(n);
    }

    Plan plan;
    bool cut_at_end = false;
    // Negative positions count back from the total, which may cost a walk of its own. With total
    // 10, start -4 and end -1 become 6 and 9.
    if (ascii || start < 0 || end < 0) {
        if (!ascii)
            total = static_cast<double>(Walk<Unit>(text, n, wide).total_width());
        const double e = std::min(total, end < 0 ? end + total : end);
        const double s = std::max(0.0, start < 0 ? start + total : start);
        if (e <= s)
            return SliceOutcome::text;
        plan.start = s;
        plan.end = e;
        plan.bounded = true;
        plan.total_known = true;
        cut_at_end = e < total;
    } else {
        // Two columns per unit is taken as the ceiling: a start beyond it yields empty text and an
        // end beyond it counts as no end, without measuring.
        const double twice = 2.0 * static_cast<double>(n);
        if (start == infinity || start > twice)
            return SliceOutcome::text;
        plan.bounded = !(end == infinity || end > twice);
        if (plan.bounded && start >= end)
            return SliceOutcome::text;
        plan.start = start;
        plan.end = plan.bounded ? end : infinity;
    }
    // Kept because the ellipsis moves plan.start, while later checks need the start that was asked
    // for.
    const double range_start = plan.start;

    if (w > 0) {
        // The ellipsis must be narrower than the range, so at least part of a column is left for
        // text. For ten ASCII columns, range 2 to 8 and an ellipsis of width 1, start becomes 3
        // and end 7: one, four and one columns.
        if (plan.start > 0 && (!plan.bounded || width < plan.end - plan.start)) {
            plan.ellipsis_at_start = true;
            plan.start += width;
        }
        const double room = plan.end - plan.start;
        if (plan.total_known && cut_at_end && width < room) {
            plan.ellipsis_at_end = true;
            plan.end -= width;
        } else if (plan.bounded && !plan.total_known && width < room) {
            plan.tail = true;
            plan.tail_boundary = plan.end - width;
        }
        const bool placed = plan.ellipsis_at_start || plan.ellipsis_at_end || plan.tail;
        // Text is cut but the ellipsis does not fit beside any of it, so the ellipsis stands
        // alone, even if it is wider than the range.
        if (!placed && (range_start > 0 || (plan.total_known && cut_at_end))) {
            out = ellipsis;
            return SliceOutcome::text;
        }
    }

    if (ascii) {
        if (range_start == 0 && !plan.ellipsis_at_start && !plan.ellipsis_at_end &&
            plan.end >= static_cast<double>(n))
            return SliceOutcome::unchanged;
        const size_t from = static_cast<size_t>(plan.start);
        const size_t to = std::min(n, static_cast<size_t>(plan.end));
        if (from >= to)
            return SliceOutcome::text;
        if (plan.ellipsis_at_start)
            out += ellipsis;
        out.append(text + from, text + to);
        if (plan.ellipsis_at_end)
            out += ellipsis;
        return SliceOutcome::text;
    }

    Walk<Unit> walk(text, n, wide);
    const bool stopped = walk.run(&plan, &ellipsis);
    if (!walk.started())
        return SliceOutcome::text;
    std::u16string& result = walk.out();
    // With end 5 and an ellipsis of width 1, column 4 on is held. Text of five columns gets the
    // held part back; longer text drops it for the ellipsis.
    if (plan.tail) {
        if (!stopped)
            result += walk.held();
        else
            plan.ellipsis_at_end = true;
    }
    // The same fallback as before the walk, for a cut at the end that only the walk could
    // discover.
    if (w > 0 && !plan.ellipsis_at_start && !plan.ellipsis_at_end && !plan.tail && stopped) {
        out = ellipsis;
        return SliceOutcome::text;
    }
    // The link closes before the ellipsis and the styles after it, matching the order at the
    // start.
    if (walk.state().hyperlink_active())
        walk.state().write_hyperlink_close(result);
    if (plan.ellipsis_at_end)
        result += ellipsis;
    walk.state().write_closes(result);
    out = std::move(result);
    return SliceOutcome::text;
}

} // namespace

// Each byte is one code point here, as in Latin-1, not part of a UTF-8 sequence.
SliceOutcome sliceAnsi(const uint8_t* text, size_t length, double start, double end, const SliceEllipsis& ellipsis,
                       bool ambiguous_as_wide, std::u16string& out)
{
    return slice(text, length, start, end, ellipsis, ambiguous_as_wide, out);
}

SliceOutcome sliceAnsi(const char16_t* text, size_t length, double start, double end,
                       const SliceEllipsis& ellipsis, bool ambiguous_as_wide, std::u16string& out)
{
    return slice(text, length, start, end, ellipsis, ambiguous_as_wide, out);
}

} // namespace kiv
