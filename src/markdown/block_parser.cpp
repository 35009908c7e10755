// Block analysis: each line continues the open containers it can, may open new blocks, and adds
// its text to the innermost open block. Link reference definitions leave paragraphs when they
// close, so every reference is known before any inline text is analysed.

#include <array>
#include <cstring>

#include "markdown/parser.h"
#include "markdown/text_helpers.h"

namespace md {

namespace {

// Turns the document into a tree of blocks plus a table of line ranges, then hands that tree to
// the renderer. run cuts the text into lines and process_line takes each through three steps:
// continue_block walks down the open blocks, try_block_starts opens new ones, and add_line records
// the remaining text as offsets into the document. The steps share a cursor (offset, column and a
// partly used tab) and tip, the innermost open block. Blocks that a line does not continue stay
// open until close_unmatched runs, because the line may still belong to a paragraph inside them.
// finalize closes blocks from the inside out, and there paragraphs give up their definitions and
// lists learn whether they are loose.
bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
// Setting bit 0x20 folds upper case onto lower case: 'A' (0x41) becomes 'a' (0x61). The neighbours
// '@' and '[' become 0x60 and 0x7B, just outside the range. The unsigned parameter keeps bytes
// above 127 from turning negative.
bool is_ascii_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The types whose text goes through add_line. Headings and tables also own lines, but the code
// that recognises them pushes those lines itself.
bool accepts_lines(BlockType type) { return type == BlockType::Paragraph || type == BlockType::CodeBlock || type == BlockType::HtmlBlock; }

// Lists hold items and nothing else, and items live nowhere but in lists; leaf blocks hold no
// children. add_child closes blocks until this returns true, and Document accepts every type
// except ListItem, so a list must be opened before its first item.
bool can_contain(BlockType parent, BlockType child)
{
    switch (parent) {
    case BlockType::Document:
    case BlockType::Quote:
    case BlockType::ListItem:
        return child != BlockType::ListItem;
    case BlockType::UnorderedList:
    case BlockType::OrderedList:
        return child == BlockType::ListItem;
    default:
        return false;
    }
}

// Folds the text but not the pattern, so `lower` must be in lower case. Digits, '<', '/' and '>'
// already have bit 0x20 set, which lets patterns such as "h1" and "</pre>" work. `at` must not
// exceed the text size, or the unsigned subtraction wraps.
bool starts_with_folded(std::string_view text, size_t at, std::string_view lower)
{
    if (text.size() - at < lower.size())
        return false;
    for (size_t i = 0; i < lower.size(); i++) {
        if ((static_cast<unsigned char>(text[at + i]) | 0x20) != static_cast<unsigned char>(lower[i]))
            return false;
    }
    return true;
}

bool contains_folded(std::string_view text, std::string_view lower)
{
    // Adding to i instead of subtracting the sizes keeps a text shorter than the pattern from
    // wrapping; the loop then does not run.
    for (size_t i = 0; i + lower.size() <= text.size(); i++) {
        if (starts_with_folded(text, i, lower))
            return true;
    }
    return false;
}

constexpr std::string_view block_tag_names[] = {
    "address", "article", "aside", "base", "basefont", "blockquote", "body", "caption", "center", "col", "colgroup", "dd",
    "details", "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure", "footer", "form", "frame",
    "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hr", "html", "iframe", "legend", "li", "link",
    "main", "menu", "menuitem", "nav", "noframes", "ol", "optgroup", "option", "p", "param", "search", "section",
    "summary", "table", "tbody", "td", "tfoot", "th", "thead", "title", "tr", "track", "ul",
};

// The names are in alphabetical order: those of letter L are block_tags_by_letter[L - 'a'] up to
// the next letter's start.
constexpr auto block_tags_by_letter = [] {
    // 27 entries for 26 letters: the last is an end mark, so the range for 'z' can read the entry
    // after its own start.
    std::array<uint8_t, 27> starts {};
    constexpr size_t count = std::size(block_tag_names);
    size_t k = 0;
    for (size_t letter = 0; letter < 26; letter++) {
        // A letter without names gets the same start as the next letter, an empty range. The three
        // names in 'a' put the start of 'b' at 3, and its four names put the start of 'c' at 7.
        starts[letter] = static_cast<uint8_t>(k);
        while (k < count && static_cast<size_t>(block_tag_names[k][0] - 'a') == letter)
            k++;
    }
    starts[26] = static_cast<uint8_t>(k);
    return starts;
}();
// A name out of order stops the scan for its letter early, so the final index falls short of the
// count and the build fails here instead of lookups silently missing names.
static_assert(block_tags_by_letter[26] == std::size(block_tag_names), "block tag names must stay in alphabetical order");

// A complete open or closing tag at `i` ('<'), alone on its line (condition 7).
bool whole_line_tag(std::string_view s)
{
    size_t n = s.size();
    // The caller has already seen '<' at index 0, so reading starts after it.
    size_t i = 1;
    bool closing = i < n && s[i] == '/';
    if (closing)
        i++;
    if (i >= n || !is_ascii_alpha(s[i]))
        return false;
    while (i < n && (is_ascii_alpha(s[i]) || is_ascii_digit(s[i]) || s[i] == '-'))
        i++;
    if (closing) {
        while (i < n && is_space_or_tab(s[i]))
            i++;
        if (i >= n || s[i] != '>')
            return false;
        i++;
    } else {
        while (true) {
            // Remembers where the whitespace began: an attribute counts only if at least one space
            // or tab precedes it, so `<a b="1"c>` is refused at the 'c'.
            size_t before = i;
            while (i < n && is_space_or_tab(s[i]))
                i++;
            if (i < n && i > before && (is_ascii_alpha(s[i]) || s[i] == '_' || s[i] == ':')) {
                while (i < n && (is_ascii_alpha(s[i]) || is_ascii_digit(s[i]) || std::strchr("_.:-", s[i])))
                    i++;
                size_t after_name = i;
                while (i < n && is_space_or_tab(s[i]))
                    i++;
                // Spaces may stand on both sides of '='. Once '=' is seen a value is required, so
                // `<a b=>` fails.
                if (i < n && s[i] == '=') {
                    i++;
                    while (i < n && is_space_or_tab(s[i]))
                        i++;
                    if (i >= n)
                        return false;
                    if (s[i] == '"' || s[i] == '\'') {
                        char quote = s[i];
                        // A quoted value may hold any byte but its own quote, '>' included. A
                        // value left open on this line rejects the tag, since tags spanning lines
                        // are not accepted here.
                        size_t close = s.find(quote, i + 1);
                        if (close == std::string_view::npos)
                            return false;
                        i = close + 1;
                    } else {
                        size_t start = i;
                        while (i < n && !std::strchr(" \t\"'=<>`", s[i]))
                            i++;
                        if (i == start)
                            return false;
                    }
                } else {
                    // Without '=', the spaces just skipped are given back, because they are the
                    // separator the next attribute needs: in `<a b c>` the space after b
                    // introduces c.
                    i = after_name;
                }
                continue;
            }
            i = before;
            break;
        }
        while (i < n && is_space_or_tab(s[i]))
            i++;
        // Reached by opening tags alone: a closing tag with a slash before '>' has already been
        // refused.
        if (i < n && s[i] == '/')
            i++;
        if (i >= n || s[i] != '>')
            return false;
        i++;
    }
    while (i < n && is_space_or_tab(s[i]))
        i++;
    // Anything but spaces and tabs after '>' disqualifies the line, so `<b> text` stays ordinary
    // text.
    return i == n;
}

// The bytes that may begin a block other than a paragraph.
constexpr auto block_start_bytes = [] {
    // process_line consults this table before it calls try_block_starts, so a byte that begins a
    // new kind of block there must be listed here too, or the block is not recognised. Zero, which
    // process_line uses for a line with nothing left, is not listed and takes the quick way out.
    std::array<bool, 256> table {};
    for (char c : std::string_view("#`~*+_=<>-|:0123456789"))
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

}  // namespace

Parser::Parser(std::string_view text, const Options& given, Renderer& target)
    : doc(text)
    , options(given)
    , renderer(target)
{
    // With indented code switched off the threshold is out of practical reach, so `indented` stays
    // false. Tests that still need the three-column limit therefore compare indent with a number
    // of their own.
    code_indent = options.no_indented_code_blocks ? UINT32_MAX : 4;
    reference_budget = doc.size() > minimum_reference_budget ? doc.size() : minimum_reference_budget;
    url_autolinks = options.permissive_autolinks || options.permissive_url_autolinks;
    www_autolinks = options.permissive_autolinks || options.permissive_www_autolinks;
    email_autolinks = options.permissive_autolinks || options.permissive_email_autolinks;
    // These bytes are special whatever the options are; those below are added only when an option
    // needs them. The explicit length of 10 counts each escape as one byte.
    for (unsigned char c : std::string_view("\n\r!&*[\\]_`", 10))
        special[c] = true;
    special[0] = true;
    if (!options.no_html_spans)
        special['<'] = true;
    if (options.strikethrough)
        special['~'] = true;
    if (url_autolinks || email_autolinks)
        special[':'] = true;
    if (www_autolinks)
        special['.'] = true;
    if (email_autolinks)
        special['@'] = true;
    if (options.wiki_links)
        special['['] = true;
}

Status Parser::run()
{
    Status status = renderer.enter_block(BlockType::Document, 0, 0);
    if (status != status_continue)
        return status;
    // The root must be block 0, because process_line starts each walk from that index.
    blocks.push_back(Block { BlockType::Document });
    tip = 0;
    size_t at = 0;
    // Most documents hold no carriage return: their lines end at the next line feed, which memchr
    // finds a vector at a time.
    bool has_carriage_returns = doc.find('\r') != std::string_view::npos;
    while (at < doc.size()) {
        size_t end;
        if (has_carriage_returns) {
            end = at;
            while (end < doc.size() && doc[end] != '\n' && doc[end] != '\r')
                end++;
        } else {
            end = doc.find('\n', at);
            if (end == std::string_view::npos)
                end = doc.size();
        }
        line_start = static_cast<uint32_t>(at);
        process_line(doc.substr(at, end - at));
        // A carriage return followed by a line feed is one line break; without this step the line
        // feed would produce an extra blank line and make lists loose.
        if (end < doc.size() && doc[end] == '\r' && end + 1 < doc.size() && doc[end + 1] == '\n')
            end++;
        // Steps over the line break. After a last line without one, this lands beyond the end and
        // the loop stops; a break at the very end does not produce another empty line.
        at = end + 1;
    }
    // finalize moves tip to the parent, so this closes the innermost block first and ends after
    // the root. Lists and items rely on that order, as they read the end lines of their children.
    while (tip != no_node)
        finalize(tip, line_number);
    // The failure met while joining paragraph lines is acted on here, before any block is
    // rendered, since definitions may have been missed.
    if (scratch.failed())
        return status_out_of_memory;
    status = render_blocks();
    if (status != status_continue)
        return status;
    return renderer.leave_block(BlockType::Document, 0);
}

void Parser::find_next_nonspace()
{
    // Asked again at the same place of the line (after a paragraph continues, say): the same answer.
    if (offset == nonspace_offset && column == nonspace_column)
        return;
    nonspace_offset = offset;
    nonspace_column = column;
    uint32_t i = offset;
    uint32_t columns = column;
    while (i < current.size()) {
        char c = current[i];
        if (c == ' ') {
            i++;
            columns++;
        } else if (c == '\t') {
            i++;
            // Tab stops lie at multiples of four columns, counted from the start of the whole line
            // and not from the container: a tab at column 1 leads to column 4 and is worth 3.
            columns += 4 - (columns % 4);
        } else {
            break;
        }
    }
    blank = i >= current.size();
    next_nonspace = i;
    next_nonspace_column = columns;
    // Measured from the current column, so it is the indentation inside the containers already
    // matched. After "> " the marker's own width no longer counts.
    indent = next_nonspace_column - column;
    indented = indent >= code_indent;
}

// Moves the cursor by `count` columns or by `count` bytes, depending on the flag. The difference
// matters only at tabs: in byte mode a tab is one step however wide it is, in column mode it can
// be taken in part. Stops quietly at the end of the line.
void Parser::advance_offset(uint32_t count, bool columns)
{
    while (count > 0 && offset < current.size()) {
        if (current[offset] == '\t') {
            uint32_t to_tab = 4 - (column % 4);
            if (columns) {
                // When the tab is wider than what is asked for, the cursor stays on it with a
                // higher column. For a tab at column 2 and a count of 1, column becomes 3 and
                // offset stays; the next column moves past the tab.
                partially_consumed_tab = to_tab > count;
                uint32_t advance = to_tab > count ? count : to_tab;
                column += advance;
                offset += partially_consumed_tab ? 0 : 1;
                count -= advance;
            } else {
                partially_consumed_tab = false;
                column += to_tab;
                offset++;
                count--;
            }
        } else {
            partially_consumed_tab = false;
            offset++;
            column++;
            count--;
        }
    }
}

void Parser::advance_next_nonspace()
{
    // Uses the result of the last find_next_nonspace, so that must have run on this line at or
    // before the present position.
    offset = next_nonspace;
    column = next_nonspace_column;
    partially_consumed_tab = false;
}

// 0: the block continues; 1: it does not; 2: the line ended the block (a closing fence).
int Parser::continue_block(uint32_t index)
{
    Block& block = blocks[index];
    // Most lines continue a paragraph: a plain test predicts better than the jump table.
    if (block.type == BlockType::Paragraph)
        return blank ? 1 : 0;
    switch (block.type) {
    case BlockType::Quote:
        if (!indented && next_nonspace < current.size() && current[next_nonspace] == '>') {
            advance_next_nonspace();
            advance_offset(1, false);
            // One column after '>' belongs to the marker. Column mode matters for a tab: only one
            // of its columns goes and the rest still counts as indentation of the content.
            if (offset < current.size() && is_space_or_tab(current[offset]))
                advance_offset(1, true);
            return 0;
        }
        return 1;
    case BlockType::ListItem:
        if (blank) {
            // An item that has no content yet ends at a blank line, so text further down cannot
            // join an empty marker.
            if (block.first_child == no_node)
                return 1;
            advance_next_nonspace();
            return 0;
        }
        // Text must reach the column where the item's content began. For "10. a" the offset is 0
        // and the padding 4, so following lines need four columns; those columns are then removed,
        // splitting a tab where necessary.
        if (indent >= block.mark_offset + block.padding) {
            advance_offset(block.mark_offset + block.padding, true);
            return 0;
        }
        return 1;
    case BlockType::CodeBlock:
        if (block.fenced) {
            // The separate test against 3 keeps the limit for closing fences when code_indent is
            // set to its maximum.
            if (indent < code_indent && indent <= 3 && next_nonspace < current.size() && current[next_nonspace] == block.fence_char) {
                uint32_t i = next_nonspace;
                while (i < current.size() && current[i] == block.fence_char)
                    i++;
                uint32_t run = i - next_nonspace;
                while (i < current.size() && is_space_or_tab(current[i]))
                    i++;
                // A closing fence is at least as long as the opening one and has nothing but
                // whitespace after it. Three backticks inside a block opened by four are therefore
                // content.
                if (run >= block.fence_length && i == current.size()) {
                    // Closed here so that the fence itself is the last line of the block; the
                    // result 2 makes process_line stop before it adds the fence as text.
                    finalize(index, line_number);
                    return 2;
                }
            }
            // Content loses as much indentation as the opening fence had, and no more. A line with
            // less loses what it has and still continues the block.
            uint32_t skip = block.fence_offset;
            while (skip > 0 && offset < current.size() && is_space_or_tab(current[offset])) {
                advance_offset(1, true);
                skip--;
            }
            return 0;
        }
        if (indent >= code_indent) {
            advance_offset(code_indent, true);
            return 0;
        }
        // A blank line with too little indentation stays in the block for now, as more code may
        // follow; finalize drops the ones left at the end.
        if (blank) {
            advance_next_nonspace();
            return 0;
        }
        return 1;
    case BlockType::HtmlBlock:
        // Conditions 6 and 7 end at a blank line. The others run through blank lines until
        // ends_html_block finds their closing text.
        return blank && (block.html_condition == 6 || block.html_condition == 7) ? 1 : 0;
    case BlockType::Paragraph:
    case BlockType::Table:
        return blank ? 1 : 0;
    case BlockType::Heading:
    case BlockType::ThematicBreak:
        return 1;
    default:
        // Lists and the root do not judge a line themselves. A list stays matched even when its
        // item does not, which lets the next marker join it.
        return 0;
    }
}

uint32_t Parser::add_child(BlockType type, uint32_t at)
{
    // Closes leaves and lists that cannot hold the new block; a paragraph following a list closes
    // the list this way. Callers run close_unmatched first, so tip is already the container the
    // line matched.
    while (!can_contain(blocks[tip].type, type))
        finalize(tip, line_number - 1);
    Block block { type };
    block.parent = tip;
    block.start_line = line_number;
    block.first_line = static_cast<uint32_t>(lines.size());
    uint32_t index = static_cast<uint32_t>(blocks.size());
    Block& parent = blocks[tip];
    block.previous = parent.last_child;
    blocks.push_back(block);
    // The parent is looked up again by index because push_back may move the blocks and leave the
    // earlier reference dangling. Callers holding references across add_child must do the same.
    Block& owner = blocks[blocks[index].parent];
    if (owner.last_child != no_node)
        blocks[owner.last_child].next = index;
    else
        owner.first_child = index;
    owner.last_child = index;
    tip = index;
    (void)at;
    return index;
}

void Parser::add_line()
{
    Block& block = blocks[tip];
    // The line that opens a fence also arrives here. It is swallowed once, so that the stored
    // lines begin with the code.
    if (block.fenced && !block.fence_line_taken) {
        block.fence_line_taken = true;
        return;
    }
    uint32_t start = offset;
    uint32_t spaces = 0;
    if (partially_consumed_tab) {
        start++;
        // The columns of a tab that no container used are kept as a count of spaces, since the
        // document has no bytes for them. With the cursor at column 2 inside a tab, two spaces
        // remain.
        spaces = 4 - (column % 4);
    }
    if (block.type == BlockType::Paragraph) {
        while (start < current.size() && is_space_or_tab(current[start]))
            start++;
        spaces = 0;
    }
    // A block's lines form one contiguous run in `lines`, and its start is fixed when the first
    // one arrives. This also holds for a paragraph emptied of its definitions, whose next line
    // starts a new run.
    if (block.line_count == 0)
        block.first_line = static_cast<uint32_t>(lines.size());
    lines.push_back(Line { line_start + start, line_start + static_cast<uint32_t>(current.size()), spaces });
    block.line_count++;
}

void Parser::close_unmatched()
{
    if (all_closed)
        return;
    // Closes from the old innermost block outwards, up to but not including the last match. The
    // present line is not part of these blocks, so they end on the line before.
    while (old_tip != last_matched) {
        uint32_t parent = blocks[old_tip].parent;
        finalize(old_tip, line_number - 1);
        old_tip = parent;
    }
    // Later calls for the same line then do nothing, so each kind of start can call this without
    // asking whether another has.
    all_closed = true;
}

// Closes one block and makes its parent the tip, so it has to be called for the innermost open
// block; closing an outer one first would leave its children out of reach.
void Parser::finalize(uint32_t index, uint32_t end_line)
{
    Block& block = blocks[index];
    uint32_t parent = block.parent;
    block.open = false;
    block.end_line = end_line;
    switch (block.type) {
    case BlockType::Paragraph:
        finalize_paragraph(block);
        break;
    case BlockType::CodeBlock:
        if (!block.fenced) {
            // Blank lines at the end of indented code are not code. The end line is recomputed
            // from the lines that remain, so the blanks count as a gap when a list checks for
            // looseness.
            while (block.line_count > 0) {
                const Line& last = lines[block.first_line + block.line_count - 1];
                std::string_view text = line_text(last);
                bool empty = true;
                for (char c : text)
                    empty = empty && is_space_or_tab(c);
                if (!empty)
                    break;
                block.line_count--;
            }
            block.end_line = block.start_line + (block.line_count ? block.line_count - 1 : 0);
        }
        break;
    case BlockType::ListItem:
        // An item ends where its last child ends, which keeps trailing blank lines out. An empty
        // item ends on its marker line.
        block.end_line = block.last_child != no_node ? blocks[block.last_child].end_line : block.start_line;
        break;
    case BlockType::UnorderedList:
    case BlockType::OrderedList: {
        block.end_line = blocks[block.last_child].end_line;
        // Loose when a blank line separates two items or two children of an item.
        for (uint32_t item = block.first_child; item != no_node && block.tight; item = blocks[item].next) {
            const Block& it = blocks[item];
            if (it.next != no_node && it.end_line + 1 != blocks[it.next].start_line) {
                block.tight = false;
                break;
            }
            for (uint32_t child = it.first_child; child != no_node; child = blocks[child].next) {
                const Block& c = blocks[child];
                if (c.next != no_node && c.end_line + 1 != blocks[c.next].start_line) {
                    block.tight = false;
                    break;
                }
            }
        }
        break;
    }
    default:
        break;
    }
    tip = parent;
}

void Parser::finalize_paragraph(Block& block)
{
    if (block.line_count == 0) {
        block.swallowed = true;
        return;
    }
    // A definition has to start the paragraph, so this one byte spares ordinary paragraphs the
    // copy below. add_line has already removed leading whitespace.
    if (doc[lines[block.first_line].start] != '[')
        return;
    scratch.clear();
    // The lines are joined in a buffer because in the document they may be separated by quote
    // markers and indentation, while a definition may span several lines.
    for (uint32_t i = 0; i < block.line_count; i++) {
        if (i)
            scratch.push_back('\n');
        scratch.append(line_text(lines[block.first_line + i]));
    }
    if (scratch.failed())
        return;  // the parse reports out of memory at the end of the block phase
    size_t consumed = consume_ref_defs(scratch.view());
    if (consumed == 0)
        return;
    uint32_t consumed_lines = 0;
    for (size_t i = 0; i < consumed; i++)
        consumed_lines += scratch[i] == '\n';
    // Text consumed up to the very end has no final line break to count, so its last line is added
    // here. For "[a]: /u" alone the count goes from 0 to 1; for "[a]: /u" with text below, the
    // break already gives 1.
    if (consumed >= scratch.size() || scratch[consumed - 1] != '\n')
        consumed_lines++;
    if (consumed_lines >= block.line_count) {
        block.line_count = 0;
        block.swallowed = true;
        return;
    }
    // Definitions can be cut off by moving the start, because they take whole lines from the top.
    block.first_line += consumed_lines;
    block.line_count -= consumed_lines;
}

// Reads definitions from the start of `text`; returns the bytes they took (ending after a line
// break, or at the end of the text).
size_t Parser::consume_ref_defs(std::string_view text)
{
    size_t n = text.size();
    size_t at = 0;
    // `at` moves only after a whole definition is accepted. Each break below therefore leaves a
    // failed one, and everything after it, as paragraph text.
    while (at < n && text[at] == '[') {
        size_t i = at + 1;
        size_t label_start = i;
        bool ok = false;
        while (i < n && i - label_start < 1000) {
            char c = text[i];
            // The escaped byte is skipped along with its backslash, so `\]` does not end the label
            // and `\[` does not spoil it.
            if (c == '\\' && i + 1 < n) {
                i += 2;
                continue;
            }
            if (c == '[')
                break;
            if (c == ']') {
                ok = true;
                break;
            }
            i++;
        }
        // The label must have 1 to 999 bytes. The scan goes one further so that a longer label is
        // noticed.
        if (!ok || i == label_start || i - label_start > 999)
            break;
        std::string_view label = text.substr(label_start, i - label_start);
        i++;
        if (i >= n || text[i] != ':')
            break;
        i++;
        auto skip_spaces = [&](size_t& p) {
            while (p < n && is_space_or_tab(text[p]))
                p++;
        };
        // Crosses at most one line break, which allows the destination or the title to sit on the
        // next line. Paragraph lines are not blank, so no empty line can be crossed.
        auto skip_spnl = [&](size_t& p) -> bool {
            skip_spaces(p);
            bool newline = false;
            if (p < n && text[p] == '\n') {
                p++;
                newline = true;
                skip_spaces(p);
            }
            return newline;
        };
        skip_spnl(i);
        // Destination.
        size_t dest_start;
        size_t dest_end;
        // In angle brackets a destination may contain spaces or be empty, but must close on its
        // own line.
        if (i < n && text[i] == '<') {
            size_t j = i + 1;
            bool closed = false;
            while (j < n && text[j] != '\n' && text[j] != '<') {
                if (text[j] == '\\' && j + 1 < n && is_ascii_punctuation(text[j + 1])) {
                    j += 2;
                    continue;
                }
                if (text[j] == '>') {
                    closed = true;
                    break;
                }
                j++;
            }
            if (!closed)
                break;
            dest_start = i + 1;
            dest_end = j;
            i = j + 1;
        } else {
            size_t j = i;
            // Bare destinations end at a space or control byte. Parentheses must balance: "/a(b)"
            // is taken whole, while in "/a)" the scan stops before the ')', which then fails the
            // check for the end of the line.
            int depth = 0;
            while (j < n) {
                unsigned char c = text[j];
                if (c == '\\' && j + 1 < n && is_ascii_punctuation(text[j + 1])) {
                    j += 2;
                    continue;
                }
                if (c <= ' ' || c == 127)
                    break;
                if (c == '(') {
                    depth++;
                } else if (c == ')') {
                    if (depth == 0)
                        break;
                    depth--;
                }
                j++;
            }
            if (j == i || depth != 0)
                break;
            dest_start = i;
            dest_end = j;
            i = j;
        }
        // The destination must be followed by whitespace or the end of its line.
        size_t after_dest = i;
        // p looks ahead on the destination's line while i keeps its place, because the end of the
        // definition depends on whether a title is found.
        size_t p = i;
        skip_spaces(p);
        bool at_line_end = p >= n || text[p] == '\n';
        bool title_on_new_line = false;
        size_t title_start = 0;
        size_t title_end = 0;
        bool have_title = false;
        size_t q = i;
        // A title needs whitespace or a line break before it, so `<u>"t"` is not a destination
        // with a title.
        bool had_space = q < n && (is_space_or_tab(text[q]) || text[q] == '\n');
        title_on_new_line = skip_spnl(q);
        if (had_space && q < n && (text[q] == '"' || text[q] == '\'' || text[q] == '(')) {
            size_t j = link_title_end(text, q);
            bool closed = j != std::string_view::npos;
            if (closed) {
                size_t after = j + 1;
                skip_spaces(after);
                // A title counts only if the rest of its line is empty.
                if (after >= n || text[after] == '\n') {
                    have_title = true;
                    title_start = q + 1;
                    title_end = j;
                    i = after < n ? after + 1 : n;
                }
            }
        }
        if (!have_title) {
            // A failed title does not spoil a definition whose destination ended its line. With
            // "/u" on one line and `"t" x` on the next, the definition stands without a title and
            // the second line stays as text.
            if (!at_line_end)
                break;
            i = p < n ? p + 1 : n;
        }
        (void)after_dest;
        (void)title_on_new_line;
        normalize_label(label, label_scratch);
        if (label_scratch.empty())
            break;
        // The first definition of a label wins; later ones are consumed but do not replace it.
        if (!refs.count(label_scratch)) {
            RefDef def;
            def.destination.assign(text.substr(dest_start, dest_end - dest_start));
            if (have_title)
                def.title.assign(text.substr(title_start, title_end - title_start));
            refs.emplace(label_scratch, std::move(def));
        }
        at = i;
    }
    return at;
}

bool Parser::list_marker(uint32_t container, Block& data)
{
    // The fixed limit of 4 still applies when indented code is switched off and code_indent is out
    // of reach.
    if (indent >= 4 || indent >= code_indent)
        return false;
    std::string_view rest = current.substr(next_nonspace);
    bool in_paragraph = blocks[container].type == BlockType::Paragraph;
    uint32_t length;
    if (!rest.empty() && (rest[0] == '*' || rest[0] == '+' || rest[0] == '-')) {
        data.type = BlockType::ListItem;
        data.ordered = false;
        data.mark = rest[0];
        length = 1;
    } else {
        size_t digits = 0;
        uint32_t number = 0;
        // Reading up to ten digits is enough to detect a number that is too long. Ten may wrap the
        // 32-bit value, but they are refused below, and nine always fit.
        while (digits < rest.size() && digits < 10 && is_ascii_digit(rest[digits])) {
            number = number * 10 + (rest[digits] - '0');
            digits++;
        }
        if (digits == 0 || digits > 9 || digits >= rest.size() || (rest[digits] != '.' && rest[digits] != ')'))
            return false;
        // Inside a paragraph only the number 1 may start a list, so a wrapped sentence whose next
        // line begins with "2019. " stays text.
        if (in_paragraph && number != 1)
            return false;
        data.ordered = true;
        data.mark = rest[digits];
        data.start_number = number;
        length = static_cast<uint32_t>(digits + 1);
    }
    if (length < rest.size() && !is_space_or_tab(rest[length]))
        return false;
    // An empty item cannot interrupt a paragraph: a lone marker below text stays part of it.
    if (in_paragraph) {
        bool only_space = true;
        for (size_t i = length; i < rest.size(); i++)
            only_space = only_space && is_space_or_tab(rest[i]);
        if (only_space)
            return false;
    }
    // All refusals come before this point, so a failed attempt leaves the cursor where it was.
    data.mark_offset = indent;
    advance_next_nonspace();
    advance_offset(length, true);
    uint32_t spaces_start_column = column;
    uint32_t spaces_start_offset = offset;
    bool saved_partial = partially_consumed_tab;
    // Measures the whitespace after the marker in columns and stops at five, the width at which
    // the content is treated as indented code.
    do {
        advance_offset(1, true);
    } while (column - spaces_start_column < 5 && offset < current.size() && is_space_or_tab(current[offset]));
    bool blank_item = offset >= current.size();
    uint32_t spaces_after = column - spaces_start_column;
    // With five or more columns, or nothing after the marker, the content starts one column after
    // it. "-" with five spaces gets padding 2 and leaves four columns for an indented code block;
    // "-" with three spaces gets padding 4.
    if (spaces_after >= 5 || spaces_after < 1 || blank_item) {
        data.padding = length + 1;
        // Goes back to just after the marker, including the state of a split tab, and then takes a
        // single column of whitespace.
        column = spaces_start_column;
        offset = spaces_start_offset;
        partially_consumed_tab = saved_partial;
        if (offset < current.size() && is_space_or_tab(current[offset]))
            advance_offset(1, true);
    } else {
        data.padding = length + spaces_after;
    }
    return true;
}

uint8_t Parser::html_block_start(std::string_view s, bool interrupts_paragraph) const
{
    // The returned number decides how the block ends: 1 to 5 at a closing text, 6 and 7 at a blank
    // line, 0 means no block. Two bytes are required because s[1] is read below.
    if (s.size() < 2 || s[0] != '<')
        return 0;
    auto tag_ends = [&](size_t at) { return at >= s.size() || s[at] == ' ' || s[at] == '\t' || s[at] == '>' || (s[at] == '/' && at + 1 < s.size() && s[at + 1] == '>') || s[at] == '/'; };
    for (std::string_view name : { std::string_view("script"), std::string_view("pre"), std::string_view("style"), std::string_view("textarea") }) {
        // Only opening tags match, since the name is compared directly after '<'. The byte after
        // the name must end it, so `<prefix>` does not count as `<pre>`.
        if (starts_with_folded(s, 1, name) && (s.size() == 1 + name.size() || s[1 + name.size()] == ' ' || s[1 + name.size()] == '\t' || s[1 + name.size()] == '>'))
            return 1;
    }
    if (s.substr(0, 4) == "<!--")
        return 2;
    if (s[1] == '?')
        return 3;
    if (s[1] == '!' && s.size() > 2 && s[2] >= 'A' && s[2] <= 'Z')
        return 4;
    if (s.substr(0, 9) == "<![CDATA[")
        return 5;
    size_t at = s[1] == '/' ? 2 : 1;
    unsigned char first = at < s.size() ? static_cast<unsigned char>(s[at]) | 0x20 : 0;
    if (first < 'a' || first > 'z')
        return !interrupts_paragraph && whole_line_tag(s) ? 7 : 0;
    for (size_t k = block_tags_by_letter[first - 'a']; k < block_tags_by_letter[first - 'a' + 1]; k++) {
        std::string_view name = block_tag_names[k];
        if (starts_with_folded(s, at, name) && tag_ends(at + name.size())) {
            size_t end = at + name.size();
            // A slash after the name is accepted only as part of "/>", so `<div/x>` does not start
            // a block by this rule.
            if (end < s.size() && s[end] == '/' && !(end + 1 < s.size() && s[end + 1] == '>'))
                continue;
            return 6;
        }
    }
    // Any other tag starts a block if it stands alone on its line, as in `<span class="x">`.
    // Within a paragraph it remains inline.
    if (!interrupts_paragraph && whole_line_tag(s))
        return 7;
    return 0;
}

bool Parser::ends_html_block(uint8_t condition, std::string_view rest) const
{
    switch (condition) {
    case 1:
        // Any of the four closing tags ends the block, whichever of them opened it.
        return contains_folded(rest, "</script>") || contains_folded(rest, "</pre>") || contains_folded(rest, "</style>") || contains_folded(rest, "</textarea>");
    case 2:
        return rest.find("-->") != std::string_view::npos;
    case 3:
        return rest.find("?>") != std::string_view::npos;
    case 4:
        return rest.find('>') != std::string_view::npos;
    case 5:
        return rest.find("]]>") != std::string_view::npos;
    default:
        // Conditions 6 and 7 have no closing text; continue_block ends them at a blank line.
        return false;
    }
}

uint32_t Parser::count_cells(const Line& line) const
{
    std::string_view text = line_text(line);
    size_t i = 0;
    while (i < text.size() && is_space_or_tab(text[i]))
        i++;
    if (i < text.size() && text[i] == '|')
        i++;
    uint32_t cells = 0;
    // Starts as true so that an empty row has no cells. At the end it tells whether text follows
    // the last pipe: "a | b" counts one pipe and one remainder, "| a | b |" counts two pipes and
    // no remainder; both give 2.
    bool last_was_pipe = true;
    size_t end = text.size();
    while (end > i && is_space_or_tab(text[end - 1]))
        end--;
    for (; i < end; i++) {
        // An escaped pipe is cell text, so the byte after a backslash is skipped.
        if (text[i] == '\\' && i + 1 < end) {
            i++;
            last_was_pipe = false;
            continue;
        }
        if (text[i] == '|') {
            cells++;
            last_was_pipe = true;
        } else {
            last_was_pipe = false;
        }
    }
    if (!last_was_pipe)
        cells++;
    return cells;
}

// A delimiter row under a paragraph whose last line has as many cells: the paragraph's last line
// becomes the header of a table.
bool Parser::table_underline(uint32_t container)
{
    Block& paragraph = blocks[container];
    if (paragraph.type != BlockType::Paragraph || paragraph.line_count == 0 || indented)
        return false;
    std::string_view s = current.substr(next_nonspace);
    size_t i = 0;
    size_t n = s.size();
    while (n > 0 && is_space_or_tab(s[n - 1]))
        n--;
    // One column without a pipe is not a table, which leaves a plain "---" to the heading and
    // break rules.
    bool pipe_seen = false;
    if (i < n && s[i] == '|') {
        pipe_seen = true;
        i++;
    }
    uint8_t found[128];
    uint32_t columns = 0;
    while (true) {
        while (i < n && is_space_or_tab(s[i]))
            i++;
        // Ends the row after a closing pipe without counting an empty column.
        if (i >= n)
            break;
        bool left = false;
        bool right = false;
        if (s[i] == ':') {
            left = true;
            i++;
        }
        size_t dashes = i;
        while (i < n && s[i] == '-')
            i++;
        if (i == dashes)
            return false;
        if (i < n && s[i] == ':') {
            right = true;
            i++;
        }
        while (i < n && is_space_or_tab(s[i]))
            i++;
        // Colons give the alignment: ":--" left, "--:" right, ":-:" center. Columns past 128 are
        // counted but not written, which keeps the writes inside the array.
        if (columns < 128)
            found[columns] = static_cast<uint8_t>(left && right ? Align::Center : left ? Align::Left : right ? Align::Right : Align::Default);
        columns++;
        if (i >= n)
            break;
        if (s[i] != '|')
            return false;
        pipe_seen = true;
        i++;
    }
    if (columns == 0 || (columns == 1 && !pipe_seen))
        return false;
    if (columns > 128)
        columns = 128;
    // A copy, because the line may be removed from `lines` below and added again for the table.
    Line header = lines[paragraph.first_line + paragraph.line_count - 1];
    if (count_cells(header) != columns)
        return false;
    // Everything above only reads, so a refusal leaves the paragraph as it was for the other
    // rules.
    close_unmatched();
    uint32_t table;
    // If the header is the whole paragraph, that block is turned into the table. Otherwise the
    // paragraph gives up its last line and is closed, and a table starting one line earlier is
    // added beside it.
    if (paragraph.line_count == 1) {
        table = container;
        Block& block = blocks[table];
        block.type = BlockType::Table;
    } else {
        paragraph.line_count--;
        // The header is the last entry of `lines`, since the paragraph is the innermost open block
        // and nothing else has been added since.
        lines.pop_back();
        finalize(container, line_number - 1);
        table = add_child(BlockType::Table, next_nonspace);
        blocks[table].start_line = line_number - 1;
        blocks[table].first_line = static_cast<uint32_t>(lines.size());
        lines.push_back(header);
        blocks[table].line_count = 1;
    }
    Block& block = blocks[table];
    block.columns = columns;
    block.first_align = static_cast<uint32_t>(aligns.size());
    aligns.insert(aligns.end(), found, found + columns);
    // The delimiter row is kept as the table's second line.
    lines.push_back(Line { line_start + next_nonspace, line_start + static_cast<uint32_t>(current.size()), 0 });
    block.line_count++;
    offset = static_cast<uint32_t>(current.size());
    return true;
}

// 0: no start; 1: a container started; 2: a leaf started (the line is its content).
int Parser::try_block_starts(uint32_t& container)
{
    std::string_view rest = current.substr(next_nonspace);
    char c = rest.empty() ? 0 : rest[0];
    Block& open = blocks[container];
    // Block quote.
    if (!indented && c == '>') {
        advance_next_nonspace();
        advance_offset(1, false);
        if (offset < current.size() && is_space_or_tab(current[offset]))
            advance_offset(1, true);
        // As with each kind of start, unmatched blocks are closed once the new block is certain
        // and before it is added, so that it lands in the right parent.
        close_unmatched();
        container = add_child(BlockType::Quote, next_nonspace);
        return 1;
    }
    // ATX heading.
    if (!indented && c == '#') {
        size_t level = 0;
        while (level < rest.size() && rest[level] == '#')
            level++;
        // Seven or more marks are text. A mark run directly against the text, as in "#tag", counts
        // only with the permissive option.
        if (level <= 6 && (level == rest.size() || is_space_or_tab(rest[level]) || options.permissive_atx_headers)) {
            advance_next_nonspace();
            advance_offset(static_cast<uint32_t>(level), false);
            close_unmatched();
            container = add_child(BlockType::Heading, next_nonspace);
            Block& heading = blocks[container];
            heading.level = static_cast<uint8_t>(level);
            size_t start = offset;
            while (start < current.size() && is_space_or_tab(current[start]))
                start++;
            size_t end = current.size();
            while (end > start && is_space_or_tab(current[end - 1]))
                end--;
            size_t closing = end;
            while (closing > start && current[closing - 1] == '#')
                closing--;
            // A closing run of '#' is removed when whitespace precedes it or nothing else is left:
            // "# a ##" gives "a", while "# a#" keeps its mark.
            if (closing < end && (closing == start || is_space_or_tab(current[closing - 1]) || options.permissive_atx_headers)) {
                end = closing;
                while (end > start && is_space_or_tab(current[end - 1]))
                    end--;
            }
            heading.first_line = static_cast<uint32_t>(lines.size());
            lines.push_back(Line { line_start + static_cast<uint32_t>(start), line_start + static_cast<uint32_t>(end), 0 });
            heading.line_count = 1;
            offset = static_cast<uint32_t>(current.size());
            // The result 3 tells process_line that the line is used up, so nothing more is added.
            // The heading stays open until the next line, which cannot continue it.
            return 3;
        }
    }
    // Fenced code.
    if (!indented && (c == '`' || c == '~')) {
        size_t run = 0;
        while (run < rest.size() && rest[run] == c)
            run++;
        // A backtick fence may not have another backtick later on its line, so a code span such as
        // "``` a ```" stays inline. Tildes have no such limit.
        if (run >= 3 && (c == '~' || rest.find('`', run) == std::string_view::npos)) {
            close_unmatched();
            container = add_child(BlockType::CodeBlock, next_nonspace);
            Block& code = blocks[container];
            code.fenced = true;
            code.fence_char = c;
            code.fence_length = static_cast<uint32_t>(run);
            code.fence_offset = indent;
            size_t info = next_nonspace + run;
            while (info < current.size() && is_space_or_tab(current[info]))
                info++;
            code.info_offset = line_start + static_cast<uint32_t>(info);
            advance_next_nonspace();
            advance_offset(static_cast<uint32_t>(run), false);
            return 2;
        }
    }
    // HTML block.
    if (!indented && c == '<' && !options.no_html_blocks) {
        // The second half covers a paragraph that the line could still join lazily, such as one
        // inside a quote whose marker is absent here. Condition 7 may not interrupt that one
        // either.
        bool in_paragraph = open.type == BlockType::Paragraph || (!all_closed && !blank && blocks[tip].type == BlockType::Paragraph);
        if (uint8_t condition = html_block_start(rest, in_paragraph)) {
            close_unmatched();
            // The cursor is left before the indentation, so it is kept in the text of the block.
            container = add_child(BlockType::HtmlBlock, offset);
            blocks[container].html_condition = condition;
            return 2;
        }
    }
    // Table delimiter row.
    if (options.tables && (c == '|' || c == '-' || c == ':') && table_underline(container)) {
        container = tip;
        return 3;
    }
    // Setext heading underline.
    if (!indented && open.type == BlockType::Paragraph && (c == '=' || c == '-')) {
        size_t i = 0;
        while (i < rest.size() && rest[i] == c)
            i++;
        size_t run = i;
        while (i < rest.size() && is_space_or_tab(rest[i]))
            i++;
        if (i == rest.size() && run > 0) {
            close_unmatched();
            // Definitions come off first, so that they do not end up in the heading text. The type
            // changes before finalize runs, which keeps them from being read a second time.
            finalize_paragraph(open);
            Block& paragraph = blocks[container];
            if (paragraph.line_count > 0) {
                paragraph.type = BlockType::Heading;
                paragraph.level = c == '=' ? 1 : 2;
                paragraph.setext = true;
                paragraph.swallowed = false;
                offset = static_cast<uint32_t>(current.size());
                finalize(container, line_number);
                container = tip;
                return 3;
            }
            // Only definitions were above: the underline is paragraph text.
            paragraph.swallowed = false;
        }
    }
    // Thematic break.
    if (!indented && (c == '*' || c == '-' || c == '_') && !(break_blocker_line == line_number && break_blocker_char == c && line_start + next_nonspace <= break_blocker)) {
        size_t count = 0;
        bool ok = true;
        for (size_t i = 0; i < rest.size(); i++) {
            char b = rest[i];
            if (b == c)
                count++;
            else if (!is_space_or_tab(b)) {
                // "- - - - a" opens one list per mark: remember what spoils the rest of the line,
                // so the nested starts do not each rescan it.
                ok = false;
                break_blocker_line = line_number;
                break_blocker_char = c;
                break_blocker = line_start + static_cast<uint32_t>(next_nonspace + i);
                break;
            }
        }
        if (ok && count >= 3) {
            close_unmatched();
            container = add_child(BlockType::ThematicBreak, next_nonspace);
            offset = static_cast<uint32_t>(current.size());
            // A break takes no further text, so it is closed at once and its parent becomes the
            // container again.
            finalize(container, line_number);
            container = tip;
            return 3;
        }
    }
    // List item.
    if (c == '*' || c == '+' || c == '-' || (c >= '0' && c <= '9')) {
        Block data { BlockType::ListItem };
        uint32_t saved_offset = offset;
        uint32_t saved_column = column;
        if (list_marker(container, data)) {
            close_unmatched();
            Block& parent = blocks[tip];
            // An item joins the open list only if kind and mark both match: going from '-' to '*',
            // or from "1." to "1)", starts a new list. add_child then closes the old one, as a
            // list cannot hold a list.
            bool same_list = (parent.type == BlockType::UnorderedList || parent.type == BlockType::OrderedList) && parent.mark == data.mark && parent.ordered == data.ordered;
            if (!same_list) {
                uint32_t list = add_child(data.ordered ? BlockType::OrderedList : BlockType::UnorderedList, next_nonspace);
                blocks[list].ordered = data.ordered;
                blocks[list].mark = data.mark;
                // The list takes the number of its first item; the numbers of later items do not
                // affect it.
                blocks[list].start_number = data.start_number;
            }
            container = add_child(BlockType::ListItem, next_nonspace);
            Block& item = blocks[container];
            item.ordered = data.ordered;
            item.mark = data.mark;
            item.start_number = data.start_number;
            item.mark_offset = data.mark_offset;
            item.padding = data.padding;
            if (options.tasklists) {
                size_t at = offset;
                size_t spaces = 0;
                while (at < current.size() && is_space_or_tab(current[at]) && spaces < 3) {
                    at++;
                    spaces++;
                }
                // The box must be followed by whitespace or the end of the line, so "[x](u)" is
                // still read as a link.
                if (at + 2 < current.size() && current[at] == '[' && current[at + 2] == ']' && (current[at + 1] == ' ' || current[at + 1] == 'x' || current[at + 1] == 'X')
                    && (at + 3 == current.size() || is_space_or_tab(current[at + 3]))) {
                    item.task = static_cast<uint8_t>(current[at + 1]);
                    // The box is removed from the item's text. The padding stays as measured, so
                    // following lines need no extra indentation for it.
                    while (offset < at + 3)
                        advance_offset(1, false);
                    while (offset < current.size() && is_space_or_tab(current[offset]))
                        advance_offset(1, false);
                }
            }
            return 1;
        }
        offset = saved_offset;
        column = saved_column;
    }
    // Indented code.
    if (indented && blocks[tip].type != BlockType::Paragraph && blocks[tip].type != BlockType::Table && !blank) {
        advance_offset(code_indent, true);
        close_unmatched();
        container = add_child(BlockType::CodeBlock, offset);
        return 2;
    }
    return 0;
}

void Parser::process_line(std::string_view line)
{
    current = line;
    // Invalidates the cached search; offset and column start at 0 on each line and could otherwise
    // match the previous line's result.
    nonspace_offset = UINT32_MAX;
    line_number++;
    offset = 0;
    column = 0;
    blank = false;
    partially_consumed_tab = false;
    old_tip = tip;
    uint32_t container = 0;
    // Continue the open blocks, outermost first.
    while (true) {
        Block& block = blocks[container];
        uint32_t last = block.last_child;
        // Only the last child can still be open, so the open blocks form a single chain and the
        // walk needs no search.
        if (last == no_node || !blocks[last].open)
            break;
        container = last;
        find_next_nonspace();
        int result = continue_block(container);
        if (result == 1) {
            container = blocks[container].parent;
            break;
        }
        if (result == 2)
            return;
    }
    all_closed = container == old_tip;
    last_matched = container;
    BlockType matched_type = blocks[container].type;
    // Code and HTML take the rest of the line as it stands, so no block may start inside them.
    // Paragraphs are left out because many starts can interrupt them.
    bool matched_leaf = matched_type != BlockType::Paragraph && accepts_lines(matched_type);
    bool line_done = false;
    while (!matched_leaf) {
        find_next_nonspace();
        char c = next_nonspace < current.size() ? current[next_nonspace] : 0;
        if (!indented && !block_start_bytes[static_cast<unsigned char>(c)]) {
            advance_next_nonspace();
            break;
        }
        // A container start leaves the cursor after its marker and the loop runs again, so "> - #
        // a" opens a quote, a list with an item, and a heading from one line.
        int result = try_block_starts(container);
        if (result == 0) {
            advance_next_nonspace();
            break;
        }
        if (result == 2)
            matched_leaf = true;
        if (result == 3) {
            line_done = true;
            break;
        }
    }
    if (line_done)
        return;
    // Nothing new has started, for that would have closed the unmatched blocks. In "> a" followed
    // by "b", the second line joins the paragraph although its quote marker is absent, and the
    // quote stays open with it.
    if (!all_closed && !blank && blocks[tip].type == BlockType::Paragraph) {
        // A lazy continuation line.
        add_line();
        return;
    }
    close_unmatched();
    BlockType type = blocks[container].type;
    if (accepts_lines(type) && container == tip) {
        add_line();
        Block& block = blocks[container];
        // The line that opens the block is tested as well, so a comment written on one line is
        // closed on that line.
        if (type == BlockType::HtmlBlock && block.html_condition >= 1 && block.html_condition <= 5 && ends_html_block(block.html_condition, current.substr(offset)))
            finalize(container, line_number);
    } else if (type == BlockType::Table && container == tip && !blank) {
        lines.push_back(Line { line_start + offset, line_start + static_cast<uint32_t>(current.size()), 0 });
        blocks[container].line_count++;
    } else if (offset < current.size() && !blank) {
        add_child(BlockType::Paragraph, offset);
        advance_next_nonspace();
        add_line();
    }
}

}  // namespace md
