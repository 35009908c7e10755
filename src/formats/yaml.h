#pragma once
// The YAML reader: a whole YAML stream becomes one syntax-tree expression of the same shapes the JSON
// and TOML readers produce. The scanner (yaml_scanner.cpp) hands tokens to a recursive-descent parser
// (yaml_parser.cpp); the first problem ends the parse with exactly one message in the log. Never
// throws; nesting is bounded by the remaining stack, aliases and merges by budgets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <mimalloc.h>

#include "base/static_string_map.h"
#include "formats/format_errors.h"
#include "toolchain/ast.h"
#include "toolchain/logger.h"

namespace kiv {

enum class YAMLTokenKind : uint8_t {
    Scalar, Eof, SequenceEntry, MappingKey, MappingValue, FlowEntry, FlowSequenceStart, FlowSequenceEnd,
    FlowMappingStart, FlowMappingEnd, Anchor, Alias, Tag, Directive, Reserved, DocumentStart, DocumentEnd,
};

enum class YAMLTagKind : uint8_t { None, NonSpecific, Bool, Int, Float, Null, Str, Verbatim, Other };

enum class YAMLError : uint8_t {
    OutOfMemory, UnexpectedToken, UnexpectedEof, InvalidDirective, UnexpectedCharacter, TabIndentation,
    UnresolvedTagHandle, UnresolvedAlias, MultilineImplicitKey, MultipleAnchors, MultipleTags,
    UnexpectedDocumentStart, UnexpectedDocumentEnd, MultipleYamlDirectives, InvalidIndentation, StackOverflow,
    ExcessiveAliasing,
};
// The logged text of an error; empty for the two that are returned without a message.
std::string_view yaml_error_message(YAMLError error);

// The value of a scalar token. A borrowed text is a range of the input; an owned one was built.
struct ScalarValue {
    enum Kind : uint8_t { String, Null, Bool, Number };
    Kind kind = String;
    bool boolean = false;
    bool owned = false;
    double number = 0;
    std::string_view borrowed;
    std::string text;

    std::string_view string() const { return owned ? std::string_view(text) : borrowed; }
    // The expression of the value at the token's start; owned text is copied into `allocator`.
    ast::Expr to_expr(int32_t loc, mi_heap_t* allocator) const;
};

struct YAMLToken {
    YAMLTokenKind kind = YAMLTokenKind::Eof;
    ScalarValue value;          // scalars
    std::string_view name;      // anchors and aliases: the name; tags: the suffix or verbatim text
    YAMLTagKind tag = YAMLTagKind::None;
    bool multi_line = false;
    bool quoted = false;
    uint64_t start = 0;
    uint64_t column = 0;
    uint64_t line = 1;
    uint64_t line_start = 0;    // where the token's line begins, for the parser's re-scan
};

struct ScanOptions {
    std::optional<uint64_t> indicator_column;
    YAMLTagKind tag = YAMLTagKind::None;
    bool at_line_start = false;
    bool skip_flow_indent_check = false;

    static ScanOptions after_indicator(uint64_t column)
    {
        ScanOptions options;
        options.indicator_column = column;
        return options;
    }
    static ScanOptions with_tag(YAMLTagKind tag)
    {
        ScanOptions options;
        options.tag = tag;
        return options;
    }
    static ScanOptions line_start()
    {
        ScanOptions options;
        options.at_line_start = true;
        return options;
    }
    static ScanOptions after_node()
    {
        ScanOptions options;
        options.skip_flow_indent_check = true;
        return options;
    }
};

template<typename T>
using YAMLResult = std::expected<T, YAMLError>;

// The text of one plain scalar while it is scanned: a range of the input until a fold forces a copy.
struct ScalarBuilder {
    std::string_view input;
    YAMLTagKind allowed = YAMLTagKind::None;
    // Pending blanks (a range of the input) or a fold (LF count; 0 stands for one space).
    uint64_t raw_start = 0, raw_end = 0;
    bool has_raw = false;
    bool has_fold = false;
    uint64_t fold_breaks = 0;
    uint64_t text_start = 0, text_end = 0; // the borrowed range
    bool owned = false;
    std::string text;
    uint64_t start_line = 0;
    bool multi_line = false;
    bool empty() const { return owned ? text.empty() : text_start == text_end; }

    void push_byte(uint64_t position, uint64_t line);
    void flush_separators();
    // The value: a keyword or number when the whole text is one, as the tag allows; else the text.
    ScalarValue finish();
};

struct YAMLParser {
    // ---- scanner state ----
    std::string_view input;
    uint64_t pos = 0;
    uint64_t line_start = 0;
    uint64_t column = 0;
    uint64_t line = 1;
    bool tab_in_indent = false;
    bool in_indent = true; // no token yet on the current line: spaces still count toward `column`
    std::vector<uint8_t> contexts; // 1 block mapping, 2 flow collection, 3 flow key position
    std::vector<uint64_t> indents;
    std::vector<std::string_view> tag_handles;
    YAMLToken token;
    uint64_t previous_token_line = 0;

