// Parser set-up, the parse driver, scopes, symbols and the error reporters of the parse pass.

#include "toolchain/parser/parser_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "base/shared_heap.h"
#include "sys/huge_pages.h"
#include "sys/stack_check.h"

namespace kiv {

namespace {

// Blocks stop doubling at about a megabyte. Larger ones were mapped as huge pages, but a fresh
// huge page costs its clearing at once, and on a busy machine finding one took up to ten times the
// small pages' faults (a sixth of a cold run of a file of 40,000 functions).
constexpr size_t block_limit = 4096; // scopes

} // namespace

// A large parse writes a fresh megabyte of scopes every few milliseconds, and the page faults of
// that fresh memory were a fifth of a cold parse's faults. Once blocks reach their limit the next one
// is allocated a block early and a thread of the pool maps its pages in (which leaves their contents
// alone, so the parse may already be writing them), while the parse fills the current one.
class ScopePool::PagesAhead {
public:
    // The thread starts inside the initialiser list and at once uses the mutex, the condition
    // variable, the range list and the flag. Members are built in the order they are declared, so
    // thread_ has to stay the last one, or run() could touch members that do not exist yet.
    PagesAhead() : thread_([this] { run(); }) {}
    // Waits for the thread to finish. A batch it is already mapping is completed first, and ranges
    // still queued are dropped, because run() looks at stopping_ before it takes more work.
    ~PagesAhead()
    {
        {
            std::lock_guard guard(lock_);
            // Set under the lock, so the change cannot slip in between the thread's test of the
            // condition and its going to sleep, which would lose the wake-up and leave join()
            // waiting for good.
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    // Only queues the range and wakes the thread, so the parse never waits for pages to be mapped.
    // The memory must stay allocated until the thread is done with it; stop_pages_ahead() keeps to
    // this by joining before it frees.
    void map_in(void* start, size_t length)
    {
        {
            std::lock_guard guard(lock_);
            ranges_.emplace_back(start, length);
        }
        wake_.notify_one();
    }

private:
    void run()
    {
        std::unique_lock guard(lock_);
        std::vector<std::pair<void*, size_t>> taken;
        for (;;) {
            wake_.wait(guard, [this] { return stopping_ || !ranges_.empty(); });
            if (stopping_)
                return;
            // Swapping takes the whole queue in one step and leaves the emptied vector behind for
            // new ranges, so the two vectors trade their storage back and forth instead of
            // allocating for each batch.
            taken.swap(ranges_);
            // The lock is released while the pages are mapped, as map_in() would otherwise block
            // the parse for exactly the time this thread is meant to save.
            guard.unlock();
            for (auto [start, length] : taken)
                (void)populate_pages(start, length);
            taken.clear();
            guard.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<std::pair<void*, size_t>> ranges_;
    bool stopping_ = false;
    std::thread thread_;
};

void ScopePool::map_in_ahead(void* start, size_t length)
{
    // The thread is created at the first request, so a small parse that never fills its blocks to
    // the limit does not pay for one. The deleter travels with the pointer because PagesAhead is a
    // complete type only in this source file.
    if (!pages_ahead_)
        pages_ahead_ = { new PagesAhead(), [](PagesAhead* pages) { delete pages; } };
    pages_ahead_->map_in(start, length);
}

// Grows the pool by a new block and never moves the old ones, so Scope pointers held by parents,
// children and the scope order stay valid. Capacities run 16, 32, 64 and so on up to 4096, which
// the ninth block reaches, and stay there.
void ScopePool::add_block()
{
    const size_t last = blocks_.empty() ? 0 : blocks_.back().capacity;
    const size_t capacity = last == 0 ? 16 : std::min(last * 2, block_limit);
    Scope* scopes = nullptr;
    // The spare block is used only if its size is the one wanted now; exchange empties ahead_ in
    // the same step, so the block has a single owner. Either way the storage is raw, with no Scope
    // constructed in it yet.
    if (ahead_.scopes && ahead_.capacity == capacity)
        scopes = std::exchange(ahead_, Block { nullptr, 0 }).scopes;
    else
        scopes = static_cast<Scope*>(::operator new(capacity * sizeof(Scope)));
    blocks_.push_back(Block { scopes, capacity });
    used_ = 0;
    // The first block of full size is allocated on the spot and orders its successor; from then on
    // each call takes the spare and orders another, so the thread has the time of one whole block
    // to map the next.
    if (capacity == block_limit && !ahead_.scopes) {
        ahead_ = Block { static_cast<Scope*>(::operator new(capacity * sizeof(Scope))), capacity };
        map_in_ahead(ahead_.scopes, capacity * sizeof(Scope));
    }
}

void ScopePool::stop_pages_ahead()
{
    // The thread is done with the blocks before they are freed.
    pages_ahead_.reset();
    // Only the spare block is freed here, since it was never moved into blocks_. Emptying ahead_
    // makes a second call harmless.
    if (ahead_.scopes)
        ::operator delete(std::exchange(ahead_, Block { nullptr, 0 }).scopes);
}

std::string_view scope_kind_name(ScopeKind kind)
{
    // Indexed by the numeric value of ScopeKind, so the names must follow the order of the enum,
    // and a new kind needs its name at the same place.
    static constexpr std::string_view names[] = {
        "block", "with", "label", "class_name", "class_body", "catch_binding", "entry", "function_args",
        "function_body", "class_static_init",
    };
    return names[uint8_t(kind)];
}

} // namespace kiv

namespace kiv::parser {

// Decides what happens when a name already held by a scope is declared there again;
// declare_symbol() carries out the answer. The tests run from special to general, so their order
// matters: whatever no rule allows falls through to the last line and is refused.
MergeAnswer merge_rule(ScopeKind scope, SymbolKind existing, SymbolKind incoming, bool typescript)
{
    using K = SymbolKind;
    // In TypeScript an import may turn out to name only a type, so a local declaration of the same
    // name takes its place instead of clashing with it.
    if (existing == K::unbound || (typescript && existing == K::import))
        return MergeAnswer::replace_with_new;
    const bool existing_private_accessor = existing == K::private_get || existing == K::private_set
        || existing == K::private_static_get || existing == K::private_static_set;
    if (is_hoisted_kind(incoming)) {
        if (existing_private_accessor)
            return MergeAnswer::forbidden;
        // `var arguments` goes on meaning the function's own arguments object, while any other
        // hoisted declaration, such as a function of that name, hides it.
        if (existing == K::arguments)
            return incoming == K::hoisted ? MergeAnswer::keep_existing : MergeAnswer::overwrite_with_new;
        // `catch (e) { var e }` is legal JavaScript, but a function declared over the catch
        // binding is not accepted.
        if (existing == K::catch_identifier)
            return incoming == K::hoisted ? MergeAnswer::replace_with_new : MergeAnswer::forbidden;
        // `let x; var x` ends here: a hoisted declaration cannot share a scope with a lexical one.
        if (!is_hoisted_kind(existing))
            return MergeAnswer::forbidden;
        // At function or file level hoisted declarations may repeat and mix, as in `var f;
        // function f() {}`. In other scopes only like may follow like: two `var x` in one block
        // pass, but a `var f` followed by a function f does not.
        if (scope == ScopeKind::entry || scope == ScopeKind::function_args || scope == ScopeKind::function_body
            || ((existing == K::hoisted || existing == K::hoisted_function) && incoming == existing))
            return MergeAnswer::replace_with_new;
    } else {
        if (typescript && incoming == K::ts_enum
            && (existing == K::ts_enum || existing == K::ts_namespace))
            return MergeAnswer::replace_with_new;
        // A namespace that follows a function, class, enum or namespace of the same name adds to
        // that value, so both share the first symbol. The reverse order is not covered here, apart
        // from an enum after a namespace, which the rule above handles.
        if (typescript && incoming == K::ts_namespace
            && (existing == K::hoisted_function || existing == K::generator_or_async_function
                || existing == K::class_ || existing == K::ts_enum || existing == K::ts_namespace))
            return MergeAnswer::keep_existing;
        // A getter and a setter for one private name join in either order. The joined kind matches
        // neither test again, so `get #x`, `set #x` and then another `get #x` is refused. Static
        // and instance accessors do not pair with each other.
        if ((existing == K::private_get && incoming == K::private_set)
            || (existing == K::private_set && incoming == K::private_get))
            return MergeAnswer::become_private_get_set_pair;
        if ((existing == K::private_static_get && incoming == K::private_static_set)
            || (existing == K::private_static_set && incoming == K::private_static_get))
            return MergeAnswer::become_private_static_get_set_pair;
    }
    return existing == K::arguments ? MergeAnswer::overwrite_with_new : MergeAnswer::forbidden;
}

Parser::Parser(logger::Log& log, const logger::Source& source, ParserOptions options)
    : log_(&log)
    , source_(&source)
    , options_(std::move(options))
    , heap_(make_shared_heap())
    , lexer_(log, source, heap_.get())
{
    // Read once, when the parser is built, so the limit is that of the constructing thread's
    // stack.
    stack_limit_ = StackCheck::stack_limit();
    ast_stores::reserve_parse_memory();
    // Plain JavaScript has no type annotations to describe.
    if (!options_.ts)
        options_.features.emit_decorator_metadata = false;
    const size_t size = source.contents.size();
    // Function-dense code declares a symbol every dozen bytes; a reservation too small left a
    // doubling trail of copies (the pages untouched by a smaller file cost it nothing).
    symbols_.reserve(64 + size / 8);
    symbol_uses_.reserve(size / 16);
    // Each function and arrow pushes two scopes, one every eighteen bytes or so of such code.
    scopes_in_order_.reserve(16 + size / 16);
    lexer_.track_comment_ranges = options_.features.minify_identifiers;
    commonjs_exports_deoptimized_ = !(options_.bundle && options_.output_format != 2);
    convert_package_requires_ = compute_convert_package_requires();
}

// Requires of the file's own package become imports when bundling for a non-CommonJS output, unless
// the package is an old React (before 18), whose CommonJS form differs.
bool Parser::compute_convert_package_requires() const
{
    if (!options_.bundle || options_.output_format == 2)
        return false;
    const std::string_view path = source_->path_text;
    // The last occurrence is taken, so a nested install is judged by its innermost package:
    // `/a/node_modules/b/node_modules/react/index.js` gives `react`.
    const size_t at = path.rfind("/node_modules/");
    if (at == std::string_view::npos)
        return false;
    // 14 is the length of "/node_modules/". Scoped packages, whose names begin with "@", are left
    // out by the test that follows.
    std::string_view rest = path.substr(at + 14);
    if (rest.empty() || rest[0] == '@')
        return false;
    const std::string_view name = rest.substr(0, rest.find('/'));
    bool listed = false;
    for (const std::string& package : options_.features.unwrap_packages)
        if (package == name)
            listed = true;
    if (!listed)
        return false;
    if (name == "react" || name == "react-dom") {
        const std::string_view version = options_.package_version;
        // Compares characters instead of parsing the version: "17.0.2" has '1' and then '7', which
        // is below '8', so it counts as old, and so does "0.14.0". "18.2.0" passes. A version of
        // two characters or fewer, including an empty one, is not treated as old.
        if (version.size() > 2 && (version[0] == '0' || (version[0] == '1' && version[1] < '8')))
            return false;
    }
    return true;
}

Parser::~Parser() = default;

// ---- errors ----

void Parser::add_error(int32_t at, std::string_view text)
{
    add_range_error(logger::Range { at, 0 }, text);
}

// Reports at most one error in a row for the same start position, so that a failure noticed at
// several levels of the parser is not repeated. While the log is disabled for a speculative parse
// nothing is recorded, not even the position.
void Parser::add_range_error(logger::Range range, std::string_view text)
{
    if (lexer_.is_log_disabled || range.start == lexer_.prev_error_loc)
        return;
    lexer_.prev_error_loc = range.start;
    log_->add_message(logger::Kind::error, source_, range, std::string(text));
}

void Parser::report_assignment_to_import(int32_t at, std::string_view text)
{
    const logger::Range range = logger::Source::identifier_range_at(source_->contents, at);
    // When bundling or hot reloading this is an error and fails the parse; otherwise it is a
    // warning, which goes straight to the log and leaves prev_error_loc as it was.
    if (options_.bundle || options_.features.hot_module_reloading)
        add_range_error(range, text);
    else
        log_->add_message(logger::Kind::warn, source_, range, std::string(text));
}

// Remembers where top-level "await" was read as a plain name. Whether that is an error is known
// only at the end of the file, since an `import` may still follow, so parse() makes the decision
// after the last statement.
void Parser::note_top_level_await_name(logger::Range range, bool is_declaration)
{
    // Speculative parses (log disabled) are read again for real.
    if (!fn_or_arrow_data_.is_top_level || fn_or_arrow_data_.allow_await || lexer_.is_log_disabled)
        return;
    // Only the first such name is kept; it is the one parse() reports.
    if (top_level_await_name_.start < 0)
        top_level_await_name_ = range;
    // A file that declares "await" is a script: from here on its top-level "await" is that name
    // (`function await() {}` then `await(x)` is a call).
    if (is_declaration)
        fn_or_arrow_data_.is_top_level = false;
}

// In a speculative parse the Backtrack error tells the caller to return to its saved state and try
// another reading. In a real parse the lexer reports the token and the failure is final.
VoidResult Parser::unexpected()
{
    if (lexer_.is_log_disabled)
        return std::unexpected(LexerError::Backtrack);
    lexer_.unexpected();
    return fail();
}

VoidResult Parser::report_stack_overflow()
{
    if (!lexer_.is_log_disabled)
        add_error(loc(), "Maximum call stack size exceeded");
    return fail();
}

// Reports errors held back while the parser could not yet tell an expression from a pattern: `({a
// = 1})` is wrong as a value but right as a destructuring target. A negative start means that
// nothing was recorded.
void Parser::report_deferred(const DeferredErrors& errors)
{
    if (errors.invalid_expr_default_value.start >= 0)
        add_range_error(errors.invalid_expr_default_value, "Unexpected \"=\"");
    if (errors.invalid_expr_after_question.start >= 0) {
        const logger::Range r = errors.invalid_expr_after_question;
        std::string text = "Unexpected ";
        text += source_->contents.substr(size_t(r.start), size_t(r.length));
        add_range_error(r, text);
    }
}

// The counterpart for a parenthesised list that may be arrow parameters: "await" and "yield"
// expressions are noted while reading and become errors only when the caller finds that they stand
// where they are not allowed.
void Parser::report_arrow_arg_errors(const DeferredArrowArgErrors& errors)
{
    if (errors.invalid_expr_await.start >= 0)
        add_range_error(errors.invalid_expr_await, "Cannot use an \"await\" expression here");
    if (errors.invalid_expr_yield.start >= 0)
        add_range_error(errors.invalid_expr_yield, "Cannot use a \"yield\" expression here");
}

void Parser::mark_strict_violation(logger::Range range, std::string_view what)
{
    if (!is_strict())
        return;
    std::string text(what);
    text += " cannot be used in strict mode";
    add_range_error(range, text);
}

[[noreturn]] void Parser::internal_error(std::string_view message, std::optional<int32_t> at)
{
    const int32_t offset = at.value_or(loc());
    // An offset outside the text adds no position message. A given or current position may lie at
    // the very end of the file, where there is no character to point at.
    if (offset >= 0 && size_t(offset) < source_->contents.size())
        log_->add_error_at(source_, offset, "panic here");
    // Raised so that everything collected so far is printed before the process ends; the output is
    // cut at 32768 bytes to keep a crash report readable.
    log_->level = logger::Level::verbose;
    std::string printed;
    log_->print_messages(printed);
    if (printed.size() > 32768)
        printed.resize(32768);
    std::fprintf(stderr, "%.*s\n%s", int(message.size()), message.data(), printed.c_str());
    std::abort();
}

// ---- names and symbols ----

Ref Parser::ref_for_name(std::string_view name)
{
    const char* base = source_->contents.data();
    const size_t size = source_->contents.size();
    // Tests where the characters live, not what they are: a name with the same spelling held in
    // other memory must not be taken for a slice of the source.
    if (name.data() >= base && name.data() + name.size() <= base + size && name.size() <= Ref::inner_mask)
        return Ref::make(uint32_t(name.data() - base), uint32_t(name.size()), Ref::Tag::source_contents_slice);
    allocated_names_.push_back(name);
    return Ref::make(source_->index, uint32_t(allocated_names_.size() - 1), Ref::Tag::allocated_name);
}

std::string_view Parser::name_of_ref(Ref ref) const
{
    switch (ref.tag()) {
    case Ref::Tag::allocated_name:
        return allocated_names_.at(ref.inner_index());
    case Ref::Tag::source_contents_slice:
        return source_->contents.substr(ref.source_index(), ref.inner_index());
    case Ref::Tag::symbol:
        return symbols_.at(ref.inner_index()).declared_name;
    default:
        // Other tags carry no name, so meeting one here means that the parser's own state is
        // broken, and the process is stopped.
        const_cast<Parser*>(this)->internal_error("Internal error: JS parser tried to load an invalid name from a Ref");
    }
}

// Appending may move the whole symbol list, so a Symbol reference taken before this call must not
// be used after it; declare_symbol() looks up the existing symbol only afterwards. The Ref
// returned is an index and stays valid.
Ref Parser::new_symbol(SymbolKind kind, std::string_view name)
{
    Symbol s;
    s.declared_name = name;
    s.kind = uint8_t(kind);
    symbols_.push_back(s);
    if (symbols_.size() >= symbols_ahead_mark_) [[unlikely]]
        map_symbols_ahead();
    if (options_.ts)
        type_script_use_counts_.push_back(0);
    return Ref::make(source_->index, uint32_t(symbols_.size() - 1));
}

// The symbol list of a large parse is reserved from the file's size and filled in order: like the
// scope blocks, the room just past the last symbol has its pages mapped in ahead of the parse.
void Parser::map_symbols_ahead()
{
    constexpr size_t chunk = 16384; // symbols, most of a megabyte
    // Too small a list is not worth the thread. Setting the mark to the largest value makes the
    // check in new_symbol() fail from then on. With the constructor's reservation, the limit of
    // 65,536 symbols is reached by sources of roughly half a megabyte.
    if (symbols_.capacity() < 4 * chunk) {
        symbols_ahead_mark_ = SIZE_MAX;
        return;
    }
    Symbol* room = symbols_.data();
    // A changed address means that the vector has grown into new storage, so what was mapped
    // before no longer counts and mapping starts again after the last symbol.
    if (room != symbols_ahead_room_) {
        symbols_ahead_room_ = room;
        symbols_mapped_end_ = symbols_.size();
    }
    // Asks only for room not asked for before and never goes past the capacity. Called at 1
    // symbol, it maps up to 32,769 and sets the mark to 16,385; called there, it maps on to
    // 49,153. The mapped room thus stays one to two chunks ahead of the parse until the capacity
    // ends it.
    const size_t from = std::max(symbols_mapped_end_, symbols_.size());
    const size_t to = std::min(symbols_.size() + 2 * chunk, symbols_.capacity());
    if (to > from) {
        scopes_.map_in_ahead(room + from, (to - from) * sizeof(Symbol));
        symbols_mapped_end_ = to;
    }
    symbols_ahead_mark_ = symbols_.size() + chunk;
}

static constexpr std::string_view strict_reserved_words[] = {
    "let", "yield", "public", "static", "package", "private", "interface", "protected", "implements",
};

// Declares a name in the current scope and settles any clash with an earlier declaration. Callers
// must go on with the returned Ref, which may be the earlier symbol and not the one made here.
Ref Parser::declare_symbol(SymbolKind kind, int32_t at, std::string_view name)
{
    // A reserved word is reported but still declared, so later uses of the name find a symbol and
    // do not cause further errors.
    if (current_scope_->is_strict()) {
        for (std::string_view word : strict_reserved_words) {
            if (word != name)
                continue;
            const logger::Range range = logger::Source::identifier_range_at(source_->contents, at);
            std::string text = "\"" + std::string(name) + "\" is a reserved word and cannot be used in strict mode";
            logger::Range note_range { -1, 0 };
            std::string note;
            // Where strict mode was not asked for in so many words, the note points to the keyword
            // that brought it about. Other modes leave note_range at -1, and the error is logged
            // without a note.
            switch (current_scope_->strict_mode) {
            case StrictModeKind::implicit_import: note_range = import_keyword_; break;
            case StrictModeKind::implicit_export: note_range = export_keyword_; break;
            case StrictModeKind::implicit_top_level_await: note_range = top_level_await_keyword_; break;
            case StrictModeKind::implicit_class:
                note_range = class_keyword_;
                note = "All code inside a class is implicitly in strict mode";
                break;
            default: break;
            }
            if (note_range.start >= 0 && note.empty()) {
                note = "This file is implicitly in strict mode because of the \""
                    + std::string(source_->contents.substr(size_t(note_range.start), size_t(note_range.length)))
                    + "\" keyword here";
            }
            if (note_range.start >= 0)
                log_->add_error_with_note(source_, range, text, note_range, note);
            else
                log_->add_message(logger::Kind::error, source_, range, text);
            break;
        }
    }
    // The symbol is made before the scope is searched, so when an existing one is kept, the new
    // one remains in the list with no member entry pointing to it.
    const Ref ref = new_symbol(kind, name);
    // A declaration in a scope that does not stop hoisting, such as a block, may have to move
    // outwards later; the flag records that there is something to do.
    if (!scope_kind_stops_hoisting(current_scope_->kind))
        hoisting_has_work_ = true;
    bool inserted = false;
    ScopeMemberEntry& entry = current_scope_->member_entry(name, inserted);
    if (inserted) {
        entry = ScopeMember { ref, at };
        return ref;
    }
    const Ref existing_ref = entry.ref;
    Symbol& existing = symbols_[existing_ref.inner_index()];
    switch (merge_rule(current_scope_->kind, SymbolKind(existing.kind), kind, options_.ts)) {
    case MergeAnswer::forbidden:
        // The first declaration stays in force and its entry is untouched, which lets the parse
        // carry on after the report.
        log_->add_redeclaration(*source_, existing.declared_name, at, entry.loc);
        return existing_ref;
    case MergeAnswer::replace_with_new:
        // References already made to the old symbol follow the link to the new one, so both
        // declarations end up as one variable. The overwrite case below sets no link, as there the
        // old symbol remains a separate thing.
        existing.link = ref;
        entry = ScopeMember { ref, at };
        return ref;
    case MergeAnswer::overwrite_with_new:
        entry = ScopeMember { ref, at };
        return ref;
    case MergeAnswer::keep_existing:
        // The symbol stays the same, but the entry's location moves on to the newest declaration,
        // which is what a later redeclaration error will refer to.
        entry = ScopeMember { existing_ref, at };
        return existing_ref;
    case MergeAnswer::become_private_get_set_pair:
        // Changing the kind in place makes getter and setter share one symbol, and marks the pair
        // as full for merge_rule().
        existing.kind = uint8_t(SymbolKind::private_get_set_pair);
        entry = ScopeMember { existing_ref, at };
        return existing_ref;
    case MergeAnswer::become_private_static_get_set_pair:
        existing.kind = uint8_t(SymbolKind::private_static_get_set_pair);
        entry = ScopeMember { existing_ref, at };
        return existing_ref;
    }
    return ref;
}

// Declares a name the parser itself introduces. It never asks merge_rule(): if the name is taken,
// the new symbol is linked to the old one and takes over its entry. The location is -1 because no
// source text stands behind it. module_scope_ must be set, so start() has to come first.
Ref Parser::declare_generated_member(SymbolKind kind, std::string_view name)
{
    const Ref ref = new_symbol(kind, name);
    if (!scope_kind_stops_hoisting(current_scope_->kind))
        hoisting_has_work_ = true;
    bool inserted = false;
    ScopeMemberEntry& entry = current_scope_->member_entry(name, inserted);
    if (!inserted)
        symbols_[ref.inner_index()].link = entry.ref;
    entry = ScopeMember { ref, -1 };
    module_scope_->generated.push_back(ref);
    return ref;
}



// ---- scopes ----

uint32_t Parser::push_scope_for_parse_pass(ScopeKind kind, int32_t at)
{
    Scope* scope = scopes_.make();
    scope->kind = kind;
    scope->parent = current_scope_;
    if (current_scope_) {
        // The mode is copied at this moment, so a later change to the parent does not reach scopes
        // that are already open.
        scope->strict_mode = current_scope_->strict_mode;
        current_scope_->children.push_back(scope);
    }
    current_scope_ = scope;
    if (kind == ScopeKind::function_body && scope->parent) {
        // The body starts with its parameters (past the names a scope keeps in its own record, the
        // list is made once); the parameter scope's names are distinct, so none is searched for.
        scope->members.reserve(scope->parent->members.size());
        for (const auto& [name, member] : scope->parent->members) {
            if (symbols_[member.ref.inner_index()].kind == uint8_t(SymbolKind::hoisted_function))
                continue;
            scope->append_new_member(name, member);
        }
    }
    if (kind == ScopeKind::with && options_.features.commonjs_detection)
        uses_with_statement_ = true;
    const uint32_t position = uint32_t(scopes_in_order_.size());
    scopes_in_order_.push_back(ScopeOrder { scope, at });
    return position;
}

void Parser::pop_scope()
{
    Scope* scope = current_scope_;
    // Code run by a direct eval can refer to these variables by their spelling, so their names
    // must survive renaming.
    if (scope->contains_direct_eval) {
        for (auto& [name, member] : scope->members)
            if (member.ref.tag() == Ref::Tag::symbol)
                symbols_[member.ref.inner_index()].must_keep_name = true;
    }
    if (!scope->parent)
        internal_error("Internal error: attempted to call popScope() on the topmost scope");
    current_scope_ = scope->parent;
}

void Parser::discard_scope(uint32_t position)
{
    Scope* scope = current_scope_;
    Scope* parent = scope->parent;
    if (!parent)
        internal_error("Internal error");
    current_scope_ = parent;
    // Cuts the order back to where this scope was pushed, which also drops the entries of scopes
    // opened inside it since then.
    if (scopes_in_order_.size() > position)
        scopes_in_order_.resize(position);
    if (parent->children.empty() || parent->children.back() != scope)
        internal_error("Internal error");
}

// The scope pushed at `position` turned out to be no scope at all (a parenthesised expression that
// is not an arrow's parameter list): its children move to its parent and its entry is cleared.
void Parser::pop_and_flatten_scope(uint32_t position)
{
    Scope* scope = current_scope_;
    Scope* parent = scope->parent;
    current_scope_ = parent;
    // An entry in the middle is cleared instead of erased, since erasing would shift later entries
    // and spoil the positions that push_scope_for_parse_pass() has handed out for them.
    if (position + 1 == scopes_in_order_.size())
        scopes_in_order_.pop_back();
    else
        scopes_in_order_[position].reset();
    auto& siblings = parent->children;
    // Searched from the back because the scope was pushed recently and is normally at or near the
    // end.
    for (size_t i = siblings.size(); i-- > 0;) {
        if (siblings[i] == scope) {
            siblings.erase(siblings.begin() + ptrdiff_t(i));
            break;
        }
    }
    for (Scope* child : scope->children) {
        child->parent = parent;
        siblings.push_back(child);
    }
    // Each child now belongs to the parent's list; leaving it here as well would put it in two
    // scopes at once.
    scope->children.clear();
}

LabelLookup Parser::find_label(int32_t at, std::string_view name)
{
    // Walks outwards, so the innermost label of that name wins, and stops at the first scope that
    // stops hoisting: a `break` inside a nested function cannot reach a label around that
    // function.
    for (Scope* s = current_scope_; s && !scope_kind_stops_hoisting(s->kind); s = s->parent) {
        if (s->kind == ScopeKind::label && s->has_label()
            && symbols_[s->label_ref.inner_index()].declared_name == name) {
            record_usage(s->label_ref);
            return LabelLookup { s->label_ref, s->label_is_loop, true };
        }
    }
    const logger::Range range = logger::Source::identifier_range_at(source_->contents, at);
    add_range_error(range, "There is no containing label named \"" + std::string(name) + "\"");
    const Ref ref = new_symbol(SymbolKind::unbound, lexer_.arena_copy(name));
    record_usage(ref);
    return LabelLookup { Ref {}, false, false };
}

// ---- the driver ----

std::optional<uint8_t> detect_prebuilt_pragma(std::string_view text, bool skip_first_line)
{
    size_t at = 0;
    // A hashbang line comes before the marker, so the search begins after it; a file that consists
    // of that line alone has no marker.
    if (skip_first_line) {
        const size_t newline = text.find('\n');
        if (newline == std::string_view::npos)
            return std::nullopt;
        at = newline + 1;
    }
    if (text.size() - at < 7 || text.substr(at, 7) != "// @kiv")
        return std::nullopt;
    at += 7;
    uint8_t flags = 0;
    const size_t line_end = std::min(text.find('\n', at), text.size());
    // Reads only the rest of the marker's line. In `// @kiv @bytecode @kiv-cjs` the first word
    // starts at 8, and the step of 1 + 8 + 1 lands on the "@" at 18, so both flags are set.
    // Unknown words are passed over.
    while (at < line_end) {
        if (text[at] != '@') {
            ++at;
            continue;
        }
        if (at + 1 + 7 <= line_end && text.substr(at + 1, 7) == "kiv-cjs") {
            flags |= prebuilt_cjs;
            at += 1 + 7 + 1;
        } else if (at + 1 + 8 <= line_end && text.substr(at + 1, 8) == "bytecode") {
            flags |= prebuilt_bytecode;
            at += 1 + 8 + 1;
        } else {
            at += 2;
        }
    }
    return flags;
}

// Parses the file only to list its imports, without the visit pass, and appends them to the
// caller's result. A return value of 0 means success.
AnyErrorCode Parser::scan_imports(ImportScanResult& result)
{
    start();
    // A scan always accepts top-level await.
    fn_or_arrow_data_ = FnOrArrowData {};
    fn_or_arrow_data_.is_top_level = true;
    fn_or_arrow_data_.allow_await = true;
    fn_or_arrow_data_.is_outside_fn = true;
    if (options_.ts)
        scan_symbol_uses_ = &result.symbol_uses;
    // Wrapped in a lambda so that an early return from KIV_TRY still reaches the line that clears
    // scan_symbol_uses_; the pointer leads into the caller's result and must not outlive the scan.
    auto parsed = [&]() -> VoidResult {
        KIV_TRY(lexer_.begin_and_next());
        if (lexer_.token == t_hashbang) {
            hashbang_ = lexer_.identifier;
            KIV_TRY(lexer_.next());
        }
        StmtOpts opts;
        opts.is_module_scope = true;
        List<Stmt> stmts;
        KIV_TRY_SET(stmts, parse_stmts_up_to(t_end_of_file, opts));
        return {};
    }();
    scan_symbol_uses_ = nullptr;
    if (!parsed) {
        // Deep nesting is reported in the log; the scan itself counts as done.
        if (stack_overflow_reported_ || (log_->has_errors() && log_->messages.back().data.text() == "Maximum call stack size exceeded"))
            return 0;
        return to_any_error(parsed.error());
    }
    if (options_.ts) {
        // TypeScript drops imports that are used only as types. Each import statement that is not
        // a re-export is therefore first marked unused, and the loop after this one clears the
        // mark for records with at least one name used as a value.
        for (size_t i = 0; i < import_records_.size(); ++i) {
            ImportRecordDetails& d = import_record_details_[i];
            if ((d.flags & ImportRecordDetails::is_unused)
                || (import_records_[i].kind == ImportKind::import_statement && !(d.flags & ImportRecordDetails::is_reexport)))
                d.flags |= ImportRecordDetails::is_unused;
        }
        for (const auto& [name, use] : result.symbol_uses)
            if (use.used && use.import_record_index < import_record_details_.size())
                import_record_details_[use.import_record_index].flags &= uint16_t(~ImportRecordDetails::is_unused);
    }
    // The JSX transform will need its runtime although the source never names it, so the scan adds
    // require records for it, one for the development or production runtime path and one for the
    // import source.
    if (options_.jsx.parse && saw_jsx_element_) {
        const logger::Range range = path_literal_range(source_->contents.empty() ? -1 : 0);
        for (std::string_view path : { options_.jsx.development ? options_.jsx.dev_runtime_import_path.text
                                                                 : options_.jsx.runtime_import_path.text,
                                       std::string_view(options_.jsx.import_source_production) }) {
            ImportRecord record;
            record.kind = ImportKind::require_call;
            record.path = lexer_.arena_copy(path);
            import_records_.push_back(record);
            ImportRecordDetails details;
            details.range = range;
            // import_records_ and import_record_details_ are parallel lists; each push to one
            // needs a push to the other, or the copying loop below would pair the wrong entries.
            import_record_details_.push_back(details);
        }
    }
    for (size_t i = 0; i < import_records_.size(); ++i) {
        result.import_records.push_back(import_records_[i]);
        result.import_record_details.push_back(import_record_details_[i]);
    }
    for (auto& named : named_imports_)
        result.named_imports.push_back(named);
    result.line_count = lexer_.approximate_newline_count;
    // The result takes a share in the heap given to the lexer, so memory allocated there can
    // outlive this parser.
    result.heaps.push_back(heap_);
    return 0;
}

// Runs the same parse but returns the statements as read, for callers that do not want them
// transformed; preparation for the visit pass still takes place.
std::optional<ParseResult> Parser::parse_without_visit()
{
    visit_pass_enabled_ = false;
    return parse();
}

void Parser::note_es_module_syntax(bool is_import, logger::Range keyword)
{
    has_es_module_syntax_ = true;
    // Modules are strict: names declared from here on are checked as strict code.
    if (module_scope_->strict_mode == StrictModeKind::sloppy)
        module_scope_->strict_mode = is_import ? StrictModeKind::implicit_import : StrictModeKind::implicit_export;
    if (is_import) {
        if (import_keyword_.start < 0)
            import_keyword_ = keyword;
    } else if (export_keyword_.start < 0) {
        export_keyword_ = keyword;
    }
}

// Opens the file's outermost scope. Both parse() and scan_imports() call it, and a second call
// does nothing, so a caller may start the parser early and declare names before parsing.
void Parser::start()
{
    if (module_scope_)
        return;
    push_scope_for_parse_pass(ScopeKind::entry, -100);
    module_scope_ = current_scope_;
}

// Takes the file from first token to result: read the statements, prepare, visit, finish, then
// hand everything over. Returns nothing as soon as a stage fails, with the reasons in the log. The
// tables are moved out at the end, so a parser can be used for one parse only.
std::optional<ParseResult> Parser::parse()
{
    start();
    fn_or_arrow_data_ = FnOrArrowData {};
    fn_or_arrow_data_.is_top_level = options_.features.top_level_await;
    // A file not known to be an ES module may be a script, where "await" is a name: at its top level
    // "await" is the operator only where its operand follows.
    fn_or_arrow_data_.allow_await = options_.features.top_level_await && options_.module_type == 2;
    fn_or_arrow_data_.is_outside_fn = true;

    if (!lexer_.begin_and_next())
        return std::nullopt;
    if (lexer_.token == t_hashbang) {
        hashbang_ = lexer_.identifier;
        if (!lexer_.next())
            return std::nullopt;
    }
    if (options_.features.detect_build_pragma) {
        // A file that carries the marker was built before, so it is not parsed: the result holds
        // only the flags and the heap.
        if (auto flags = detect_prebuilt_pragma(source_->contents, !hashbang_.empty())) {
            ParseResult result;
            result.prebuilt_flags = flags;
            result.heap = heap_;
            return result;
        }
    }

    StmtOpts opts;
    opts.is_module_scope = true;
    opts.allow_directive_prologue = true;
    opts.lexical_decl = LexicalDecl::allow_all;
    auto stmts = parse_stmts_up_to(t_end_of_file, opts);
    // Whether "await" was allowed as a name is settled here, once the whole file has shown whether
    // it is a module or uses top-level await. It must come before the error check below, which
    // turns the report into a failed parse.
    if (stmts && top_level_await_name_.start >= 0 && (has_es_module_syntax_ || top_level_await_keyword_.length > 0))
        add_range_error(top_level_await_name_, "Cannot use \"await\" as an identifier here");
    if (!stmts || log_->has_errors())
        return std::nullopt;
    // Each scope pushed must have been popped or discarded by now; otherwise later passes would
    // attach names to the wrong scope.
    if (current_scope_ != module_scope_)
        internal_error("Internal error: scopes were not balanced at the end of the parse");
    prepare_for_visit_pass();
    if (log_->has_errors())
        return std::nullopt;
    // Without the visit pass this stays the plain statement list, so the code that fills the
    // result serves both cases.
    List<Stmt> visited = *stmts;
    if (visit_pass_enabled_) {
        std::vector<FilePart> leading_parts, statement_parts;
        if (visit_into_parts(visited, leading_parts, statement_parts) != 0 || log_->has_errors())
            return std::nullopt;
        // Each REPL input runs as a script of its own: its declarations become globals and its last
        // value is returned. The input is one part.
        if (options_.repl_mode) {
            // Empty input yields no part, but the REPL transform needs one to work on.
            if (statement_parts.empty())
                statement_parts.emplace_back();
            statement_parts[0].stmts = transform_repl_stmts(statement_parts[0].stmts);
        }
        if (finish_parse(leading_parts, statement_parts, visited) != 0 || log_->has_errors())
            return std::nullopt;
        if (options_.repl_mode)
            visited = place_repl_constants(load_repl_generated_imports(visited));
    }

    ParseResult result;
    result.stmts = visited;
    result.symbols = std::move(symbols_);
    result.type_script_use_counts = std::move(type_script_use_counts_);
    result.runtime_imports = runtime_imports_;
    // The statements and the scope order refer to Scope objects by address, so the pool that owns
    // them has to travel with the result.
    result.scopes = std::move(scopes_);
    result.scopes_in_order = std::move(scopes_in_order_);
    result.scope_order_to_visit = std::move(scope_order_to_visit_);
    result.module_refs = std::move(module_refs_);
    result.jsx = options_.jsx.duplicate();
    result.is_esm = is_esm_;
    result.has_es_module_syntax = has_es_module_syntax_;
    result.namespace_tables = std::move(namespace_tables_);
    result.namespace_scopes = std::move(namespace_scopes_);
    result.namespace_members_by_ref = std::move(namespace_members_by_ref_);
    result.enum_scope_orders = std::move(enum_scope_orders_);
    result.namespace_aliases = std::move(namespace_aliases_);
    result.import_records = std::move(import_records_);
    result.import_record_details = std::move(import_record_details_);
    result.namespace_import_items = std::move(namespace_import_items_);
    result.named_imports = std::move(named_imports_);
    for (size_t i = 0; i < named_exports_.size(); ++i)
        result.named_exports.emplace_back(named_exports_.keys()[i], named_exports_.values()[i]);
    // The map is keyed by the function Ref's raw value, which is turned back into a Ref here.
    for (const auto& [function_key, var_ref] : sloppy_function_vars_)
        result.sloppy_function_vars.emplace_back(Ref { function_key }, var_ref);
    result.hashbang = hashbang_;
    result.top_level_await_keyword = top_level_await_keyword_;
    result.import_keyword = import_keyword_;
    result.export_keyword = export_keyword_;
    result.uses_with_statement = uses_with_statement_;
    result.has_top_level_return = has_top_level_return_;
    result.uses_import_meta = uses_import_meta_;
    result.module_use_strict_loc = module_use_strict_loc_;
    result.heap = heap_;
    result.module = std::move(module_summary_);
    result.exports_kind = has_es_module_syntax_ || is_esm_ ? ExportsKind::esm : ExportsKind::none;
    return result;
}

} // namespace kiv::parser
