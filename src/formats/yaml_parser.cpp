// The YAML parser: recursive descent over the scanner's tokens into the shared syntax-tree shapes,
// with anchors, aliases and merge keys. The first failure ends the parse with one logged message.

#include "formats/yaml.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "sys/stack_check.h"
#include "sys/usage_counters.h"

namespace kiv {

using ast::EArray;
using ast::EObject;
using ast::EString;
using ast::Expr;
using ast::ExprTag;
using ast::Property;

// A GNU statement expression: it yields the moved value, or returns the error from the enclosing
// function. Inside a lambda it leaves the lambda alone, which the `body` lambdas below rely on:
// the code after the call still pops `contexts` and `indents`. Code that pushes onto those stacks
// must pop before it uses this macro.
#define YAML_TRY(expression)                                                                                           \
    ({                                                                                                                 \
        auto try_result_ = (expression);                                                                               \
        if (!try_result_)                                                                                              \
            return std::unexpected(try_result_.error());                                                               \
        std::move(*try_result_);                                                                                       \
    })
#define YAML_TRY_VOID(expression)                                                                                      \
    do {                                                                                                               \
        auto try_result_ = (expression);                                                                               \
        if (!try_result_)                                                                                              \
            return std::unexpected(try_result_.error());                                                               \
    } while (0)

namespace {

// Offsets past the range of a 32-bit location are clamped to INT32_MAX instead of wrapping to a
// negative one.
int32_t loc_of(uint64_t offset) { return offset > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(offset); }

// Must agree with `keys_equal`: keys that compare equal have to hash alike, or `contains` misses
// them. Tags without a case of their own, such as arrays and objects, hash by node address because
// their equality is identity.
uint64_t key_hash(Expr key)
{
    switch (key.tag) {
    case ExprTag::e_string: return key.as<EString>()->hash() ^ 0x5157;
    case ExprTag::e_number: {
        double value = key.number_value();
        if (value == 0)
            value = 0; // 0 and -0 are the same key
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        return bits * 0x9E3779B97F4A7C15ULL;
    }
    case ExprTag::e_boolean: return key.boolean_value() ? 0x11 : 0x10;
    case ExprTag::e_null: return 0x20;
    default: return reinterpret_cast<uintptr_t>(key.data.payload) * 0x9E3779B97F4A7C15ULL + uint64_t(key.tag);
    }
}

// Nothing is converted between types: the string "1" and the number 1 are different keys. Two
// separately written `[a]` keys differ too, while an alias to a collection equals the node it
// names.
bool keys_equal(Expr a, Expr b)
{
    if (a.tag != b.tag)
        return false;
    switch (a.tag) {
    case ExprTag::e_string: return a.as<EString>()->eql(*b.as<EString>());
    case ExprTag::e_number: return a.number_value() == b.number_value();
    case ExprTag::e_boolean: return a.boolean_value() == b.boolean_value();
    case ExprTag::e_null: return true;
    default: return a.data.payload == b.data.payload;
    }
}

// The properties of one mapping as they are read; merge keys copy the properties of other mappings.
struct MappingBuilder {
    YAMLParser& parser;
    std::vector<Property> properties;
    std::unordered_multimap<uint64_t, uint32_t> index; // key hash to property positions, built lazily
    // How many leading properties are already in `index`. Just `contains` fills it, so a mapping
    // without a merge key pays nothing for hashing.
    uint32_t indexed = 0;

    // Adds without looking for the key, so a repeated key, or one written after a merge brought it
    // in, is in the list twice, in reading order.
    void append(Expr key, Expr value)
    {
        Property property;
        property.key = key;
        property.value = value;
        properties.push_back(property);
    }

    // First indexes the properties appended since the last call. Positions stay valid because
    // properties are added at the end and not removed or reordered. A hash match is confirmed with
    // `keys_equal`.
    bool contains(Expr key)
    {
        for (; indexed < properties.size(); indexed++)
            index.emplace(key_hash(properties[indexed].key), indexed);
        auto [first, last] = index.equal_range(key_hash(key));
        for (auto it = first; it != last; ++it) {
            if (keys_equal(properties[it->second].key, key))
                return true;
        }
        return false;
    }

    YAMLResult<void> merge_from(const EObject& source)
    {
        // Walks backwards so that, of a key repeated in the source, the last one is taken and the
        // earlier ones are found present. Keys already in this mapping win over merged ones.
        // Merging {a: 1, b: 2, a: 3} into an empty mapping appends a = 3, then b = 2.
        for (uint32_t i = source.properties.len; i-- > 0;) {
            const Property& property = source.properties[i];
            if (contains(property.key))
                continue;
            // The budget is shared by the whole stream and pays for copied properties; skipped
            // ones are free. Running out ends the parse as "OutOfMemory", without a logged
            // message.
            if (parser.merge_budget == 0)
                return std::unexpected(YAMLError::OutOfMemory);
            parser.merge_budget--;
            append(property.key, property.value);
        }
        return {};
    }

