/*
 * Turns JSON text into AST expressions by recursive descent with one token of lookahead.
 * parse_expr chooses by the current token, parse_object and parse_array call it back for their
 * values, and each hands over with the lexer on the token after what it read. Open containers
 * share thread-local scratch lists used as stacks, so each must cut its list back to where it
 * found it, on failure too. Some mistakes, such as a forbidden trailing comma, are only logged and
 * parsing goes on, so a returned expression does not prove that the log holds no errors.
 */
#include "formats/json_parser.h"

#include <cstdlib>
#include <vector>

#include "sys/stack_check.h"

namespace kiv {

using ast::EArray;
using ast::EObject;
using ast::EString;
using ast::Expr;
using ast::ExprTag;
using ast::Property;
using logger::Range;
using Token = json::Token;

namespace {

// An open-addressing set of 64-bit key hashes, one per object being parsed.
struct KeyHashSet {
    // Only the hash is stored, never the key text, so two keys count as equal when their 64-bit
    // hashes are equal.
    struct Entry {
        uint64_t hash;
        bool used;
    };
    uint8_t* control = nullptr; // 0 free, 1 deleted, 0x80 | top 7 bits of the hash
    Entry* entries = nullptr;
    // Zero or a power of two, because slots are computed with the mask capacity - 1.
    uint32_t capacity = 0;
    uint32_t used = 0;
    // Inserts left before the table must grow. It starts at 80% of the capacity, rounded down, so
    // a table of 8 takes 6 entries and keeps free slots that end a probe.
    uint32_t available = 0;

    ~KeyHashSet()
    {
        std::free(control);
        std::free(entries);
    }
    // Empties the set but keeps its arrays, so a pooled set that has already grown can be filled
    // again without allocating.
    void clear()
    {
        // A set that was never filled has null arrays, which must not be passed to memset.
        if (capacity) {
            std::memset(control, 0, capacity);
            std::memset(static_cast<void*>(entries), 0, sizeof(Entry) * capacity);
        }
        used = 0;
        available = capacity * 8 / 10;
    }
    // The tag takes the top 7 bits while the slot comes from the low bits, so entries that crowd
    // into neighbouring slots can still differ in tag. Hash 0x0200000000000005 gives tag 0x81 and,
    // with capacity 8, slot 5. The high bit marks the slot as occupied.
    static uint8_t tag_of(uint64_t hash) { return uint8_t(0x80 | (hash >> 57)); }

