#pragma once
// The parser's state: the block tree built line by line, the link reference definitions, and the
// inline analysis of one block's text at a time. Nothing here recurses per node: the trees are
// index-linked records in vectors, walked with parent links.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "markdown/chunked_vector.h"
#include "markdown/markdown.h"
#include "markdown/output_buffer.h"

namespace md {

inline constexpr uint32_t no_node = UINT32_MAX;

struct Line {
    uint32_t start;
    uint32_t end;
    uint32_t leading_spaces;  // columns of a tab split by a container mark, written as spaces
};

struct Block {
    BlockType type;
    bool open = true;
    bool fenced = false;
    bool fence_line_taken = false;
    bool tight = true;
    bool ordered = false;
    char mark = 0;  // bullet character or ordered delimiter
    char fence_char = 0;
    uint8_t html_condition = 0;
    uint8_t level = 0;
    uint8_t task = 0;
    uint32_t parent = no_node;
    uint32_t first_child = no_node;
    uint32_t last_child = no_node;
    uint32_t next = no_node;
    uint32_t previous = no_node;
    uint32_t first_line = 0;
    uint32_t line_count = 0;
    uint32_t start_line = 0;
    uint32_t end_line = 0;
    uint32_t start_number = 0;
    uint32_t mark_offset = 0;
    uint32_t padding = 0;
    uint32_t fence_length = 0;
    uint32_t fence_offset = 0;
    uint32_t info_offset = 0;
    uint32_t columns = 0;
    uint32_t first_align = 0;
    bool swallowed = false;
    bool setext = false;
};

struct RefDef {
    std::string destination;
    std::string title;
};

enum class InlineKind : uint8_t {
    Text,
    NullChar,
    SoftBreak,
    HardBreak,
    Entity,
    Code,
    Html,
    Emphasis,
    Strong,
    Strikethrough,
    Link,
    Image,
    WikiLink,
};

// One inline node, 32 bytes: text kinds hold an offset range of the subject; links, images and
// wiki links hold the index of their target in `Parser::link_targets`.
struct Inline {
    InlineKind kind = InlineKind::Text;
    bool is_autolink : 1 = false;
    bool needs_mailto : 1 = false;
    bool is_permissive : 1 = false;
    bool needs_http : 1 = false;
    bool mergeable : 1 = false;  // plain text that following plain text may extend
    bool is_bracket : 1 = false;
    uint32_t parent = no_node;
    uint32_t first_child = no_node;
    uint32_t last_child = no_node;
    uint32_t next = no_node;
    uint32_t previous = no_node;
    uint32_t start = 0;
    uint32_t length = 0;
};

struct LinkTarget {
    std::string_view href;
    std::string_view title;
};

class Parser {
public:
    Parser(std::string_view text, const Options&, Renderer&);
    Status run();

private:
    // Block phase.
    void process_line(std::string_view line);
    void find_next_nonspace();
    void advance_offset(uint32_t count, bool columns);
    void advance_next_nonspace();
    int continue_block(uint32_t index);
    int try_block_starts(uint32_t& container);
    uint32_t add_child(BlockType, uint32_t offset);
    void add_line();
    void close_unmatched();
    void finalize(uint32_t index, uint32_t line_number);
    void finalize_paragraph(Block&);
    size_t consume_ref_defs(std::string_view text);
    bool list_marker(uint32_t container, Block& data);
    bool table_underline(uint32_t container);
    uint32_t count_cells(const Line&) const;
    bool ends_html_block(uint8_t condition, std::string_view rest) const;
    uint8_t html_block_start(std::string_view rest, bool interrupts_paragraph) const;
    std::string_view line_text(const Line& line) const { return doc.substr(line.start, line.end - line.start); }

    // Rendering pass.
    Status render_blocks();
    Status render_leaf(const Block&);
    bool lines_adjoin(const Block&) const;
    Status render_table(const Block&);
    Status render_row(const Line&, bool header, uint32_t columns, uint32_t first_align);
    Status emit_code_text(TextType, std::string_view);
    Status render_inlines(std::string_view text);