    // Only a plain << merges: a quoted "<<" is an ordinary key (the writer quotes it to keep it
    // one). A plain scalar's text is the input at its location.
    bool is_merge_key(Expr key) const
    {
        if (!key.is(ExprTag::e_string) || !key.as<EString>()->eql_bytes("<<") || key.loc < 0)
            return false;
        const size_t at = size_t(key.loc);
        return at + 2 <= parser.input.size() && parser.input[at] == '<' && parser.input[at + 1] == '<';
    }

    // `<<: *a` copies the properties of one mapping. `<<: [*a, *b]` copies from several in list
    // order, so for a key in both, `a` wins; list items that are not mappings are passed over.
    // With another kind of value, `<<` is stored as an ordinary property.
    YAMLResult<void> add_property(Expr key, Expr value)
    {
        if (is_merge_key(key)) {
            if (value.is(ExprTag::e_object))
                return merge_from(*value.as<EObject>());
            if (value.is(ExprTag::e_array)) {
                for (const Expr& item : value.as<EArray>()->items) {
                    if (item.is(ExprTag::e_object))
                        YAML_TRY_VOID(merge_from(*item.as<EObject>()));
                }
                return {};
            }
        }
        append(key, value);
        return {};
    }

    Expr finish(int32_t loc) const
    {
        EObject object;
        object.properties = ast::List<Property>::copy_of(properties.data(), uint32_t(properties.size()));
        return ast::append_object(object, loc);
    }
};

Expr finish_array(const std::vector<Expr>& items, int32_t loc)
{
    EArray array;
    array.items = ast::List<Expr>::copy_of(items.data(), uint32_t(items.size()));
    return ast::append_array(array, loc);
}

bool ends_document(YAMLTokenKind kind)
{
    return kind == YAMLTokenKind::Eof || kind == YAMLTokenKind::DocumentStart || kind == YAMLTokenKind::DocumentEnd;
}

// Reported at the start of the current token; the others at the scanner position.
bool reported_at_token(YAMLError error)
{
    switch (error) {
    case YAMLError::UnexpectedCharacter:
    case YAMLError::UnresolvedTagHandle:
    case YAMLError::UnexpectedDocumentStart:
    case YAMLError::UnexpectedDocumentEnd:
    case YAMLError::InvalidIndentation:
        return false;
    default:
        return true;
    }
}

} // namespace

// ---- entry ----

formats::Result<Expr> YAMLParser::parse(const logger::Source& source, logger::Log& log, mi_heap_t* allocator)
{
    usage_counters::increment(usage_counters::Feature::yaml_parse);
    if (source.contents.size() > formats::max_source_length) {
        log.add_error(nullptr, logger::Range {}, formats::source_too_large_text); // no location: too far to compute
        return std::unexpected(formats::syntax_error_code());
    }
    YAMLParser parser;
    parser.input = source.contents;
    parser.source = &source;
    parser.allocator = allocator;
    if (parser.input.starts_with("\xEF\xBB\xBF"))
        parser.pos = parser.line_start = 3;
    parser.stack_limit = StackCheck::stack_limit();
    auto result = parser.parse_stream();
    if (result)
        return *result;
    const YAMLError error = result.error();
    if (error == YAMLError::OutOfMemory)
        return std::unexpected(formats::out_of_memory_code());
    if (error == YAMLError::StackOverflow)
        return std::unexpected(formats::stack_overflow_code());
    parser.log_error(log, error, reported_at_token(error) ? parser.token.start : parser.pos);
    return std::unexpected(formats::syntax_error_code());
}

void YAMLParser::log_error(logger::Log& log, YAMLError error, uint64_t position) const
{
    std::string_view text = yaml_error_message(error);
    if (error == YAMLError::UnexpectedCharacter && pos >= input.size())
        text = yaml_error_message(YAMLError::UnexpectedEof);
    log.add_error_at(source, loc_of(std::min<uint64_t>(position, input.size())), text);
}

// Reads one document per round: directives, an optional `---`, one node, then `...` lines. An
// empty input still runs one round and gives null; the lines `a`, `---` and `b` give the array
// ["a", "b"].
YAMLResult<Expr> YAMLParser::parse_stream()
{
    YAML_TRY_VOID(next_token(ScanOptions::line_start()));
    std::vector<Expr> roots;
    for (;;) {
        // Anchors, tag handles and the %YAML flag belong to one document, so an alias cannot reach
        // into an earlier one. The merge and alias budgets are not renewed here and span the
        // stream.
        anchors.reset();
        anchors.emplace();
        tag_handles.clear();
        yaml_directive_seen = false;
        bool directives = false;
        while (token.kind == YAMLTokenKind::Directive) {
            YAML_TRY_VOID(parse_directive());
            directives = true;
            YAML_TRY_VOID(next_token(ScanOptions::line_start()));
        }
        if (token.kind == YAMLTokenKind::DocumentStart) {
            // Kept so that block collections can refuse to start on the `---` line: `--- a: 1`
            // fails, `--- a` passes.
            document_start_line = token.line;
            YAML_TRY_VOID(next_token());
        } else {
            if (directives)
                return std::unexpected(YAMLError::UnexpectedToken);
            document_start_line.reset();
        }
        roots.push_back(YAML_TRY(parse_node({})));
        bool ended = false;
        while (token.kind == YAMLTokenKind::DocumentEnd) {
            const uint64_t end_line = token.line;
            YAML_TRY_VOID(next_token(ScanOptions::line_start()));
            if (token.kind != YAMLTokenKind::Eof && token.line == end_line)
                return std::unexpected(YAMLError::UnexpectedToken);
            ended = true;
        }
        // Tested after the `...` loop, so a closing `...` at the end of the stream adds no empty
        // document. A closing `---` does add one: `a` above `---` gives ["a", null].
        if (token.kind == YAMLTokenKind::Eof)
            break;
        // A further document needs a `---` or a `...` before it. Another leftover token is an
        // error, such as content that the node's parse stopped in front of.
        if (token.kind != YAMLTokenKind::DocumentStart && !ended)
            return std::unexpected(YAMLError::UnexpectedToken);
    }
    if (roots.size() == 1)
        return roots[0];
    return finish_array(roots, -1);
}

// ---- directives ----

YAMLResult<void> YAMLParser::parse_directive()
{
    auto blanks = [&]() {
        uint64_t count = 0;
        while (is_blank_at(pos))
            pos++, count++;
        return count;
    };
    // Optional blanks, a comment after at least one blank, then the end of the line or input.
    auto line_end = [&]() -> YAMLResult<void> {
        const bool blank = blanks() > 0;
        if (blank && byte_at(pos) == '#') {
            while (!is_end_at(pos) && !is_break_at(pos))
                pos++;
        }
        if (!is_end_at(pos) && !is_break_at(pos))
            return std::unexpected(YAMLError::UnexpectedCharacter);
        return {};
    };
    auto digits = [&]() {
        uint64_t count = 0;
        while (byte_at(pos) >= '0' && byte_at(pos) <= '9')
            pos++, count++;
        return count;
    };
    auto is_word = [](int c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    };
    // Prefixes are URIs, so the flow indicators that tags exclude are allowed in them.
    auto is_prefix_char = [](int c) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return true;
        // `strchr` also matches the terminating NUL, so zero must be excluded before the call; the
        // same test keeps out -1, the end of input.
        return c > 0 && std::strchr("-#$&'()*+./:;=?_~@%!,[]", c) != nullptr;
    };

