// The parser's entry and its rendering pass: after block analysis the block tree is walked once
// (with parent links, so a deeply nested document costs no call stack) and every paragraph,
// heading and table cell goes through inline analysis.

#include "markdown/parser.h"

namespace md {

namespace {

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

// Block types that render_blocks descends into through child links. A table is not one of them:
// its rows and cells exist only as lines, which render_table splits while rendering.
bool is_container(BlockType type)
{
    return type == BlockType::Quote || type == BlockType::UnorderedList || type == BlockType::OrderedList || type == BlockType::ListItem;
}

}  // namespace

// The result is a view into the caller's bytes, so it lives only as long as they do. At most one
// mark is dropped, and a text shorter than three bytes comes back unchanged.
std::string_view without_bom(std::string_view text)
{
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        return text.substr(3);
    return text;
}

// The mark is dropped before anything is measured, so every offset handed to the renderer counts
// from the stripped text. A source too long for 32-bit offsets is refused before the first
// callback; UINT32_MAX itself stays out of range.
Status parse(const char* text, size_t length, const Options& options, Renderer& renderer)
{
    std::string_view source = without_bom(std::string_view(text, length));
    // Offsets are 32-bit.
    if (source.size() > UINT32_MAX - 1)
        return status_out_of_memory;
    Parser parser(source, options, renderer);
    return parser.run();
}

// Sends the text in pieces cut at each NUL, which becomes a NullChar call with no bytes: "a", NUL,
// "b" gives text "a", NullChar, text "b". The first status other than continue ends it.
Status Parser::emit_code_text(TextType type, std::string_view text)
{
    // A NUL byte never reaches a renderer as text.
    size_t start = 0;
    for (size_t i = text.find('\0'); i != std::string_view::npos; i = text.find('\0', start)) {
        if (i > start) {
            Status status = renderer.text(type, text.data() + start, i - start);
            if (status != status_continue)
                return status;
        }
        Status status = renderer.text(TextType::NullChar, "", 0);
        if (status != status_continue)
            return status;
        start = i + 1;
    }
    // Empty input still makes one call of length zero, while text that ends in a NUL gets no empty
    // piece after it.
    if (start < text.size() || text.empty())
        return renderer.text(type, text.data() + start, text.size() - start);
    return status_continue;
}

// Splits one source line into exactly `columns` cells. Missing cells are rendered empty and
// surplus ones are dropped, so each row matches the table's column count whatever the line holds.
Status Parser::render_row(const Line& line, bool header, uint32_t columns, uint32_t first_align)
{
    std::string_view row = line_text(line);
    size_t i = 0;
    size_t n = row.size();
    while (i < n && is_space_or_tab(row[i]))
        i++;
    while (n > i && is_space_or_tab(row[n - 1]))
        n--;
    // Only one leading pipe is skipped. A closing pipe needs no such step: in "| a | b |" the scan
    // for "b" steps past the last pipe to i == n, so no further cell has content.
    if (i < n && row[i] == '|')
        i++;
    Status status = renderer.enter_block(BlockType::TableRow, 0, 0);
    if (status != status_continue)
        return status;
    BlockType cell_type = header ? BlockType::TableHeaderCell : BlockType::TableDataCell;
    uint32_t cell = 0;
    std::string unescaped;
    while (cell < columns) {
        std::string_view content;
        bool have = i < n;
        if (have) {
            size_t start = i;
            bool escaped_pipe = false;
            while (i < n && row[i] != '|') {
                // A backslash takes the next byte with it, so "\|" does not end the cell, while in
                // "\\|" the two backslashes pair up and the pipe does. A backslash as the last
                // byte is an ordinary one, which keeps i from passing n.
                if (row[i] == '\\' && i + 1 < n) {
                    escaped_pipe = escaped_pipe || row[i + 1] == '|';
                    i += 2;
                    continue;
                }
                i++;
            }
            size_t end = i;
            if (i < n)
                i++;
            while (start < end && is_space_or_tab(row[start]))
                start++;
            while (end > start && is_space_or_tab(row[end - 1]))
                end--;
            content = row.substr(start, end - start);
            // Only the backslash directly before a pipe is removed, "a \| b" becoming "a | b";
            // other escapes stay for inline analysis. The copy is made only when needed, and
            // `content` then points into `unescaped`, which must stay untouched until
            // render_inlines returns.
            if (escaped_pipe) {
                unescaped.clear();
                for (size_t k = 0; k < content.size(); k++) {
                    if (content[k] == '\\' && k + 1 < content.size() && content[k + 1] == '|')
                        continue;
                    unescaped.push_back(content[k]);
                }
                content = unescaped;
            }
        }
        // A table's alignments lie together in `aligns`, one per column from first_align, so the
        // index is good only while cell is below the table's column count.
        uint32_t align = aligns[first_align + cell];
        status = renderer.enter_block(cell_type, align, 0);
        if (status == status_continue && !content.empty())
            status = render_inlines(content);
        if (status == status_continue)
            status = renderer.leave_block(cell_type, align);
        if (status != status_continue)
            return status;
        cell++;
    }
    return renderer.leave_block(BlockType::TableRow, 0);
}

Status Parser::render_table(const Block& table)
{
    Status status = renderer.enter_block(BlockType::Table, table.columns, 0);
    if (status == status_continue)
        status = renderer.enter_block(BlockType::TableHead, 0, 0);
    if (status == status_continue)
        status = render_row(lines[table.first_line], true, table.columns, table.first_align);
    if (status == status_continue)
        status = renderer.leave_block(BlockType::TableHead, 0);
    if (status == status_continue && table.line_count > 2) {
        status = renderer.enter_block(BlockType::TableBody, 0, 0);
        for (uint32_t i = 2; i < table.line_count && status == status_continue; i++)
            status = render_row(lines[table.first_line + i], false, table.columns, table.first_align);
        if (status == status_continue)
            status = renderer.leave_block(BlockType::TableBody, 0);
    }
    if (status == status_continue)
        status = renderer.leave_block(BlockType::Table, table.columns);
    return status;
}

// Whether the block's lines follow one another in the source with only a line feed between, so
// that their joined text is a slice of it and need not be copied.
bool Parser::lines_adjoin(const Block& block) const
{
    // The start is compared first, so doc[end] is read only when another line begins right behind
    // it. Any wider gap, such as a stripped indent or a quote mark, makes the lines not adjoin.
    for (uint32_t i = 1; i < block.line_count; i++) {
        uint32_t end = lines[block.first_line + i - 1].end;
        if (lines[block.first_line + i].start != end + 1 || doc[end] != '\n')
            return false;
    }
    return true;
}

Status Parser::render_leaf(const Block& block)
{
    switch (block.type) {
    case BlockType::Paragraph:
    case BlockType::Heading: {
        bool tight = false;
        // Only a paragraph directly inside a list item can be tight; the item's parent is the
        // list, which holds the flag. A tight paragraph sends its inline content without
        // enter_block or leave_block.
        if (block.type == BlockType::Paragraph && block.parent != no_node && blocks[block.parent].type == BlockType::ListItem)
            tight = blocks[blocks[block.parent].parent].tight;
        uint32_t data = block.type == BlockType::Heading ? block.level : 0;
        uint32_t flags = block.setext ? BlockFlags::setext_heading : 0;
        Status status = tight ? status_continue : renderer.enter_block(block.type, data, flags);
        if (status != status_continue)
            return status;
        std::string_view text;
        if (block.line_count == 1 || lines_adjoin(block)) {
            const Line& first = lines[block.first_line];
            text = doc.substr(first.start, lines[block.first_line + block.line_count - 1].end - first.start);
        } else {
            // The joined text is built in the shared buffer, and the view taken from it holds
            // until the next block that needs joining clears it. Appends after a failed growth are
            // dropped, so one check after the loop covers them all.
            scratch.clear();
            for (uint32_t i = 0; i < block.line_count; i++) {
                if (i)
                    scratch.push_back('\n');
                scratch.append(line_text(lines[block.first_line + i]));
            }
            if (scratch.failed())
                return status_out_of_memory;
            text = scratch.view();
        }
        // Spaces and tabs at the very end are cut, while those before inner line feeds remain,
        // since in Markdown they can mark a hard break. If nothing is left, the block is still
        // entered and left, without inline analysis.
        while (!text.empty() && is_space_or_tab(text.back()))
            text.remove_suffix(1);
        if (!text.empty())
            status = render_inlines(text);
        if (status != status_continue)
            return status;
        return tight ? status_continue : renderer.leave_block(block.type, data);
    }
    case BlockType::ThematicBreak: {
        Status status = renderer.enter_block(block.type, 0, 0);
        return status == status_continue ? renderer.leave_block(block.type, 0) : status;
    }
    case BlockType::CodeBlock: {
        // An indented code block has no info string and passes 0, which is also a possible offset;
        // the fenced_code flag is what tells the two apart.
        uint32_t data = block.fenced ? block.info_offset : 0;
        uint32_t flags = block.fenced ? BlockFlags::fenced_code : 0;
        Status status = renderer.enter_block(block.type, data, flags);
        for (uint32_t i = 0; i < block.line_count && status == status_continue; i++) {
            const Line& line = lines[block.first_line + i];
            // The columns left over from a split tab are not in the source slice, so they are sent
            // one space at a time ahead of the line's own text.
            for (uint32_t s = 0; s < line.leading_spaces && status == status_continue; s++)
                status = renderer.text(TextType::Normal, " ", 1);
            if (status == status_continue)
                status = emit_code_text(TextType::Normal, line_text(line));
            // Every line gets its line feed, the last one included, so non-empty code ends in a
            // line feed and a block without lines sends no text.
            if (status == status_continue)
                status = renderer.text(TextType::Normal, "\n", 1);
        }
        return status == status_continue ? renderer.leave_block(block.type, data) : status;
    }
    case BlockType::HtmlBlock: {
        Status status = renderer.enter_block(block.type, 0, 0);
        for (uint32_t i = 0; i < block.line_count && status == status_continue; i++) {
            const Line& line = lines[block.first_line + i];
            for (uint32_t s = 0; s < line.leading_spaces && status == status_continue; s++)
                status = renderer.text(TextType::Html, " ", 1);
            if (status == status_continue)
                status = emit_code_text(TextType::Html, line_text(line));
            if (status == status_continue)
                status = renderer.text(TextType::Html, "\n", 1);
        }
        return status == status_continue ? renderer.leave_block(block.type, 0) : status;
    }
    case BlockType::Table:
        return render_table(block);
    default:
        return status_continue;
    }
}

// Walks the tree depth first from the root's first child; the root itself is not announced here. A
// container is entered on the way down and left on the way up. A status other than continue
// returns at once, and blocks still open then get no leave_block.
Status Parser::render_blocks()
{
    uint32_t node = blocks[0].first_child;
    // Computed from the block both on entering and on leaving, so the two calls carry the same
    // data.
    auto container_data = [](const Block& b) -> uint32_t {
        if (b.type == BlockType::OrderedList)
            return b.start_number;
        if (b.type == BlockType::ListItem)
            return b.task;
        return 0;
    };
    while (node != no_node) {
        const Block& block = blocks[node];
        Status status;
        if (is_container(block.type)) {
            uint32_t flags = BlockFlags::container_opener;
            if ((block.type == BlockType::UnorderedList || block.type == BlockType::OrderedList) && !block.tight)
                flags |= BlockFlags::loose_list;
            status = renderer.enter_block(block.type, container_data(block), flags);
            if (status != status_continue)
                return status;
            // Leaving a container with children is put off to the climb below; an empty one, such
            // as a list item without content, is left right away.
            if (block.first_child != no_node) {
                node = block.first_child;
                continue;
            }
            status = renderer.leave_block(block.type, container_data(block));
        } else {
            // A swallowed block sends nothing, but the walk still goes on to its siblings and
            // parents.
            status = block.swallowed ? status_continue : render_leaf(block);
        }
        if (status != status_continue)
            return status;
        // Climbs while there is no next sibling, leaving each parent reached. After the last
        // paragraph of the last item, the item is left, then the list, and the walk resumes at the
        // list's sibling. Reaching block 0 ends the walk.
        while (node != no_node && blocks[node].next == no_node) {
            node = blocks[node].parent;
            if (node == 0 || node == no_node)
                return status_continue;
            status = renderer.leave_block(blocks[node].type, container_data(blocks[node]));
            if (status != status_continue)
                return status;
        }
        if (node != no_node)
            node = blocks[node].next;
    }
    return status_continue;
}

// The general autolink option switches on all three kinds, so the result needs no fourth flag. The
// tag filter and heading options are absent here, because html_switches_of carries them.
ParseFlags parse_flags_of(const Options& o)
{
    ParseFlags flags;
    flags.collapse_whitespace = o.collapse_whitespace;
    flags.permissive_atx_headers = o.permissive_atx_headers;
    flags.url_autolinks = o.permissive_autolinks || o.permissive_url_autolinks;
    flags.www_autolinks = o.permissive_autolinks || o.permissive_www_autolinks;
    flags.email_autolinks = o.permissive_autolinks || o.permissive_email_autolinks;
    flags.no_indented_code_blocks = o.no_indented_code_blocks;
    flags.no_html_blocks = o.no_html_blocks;
    flags.no_html_spans = o.no_html_spans;
    flags.tables = o.tables;
    flags.strikethrough = o.strikethrough;
    flags.tasklists = o.tasklists;
    flags.latex_math = o.latex_math;
    flags.wiki_links = o.wiki_links;
    flags.underline = o.underline;
    flags.hard_soft_breaks = o.hard_soft_breaks;
    return flags;
}

// Packs the renderer's switches into separate bits: heading_ids with autolink_headings gives 0x100
// | 0x10000 = 0x10100.
uint32_t html_switches_of(const Options& o)
{
    return (o.tag_filter ? HtmlSwitches::tag_filter : 0) | (o.heading_ids ? HtmlSwitches::heading_ids : 0) | (o.autolink_headings ? HtmlSwitches::autolink_headings : 0);
}

}  // namespace md