    // Inline phase.
    void parse_inlines(std::string_view text);
    Status emit_inlines();
    uint32_t new_inline(InlineKind, std::string_view text);
    void append_inline(uint32_t parent, uint32_t child);
    void unlink_inline(uint32_t child);
    void insert_after(uint32_t anchor, uint32_t child);
    void add_text(std::string_view text);
    void flush_text();
    void handle_delimiters(char c);
    void process_emphasis(uint32_t stack_bottom);
    void remove_delimiter(uint32_t index);
    void handle_close_bracket();
    bool parse_inline_link(size_t& pos, std::string_view& destination, std::string_view& title) const;
    size_t link_label_end(size_t pos) const;
    bool lookup_ref(std::string_view label, const RefDef*& found);
    size_t raw_html_end(size_t pos);
    size_t code_span_close(size_t after_opener, size_t run_length);
    bool try_wiki_link();
    bool try_permissive_autolink(char trigger);

    std::string_view doc;
    Options options;
    Renderer& renderer;

    ChunkedVector<Block, 12> blocks;
    ChunkedVector<Line> lines;
    std::vector<uint8_t> aligns;
    std::unordered_map<std::string, RefDef> refs;
    // Bytes of destinations and titles that references may still copy into the output: as many as
    // the document holds, and at least `minimum_reference_budget`.
    static constexpr size_t minimum_reference_budget = 100 * 1024;
    size_t reference_budget = 0;
    // Lines of a block joined, as long as the block: the one parser buffer that grows with the
    // document in one piece, so the one whose failure is reported (as out of memory) instead of
    // ending the process.
    OutputBuffer scratch;
    std::string label_scratch;

    // Per-line state of the block phase.
    std::string_view current;
    uint32_t line_start = 0;
    uint32_t line_number = 0;
    uint32_t offset = 0;
    uint32_t column = 0;
    uint32_t next_nonspace = 0;
    uint32_t next_nonspace_column = 0;
    // Where `find_next_nonspace` last looked on the current line.
    uint32_t nonspace_offset = UINT32_MAX;
    uint32_t nonspace_column = 0;
    uint32_t indent = 0;
    uint32_t code_indent = 4;
    bool blank = false;
    bool indented = false;
    bool partially_consumed_tab = false;
    bool all_closed = true;
    uint32_t tip = 0;
    uint32_t old_tip = 0;
    uint32_t last_matched = 0;
    // The first byte of the current line that keeps its rest from being a thematic break of
    // `break_blocker_char`.
    uint32_t break_blocker_line = 0;
    uint32_t break_blocker = 0;
    char break_blocker_char = 0;

    // Inline phase over `subject`.
    struct Delimiter {
        uint32_t node;
        uint32_t previous;
        uint32_t next;
        uint32_t original_length;
        uint32_t length;
        char character;
        bool can_open;
        bool can_close;
    };
    struct Bracket {
        uint32_t node;
        uint32_t previous_delimiter;
        size_t position;  // of '['
        bool image;
        bool active;
        bool bracket_after;
    };
    std::string_view subject;
    size_t pos = 0;
    size_t pending = 0;
    ChunkedVector<Inline> nodes;
    ChunkedVector<LinkTarget> link_targets;
    std::string_view text_of(const Inline& node) const { return subject.substr(node.start, node.length); }
    ChunkedVector<Delimiter> delimiters;
    uint32_t last_delimiter = no_node;
    ChunkedVector<Bracket> brackets;
    // Brackets below this index can no longer open a link (a link closed above them), and the
    // number of link openers at or above it.
    size_t inactive_below = 0;
    size_t open_link_brackets = 0;
    void push_bracket(const Bracket&);
    void pop_bracket();
    // Last start of a backtick run per length, after one scan of the subject (code_span_close).
    std::unordered_map<size_t, size_t> backtick_runs;
    bool backticks_scanned = false;
    size_t html_comment_horizon = SIZE_MAX;
    size_t html_instruction_horizon = SIZE_MAX;
    size_t html_declaration_horizon = SIZE_MAX;
    size_t html_cdata_horizon = SIZE_MAX;
    bool url_autolinks = false;
    bool www_autolinks = false;
    bool email_autolinks = false;
    bool special[256] = {};
};

}  // namespace md