    const uint64_t name_start = pos;
    while (!is_separator_at(pos))
        pos++;
    const std::string_view name = input.substr(name_start, pos - name_start);
    if (name == "YAML") {
        if (yaml_directive_seen)
            return std::unexpected(YAMLError::MultipleYamlDirectives);
        yaml_directive_seen = true;
        // The version is checked for its form, digits around a dot, and its numbers are not used:
        // 1.2 and 9.9 both pass.
        if (blanks() == 0 || digits() == 0 || byte_at(pos) != '.')
            return std::unexpected(YAMLError::UnexpectedCharacter);
        pos++;
        if (digits() == 0)
            return std::unexpected(YAMLError::UnexpectedCharacter);
        return line_end();
    }
    if (name == "TAG") {
        if (blanks() == 0 || byte_at(pos) != '!')
            return std::unexpected(YAMLError::UnexpectedCharacter);
        // Accepts the handles `!`, `!!` and `!word!`. Just the word of a named handle is recorded,
        // `e` for `!e!`; the prefix after it is checked but not kept.
        pos++;
        if (byte_at(pos) == '!') {
            pos++;
        } else if (is_word(byte_at(pos))) {
            const uint64_t word_start = pos;
            while (is_word(byte_at(pos)))
                pos++;
            if (byte_at(pos) != '!')
                return std::unexpected(YAMLError::UnexpectedCharacter);
            tag_handles.push_back(input.substr(word_start, pos - word_start));
            pos++;
        }
        if (blanks() == 0)
            return std::unexpected(YAMLError::UnexpectedCharacter);
        const int first = byte_at(pos);
        const bool escaped = first == '%' && std::isxdigit(byte_at(pos + 1)) && std::isxdigit(byte_at(pos + 2));
        if (first != '!' && !escaped
            && (first < 0 || first == '%' || !is_prefix_char(first) || first == ',' || first == '[' || first == ']'))
            return std::unexpected(YAMLError::InvalidDirective);
        pos++;
        while (byte_at(pos) >= 0 && is_prefix_char(byte_at(pos)))
            pos++;
        return line_end();
    }
    if (name.empty())
        return std::unexpected(YAMLError::UnexpectedCharacter);
    for (char c : name) {
        if (uint8_t(c) < 0x21 || uint8_t(c) == 0x7F)
            return std::unexpected(YAMLError::UnexpectedCharacter);
    }
    // Other directives are accepted and ignored, parameters included. A `#` starts a comment when
    // a blank precedes it, so `a#b` is a single parameter.
    for (;;) {
        const bool blank = blanks() > 0;
        if (is_end_at(pos) || is_break_at(pos))
            return {};
        if (blank && byte_at(pos) == '#') {
            while (!is_end_at(pos) && !is_break_at(pos))
                pos++;
            return {};
        }
        if (!blank)
            return std::unexpected(YAMLError::UnexpectedCharacter);
        while (!is_separator_at(pos))
            pos++;
    }
}

// ---- properties ----

