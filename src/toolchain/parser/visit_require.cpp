// Arguments of require(), require.resolve() and import(): string paths become import records the
// module loader and the bundler resolve; conditionals are split into one call per branch.

#include "toolchain/parser/parser_internal.h"

#include "base/identifier.h"
#include "sys/glob.h"

namespace kiv::parser {

namespace {

// The package a path names: the part after the last node_modules folder, or the path itself up to
// its first slash. Scoped packages are not recognised.
std::string_view package_name(std::string_view path)
{
    // The last folder wins, so nested installs name the inner package:
    // "/a/node_modules/b/node_modules/c/x.js" is cut to "c/x.js" and gives "c".
    static constexpr std::string_view folder = "/node_modules/";
    if (const size_t at = path.rfind(folder); at != std::string_view::npos)
        path = path.substr(at + folder.size());
    if (path.empty() || path[0] == '@')
        return {};
    // Without a slash find returns npos and the whole path is taken: "react" and
    // "react/jsx-runtime" both give "react".
    const std::string_view candidate = path.substr(0, path.find('/'));
    if (candidate.empty())
        return {};
    // The first character rules out relative paths: "./x" has the candidate "." and yields an
    // empty name, which the caller takes as no package.
    const char c = candidate[0];
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alnum ? candidate : std::string_view();
}

} // namespace

// Turns require(c ? "a" : "b") into c ? require("a") : require("b"), going down through nested
// conditionals, so that each string gets an import record of its own. The old conditional is left
// as it was and a new one is built.
Expr Parser::require_over_conditional(Expr arg, bool immediately_assigned)
{
    if (!arg.is(ExprTag::e_if))
        return require_for_argument(arg, immediately_assigned);
    const EIf* old = arg.as<EIf>();
    EIf branches;
    branches.test = old->test;
    branches.yes = require_over_conditional(old->yes, immediately_assigned);
    branches.no = require_over_conditional(old->no, immediately_assigned);
    return Expr::init(ExprTag::e_if, branches, arg.loc);
}

// Has three outcomes: a plain call when the path is not recorded or not a string, null in dead
// code, and otherwise a node or identifier tied to a new import record.
Expr Parser::require_for_argument(Expr arg, bool immediately_assigned)
{
    const int32_t at = arg.loc;
    auto as_call = [&] {
        ECall call;
        call.target = Expr::init_tag(ExprTag::e_require_call_target, at);
        call.args.append(arg);
        return Expr::init(ExprTag::e_call, call, at);
    };
    if (!options_.features.record_require_calls)
        return as_call();
    if (!arg.is(ExprTag::e_string)) {
        check_unbundled_specifier(arg, at, "require()");
        record_require_helper_use();
        return as_call();
    }
    // Nothing is recorded in dead code; null keeps the expression around the call valid.
    if (in_dead_code)
        return Expr::init_tag(ExprTag::e_null, at);
    // The rope must be joined and UTF-16 converted before bytes() is read, as the path is taken
    // from one UTF-8 run.
    EString* string = arg.as<EString>();
    string->resolve_rope(heap_.get());
    string->to_utf8_if_utf16(heap_.get());
    const std::string_view path = lexer_.arena_copy(string->bytes());

    // Conversion is limited to code outside a try block: a static import is loaded before the
    // module's code runs, so the surrounding catch could not handle its failure as it does for
    // require.
    bool convert = false;
    if (options_.features.convert_requires_to_imports && try_depth_ == 0) {
        if (convert_package_requires_) {
            convert = true;
        } else if (const std::string_view name = package_name(path); !name.empty()) {
            for (const std::string& package : options_.features.unwrap_packages)
                convert = convert || package == name;
        }
    }
    // The converted call reads a new namespace symbol, named after the path. An immediately
    // assigned require instead keeps a node holding the record and the position of its entry in
    // require_conversions_, which is why the size is read right after the push.
    if (convert) {
        const uint32_t record = add_import_record(ImportKind::import_statement, at, path);
        import_record_details_[record].flags &= uint16_t(~ImportRecordDetails::handles_errors);
        const ByteList identifier = strings::to_identifier(non_unique_name_of_path(path));
        const Ref ns = new_symbol(SymbolKind::other, lexer_.arena_copy(identifier.view()));
        require_conversions_.push_back(RequireConversion { ns, at, record });
        namespace_import_items_[ns.key()] = ImportItemMap {};
        record_usage(ns);
        if (immediately_assigned)
            return Expr::pair(ExprTag::e_require_string, record, uint32_t(require_conversions_.size() - 1), at);
        return Expr::identifier(ExprTag::e_identifier, ns, at);
    }
    // An unconverted require joins the current part's import records. Inside a try its record is
    // marked as handling errors. The second number of the node, 0xffffffff here, is where a
    // converted one holds its conversion index.
    const uint32_t record = add_import_record(ImportKind::require_call, at, path);
    if (try_depth_ != 0)
        import_record_details_[record].flags |= ImportRecordDetails::handles_errors;
    current_part_import_records_.push_back(record);
    return Expr::pair(ExprTag::e_require_string, record, 0xffffffffu, at);
}

// Splits conditionals as require_over_conditional does. A branch that is no string becomes a call
// again, sharing the same target expression with its sibling branches.
Expr Parser::transpose_require_resolve_argument(Expr arg, Expr target)
{
    if (arg.is(ExprTag::e_if)) {
        const EIf* old = arg.as<EIf>();
        EIf branches;
        branches.test = old->test;
        branches.yes = transpose_require_resolve_argument(old->yes, target);
        branches.no = transpose_require_resolve_argument(old->no, target);
        return Expr::init(ExprTag::e_if, branches, arg.loc);
    }
    if (arg.is(ExprTag::e_string))
        return require_resolve_string(arg);
    note_unbundled_specifier(arg.loc, "This \"require.resolve\" expression cannot be bundled because the argument is not a string literal");
    check_unbundled_specifier(arg, arg.loc, "require.resolve()");
    ECall call;
    call.target = target;
    call.args.append(arg);
    return Expr::init(ExprTag::e_call, call, arg.loc);
}

// Follows the string path of require_for_argument, but without conversion to an import, so the
// second number of the pair stays 0.
Expr Parser::require_resolve_string(Expr arg)
{
    if (in_dead_code)
        return Expr::init_tag(ExprTag::e_null, arg.loc);
    EString* string = arg.as<EString>();
    string->resolve_rope(heap_.get());
    string->to_utf8_if_utf16(heap_.get());
    const uint32_t record = add_import_record(ImportKind::require_resolve, arg.loc, lexer_.arena_copy(string->bytes()));
    if (try_depth_ != 0)
        import_record_details_[record].flags |= ImportRecordDetails::handles_errors;
    current_part_import_records_.push_back(record);
    return Expr::pair(ExprTag::e_require_resolve_string, record, 0, arg.loc);
}

// Each branch of a conditional gets its own import expression, with the options, tag, loader and
// location in state repeated for it: import(c ? "a" : "b") becomes c ? import("a") : import("b").
Expr Parser::transpose_import_argument(Expr arg, const ImportCallState& state)
{
    if (arg.is(ExprTag::e_if)) {
        const EIf* old = arg.as<EIf>();
        EIf branches;
        branches.test = old->test;
        branches.yes = transpose_import_argument(old->yes, state);
        branches.no = transpose_import_argument(old->no, state);
        return Expr::init(ExprTag::e_if, branches, arg.loc);
    }
    EImport call;
    call.expr = arg;
    call.options = state.options;
    if (arg.is(ExprTag::e_string)) {
        if (in_dead_code)
            return Expr::init_tag(ExprTag::e_null, arg.loc);
        EString* string = arg.as<EString>();
        string->resolve_rope(heap_.get());
        string->to_utf8_if_utf16(heap_.get());
        const uint32_t record = add_import_record(ImportKind::dynamic_import, arg.loc, lexer_.arena_copy(string->bytes()));
        ImportRecordDetails& details = import_record_details_[record];
        // A tag of 255 and Loader::none mean nothing was given, and leave what the record already
        // holds.
        if (state.tag != 255)
            details.tag = state.tag;
        if (state.loader != Loader::none)
            details.loader = state.loader;
        // Being inside a try is not enough here: import() reports failure through its promise,
        // which the try sees when the promise is awaited. A then or catch on the call counts as
        // well.
        if ((state.is_await_target && try_depth_ != 0) || state.is_then_catch_target)
            details.flags |= ImportRecordDetails::handles_errors;
        else
            details.flags &= uint16_t(~ImportRecordDetails::handles_errors);
        current_part_import_records_.push_back(record);
        call.import_record_index = record;
        return Expr::init(ExprTag::e_import, call, state.loc);
    }
    note_unbundled_specifier(state.loc, "This \"import\" expression cannot be bundled because the argument is not a string literal");
    check_unbundled_specifier(arg, state.loc, "import()");
    return Expr::init(ExprTag::e_import, call, state.loc);
}

// Reports a specifier the bundler cannot follow, when bundling with an allow list in place.
// Without a list, or with "*" in it, nothing is reported. Callers still emit the expression after
// an error.
void Parser::check_unbundled_specifier(Expr arg, int32_t at, std::string_view what)
{
    if (!options_.bundle || !options_.allow_unresolved)
        return;
    const std::vector<std::string>& patterns = *options_.allow_unresolved;
    for (const std::string& pattern : patterns)
        if (pattern == "*")
            return;

    // The specifier's shape: a plain template's texts with one NUL byte where each substitution
    // stands; empty for anything else (and for a template with a text known only raw).
    std::string shape;
    if (arg.is(ExprTag::e_template) && !arg.as<ETemplate>()->tag.is_present()) {
        ETemplate* t = arg.as<ETemplate>();
        // The texts are tested before one is added, so a template with a raw text leaves the shape
        // empty and not half built.
        bool cooked = !t->head.is_raw();
        for (const TemplatePart& part : t->parts)
            cooked = cooked && !part.tail.is_raw();
        if (cooked) {
            auto text = [&](EString& string) {
                string.resolve_rope(heap_.get());
                string.to_utf8_if_utf16(heap_.get());
                shape.append(string.bytes());
            };
            text(t->head.cooked_or_raw);
            for (TemplatePart& part : t->parts) {
                shape.push_back('\0');
                text(part.tail.cooked_or_raw);
            }
        }
    }
    for (const std::string& pattern : patterns)
        if (glob::is_match(glob::match_path(pattern, shape)))
            return;

    const logger::Range range = logger::Source::identifier_range_at(source_->contents, at);
    std::string note;
    if (!shape.empty()) {
        std::string shown = shape;
        for (char& c : shown)
            if (c == '\0')
                c = '*';
        note = "The specifier shape \"" + shown + "\" does not match any --allow-unresolved pattern. To allow it, add a matching "
               "pattern: Kiv.build({ allowUnresolved: [\"" + shown + "\"] }) or --allow-unresolved '" + shown + "'";
    } else {
        note = "To allow opaque dynamic specifiers, use Kiv.build({ allowUnresolved: [\"\"] }) or pass --allow-unresolved with an "
               "empty-string pattern";
    }
    log_->add_error_with_note(source_, range, "This " + std::string(what) + " expression will not be bundled because the argument is not a string literal",
                              range, std::move(note));
}

void Parser::note_unbundled_specifier(int32_t at, std::string_view text)
{
    if (options_.note_unbundled_specifiers)
        log_->add_debug(source_, logger::Source::identifier_range_at(source_->contents, at), text);
}

} // namespace kiv::parser