    // Moves the entries to a larger table, the first one having 8 slots. From 8, wanted is (6 + 1)
    // * 100 / 80 = 8, and since the loop runs while fresh <= wanted, the new capacity is 16 with
    // room for 12.
    void grow()
    {
        uint64_t wanted = (uint64_t(capacity) * 8 / 10 + 1) * 100 / 80;
        uint32_t fresh = 8;
        while (fresh <= wanted)
            fresh *= 2;
        uint8_t* old_control = control;
        Entry* old_entries = entries;
        uint32_t old_capacity = capacity;
        control = static_cast<uint8_t*>(std::calloc(fresh, 1));
        entries = static_cast<Entry*>(std::calloc(fresh, sizeof(Entry)));
        if (!control || !entries)
            ast_stores::unreachable();
        // Must be set before the reinsertion loop, since insert_new masks with it. The two
        // counters restart here and insert_new counts the old entries back in.
        capacity = fresh;
        used = 0;
        available = fresh * 8 / 10;
        // Arrays cannot be copied slot by slot, because a slot depends on the capacity: hash 13
        // sits at slot 5 of 8 but at slot 13 of 16.
        for (uint32_t i = 0; i < old_capacity; ++i)
            if (old_control[i] & 0x80)
                insert_new(old_entries[i].hash);
        std::free(old_control);
        std::free(old_entries);
    }
    // Places a hash without looking for an equal one. The caller must know that it is absent and
    // that a slot is free, or the probe would not end.
    void insert_new(uint64_t hash)
    {
        uint32_t slot = uint32_t(hash & (capacity - 1));
        while (control[slot] & 0x80)
            slot = (slot + 1) & (capacity - 1);
        control[slot] = tag_of(hash);
        entries[slot] = {hash, true};
        ++used;
        --available;
    }
    // True when the hash was present; otherwise inserts it.
    bool check_and_insert(uint64_t hash)
    {
        // Growing comes before the slot is computed, as it would move everything. It also gives a
        // new set, whose capacity is 0, its first arrays.
        if (available == 0)
            grow();
        const uint8_t tag = tag_of(hash);
        uint32_t slot = uint32_t(hash & (capacity - 1));
        int64_t first_deleted = -1;
        for (uint32_t probes = 0; probes < capacity; ++probes) {
            const uint8_t c = control[slot];
            // Linear probing puts a hash in the first open slot from its home slot on, so a free
            // slot proves that the hash is absent and is also where it goes.
            if (c == 0)
                break;
            if (c == 1) {
                if (first_deleted < 0)
                    first_deleted = slot;
            } else if (c == tag && entries[slot].used && entries[slot].hash == hash) {
                return true;
            }
            slot = (slot + 1) & (capacity - 1);
        }
        if (first_deleted >= 0)
            slot = uint32_t(first_deleted);
        control[slot] = tag;
        entries[slot] = {hash, true};
        ++used;
        --available;
        return false;
    }
};

// The thread's pool of sets; freed when the thread ends.
struct KeyHashSetPool {
    // Holds only idle sets; one that is lent out belongs to its borrower until give_back.
    std::vector<KeyHashSet*> sets;
    ~KeyHashSetPool()
    {
        for (KeyHashSet* set : sets)
            delete set;
    }
    // Lends a cleared set, or a new one when none is idle. Objects still open each hold their own
    // set, so the same key in an outer and an inner object is no duplicate.
    KeyHashSet* take()
    {
        if (sets.empty())
            return new KeyHashSet();
        KeyHashSet* set = sets.back();
        sets.pop_back();
        set->clear();
        return set;
    }
    void give_back(KeyHashSet* set) { sets.push_back(set); }
};
// One pool per thread, so lending needs no lock.
thread_local KeyHashSetPool key_set_pool;

// Growable lists shared by every nesting level of the thread's parses: a container collects its
// elements above the mark it took and copies them out at its close, so no list is allocated per
// container once the buffers are warm.
thread_local std::vector<Property> property_scratch;
// Works as a stack. For [1,[2,3]] the outer mark is 0 and item 1 goes to index 0; the inner array
// marks 1, collects 2 and 3, copies those two out and cuts back to 1. The finished inner array
// then lands at index 1, and the outer one copies two items.
thread_local std::vector<Expr> item_scratch;

// Every empty source yields an expression pointing at this one object, so a change made through
// one result would show in all the others.
EObject shared_empty_object;

// Returns the set on every way out of parse_object, early failures included. The pointer stays
// null when duplicate keys are not checked.
struct SetLease {
    KeyHashSet* set = nullptr;
    ~SetLease()
    {
        if (set)
            key_set_pool.give_back(set);
    }
};

} // namespace

// Returns a parser that already has its first token loaded, as parse_expr expects. The lexer
// refers to the source and log by pointer, so both must outlive the parser.
formats::Result<JSONParser> JSONParser::init(JSONOptions options, mi_heap_t* allocator, const logger::Source& source,
                                             logger::Log& log)
{
    // Checked before any scanning, because token offsets are narrowed to int32_t throughout the
    // parser.
    if (source.contents.size() > formats::max_source_length) {
        log.add_error(nullptr, Range {}, formats::source_too_large_text); // no location: too far to compute
        return std::unexpected(formats::syntax_error_code());
    }
    JSONParser parser;
    parser.options = options;
    parser.allocator = allocator;
    parser.stack_limit = StackCheck::stack_limit();
    parser.lexer.reset_at_start(options, allocator, source, log);
    if (auto status = parser.lexer.next(); !status)
        return std::unexpected(status.error());
    return parser;
}

// Called on the token after an element, once the caller has ruled out the closing token. A token
// other than a comma is reported and then consumed in the comma's place. On close the lexer stands
// on the closing token, which the caller still has to consume.
formats::Result<JSONParser::CommaAnswer> JSONParser::parse_comma_or_close(Token closing, bool& single_line)
{
    // Taken before the lexer advances, which overwrites the token's offsets and its newline flag.
    const Range comma {int32_t(lexer.start), int32_t(lexer.end - lexer.start)};
    const bool newline_before_comma = lexer.has_newline_before;
    if (lexer.token != Token::t_comma)
        lexer.expected("\",\"");
    if (auto status = lexer.next(); !status)
        return std::unexpected(status.error());
    if (newline_before_comma)
        single_line = false;
    if (lexer.token == closing) {
        // Only logged: the container still closes normally and its elements are kept.
        if (!options.allow_trailing_commas)
            lexer.log->add_error(lexer.source, comma, "JSON does not support trailing commas");
        return CommaAnswer::close;
    }
    // Catches a break after the comma, as in "[1,\n2]". A break before the closing token is left
    // to the caller, which tests for it in every case.
    if (lexer.has_newline_before)
        single_line = false;
    return CommaAnswer::next_element;
}

// The current token must be the first of the value. auto_quote turns an otherwise unexpected token
// into bare text; nested values pass false, so this applies to a top-level value only.
formats::Result<Expr> JSONParser::parse_expr(bool auto_quote, bool force_utf8)
{
    // Each nesting level recurses through here, so deeply nested input ends with an error code
    // instead of exhausting the stack.
    if (!StackCheck::is_safe_to_recurse(stack_limit))
        return std::unexpected(formats::stack_overflow_code());
    const int32_t loc = int32_t(lexer.start);
    if (auto literal = parse_json_literal(lexer, loc))
        return std::move(*literal);
    switch (lexer.token) {
    case Token::t_open_brace:
        if (auto status = lexer.next(); !status)
            return std::unexpected(status.error());
        return parse_object(loc, force_utf8);
    case Token::t_open_bracket:
        if (auto status = lexer.next(); !status)
            return std::unexpected(status.error());
        return parse_array(loc, force_utf8);
    case Token::t_string_literal: {
        // The text must be taken before next() replaces the current token.
        auto string = lexer.to_estring(force_utf8);
        if (!string)
            return std::unexpected(string.error());
        if (force_utf8)
            string->to_utf8_if_utf16(allocator);
        if (auto status = lexer.next(); !status)
            return std::unexpected(status.error());
        return ast::append_string(*string, loc);
    }
    default:
        if (auto_quote)
            return parse_bare_text(force_utf8);
        lexer.unexpected();
        return std::unexpected(formats::parser_error_code());
    }
}

// Entered with the opening brace already consumed; loc is that brace's offset. Duplicate keys are
// at most warned about, and every property is kept in source order.
formats::Result<Expr> JSONParser::parse_object(int32_t loc, bool force_utf8)
{
    bool single_line = !lexer.has_newline_before;
    SetLease lease;
    if (options.warn_duplicate_keys)
        lease.set = key_set_pool.take();
    const size_t mark = property_scratch.size();
    auto fail = [&](AnyErrorCode code) -> formats::Result<Expr> {
        // Drops the properties gathered so far; left in place, they would be copied into an
        // enclosing object or one parsed later on this thread.
        property_scratch.resize(mark);
        return std::unexpected(code);
    };
    if (lexer.token != Token::t_close_brace) {
        bool first = true;
        for (;;) {
            if (!first) {
                auto answer = parse_comma_or_close(Token::t_close_brace, single_line);
                if (!answer)
                    return fail(answer.error());
                if (*answer == CommaAnswer::close)
                    break;
            }
            first = false;

            auto key = lexer.to_estring(force_utf8);
            if (!key)
                return fail(key.error());
            if (force_utf8)
                key->to_utf8_if_utf16(allocator);
            // Key text and location are both read before next() moves on to the colon.
            const int32_t key_loc = int32_t(lexer.start);
            const Range key_range {key_loc, int32_t(lexer.end - lexer.start)};
            const bool key_is_string = lexer.token == Token::t_string_literal;
            if (!key_is_string)
                lexer.expected("string");
            if (auto status = lexer.next(); !status)
                return fail(status.error());

            // A key that was no string already failed the parse; its stale text is not checked.
            if (lease.set && key_is_string && lease.set->check_and_insert(key->hash())) {
                logger::Log& log = *lexer.log;
                // The message text is built only if warnings are shown, though the hash has been
                // recorded either way.
                if (logger::kind_shown_at(logger::Kind::warn, log.level)) {
                    std::string_view text = key->slice(allocator);
                    log.add_message(logger::Kind::warn, lexer.source, key_range,
                                    "Duplicate key \"" + std::string(text) + "\" in object literal");
                }
            }

            if (lexer.token != Token::t_colon)
                lexer.expected("\":\"");
            if (auto status = lexer.next(); !status)
                return fail(status.error());

            // The value is parsed before a property is added. A nested object uses the same
            // scratch list, which may reallocate and would leave an earlier reference dangling.
            auto value = parse_expr(false, force_utf8);
            if (!value)
                return fail(value.error());
            Property& property = property_scratch.emplace_back();
            property.key = ast::append_string(*key, key_loc);
            property.value = *value;

            if (lexer.token == Token::t_close_brace)
                break;
        }
    }
    // Reached on the closing brace by every path, including an empty object and a trailing comma.
    if (lexer.has_newline_before)
        single_line = false;
    if (auto status = lexer.next(); !status)
        return fail(status.error());
    EObject object;
    // Copies out only what lies above the mark, and must come before the cut below.
    object.properties = ast::List<Property>::copy_of(property_scratch.data() + mark,
                                                     uint32_t(property_scratch.size() - mark));
    property_scratch.resize(mark);
    object.is_single_line = single_line;
    object.was_originally_macro = options.from_macro;
    return ast::append_object(object, loc);
}

// Entered with the opening bracket already consumed, and built like parse_object but on the item
// list.
formats::Result<Expr> JSONParser::parse_array(int32_t loc, bool force_utf8)
{
    bool single_line = !lexer.has_newline_before;
    const size_t mark = item_scratch.size();
    auto fail = [&](AnyErrorCode code) -> formats::Result<Expr> {
        item_scratch.resize(mark);
        return std::unexpected(code);
    };
    if (lexer.token != Token::t_close_bracket) {
        bool first = true;
        for (;;) {
            if (!first) {
                auto answer = parse_comma_or_close(Token::t_close_bracket, single_line);
                if (!answer)
                    return fail(answer.error());
                if (*answer == CommaAnswer::close)
                    break;
            }
            first = false;
            auto item = parse_expr(false, force_utf8);
            if (!item)
                return fail(item.error());
            item_scratch.push_back(*item);
            if (lexer.token == Token::t_close_bracket)
                break;
        }
    }
    if (lexer.has_newline_before)
        single_line = false;
    if (auto status = lexer.next(); !status)
        return fail(status.error());
    EArray array;
    array.items = ast::List<Expr>::copy_of(item_scratch.data() + mark, uint32_t(item_scratch.size() - mark));
    item_scratch.resize(mark);
    array.is_single_line = single_line;
    array.was_originally_macro = options.from_macro;
    return ast::append_array(array, loc);
}

// Reads the source again from the start, makes one string token of the text up to the line feed
// and parses that. The second parse_expr call passes false for auto_quote, so this cannot repeat.
formats::Result<Expr> JSONParser::parse_bare_text(bool force_utf8)
{
    JSONLexer fresh;
    fresh.reset_at_start(lexer.options, allocator, *lexer.source, *lexer.log);
    if (auto status = fresh.next(); !status)
        return std::unexpected(status.error());
    if (auto status = fresh.scan_bare_text(); !status)
        return std::unexpected(status.error());
    // The lexer is replaced only after both scans succeed, so the string token is what parse_expr
    // sees next.
    lexer = fresh;
    return parse_expr(false, force_utf8);
}

// ---- entry points ----

namespace {

formats::Result<Expr> parse_with_preset(JSONOptions options, const logger::Source& source, logger::Log& log,
                                        mi_heap_t* allocator, bool force_utf8, JSONParser* keep = nullptr)
{
    auto parser = JSONParser::init(options, allocator, source, log);
    if (!parser)
        return std::unexpected(parser.error());
    auto value = parser->parse_expr(false, force_utf8);
    // Copied after the value is parsed, since the caller wants what the lexer gathered along the
    // way.
    if (keep)
        *keep = *parser;
    // Text after the value is not read, but a character that starts no token there (a NUL, a
    // control character) is reported: it would otherwise seem to end the input.
    if (value && parser->lexer.token == Token::t_syntax_error) {
        parser->lexer.unexpected();
        return std::unexpected(formats::parser_error_code());
    }
    return value;
}

// Needs no allocator, as the payload is the shared object.
Expr empty_object()
{
    Expr e = Expr::init_tag(ExprTag::e_object, 0);
    e.data.payload = &shared_empty_object;
    return e;
}

} // namespace

formats::Result<Expr> JSONParser::parse_json(const logger::Source& source, logger::Log& log, mi_heap_t* allocator)
{
    // Only a source of zero bytes counts as empty; one holding just spaces goes through the
    // parser.
    if (source.contents.empty())
        return empty_object();
    return parse_with_preset(json_preset, source, log, allocator, true);
}

formats::Result<Expr> JSONParser::parse_jsonc(const logger::Source& source, logger::Log& log, mi_heap_t* allocator)
{
    if (source.contents.empty())
        return empty_object();
    return parse_with_preset(jsonc_preset, source, log, allocator, true);
}

formats::Result<Expr> JSONParser::parse_define_value(const logger::Source& source, logger::Log& log,
                                                     mi_heap_t* allocator)
{
    if (source.contents.empty())
        return empty_object();
    const char first = source.contents[0];
    // The first byte alone decides, with no whitespace skipped. These starts are parsed as
    // ordinary JSON, so a malformed array is an error and not bare text.
    if (first == '"' || first == '\'' || first == '[' || first == '{' || (first >= '0' && first <= '9'))
        return parse_with_preset(define_value_preset, source, log, allocator, false);
    auto parser = JSONParser::init(define_value_preset, allocator, source, log);
    if (!parser)
        return std::unexpected(parser.error());
    // Decided by the first token alone. Other identifiers fall through to parse_expr with
    // auto_quote set, which can take the text as a string.
    switch (parser->lexer.token) {
    case Token::t_true: return Expr::boolean(true, 0);
    case Token::t_false: return Expr::boolean(false, 0);
    case Token::t_null: return Expr::init_tag(ExprTag::e_null, 0);
    case Token::t_identifier:
        if (parser->lexer.identifier == "undefined")
            return Expr::init_tag(ExprTag::e_undefined, 0);
        break;
    default:
        break;
    }
    return parser->parse_expr(true, false);
}

formats::Result<JSONParser::ExprWithIndentation> JSONParser::parse_with_indentation(
    JSONOptions options, const logger::Source& source, logger::Log& log, mi_heap_t* allocator)
{
    if (source.contents.empty())
        return ExprWithIndentation {empty_object(), Indentation {}};
    JSONParser parser;
    auto value = parse_with_preset(options, source, log, allocator, true, &parser);
    if (!value)
        return std::unexpected(value.error());
    Indentation indentation;
    // Without the option, or for an empty source, the caller gets a default Indentation.
    if (options.guess_indentation) {
        indentation.scalar = parser.lexer.indent_count;
        indentation.uses_spaces = parser.lexer.indent_uses_spaces;
    }
    return ExprWithIndentation {*value, indentation};
}

} // namespace kiv