YAMLResult<void> YAMLParser::set_anchor(NodeProperties& properties)
{
    Located at {token.start, token.column, token.line};
    // Two anchors may precede a node when they are on different lines: the earlier can name a
    // mapping and the later its first key, as in `&m` above `&k key: 1`. Two on one line, or a
    // third, are refused.
    if (properties.anchor) {
        if (properties.anchor->second.line == token.line || properties.collection_anchor)
            return std::unexpected(YAMLError::MultipleAnchors);
        properties.collection_anchor = properties.anchor;
    }
    properties.anchor = std::make_pair(token.name, at);
    return {};
}

YAMLResult<void> YAMLParser::set_tag(NodeProperties& properties)
{
    Located at {token.start, token.column, token.line};
    if (properties.tag) {
        if (properties.tag->second.line == token.line || properties.collection_tag)
            return std::unexpected(YAMLError::MultipleTags);
        properties.collection_tag = properties.tag;
    }
    properties.tag = std::make_pair(token.tag, at);
    return {};
}

// Called with a finished node, so an alias inside a node cannot refer to that node, and the tree
// stays free of cycles. An alias holds the node found when it was read; defining the name again
// does not change it.
void YAMLParser::define_anchor(std::string_view name, Expr node) { anchors->put(name, node); }

YAMLResult<Expr> YAMLParser::finish_node(Expr node, NodeProperties& properties)
{
    // Both anchors still being here means that no mapping took the earlier one, so they would name
    // the same node.
    if (properties.anchor && properties.collection_anchor)
        return std::unexpected(YAMLError::MultipleAnchors);
    if (properties.anchor)
        define_anchor(properties.anchor->first, node);
    else if (properties.collection_anchor)
        define_anchor(properties.collection_anchor->first, node);
    return node;
}

Expr YAMLParser::empty_node(const NodeProperties& properties, uint64_t position)
{
    // An explicit `!` or `!!str` makes an absent value the empty string instead of null: `a:
    // !!str` gives "".
    const YAMLTagKind tag = properties.tag_kind();
    if (tag == YAMLTagKind::NonSpecific || tag == YAMLTagKind::Str) {
        ScalarValue empty;
        return empty.to_expr(loc_of(position), allocator);
    }
    return Expr::init_tag(ExprTag::e_null, loc_of(position));
}

// Charges for each node below the alias, and for shared nodes on each path to them, which is the
// size of the fully expanded tree. With `a` = [x, x], `*a` costs 3; with `b` = [*a, *a], `*b`
// costs 1 + 3 + 3 = 7. Without the budget, a few short lines could stand for a tree of exponential
// size. The `pending` list replaces recursion, so depth does not use up the stack.
YAMLResult<void> YAMLParser::charge_alias(Expr node)
{
    std::vector<Expr> pending {node};
    while (!pending.empty()) {
        const Expr e = pending.back();
        pending.pop_back();
        if (alias_budget == 0)
            return std::unexpected(YAMLError::ExcessiveAliasing);
        alias_budget--;
        if (e.is(ExprTag::e_array)) {
            for (const Expr& item : e.as<EArray>()->items)
                pending.push_back(item);
        } else if (e.is(ExprTag::e_object)) {
            for (const Property& property : e.as<EObject>()->properties) {
                pending.push_back(property.key);
                pending.push_back(property.value);
            }
        }
    }
    return {};
}

// Used when a tagged value turns out empty and the token after it belongs to a later entry: with
// `a: !!str` above `1: x`, the `1` was scanned under `!!str`. The scanner goes back to the token's
// start and reads it again with no tag.
YAMLResult<void> YAMLParser::rescan_without_tag()
{
    pos = token.start;
    line = token.line;
    line_start = token.line_start;
    in_indent = false;
    tab_in_indent = false;
    return next_token(ScanOptions::after_indicator(token.column));
}

// ---- nodes ----