    // ---- parser state ----
    const logger::Source* source = nullptr;
    mi_heap_t* allocator = nullptr;
    std::optional<uint64_t> document_start_line;
    std::optional<StringHashMap<ast::Expr>> anchors;
    uint64_t merge_budget = 1048576;
    uint64_t alias_budget = 16777216;
    uintptr_t stack_limit = 0;
    bool yaml_directive_seen = false;
    bool returned_explicit_key = false;

    // Reads the whole stream: the root, or an array of the roots of several documents.
    static formats::Result<ast::Expr> parse(const logger::Source& source, logger::Log& log, mi_heap_t* allocator);

    // ---- scanner ----
    YAMLResult<void> next_token(ScanOptions options = {});
    uint64_t skip_line_breaks();
    YAMLResult<void> scan_plain_scalar(YAMLTagKind tag, uint64_t token_column);
    YAMLResult<void> scan_quoted_scalar(char quote);
    YAMLResult<void> scan_block_scalar(bool literal);
    YAMLResult<void> scan_hex_escape(int digits, std::string& out);
    YAMLResult<void> scan_anchor_or_alias(bool is_alias);
    YAMLResult<void> scan_tag();

    bool in_flow() const { return !contexts.empty() && contexts.back() >= 2; }
    bool in_block_mapping() const { return !contexts.empty() && contexts.back() == 1; }
    int byte_at(uint64_t at) const { return at < input.size() ? uint8_t(input[at]) : -1; }
    bool is_end_at(uint64_t at) const { return at >= input.size() || input[at] == '\0'; }
    bool is_break_at(uint64_t at) const { return at < input.size() && (input[at] == '\n' || input[at] == '\r'); }
    bool is_blank_at(uint64_t at) const { return at < input.size() && (input[at] == ' ' || input[at] == '\t'); }
    // Blank, line break, NUL or the end of input.
    bool is_separator_at(uint64_t at) const { return is_end_at(at) || is_blank_at(at) || is_break_at(at); }
    bool is_flow_indicator_at(uint64_t at) const;
    // `---` or `...` at the first byte of a line, followed by a blank, a line break or the end.
    bool is_document_marker_at(uint64_t at, char marker) const;
    void consume_break();

    // ---- parser ----
    struct Located {
        uint64_t start = 0, column = 0, line = 0;
    };
    struct NodeProperties {
        std::optional<std::pair<std::string_view, Located>> anchor, collection_anchor;
        std::optional<std::pair<YAMLTagKind, Located>> tag, collection_tag;
        bool any() const { return anchor || tag || collection_anchor || collection_tag; }
        YAMLTagKind tag_kind() const
        {
            return tag ? tag->first : collection_tag ? collection_tag->first : YAMLTagKind::None;
        }
    };
    struct NodeContext {
        std::optional<uint64_t> parent_column;
        bool explicit_key = false;
        bool flow_pair_allowed = false;
        NodeProperties properties;
    };
    enum class Slot : uint8_t { MappingValue, SequenceItem, ExplicitKey };

    YAMLResult<ast::Expr> parse_stream();
    YAMLResult<void> parse_directive();
    YAMLResult<ast::Expr> parse_node(NodeContext context);
    YAMLResult<ast::Expr> parse_block_node(uint64_t parent_column, uint64_t parent_line, uint64_t empty_position,
                                           Slot slot);
    YAMLResult<ast::Expr> parse_block_sequence(NodeProperties properties);
    YAMLResult<ast::Expr> start_block_mapping(ast::Expr first_key, Located key, bool explicit_key, bool flow_pair,
                                              NodeProperties mapping_properties);
    YAMLResult<ast::Expr> parse_flow_sequence();
    YAMLResult<ast::Expr> parse_flow_mapping();
    YAMLResult<ast::Expr> parse_flow_explicit_key();
    YAMLResult<ast::Expr> implicit_key_test(ast::Expr node, Located at, bool push_key_context,
                                            const NodeContext& context, NodeProperties properties);
    YAMLResult<ast::Expr> finish_node(ast::Expr node, NodeProperties& properties);
    YAMLResult<void> set_anchor(NodeProperties& properties);
    YAMLResult<void> set_tag(NodeProperties& properties);
    ast::Expr empty_node(const NodeProperties& properties, uint64_t position);
    YAMLResult<void> charge_alias(ast::Expr node);
    YAMLResult<void> rescan_without_tag();
    // Appends the message of `error` at `position`; the parse's one message.
    void log_error(logger::Log& log, YAMLError error, uint64_t position) const;
    void define_anchor(std::string_view name, ast::Expr node);
};

} // namespace kiv
