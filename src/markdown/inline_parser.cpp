// Inline analysis of one block's text: a left-to-right scan that stops only at mark characters,
// building a small tree of spans (links gather what follows their opening bracket, emphasis what
// lies between its delimiters), then one walk that reports the tree. No step recurses.

#include <cstring>

#include "markdown/parser.h"
#include "markdown/text_helpers.h"

namespace md {

namespace {

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
bool is_ascii_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_ascii_alnum(unsigned char c) { return is_ascii_alpha(c) || (c >= '0' && c <= '9'); }
bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

constexpr size_t link_paren_depth = 32;
constexpr size_t wiki_target_limit = 100;

}  // namespace

// Makes a detached node and returns its index; append_inline or insert_after places it. For links,
// images and wiki links `start` is an index into `link_targets`. For other kinds it is an offset
// into `subject`, so a non-empty `text` must then be a view into `subject`.
uint32_t Parser::new_inline(InlineKind kind, std::string_view text)
{
    Inline node {};
    node.kind = kind;
    if (kind == InlineKind::Link || kind == InlineKind::Image || kind == InlineKind::WikiLink) {
        node.start = static_cast<uint32_t>(link_targets.size());
        link_targets.push_back(LinkTarget { text, {} });
    } else if (!text.empty()) {
        node.start = static_cast<uint32_t>(text.data() - subject.data());
        node.length = static_cast<uint32_t>(text.size());
    }
    nodes.push_back(node);
    return static_cast<uint32_t>(nodes.size() - 1);
}

// Makes `child` the last child of `parent`. The child's old neighbours are not updated, so a node
// already in the tree has to go through unlink_inline first.
void Parser::append_inline(uint32_t parent, uint32_t child)
{
    Inline& c = nodes[child];
    c.parent = parent;
    c.next = no_node;
    c.previous = nodes[parent].last_child;
    if (c.previous != no_node)
        nodes[c.previous].next = child;
    else
        nodes[parent].first_child = child;
    nodes[parent].last_child = child;
}

// Takes a node out of its sibling list, with its own children still attached. Its `next` is
// cleared too, so loops that move siblings read `next` before calling this.
void Parser::unlink_inline(uint32_t child)
{
    Inline& c = nodes[child];
    if (c.previous != no_node)
        nodes[c.previous].next = c.next;
    else if (c.parent != no_node)
        nodes[c.parent].first_child = c.next;
    if (c.next != no_node)
        nodes[c.next].previous = c.previous;
    else if (c.parent != no_node)
        nodes[c.parent].last_child = c.previous;
    c.parent = c.next = c.previous = no_node;
}

void Parser::insert_after(uint32_t anchor, uint32_t child)
{
    Inline& a = nodes[anchor];
    uint32_t parent = a.parent;
    uint32_t after = a.next;
    Inline& c = nodes[child];
    c.parent = parent;
    c.previous = anchor;
    c.next = after;
    nodes[anchor].next = child;
    if (after != no_node)
        nodes[after].previous = child;
    else
        nodes[parent].last_child = child;
}

// Adds to the root, node 0; links and emphasis gather their children from there later. In `a\*b`
// the backslash is left out, so `*` at offset 2 does not touch `a`, which ends at 1, and starts a
// new node; `b` at 3 then extends that node to `*b`.
void Parser::add_text(std::string_view text)
{
    if (text.empty())
        return;
    // Plain text right after plain text extends it: fewer nodes, less memory per byte.
    uint32_t last = nodes[0].last_child;
    uint32_t start = static_cast<uint32_t>(text.data() - subject.data());
    if (last != no_node && nodes[last].mergeable && nodes[last].start + nodes[last].length == start) {
        nodes[last].length += static_cast<uint32_t>(text.size());
        return;
    }
    uint32_t node = new_inline(InlineKind::Text, text);
    nodes[node].mergeable = true;
    append_inline(0, node);
}

// Turns the bytes passed over since `pending` into text. A caller that then consumes a construct
// must move both `pos` and `pending` past it, or its source would appear again as text.
void Parser::flush_text()
{
    if (pending < pos)
        add_text(subject.substr(pending, pos - pending));
    pending = pos;
}

// Takes the entry out of the linked list only. It stays in the array, so other indices remain
// valid, and its node stays in the tree as literal text unless the caller unlinks it.
void Parser::remove_delimiter(uint32_t index)
{
    Delimiter& d = delimiters[index];
    if (d.previous != no_node)
        delimiters[d.previous].next = d.next;
    if (d.next != no_node)
        delimiters[d.next].previous = d.previous;
    else
        last_delimiter = d.previous;
}

void Parser::handle_delimiters(char c)
{
    size_t start = pos;
    size_t end = pos;
    while (end < subject.size() && subject[end] == c)
        end++;
    size_t run = end - start;
    // Three or more tildes are no delimiter. Nothing is flushed, so they stay part of the pending
    // text.
    if (c == '~' && run > 2) {
        pos = end;
        return;
    }
    // The two ends of the text count as line ends. `left` means the run leans on the text to its
    // right, so it may open; `right` is the mirror image, so it may close.
    uint32_t before = start == 0 ? '\n' : decode_utf8_before(subject, start);
    uint32_t after = end >= subject.size() ? '\n' : decode_utf8(subject, end).code_point;
    bool before_space = is_unicode_whitespace(before);
    bool after_space = is_unicode_whitespace(after);
    bool before_punct = is_unicode_punctuation(before);
    bool after_punct = is_unicode_punctuation(after);
    bool left = !after_space && (!after_punct || before_space || before_punct);
    bool right = !before_space && (!before_punct || after_space || after_punct);
    bool can_open;
    bool can_close;
    // An asterisk may open or close inside a word; `_` and `~` may not. In `a*b` both `left` and
    // `right` hold and the run can do either, while in `a_b` each one blocks the other and the run
    // is plain text.
    if (c == '*') {
        can_open = left;
        can_close = right;
    } else {
        can_open = left && (!right || before_punct);
        can_close = right && (!left || after_punct);
    }
    flush_text();
    uint32_t node = new_inline(InlineKind::Text, subject.substr(start, run));
    append_inline(0, node);
    pos = end;
    pending = end;
    if (!can_open && !can_close)
        return;
    // The run length is stored twice: one copy shrinks as matches use up characters, the other
    // stays for the modulo 3 rule in process_emphasis.
    Delimiter d { node, last_delimiter, no_node, static_cast<uint32_t>(run), static_cast<uint32_t>(run), c, can_open, can_close };
    delimiters.push_back(d);
    uint32_t index = static_cast<uint32_t>(delimiters.size() - 1);
    if (last_delimiter != no_node)
        delimiters[last_delimiter].next = index;
    last_delimiter = index;
}

// Pairs closers with openers among the delimiters above `stack_bottom`; `no_node` means the whole
// list. For each closer, left to right, it searches back for the nearest fitting opener and wraps
// the nodes between them in a span. At the end it drops the delimiters still above the bottom.
void Parser::process_emphasis(uint32_t stack_bottom)
{
    uint32_t closer = last_delimiter;
    if (closer == stack_bottom)
        return;
    // The lowest opener worth trying, per character, closer-can-open and run length modulo 3.
    uint32_t openers_bottom[3][2][3];
    for (auto& a : openers_bottom)
        for (auto& b : a)
            for (auto& c : b)
                c = stack_bottom;
    while (closer != no_node && delimiters[closer].previous != stack_bottom)
        closer = delimiters[closer].previous;
    while (closer != no_node) {
        Delimiter& cl = delimiters[closer];
        if (!cl.can_close) {
            closer = cl.next;
            continue;
        }
        int kind = cl.character == '*' ? 0 : cl.character == '_' ? 1 : 2;
        uint32_t& bottom = openers_bottom[kind][cl.can_open ? 1 : 0][cl.original_length % 3];
        uint32_t opener = cl.previous;
        bool found = false;
        while (opener != no_node && opener != stack_bottom && opener != bottom) {
            const Delimiter& op = delimiters[opener];
            if (op.character == cl.character && op.can_open) {
                if (kind == 2) {
                    if (op.original_length == cl.original_length) {
                        found = true;
                        break;
                    }
                } else {
                    // When either run could both open and close, lengths that add up to a multiple
                    // of 3 are refused, unless both are multiples. In `*a**b*` the `**` meets the
                    // first `*` (1 + 2 = 3) and is refused. The last `*` passes over `**` for the
                    // same reason and pairs with the first, so `**` stays text inside the
                    // emphasis.
                    bool odd = (cl.can_open || op.can_close) && cl.original_length % 3 != 0 && (op.original_length + cl.original_length) % 3 == 0;
                    if (!odd) {
                        found = true;
                        break;
                    }
                }
            }
            opener = op.previous;
        }
        uint32_t old_closer = closer;
        if (!found) {
            closer = cl.next;
            // No opener fitted, so later closers of the same class stop their search here instead
            // of walking the same stretch again. The class holds all that the test takes from a
            // closer: its character, whether it can open, and its length modulo 3, which also
            // tells `~` from `~~`.
            bottom = delimiters[old_closer].previous;
            if (!delimiters[old_closer].can_open)
                remove_delimiter(old_closer);
            continue;
        }
        Delimiter& op = delimiters[opener];
        // Strong takes two characters from each side, emphasis one, strikethrough the whole run.
        // `***a***` first uses 2 and makes a strong span, leaving 1 and 1; the same closer is then
        // tried again and wraps that span in emphasis.
        uint32_t used = kind == 2 ? cl.length : (cl.length >= 2 && op.length >= 2 ? 2 : 1);
        op.length -= used;
        cl.length -= used;
        nodes[op.node].length -= used;
        nodes[cl.node].length -= used;
        InlineKind span = kind == 2 ? InlineKind::Strikethrough : used == 2 ? InlineKind::Strong : InlineKind::Emphasis;
        uint32_t emphasis = new_inline(span, {});
        uint32_t opener_node = op.node;
        uint32_t closer_node = cl.node;
        // Moves what stands between the two runs into the span, then puts the span in its place.
        // `following` is read first because unlink_inline clears `next`.
        uint32_t item = nodes[opener_node].next;
        while (item != no_node && item != closer_node) {
            uint32_t following = nodes[item].next;
            unlink_inline(item);
            append_inline(emphasis, item);
            item = following;
        }
        insert_after(opener_node, emphasis);
        // Delimiters between the pair can match nothing now.
        delimiters[opener].next = closer;
        delimiters[closer].previous = opener;
        if (delimiters[opener].length == 0) {
            unlink_inline(opener_node);
            remove_delimiter(opener);
        }
        // A closer with characters left is not advanced: the loop tries it again, against the rest
        // of this opener or one further down.
        if (delimiters[closer].length == 0) {
            unlink_inline(closer_node);
            uint32_t following = delimiters[closer].next;
            remove_delimiter(closer);
            closer = following;
        }
    }
    // Leftovers must go: once a link is built, an unmatched run inside it could otherwise pair
    // with one outside, and the span would cross the link's edge.
    while (last_delimiter != no_node && last_delimiter != stack_bottom)
        remove_delimiter(last_delimiter);
}

// Finds a definition by its normalised label. A label of 1000 bytes or more, or one that is empty
// after normalising, matches nothing. `found` points into `refs` and is set only on success.
bool Parser::lookup_ref(std::string_view label, const RefDef*& found)
{
    if (refs.empty() || label.size() >= 1000)
        return false;
    normalize_label(label, label_scratch);
    if (label_scratch.empty())
        return false;
    auto it = refs.find(label_scratch);
    if (it == refs.end())
        return false;
    // Each use writes the definition out again: past the budget a reference stays text, so many
    // uses of a long definition cannot make the output grow with their product.
    size_t cost = it->second.destination.size() + it->second.title.size();
    // With 50 left, a definition of 20 + 10 bytes is accepted and leaves 20; its next use is
    // refused, though a shorter definition may still fit.
    if (cost > reference_budget)
        return false;
    reference_budget -= cost;
    found = &it->second;
    return true;
}

// The end (after ']') of a link label starting at `at` ('['), or 0.
size_t Parser::link_label_end(size_t at) const
{
    size_t n = subject.size();
    if (at >= n || subject[at] != '[')
        return 0;
    size_t i = at + 1;
    while (i < n && i - at <= 1000) {
        char c = subject[i];
        // The escaped byte is skipped unseen, so `\]` does not end the label and `\[` does not
        // spoil it.
        if (c == '\\' && i + 1 < n) {
            i += 2;
            continue;
        }
        if (c == '[')
            return 0;
        if (c == ']')
            return i - at - 1 > 999 ? 0 : i + 1;
        i++;
    }
    return 0;
}

// Reads a destination, an optional title and the closing parenthesis. `at` begins just after the
// '(' and moves past the ')' only on success; after a failure the two views may hold partial
// results and must not be used. Both are slices of the source with their escapes unresolved.
bool Parser::parse_inline_link(size_t& at, std::string_view& destination, std::string_view& title) const
{
    size_t n = subject.size();
    size_t p = at;
    auto skip_spnl = [&]() {
        while (p < n && is_space_or_tab(subject[p]))
            p++;
        if (p < n && subject[p] == '\n') {
            p++;
            while (p < n && is_space_or_tab(subject[p]))
                p++;
        }
    };
    skip_spnl();
    // The angle form may hold spaces. A line end, a second '<' or a missing '>' fails the whole
    // link instead of falling back to the bare form.
    if (p < n && subject[p] == '<') {
        size_t j = p + 1;
        while (true) {
            if (j >= n || subject[j] == '\n' || subject[j] == '<')
                return false;
            if (subject[j] == '\\' && j + 1 < n && is_ascii_punctuation(subject[j + 1])) {
                j += 2;
                continue;
            }
            if (subject[j] == '>')
                break;
            j++;
        }
        destination = subject.substr(p + 1, j - p - 1);
        p = j + 1;
    } else {
        // The bare form ends at a space, a control byte or a ')' without a partner: in `(a(b)c)`
        // the depth goes to 1 and back, so the destination is `a(b)c`. `c` is unsigned; as
        // negative values, UTF-8 bytes would compare below the space and end it.
        size_t start = p;
        size_t depth = 0;
        while (p < n) {
            unsigned char c = subject[p];
            if (c == '\\' && p + 1 < n && is_ascii_punctuation(subject[p + 1])) {
                p += 2;
                continue;
            }
            if (c == '(') {
                if (++depth > link_paren_depth)
                    return false;
            } else if (c == ')') {
                if (depth == 0)
                    break;
                depth--;
            } else if (c <= ' ' || c == 127) {
                break;
            }
            p++;
        }
        if (depth != 0)
            return false;
        if (p == start && !(p < n && subject[p] == ')'))
            return false;
        destination = subject.substr(start, p - start);
    }
    size_t before_title = p;
    skip_spnl();
    title = {};
    // A title needs white space before it. If it is not closed, `p` stays on its opening quote and
    // the test for ')' below fails the link.
    if (p > before_title && p < n && (subject[p] == '"' || subject[p] == '\'' || subject[p] == '(')) {
        size_t j = link_title_end(subject, p);
        bool closed = j != std::string_view::npos;
        if (closed) {
            title = subject.substr(p + 1, j - p - 1);
            p = j + 1;
            skip_spnl();
        }
    }
    if (p >= n || subject[p] != ')')
        return false;
    at = p + 1;
    return true;
}

// `bracket_after` tells the opener below that another began inside its text, so that text cannot
// serve as a reference label. `open_link_brackets` counts the openers that could still become
// links; permissive autolinks are held back while it is above zero.
void Parser::push_bracket(const Bracket& bracket)
{
    if (!brackets.empty())
        brackets.back().bracket_after = true;
    nodes[bracket.node].is_bracket = true;
    brackets.push_back(bracket);
    if (!bracket.image)
        open_link_brackets++;
}

void Parser::pop_bracket()
{
    const Bracket& top = brackets.back();
    // Openers below `inactive_below` left the count when it was set to zero, so they must not be
    // subtracted again. The limit then shrinks with the stack, or a new opener pushed at the same
    // depth would start out inactive.
    if (!top.image && brackets.size() - 1 >= inactive_below)
        open_link_brackets--;
    nodes[top.node].is_bracket = false;
    brackets.pop_back();
    if (inactive_below > brackets.size())
        inactive_below = brackets.size();
}

// Decides what a ']' closes, in this order: an inline link, a reference with its own label, then
// the bracket text itself as a label. If none fits, the opener is popped and both brackets remain
// text. The caller has flushed, so the link's text is already in the nodes after the opener's.
void Parser::handle_close_bracket()
{
    pos++;
    size_t after = pos;
    if (brackets.empty()) {
        add_text(subject.substr(after - 1, 1));
        pending = pos;
        return;
    }
    Bracket opener = brackets.back();
    if (!opener.active || (!opener.image && brackets.size() - 1 < inactive_below)) {
        pop_bracket();
        add_text(subject.substr(after - 1, 1));
        pending = pos;
        return;
    }
    std::string_view destination;
    std::string_view title;
    bool matched = false;
    if (pos < subject.size() && subject[pos] == '(') {
        size_t p = pos + 1;
        if (parse_inline_link(p, destination, title)) {
            pos = p;
            matched = true;
        }
    }
    if (!matched) {
        size_t label_end = link_label_end(pos);
        std::string_view label;
        bool have_label = false;
        // `[]` is 2 bytes long and carries no label, so `[foo][]` looks up `foo`, like a lone
        // `[foo]`. In `[foo][bar]` the second part is 5 bytes and the label is `bar`; if that is
        // undefined, `foo` is not tried.
        if (label_end && label_end - pos > 2) {
            label = subject.substr(pos + 1, label_end - pos - 2);
            have_label = true;
        } else if (!opener.bracket_after) {
            label = subject.substr(opener.position + 1, after - 1 - (opener.position + 1));
            have_label = true;
        }
        const RefDef* def = nullptr;
        if (have_label && lookup_ref(label, def)) {
            destination = def->destination;
            title = def->title;
            matched = true;
            if (label_end)
                pos = label_end;
        }
    }
    if (!matched) {
        pop_bracket();
        pos = after;
        add_text(subject.substr(after - 1, 1));
        pending = pos;
        return;
    }
    uint32_t link = new_inline(opener.image ? InlineKind::Image : InlineKind::Link, destination);
    link_targets[nodes[link].start].title = title;
    // Everything after the opener's node belongs to the link. Emphasis is then resolved down to
    // the delimiter that was last when the bracket opened, so runs before the link are left for
    // later.
    uint32_t item = nodes[opener.node].next;
    while (item != no_node) {
        uint32_t following = nodes[item].next;
        unlink_inline(item);
        append_inline(link, item);
        item = following;
    }
    append_inline(0, link);
    process_emphasis(opener.previous_delimiter);
    pop_bracket();
    unlink_inline(opener.node);
    // No links inside links: earlier link openers can no longer form one.
    if (!opener.image) {
        // Measured after the pop, so each opener still on the stack lies below the limit; image
        // openers are exempt from it. With the count at zero, addresses in the text that follows
        // may become autolinks again.
        inactive_below = brackets.size();
        open_link_brackets = 0;
    }
    pending = pos;
}

// The start of the first backtick run of exactly `run` bytes at or after `from`, or npos. One scan
// of the subject records the last run of each length, so a missing closer costs nothing after it.
size_t Parser::code_span_close(size_t from, size_t run)
{
    size_t n = subject.size();
    // Maps a run length to the start of its last run, later runs overwriting earlier ones. For two
    // backticks, `a`, one backtick, `b` and two backticks, the map holds 5 for length 2 and 3 for
    // length 1.
    if (!backticks_scanned) {
        backticks_scanned = true;
        size_t i = 0;
        while (i < n) {
            const void* found = std::memchr(subject.data() + i, '`', n - i);
            if (!found)
                break;
            size_t start = static_cast<const char*>(found) - subject.data();
            size_t end = start;
            while (end < n && subject[end] == '`')
                end++;
            backtick_runs[end - start] = start;
            i = end;
        }
    }
    auto last = backtick_runs.find(run);
    // No run of this length starts at or after `from`. Past this test one does exist, so the scan
    // below has something to find.
    if (last == backtick_runs.end() || last->second < from)
        return std::string_view::npos;
    size_t i = from;
    while (i < n) {
        const void* found = std::memchr(subject.data() + i, '`', n - i);
        if (!found)
            break;
        size_t start = static_cast<const char*>(found) - subject.data();
        size_t end = start;
        while (end < n && subject[end] == '`')
            end++;
        if (end - start == run)
            return start;
        i = end;
    }
    return std::string_view::npos;
}

// The end of a raw HTML construct at `at` ('<'), or 0. Failed searches for a terminator lower a
// horizon, so text full of unterminated openers is scanned once, not once per opener.
size_t Parser::raw_html_end(size_t at)
{
    std::string_view s = subject;
    size_t n = s.size();
    size_t i = at + 1;
    if (i >= n)
        return 0;
    // A search that failed from `horizon` proves there is no terminator from there on, so a later
    // start returns 0 at once. Each kind of construct has its own horizon, because a missing `-->`
    // says nothing about `?>`.
    auto search = [&](size_t from, std::string_view terminator, size_t& horizon) -> size_t {
        if (from >= horizon)
            return 0;
        size_t found = s.find(terminator, from);
        if (found == std::string_view::npos) {
            horizon = from;
            return 0;
        }
        return found + terminator.size();
    };
    char c = s[i];
    if (c == '!') {
        if (s.substr(i, 3) == "!--") {
            if (s.substr(i + 3, 1) == ">")
                return i + 4;
            if (s.substr(i + 3, 2) == "->")
                return i + 5;
            return search(i + 3, "-->", html_comment_horizon);
        }
        if (s.substr(i, 8) == "![CDATA[")
            return search(i + 8, "]]>", html_cdata_horizon);
        if (i + 1 < n && is_ascii_alpha(s[i + 1]))
            return search(i + 2, ">", html_declaration_horizon);
        return 0;
    }
    if (c == '?')
        return search(i + 1, "?>", html_instruction_horizon);
    if (c == '/') {
        i++;
        if (i >= n || !is_ascii_alpha(s[i]))
            return 0;
        while (i < n && (is_ascii_alnum(s[i]) || s[i] == '-'))
            i++;
        while (i < n && is_html_space(s[i]))
            i++;
        return i < n && s[i] == '>' ? i + 1 : 0;
    }
    if (!is_ascii_alpha(c))
        return 0;
    while (i < n && (is_ascii_alnum(s[i]) || s[i] == '-'))
        i++;
    // One attribute per turn, and each needs white space before it. When none follows, `i` returns
    // to where the turn began.
    while (true) {
        size_t before = i;
        while (i < n && is_html_space(s[i]))
            i++;
        if (i > before && i < n && (is_ascii_alpha(s[i]) || s[i] == '_' || s[i] == ':')) {
            i++;
            while (i < n && (is_ascii_alnum(s[i]) || std::strchr("_.:-", s[i])))
                i++;
            size_t after_name = i;
            while (i < n && is_html_space(s[i]))
                i++;
            if (i < n && s[i] == '=') {
                i++;
                while (i < n && is_html_space(s[i]))
                    i++;
                if (i >= n)
                    return 0;
                if (s[i] == '"' || s[i] == '\'') {
                    size_t close = s.find(s[i], i + 1);
                    if (close == std::string_view::npos)
                        return 0;
                    i = close + 1;
                } else {
                    size_t start = i;
                    while (i < n && !is_html_space(s[i]) && !std::strchr("\"'=<>`", s[i]))
                        i++;
                    if (i == start)
                        return 0;
                }
            } else {
                // Without a '=', the white space just skipped is given back: between two bare
                // attributes `b c` it must still separate `c` from `b` on the next turn.
                i = after_name;
            }
            continue;
        }
        i = before;
        break;
    }
    while (i < n && is_html_space(s[i]))
        i++;
    if (i < n && s[i] == '/')
        i++;
    return i < n && s[i] == '>' ? i + 1 : 0;
}

// Expects `pos` at the first '[' of `[[`. Until the match is certain neither `pos` nor the tree
// changes, so after false the caller treats the '[' as an ordinary bracket.
bool Parser::try_wiki_link()
{
    size_t n = subject.size();
    size_t start = pos + 2;
    size_t i = start;
    size_t depth = 0;
    size_t target_end = std::string_view::npos;
    size_t label_start = std::string_view::npos;
    while (i < n) {
        char c = subject[i];
        if (c == '\n' || c == '\r')
            return false;
        if (c == '[') {
            if (++depth > 32)
                return false;
        } else if (c == ']') {
            if (depth > 0) {
                depth--;
            } else {
                if (i + 1 < n && subject[i + 1] == ']')
                    break;
                return false;
            }
        } else if (c == '|' && target_end == std::string_view::npos) {
            // The first '|' splits target from label. When the text is `[[a|b]]` the target is
            // `a`, the label is `b`, and `pos` ends at 7. Without a '|' the target serves as its
            // own label.
            target_end = i;
            label_start = i + 1;
        }
        i++;
    }
    if (i >= n)
        return false;
    if (target_end == std::string_view::npos)
        target_end = i;
    if (target_end == start || target_end - start > wiki_target_limit)
        return false;
    flush_text();
    uint32_t link = new_inline(InlineKind::WikiLink, subject.substr(start, target_end - start));
    append_inline(0, link);
    std::string_view label = label_start == std::string_view::npos ? subject.substr(start, target_end - start) : subject.substr(label_start, i - label_start);
    // The label becomes one text node: marks inside it are not parsed, and an empty label gives a
    // link without children.
    if (!label.empty())
        append_inline(link, new_inline(InlineKind::Text, label));
    pos = i + 2;
    pending = pos;
    return true;
}

// Tries to make a link of a bare address around a ':', '.' or '@'; the address may begin before
// `pos`. On false `pos` and `pending` are as before, and the caller steps over the trigger.
bool Parser::try_permissive_autolink(char trigger)
{
    if (trigger == ':' && !url_autolinks)
        return false;
    if (trigger == '.' && !www_autolinks)
        return false;
    if (trigger == '@' && !email_autolinks)
        return false;
    // Autolinks never nest inside link text.
    if (open_link_brackets > 0)
        return false;
    PermissiveAutolink link = match_permissive_autolink(subject, pos, false);
    if (!link.found)
        link = match_permissive_autolink(subject, pos, true);
    if (!link.found)
        return false;
    if (link.start < pending) {
        // The address began in text already split off (at a '_' or '.' of the local part): take
        // those plain pieces back.
        uint32_t start = static_cast<uint32_t>(link.start);
        // Checks before changing anything: if a bracket or a node other than text lies inside the
        // address, the match is given up with the tree intact.
        for (uint32_t piece = nodes[0].last_child; piece != no_node && nodes[piece].start + nodes[piece].length > start; piece = nodes[piece].previous) {
            if (nodes[piece].kind != InlineKind::Text || nodes[piece].is_bracket)
                return false;
            if (nodes[piece].start < start)
                break;
        }
        uint32_t last = nodes[0].last_child;
        while (last != no_node && nodes[last].kind == InlineKind::Text && nodes[last].start + nodes[last].length > start) {
            Inline& piece = nodes[last];
            // A piece that begins before the address keeps its front part. Later ones go whole,
            // along with their delimiter entry, which would otherwise refer to a node no longer in
            // the tree.
            if (piece.start < start) {
                piece.length = start - piece.start;
                break;
            }
            if (last_delimiter != no_node && delimiters[last_delimiter].node == last)
                remove_delimiter(last_delimiter);
            uint32_t previous = piece.previous;
            unlink_inline(last);
            last = previous;
        }
        pending = link.start;
    }
    // Steps back to the address, so the flush writes only the text before it; after a take-back
    // that is empty.
    pos = link.start;
    flush_text();
    std::string_view address = subject.substr(link.start, link.end - link.start);
    uint32_t node = new_inline(InlineKind::Link, address);
    nodes[node].is_permissive = true;
    nodes[node].needs_http = link.www;
    nodes[node].needs_mailto = link.email;
    append_inline(0, node);
    append_inline(node, new_inline(InlineKind::Text, address));
    pos = link.end;
    pending = pos;
    return true;
}

// Builds the tree for one block and leaves it for emit_inlines. Nodes hold offsets into `text`, so
// it must stay alive until then. Node 0 is the root, and what the scan finds is appended there
// until a link or emphasis gathers it.
void Parser::parse_inlines(std::string_view text)
{
    subject = text;
    pos = 0;
    pending = 0;
    nodes.clear();
    link_targets.clear();
    nodes.push_back(Inline {});
    delimiters.clear();
    last_delimiter = no_node;
    brackets.clear();
    inactive_below = 0;
    open_link_brackets = 0;
    // Clearing a hash map costs its bucket count: only a subject that scanned its runs pays.
    if (backticks_scanned)
        backtick_runs.clear();
    backticks_scanned = false;
    html_comment_horizon = html_instruction_horizon = html_declaration_horizon = html_cdata_horizon = SIZE_MAX;
    size_t n = text.size();
    while (pos < n) {
        while (pos < n && !special[static_cast<unsigned char>(text[pos])])
            pos++;
        if (pos >= n)
            break;
        char c = text[pos];
        switch (c) {
        case '\n': {
            size_t end = pos;
            // For `a`, two spaces and a newline, `end` backs up to 1 and `pos - end` is 2, a hard
            // break. `pos` is lowered for the flush so that the spaces are dropped; the next
            // line's indent is then skipped as well.
            while (end > pending && text[end - 1] == ' ')
                end--;
            bool hard = pos - end >= 2;
            size_t saved = pos;
            pos = end;
            flush_text();
            append_inline(0, new_inline(hard ? InlineKind::HardBreak : InlineKind::SoftBreak, {}));
            pos = saved + 1;
            while (pos < n && is_space_or_tab(text[pos]))
                pos++;
            pending = pos;
            break;
        }
        case '\0':
            flush_text();
            append_inline(0, new_inline(InlineKind::NullChar, {}));
            pos++;
            pending = pos;
            break;
        case '\\':
            if (pos + 1 < n && text[pos + 1] == '\n') {
                flush_text();
                append_inline(0, new_inline(InlineKind::HardBreak, {}));
                pos += 2;
                while (pos < n && is_space_or_tab(text[pos]))
                    pos++;
                pending = pos;
            } else if (pos + 1 < n && is_ascii_punctuation(text[pos + 1])) {
                // The flush stops before the backslash, and the escaped character is added as
                // text, so it cannot act as a mark.
                flush_text();
                add_text(text.substr(pos + 1, 1));
                pos += 2;
                pending = pos;
            } else {
                pos++;
            }
            break;
        case '`': {
            size_t end = pos;
            while (end < n && text[end] == '`')
                end++;
            size_t run = end - pos;
            size_t close = code_span_close(end, run);
            if (close == std::string_view::npos) {
                // The whole run becomes text; stepping one backtick at a time would let a shorter
                // part of it open a span.
                pos = end;
                break;
            }
            flush_text();
            std::string_view content = text.substr(end, close - end);
            bool only_space = true;
            for (char b : content)
                only_space = only_space && (b == ' ' || b == '\n');
            // One space or line end is stripped from each side when both have one, so code can
            // begin or end with a backtick. Content that is blank throughout is kept whole.
            if (content.size() >= 2 && !only_space && (content.front() == ' ' || content.front() == '\n') && (content.back() == ' ' || content.back() == '\n'))
                content = content.substr(1, content.size() - 2);
            append_inline(0, new_inline(InlineKind::Code, content));
            pos = close + run;
            pending = pos;
            break;
        }
        case '&': {
            size_t end = match_entity(text, pos);
            if (!end) {
                pos++;
                break;
            }
            flush_text();
            append_inline(0, new_inline(InlineKind::Entity, text.substr(pos, end - pos)));
            pos = end;
            pending = pos;
            break;
        }
        case '<': {
            // Autolinks are tried before raw HTML, since both start with '<'. `autolink.end` lies
            // after the '>', so a construct of 10 bytes holds an address of 10 - 2 = 8.
            AngleAutolink autolink = match_angle_autolink(text, pos);
            if (autolink.kind != AutolinkKind::None) {
                flush_text();
                std::string_view address = text.substr(pos + 1, autolink.end - pos - 2);
                uint32_t link = new_inline(InlineKind::Link, address);
                nodes[link].is_autolink = true;
                nodes[link].needs_mailto = autolink.kind == AutolinkKind::Email;
                append_inline(0, link);
                append_inline(link, new_inline(InlineKind::Text, address));
                pos = autolink.end;
                pending = pos;
                break;
            }
            size_t end = raw_html_end(pos);
            if (!end) {
                pos++;
                break;
            }
            flush_text();
            append_inline(0, new_inline(InlineKind::Html, text.substr(pos, end - pos)));
            pos = end;
            pending = pos;
            break;
        }
        case '*':
        case '_':
        case '~':
            handle_delimiters(c);
            break;
        case '[': {
            if (options.wiki_links && pos + 1 < n && text[pos + 1] == '[' && try_wiki_link())
                break;
            flush_text();
            uint32_t node = new_inline(InlineKind::Text, text.substr(pos, 1));
            append_inline(0, node);
            // Keeps the delimiter that was last at this point, so that process_emphasis can stop
            // there when the bracket closes.
            push_bracket(Bracket { node, last_delimiter, pos, false, true, false });
            pos++;
            pending = pos;
            break;
        }
        case '!':
            if (pos + 1 < n && text[pos + 1] == '[') {
                flush_text();
                uint32_t node = new_inline(InlineKind::Text, text.substr(pos, 2));
                append_inline(0, node);
                // The position is that of the '[', not the '!', so a label taken from the bracket
                // text starts one byte after it for images and links alike.
                push_bracket(Bracket { node, last_delimiter, pos + 1, true, true, false });
                pos += 2;
                pending = pos;
            } else {
                pos++;
            }
            break;
        case ']':
            flush_text();
            handle_close_bracket();
            break;
        case ':':
        case '.':
        case '@':
            if (!try_permissive_autolink(c))
                pos++;
            break;
        default:
            pos++;
            break;
        }
    }
    pos = n;
    flush_text();
    // Links have already resolved the delimiters inside them; this pairs the rest. A bracket that
    // was not closed stays as its text node.
    process_emphasis(no_node);
}

// Walks the tree in document order, entering a container before its children and leaving it after
// them, by following `next` and `parent` instead of recursing. A status other than
// `status_continue` stops the walk and is returned.
Status Parser::emit_inlines()
{
    uint32_t in_image = 0;
    uint32_t node = nodes[0].first_child;
    auto span_of = [](InlineKind kind) {
        switch (kind) {
        case InlineKind::Emphasis:
            return SpanType::Emphasis;
        case InlineKind::Strong:
            return SpanType::Strong;
        case InlineKind::Strikethrough:
            return SpanType::Strikethrough;
        case InlineKind::Image:
            return SpanType::Image;
        case InlineKind::WikiLink:
            return SpanType::WikiLink;
        default:
            return SpanType::Link;
        }
    };
    // Inside an image description only autolinks and wiki links stay spans.
    auto reported = [&](const Inline& n) {
        if (n.kind == InlineKind::Image)
            return in_image == 0;
        if (n.kind == InlineKind::WikiLink || (n.kind == InlineKind::Link && (n.is_autolink || n.is_permissive)))
            return true;
        return in_image == 0;
    };
    auto leave = [&](uint32_t index) -> Status {
        const Inline& n = nodes[index];
        if (n.kind == InlineKind::Image) {
            // Counted down first, so the outermost image sees 0 and is the one reported.
            in_image--;
            return in_image == 0 ? renderer.leave_span(SpanType::Image) : status_continue;
        }
        return reported(n) ? renderer.leave_span(span_of(n.kind)) : status_continue;
    };
    while (node != no_node) {
        const Inline& n = nodes[node];
        Status status = status_continue;
        bool container = false;
        switch (n.kind) {
        case InlineKind::Text:
            status = renderer.text(TextType::Normal, subject.data() + n.start, n.length);
            break;
        case InlineKind::NullChar:
            status = renderer.text(TextType::NullChar, "", 0);
            break;
        case InlineKind::SoftBreak:
            status = renderer.text(TextType::SoftBreak, "", 0);
            break;
        case InlineKind::HardBreak:
            status = renderer.text(TextType::HardBreak, "", 0);
            break;
        case InlineKind::Entity:
            status = renderer.text(TextType::Entity, subject.data() + n.start, n.length);
            break;
        case InlineKind::Html:
            status = emit_code_text(TextType::Html, text_of(n));
            break;
        case InlineKind::Code:
            if (in_image == 0)
                status = renderer.enter_span(SpanType::Code, SpanDetail {});
            if (status == status_continue)
                status = emit_code_text(TextType::Code, text_of(n));
            if (status == status_continue && in_image == 0)
                status = renderer.leave_span(SpanType::Code);
            break;
        default: {
            container = true;
            // Asked before `in_image` rises, or an outermost image would count as lying inside
            // itself and go unreported.
            bool report = reported(n);
            if (n.kind == InlineKind::Image)
                in_image++;
            if (report) {
                SpanDetail detail;
                if (n.kind == InlineKind::Link || n.kind == InlineKind::Image || n.kind == InlineKind::WikiLink) {
                    detail.href = link_targets[n.start].href;
                    detail.title = link_targets[n.start].title;
                    detail.is_autolink = n.is_autolink;
                    detail.needs_mailto = n.needs_mailto;
                    detail.is_permissive_autolink = n.is_permissive;
                    detail.needs_http = n.needs_http;
                }
                status = renderer.enter_span(span_of(n.kind), detail);
            }
            break;
        }
        }
        if (status != status_continue)
            return status;
        if (container && n.first_child != no_node) {
            node = n.first_child;
            continue;
        }
        if (container) {
            status = leave(node);
            if (status != status_continue)
                return status;
        }
        // Climbs from a last child, leaving each finished parent, until a node has a next sibling.
        // Reaching node 0 ends the walk; the root itself is not reported.
        while (node != no_node && nodes[node].next == no_node) {
            node = nodes[node].parent;
            if (node == 0 || node == no_node)
                return status_continue;
            status = leave(node);
            if (status != status_continue)
                return status;
        }
        if (node != no_node)
            node = nodes[node].next;
    }
    return status_continue;
}

Status Parser::render_inlines(std::string_view text)
{
    parse_inlines(text);
    return emit_inlines();
}

}  // namespace md