YAMLResult<Expr> YAMLParser::parse_node(NodeContext context)
{
    // Nested nodes come through here whatever collection holds them, so this one test bounds the
    // recursion of both the block and the flow parsers.
    if (!StackCheck::is_safe_to_recurse(stack_limit))
        return std::unexpected(YAMLError::StackOverflow);
    NodeProperties& properties = context.properties;
    // Anchors and tags go round the loop, collecting in `properties`, until a token decides the
    // node. On success the current token is the first one that is not part of the node.
    for (;;) {
        switch (token.kind) {
        case YAMLTokenKind::Eof:
        case YAMLTokenKind::DocumentStart:
        case YAMLTokenKind::DocumentEnd:
            return finish_node(empty_node(properties, token.start), properties);
        case YAMLTokenKind::Anchor:
            YAML_TRY_VOID(set_anchor(properties));
            // The tag is passed on past an anchor too, so in `!!str &a 1` the scalar is still
            // scanned under `!!str`.
            YAML_TRY_VOID(next_token(ScanOptions::with_tag(properties.tag_kind())));
            continue;
        case YAMLTokenKind::Tag:
            YAML_TRY_VOID(set_tag(properties));
            YAML_TRY_VOID(next_token(ScanOptions::with_tag(properties.tag_kind())));
            continue;
        case YAMLTokenKind::Alias: {
            if ((properties.anchor && properties.anchor->second.line == token.line)
                || (properties.tag && properties.tag->second.line == token.line))
                return std::unexpected(YAMLError::UnexpectedToken);
            auto* entry = anchors->get(token.name);
            if (!entry)
                return std::unexpected(YAMLError::UnresolvedAlias);
            // The alias shares the anchored node instead of copying it, and the expression keeps
            // the location of the original.
            const Expr node = entry->value;
            YAML_TRY_VOID(charge_alias(node));
            return implicit_key_test(node, {token.start, token.column, token.line}, false, context, properties);
        }
        case YAMLTokenKind::SequenceEntry:
            if ((properties.anchor && properties.anchor->second.line == token.line)
                || (properties.tag && properties.tag->second.line == token.line))
                return std::unexpected(YAMLError::UnexpectedToken);
            return parse_block_sequence(properties);
        case YAMLTokenKind::MappingKey: {
            if (in_flow())
                return std::unexpected(YAMLError::UnexpectedToken);
            if (tab_in_indent)
                return std::unexpected(YAMLError::TabIndentation);
            const Located at {token.start, token.column, token.line};
            indents.push_back(at.column);
            auto scanned = next_token(ScanOptions::after_indicator(at.column + 1));
            if (!scanned) {
                indents.pop_back();
                return std::unexpected(scanned.error());
            }
            auto key = parse_block_node(at.column, at.line, at.start, Slot::ExplicitKey);
            indents.pop_back();
            if (!key)
                return key;
            // A `?` in the column of the open mapping: the loop of that mapping asked for its next
            // key, so the bare key goes back, with the flag telling that it was explicit. In
            // another column the `?` opens a new mapping.
            if (context.parent_column && *context.parent_column == at.column) {
                returned_explicit_key = true;
                return *key;
            }
            return start_block_mapping(*key, at, true, false, properties);
        }
        case YAMLTokenKind::MappingValue: {
            const Located at {token.start, token.column, token.line};
            if (in_flow()) {
                // `[: 1]` gives an item that is a one-pair mapping with a null key.
                if (context.flow_pair_allowed && contexts.back() != 3)
                    return start_block_mapping(empty_node(properties, at.start), at, false, true, {});
                // At a key position (or after properties) the flow mapping reads the `:` itself.
                if (properties.any() || contexts.back() == 3)
                    return finish_node(empty_node(properties, at.start), properties);
                return std::unexpected(YAMLError::UnexpectedToken);
            }
            if (context.parent_column && *context.parent_column == at.column)
                return finish_node(empty_node(properties, at.start), properties);
            if (tab_in_indent)
                return std::unexpected(YAMLError::TabIndentation);
            NodeProperties key_properties = properties;
            key_properties.collection_anchor.reset();
            key_properties.collection_tag.reset();
            NodeProperties mapping_properties;
            mapping_properties.anchor = properties.collection_anchor;
            Expr key = YAML_TRY(finish_node(empty_node(properties, at.start), key_properties));
            return start_block_mapping(key, at, false, false, mapping_properties);
        }
        case YAMLTokenKind::FlowSequenceStart:
        case YAMLTokenKind::FlowMappingStart: {
            const Located at {token.start, token.column, token.line};
            // YAML lets a `:` follow a quoted or bracketed key directly, as in `["a":1]`, so the
            // token after such an item is scanned in key position. Quoted scalars below get the
            // same treatment.
            const bool push_key_context = context.flow_pair_allowed && in_flow();
            Expr node = token.kind == YAMLTokenKind::FlowSequenceStart ? YAML_TRY(parse_flow_sequence())
                                                                       : YAML_TRY(parse_flow_mapping());
            return implicit_key_test(node, at, push_key_context, context, properties);
        }
        case YAMLTokenKind::Directive:
        case YAMLTokenKind::Reserved:
            return std::unexpected(YAMLError::UnexpectedToken);
        case YAMLTokenKind::Scalar: {
            const Located at {token.start, token.column, token.line};
            // Converted now, since the look-ahead in `implicit_key_test` overwrites `token`.
            const Expr node = token.value.to_expr(loc_of(token.start), allocator);
            const bool push_key_context = token.quoted && context.flow_pair_allowed && in_flow();
            return implicit_key_test(node, at, push_key_context, context, properties);
        }
        default:
            // The kinds left are `,`, `]` and `}`. After an anchor or a tag they close an empty
            // node: `[!!str , a]` gives ["", "a"].
            if (properties.any())
                return finish_node(empty_node(properties, pos), properties);
            return std::unexpected(YAMLError::UnexpectedToken);
        }
    }
}

// Mappings without `?` are recognised late: a node is read whole, and if a `:` that fits comes
// next, the node becomes the first key and a mapping starts in its place. Otherwise the node is
// finished as it is and the token is left for the caller.
YAMLResult<Expr> YAMLParser::implicit_key_test(Expr node, Located at, bool push_key_context,
                                               const NodeContext& context, NodeProperties properties)
{
    if (push_key_context)
        contexts.push_back(3);
    auto scanned = next_token(ScanOptions::after_node());
    if (push_key_context)
        contexts.pop_back();
    YAML_TRY_VOID(scanned);

    const bool block = !in_flow();
    // A `:` to the left of the node belongs to an outer mapping: in `? a` above `: b`, the `a` is
    // in column 2 and the `:` in column 0, so `a` does not start a mapping.
    bool is_key = token.kind == YAMLTokenKind::MappingValue && token.column >= at.column;
    if (is_key && block) {
        // The open mapping in this column is reading its next key and handles the `:` itself;
        // starting a mapping here would nest a new one for each entry.
        if (context.parent_column && *context.parent_column == at.column)
            is_key = false;
        if (context.explicit_key && token.line != at.line)
            is_key = false;
        if (is_key && tab_in_indent)
            return std::unexpected(YAMLError::TabIndentation);
    }
    if (is_key && !block) {
        // In a flow mapping, the loop of `parse_flow_mapping` reads the `:`. A pair without braces
        // can arise just from an item of a flow sequence, as in `[a: 1]`.
        if (contexts.back() == 3 || !context.flow_pair_allowed)
            is_key = false;
    }
    if (!is_key)
        return finish_node(node, properties);
    // An implicit key must start on the line of its `:`, so a key that runs over several lines
    // needs a `?`.
    if (token.line != at.line && !context.explicit_key)
        return std::unexpected(YAMLError::MultilineImplicitKey);

    // Properties on the key's line belong to the key, those of earlier lines to the mapping.
    NodeProperties key_properties, mapping_properties;
    key_properties.tag = properties.tag;
    mapping_properties.tag = properties.collection_tag;
    // `&k key: 1` anchors the key, and `&m` on the line above `key: 1` anchors the mapping. With
    // both, each takes its own. If both stand above the key's line, they would name the same
    // mapping, which is refused.
    if (!properties.collection_anchor) {
        if (properties.anchor && properties.anchor->second.line == at.line)
            key_properties.anchor = properties.anchor;
        else
            mapping_properties.anchor = properties.anchor;
    } else {
        if (properties.anchor && properties.anchor->second.line != at.line)
            return std::unexpected(YAMLError::MultipleAnchors);
        key_properties.anchor = properties.anchor;
        mapping_properties.anchor = properties.collection_anchor;
    }
    // The key's anchor is defined before the value is read, so `&k key: *k` resolves to "key". The
    // mapping's own anchor is defined when the mapping is complete.
    const Expr key = YAML_TRY(finish_node(node, key_properties));
    return start_block_mapping(key, at, false, !block, mapping_properties);
}

// Reads what follows a `-`, `?` or `:`, which may be nothing. `parent_column` is the column of the
// enclosing collection, `parent_line` the line of the indicator, and `empty_position` the location
// given to an absent value.
YAMLResult<Expr> YAMLParser::parse_block_node(uint64_t parent_column, uint64_t parent_line, uint64_t empty_position,
                                              Slot slot)
{
    NodeProperties properties;
    while (token.kind == YAMLTokenKind::Anchor || token.kind == YAMLTokenKind::Tag) {
        if (token.kind == YAMLTokenKind::Anchor)
            YAML_TRY_VOID(set_anchor(properties));
        else
            YAML_TRY_VOID(set_tag(properties));
        YAML_TRY_VOID(next_token(ScanOptions::with_tag(properties.tag_kind())));
    }
    const bool later_line = token.line > parent_line;
    // On a later line, a token no deeper than the parent belongs to the parent, so the value here
    // is empty: `-` above `- b` gives [null, "b"]. The exception is a sequence in the column of
    // its key, as in `key:` above `- a`, which is the value.
    if ((later_line && token.column <= parent_column
         && !(slot == Slot::MappingValue && token.kind == YAMLTokenKind::SequenceEntry && token.column == parent_column))
        || (later_line && ends_document(token.kind))) {
        if (properties.tag && token.kind == YAMLTokenKind::Scalar && !token.quoted && !token.multi_line)
            YAML_TRY_VOID(rescan_without_tag());
        return finish_node(empty_node(properties, empty_position), properties);
    }
    if (!later_line && (token.kind == YAMLTokenKind::SequenceEntry || token.kind == YAMLTokenKind::MappingKey)
        && token.column <= parent_column)
        return std::unexpected(tab_in_indent ? YAMLError::TabIndentation : YAMLError::UnexpectedToken);
    NodeContext context;
    context.parent_column = parent_column;
    context.explicit_key = slot == Slot::ExplicitKey;
    context.properties = properties;
    return parse_node(context);
}

YAMLResult<Expr> YAMLParser::parse_block_sequence(NodeProperties properties)
{
    const Located at {token.start, token.column, token.line};
    if (document_start_line && *document_start_line == at.line)
        return std::unexpected(YAMLError::UnexpectedToken);
    indents.push_back(at.column);
    std::vector<Expr> items;
    auto body = [&]() -> YAMLResult<void> {
        // The sequence ends at the first token that is not a `-` in its own column; that token
        // stays current for the caller to judge.
        while (token.kind == YAMLTokenKind::SequenceEntry && token.column == at.column) {
            if (tab_in_indent)
                return std::unexpected(YAMLError::TabIndentation);
            const uint64_t dash_line = token.line;
            const uint64_t dash_start = token.start;
            YAML_TRY_VOID(next_token(ScanOptions::after_indicator(at.column + 1)));
            items.push_back(YAML_TRY(parse_block_node(at.column, dash_line, dash_start + 2, Slot::SequenceItem)));
        }
        return {};
    };
    auto result = body();
    indents.pop_back();
    YAML_TRY_VOID(result);
    return finish_node(finish_array(items, loc_of(at.start)), properties);
}

// Entered with the first key read and the token after it current, which is a `:` unless the key
// was explicit. A block mapping is read entry by entry to its end; a pair in a flow sequence takes
// one value and returns.
YAMLResult<Expr> YAMLParser::start_block_mapping(Expr first_key, Located at, bool explicit_key, bool flow_pair,
                                                 NodeProperties mapping_properties)
{
    MappingBuilder builder {*this, {}, {}, 0};
    if (flow_pair) {
        // A one-pair mapping inside a flow sequence; the current token is its `:`.
        YAML_TRY_VOID(next_token());
        Expr value;
        if (token.kind == YAMLTokenKind::FlowEntry || token.kind == YAMLTokenKind::FlowSequenceEnd)
            value = empty_node({}, token.start);
        else
            value = YAML_TRY(parse_node({}));
        YAML_TRY_VOID(builder.add_property(first_key, value));
        return finish_node(builder.finish(loc_of(at.start)), mapping_properties);
    }
    if (document_start_line && *document_start_line == at.line)
        return std::unexpected(YAMLError::UnexpectedToken);
    const uint64_t column = at.column;
    indents.push_back(column);
    contexts.push_back(1);
    auto body = [&]() -> YAMLResult<void> {
        Expr key = first_key;
        bool is_explicit = explicit_key;
        uint64_t key_line = at.line;
        uint64_t key_start = at.start;
        for (;;) {
            Expr value;
            // A `?` at this point means that the pending key has no value: `? a` above `? b` gives
            // a = null. After an implicit key this holds when the `?` is on another line.
            if (token.kind == YAMLTokenKind::MappingKey) {
                if (token.line == key_line && !is_explicit)
                    return std::unexpected(YAMLError::UnexpectedToken);
                value = empty_node({}, key_start);
            } else if (is_explicit) {
                // After a `?` key, the `:` of the value has to be in the mapping's own column.
                // Further right it is an error; another token means that the value is absent, and
                // is left for the end test below.
                if (token.kind == YAMLTokenKind::MappingValue && token.column == column) {
                    const Located colon {token.start, token.column, token.line};
                    YAML_TRY_VOID(next_token(ScanOptions::after_indicator(column + 1)));
                    value = YAML_TRY(parse_block_node(column, colon.line, colon.start, Slot::MappingValue));
                } else if (token.kind == YAMLTokenKind::MappingValue && token.column > column) {
                    return std::unexpected(tab_in_indent ? YAMLError::TabIndentation : YAMLError::UnexpectedToken);
                } else {
                    value = empty_node({}, key_start);
                }
            } else {
                if (token.kind != YAMLTokenKind::MappingValue)
                    return std::unexpected(YAMLError::UnexpectedToken);
                if (token.line != key_line)
                    return std::unexpected(YAMLError::MultilineImplicitKey);
                const Located colon {token.start, token.column, token.line};
                YAML_TRY_VOID(next_token());
                value = YAML_TRY(parse_block_node(column, colon.line, colon.start, Slot::MappingValue));
            }
            YAML_TRY_VOID(builder.add_property(key, value));

            // A further entry must begin in this mapping's column and on a new line. Otherwise the
            // mapping ends without an error here, and the caller decides whether the token fits.
            if (ends_document(token.kind) || token.column != column || token.line == previous_token_line)
                return {};
            if (tab_in_indent)
                return std::unexpected(YAMLError::TabIndentation);
            key_line = token.line;
            key_start = token.start;
            // Cleared before the call and read right after it, so the flag speaks of this key
            // alone; a `?` seen earlier could otherwise mark an implicit key as explicit.
            returned_explicit_key = false;
            NodeContext context;
            // With the column passed on, a key found there comes back bare, its `:` still current,
            // instead of opening a nested mapping.
            context.parent_column = column;
            key = YAML_TRY(parse_node(context));
            is_explicit = returned_explicit_key;
            returned_explicit_key = false;
        }
    };
    auto result = body();
    contexts.pop_back();
    indents.pop_back();
    YAML_TRY_VOID(result);
    return finish_node(builder.finish(loc_of(at.start)), mapping_properties);
}

// ---- flow collections ----

YAMLResult<Expr> YAMLParser::parse_flow_explicit_key()
{
    contexts.push_back(3);
    auto scanned = next_token();
    contexts.pop_back();
    YAML_TRY_VOID(scanned);
    switch (token.kind) {
    case YAMLTokenKind::MappingValue:
    case YAMLTokenKind::FlowEntry:
    case YAMLTokenKind::FlowSequenceEnd:
    case YAMLTokenKind::FlowMappingEnd:
        return empty_node({}, token.start);
    default: break;
    }
    // Pushed again for the key itself, so the look-ahead past the key is also scanned in key
    // position and a `:` is left for the caller.
    contexts.push_back(3);
    auto key = parse_node({});
    contexts.pop_back();
    return key;
}

YAMLResult<Expr> YAMLParser::parse_flow_sequence()
{
    const uint64_t start = token.start;
    contexts.push_back(2);
    std::vector<Expr> items;
    auto body = [&]() -> YAMLResult<void> {
        YAML_TRY_VOID(next_token());
        for (;;) {
            // Testing for `]` at the top of the loop accepts `[]` and a trailing comma as in
            // `[a,]`; a `,` in item position, as in `[a,,b]`, is refused.
            if (token.kind == YAMLTokenKind::FlowSequenceEnd)
                return {};
            if (token.kind == YAMLTokenKind::FlowEntry)
                return std::unexpected(YAMLError::UnexpectedToken);
            if (token.kind == YAMLTokenKind::MappingKey) {
                const uint64_t key_start = token.start;
                const Expr key = YAML_TRY(parse_flow_explicit_key());
                Expr value;
                if (token.kind == YAMLTokenKind::MappingValue) {
                    YAML_TRY_VOID(next_token());
                    if (token.kind == YAMLTokenKind::FlowEntry || token.kind == YAMLTokenKind::FlowSequenceEnd)
                        value = empty_node({}, token.start);
                    else
                        value = YAML_TRY(parse_node({}));
                } else {
                    value = empty_node({}, token.start);
                }
                MappingBuilder pair {*this, {}, {}, 0};
                YAML_TRY_VOID(pair.add_property(key, value));
                items.push_back(pair.finish(loc_of(key_start)));
            } else {
                NodeContext context;
                // Lets `[a: 1, b]` become [{a: 1}, "b"].
                context.flow_pair_allowed = true;
                items.push_back(YAML_TRY(parse_node(context)));
            }
            if (token.kind == YAMLTokenKind::FlowEntry) {
                YAML_TRY_VOID(next_token());
                continue;
            }
            if (token.kind == YAMLTokenKind::FlowSequenceEnd)
                return {};
            return std::unexpected(YAMLError::UnexpectedToken);
        }
    };
    auto result = body();
    contexts.pop_back();
    YAML_TRY_VOID(result);
    return finish_array(items, loc_of(start));
}

YAMLResult<Expr> YAMLParser::parse_flow_mapping()
{
    const uint64_t start = token.start;
    contexts.push_back(2);
    MappingBuilder builder {*this, {}, {}, 0};
    // Keys and values are scanned under different contexts: a token that may begin a key with 3 on
    // top of the stack, one that may begin a value with 2.
    auto scan_key_position = [&]() -> YAMLResult<void> {
        contexts.push_back(3);
        auto scanned = next_token();
        contexts.pop_back();
        return scanned;
    };
    auto body = [&]() -> YAMLResult<void> {
        YAML_TRY_VOID(scan_key_position());
        for (;;) {
            if (token.kind == YAMLTokenKind::FlowMappingEnd)
                return {};
            if (token.kind == YAMLTokenKind::FlowEntry)
                return std::unexpected(YAMLError::UnexpectedToken);
            Expr key;
            if (token.kind == YAMLTokenKind::MappingKey) {
                key = YAML_TRY(parse_flow_explicit_key());
            } else if (token.kind == YAMLTokenKind::MappingValue) {
                key = empty_node({}, token.start);
            } else {
                // With 3 on top, `parse_node` gives the key back at the `:` for the code below.
                // The pop comes before YAML_TRY, which may leave the lambda.
                contexts.push_back(3);
                auto parsed = parse_node({});
                contexts.pop_back();
                key = YAML_TRY(parsed);
            }
            Expr value;
            if (token.kind == YAMLTokenKind::MappingValue) {
                YAML_TRY_VOID(next_token());
                if (token.kind == YAMLTokenKind::FlowEntry || token.kind == YAMLTokenKind::FlowMappingEnd)
                    value = empty_node({}, token.start);
                else
                    value = YAML_TRY(parse_node({}));
            } else if (token.kind == YAMLTokenKind::FlowEntry || token.kind == YAMLTokenKind::FlowMappingEnd) {
                // A key without a `:` is complete at the `,` or `}`: `{a, b: 1}` gives a = null
                // and b = 1.
                value = empty_node({}, token.start);
            } else {
                return std::unexpected(YAMLError::UnexpectedToken);
            }
            YAML_TRY_VOID(builder.add_property(key, value));
            if (token.kind == YAMLTokenKind::FlowEntry) {
                YAML_TRY_VOID(scan_key_position());
                continue;
            }
            if (token.kind == YAMLTokenKind::FlowMappingEnd)
                return {};
            return std::unexpected(YAMLError::UnexpectedToken);
        }
    };
    auto result = body();
    contexts.pop_back();
    YAML_TRY_VOID(result);
    // No anchor is applied here. `parse_node` hands its properties to `implicit_key_test`, which
    // gives them to this node or, if the node proves to be a key, divides them between the key and
    // the new mapping.
    return builder.finish(loc_of(start));
}

} // namespace kiv
