// Style sheets as bundle files: the parse, the import records and the script module of a CSS module.

#include "bundler/css_file.h"

#include <unordered_map>
#include <unordered_set>

#include "bundler/json_text.h"
#include "css/rules/rule_walk.h"

namespace kiv::bundler {

namespace {

// The byte offset of a zero-based line and one-based column in `text`.
int32_t offset_of(std::string_view text, uint32_t line, uint32_t column)
{
    size_t at = 0;
    for (uint32_t i = 0; i < line && at < text.size(); i++) {
        const size_t feed = text.find('\n', at);
        // A line number beyond the last line lands on the end of the text, so a message still gets
        // an offset inside its source.
        if (feed == std::string_view::npos)
            return int32_t(text.size());
        at = feed + 1;
    }
    // Column 0 counts as column 1: subtracting from an unsigned zero would wrap round to a huge
    // offset.
    at += column > 0 ? column - 1 : 0;
    // The clamp is to the whole text, not to the line, so a column past the line's end can point
    // into the next line.
    return int32_t(std::min(at, text.size()));
}

std::string quoted(std::string_view text)
{
    std::string out;
    append_json_string(out, text);
    return out;
}

// The default export of a CSS module: each local name to its printed name after the names it
// composes, same-file compositions expanded here and other files' read from their modules.
class ModuleExports {
public:
    // The sheet must have been parsed as a module, since module_names() is dereferenced unchecked.
    // File, log and source are kept by reference and have to outlive this object.
    ModuleExports(const CssFile& file, logger::Log& log, const logger::Source& source)
        : m_file(file)
        , m_names(*file.sheet->module_names())
        , m_log(log)
        , m_source(source)
    {
    }

    // The body is written first because visiting the classes is what fills m_specifiers. The
    // import statements made from that list are then put in front.
    std::string script()
    {
        std::string imports;
        std::string body = "export default {\n";
        for (const css::LocalName& local : m_names.names()) {
            // Parts and visited names start afresh for each class, while the specifier tables
            // carry on, so classes composing from the same file share one import.
            m_parts.clear();
            m_visited.clear();
            // The class counts as visited before the walk, so a cycle that leads back to it does
            // not add its name a second time.
            m_visited.insert(local.name);
            visit_composes(local);
            // The class's own name goes last: if `a` composes `b`, the value is b's printed name,
            // a space, then a's.
            m_parts.push_back({false, local.printed});
            body += "  ";
            append_json_string(body, local.name);
            body += ": ";
            write_parts(body);
            body += ",\n";
        }
        body += "};\n";
        for (size_t i = 0; i < m_specifiers.size(); i++)
            imports += "import __composes_" + std::to_string(i) + " from " + quoted(m_specifiers[i]) + ";\n";
        return imports + body;
    }

private:
    struct Part {
        bool from_module; // `text` is the name to read from a composed file's module
        std::string text;
        // Index into m_specifiers, and the number in the `__composes_` binding; it has a meaning
        // only when from_module is set.
        size_t module = 0;
    };

    void error(const css::RuleLocation& location, std::string text)
    {
        m_log.add_message(logger::Kind::error, &m_source,
                          {offset_of(m_source.contents, location.line, location.column), 0}, std::move(text));
    }

    // Appends to m_parts what `local` composes, depth first and in the order written. The name of
    // `local` itself is left to the caller, which adds it after this returns.
    void visit_composes(const css::LocalName& local)
    {
        for (const css::ComposesEntry& entry : local.composes) {
            switch (entry.from) {
            case css::ComposesEntry::From::same_file:
                for (std::string_view name : entry.names) {
                    const css::LocalName* found = m_names.find(name);
                    // An unknown name is reported and skipped; the remaining names of the entry
                    // are still handled.
                    if (!found) {
                        error(entry.location, "The name " + quoted(name) + " never appears in " + quoted(m_source.path_pretty)
                                  + " as a CSS modules locally scoped class name. Note that \"composes\" only works with single class selectors.");
                        continue;
                    }
                    if (!found->composable) {
                        error(entry.location, "The composes property cannot be used with " + quoted(name)
                                  + ", because it is not a single class name.");
                        continue;
                    }
                    // Marking the name before descending ends cycles such as a, b, a, and lets a
                    // class reached by two routes appear once, at the first of them.
                    if (!m_visited.insert(found->name).second)
                        continue;
                    visit_composes(*found);
                    m_parts.push_back({false, found->printed});
                }
                break;
            case css::ComposesEntry::From::global:
                // Global names are taken as written and bypass m_visited, so one that is composed
                // twice is listed twice.
                for (std::string_view name : entry.names)
                    m_parts.push_back({false, std::string(name)});
                break;
            case css::ComposesEntry::From::file: {
                // A new specifier gets the current list size as its number, which is the position
                // it is then pushed to. With "./x.css", "./y.css" and "./x.css" again, the numbers
                // are 0, 1 and 0.
                auto [it, added] = m_module_of.try_emplace(entry.specifier, m_specifiers.size());
                if (added)
                    m_specifiers.push_back(entry.specifier);
                for (std::string_view name : entry.names)
                    m_parts.push_back({true, std::string(name), it->second});
                break;
            }
            }
        }
    }

    // Adjacent names join into one string; a composed file's names are read at run time, so a
    // name it lacks adds nothing.
    void write_parts(std::string& out)
    {
        // Holds the run of plain names not yet written. For a global `x`, then `b` from module 0,
        // then the printed name `a_1`, the output is "x " + (__composes_0["b"] ? __composes_0["b"]
        // + " " : "") + "a_1".
        std::string literal;
        bool first = true;
        auto flush = [&] {
            if (literal.empty())
                return;
            if (!first)
                out += " + ";
            append_json_string(out, literal);
            literal.clear();
            first = false;
        };
        for (size_t i = 0; i < m_parts.size(); i++) {
            const Part& part = m_parts[i];
            const bool last = i + 1 == m_parts.size();
            if (!part.from_module) {
                literal += part.text;
                // The separator belongs to the name before it, so the literal already ends in a
                // space when a name read from a module follows.
                if (!last)
                    literal += ' ';
                continue;
            }
            // The pending literal has to go out before the lookup, or the names would change
            // order.
            flush();
            if (!first)
                out += " + ";
            out += "(__composes_" + std::to_string(part.module) + "[";
            append_json_string(out, part.text);
            // The parentheses are needed because `+` binds tighter than `?:` and `||` in the
            // script. The space sits inside the conditional, so a missing name leaves no stray
            // gap.
            out += last ? "] || \"\")" : "] ? __composes_" + std::to_string(part.module) + "[" + quoted(part.text) + "] + \" \" : \"\")";
            first = false;
        }
        flush();
        if (first)
            out += "\"\"";
    }

    const CssFile& m_file;
    const css::CssModuleNames& m_names;
    logger::Log& m_log;
    const logger::Source& m_source;
    std::vector<Part> m_parts;
    // Names met while expanding the current class; the views point at names held by the sheet.
    std::unordered_set<std::string_view> m_visited;
    std::vector<std::string_view> m_specifiers;
    std::unordered_map<std::string_view, size_t> m_module_of;
};

} // namespace

namespace {

// A class together with the graph row of its sheet. The pointer is borrowed from that sheet's
// names, so the graph must stay alive and unchanged while it is used.
struct ComposedClass {
    const css::LocalName* name;
    uint32_t source;
};

// What a class is made of, each class once and after the classes it composes (its own rules come
// last), walked without recursion: composition chains come from the sheets' text.
void composed_classes(const BundleGraph& graph, uint32_t root_source, const css::LocalName& root, std::vector<ComposedClass>& out)
{
    // Where the walk stands in one class: the entry in its `composes` list and the next name
    // within that entry, so that it can resume after a composed class is done.
    struct Frame {
        ComposedClass at;
        size_t entry = 0;
        size_t name = 0;
    };
    out.clear();
    // Keyed by address, not by name, so equally named classes of two files stay distinct. Having
    // the root in it from the start stops cycles through it.
    std::unordered_set<const css::LocalName*> seen { &root };
    std::vector<Frame> stack { Frame { { &root, root_source } } };
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const std::vector<css::ComposesEntry>& entries = frame.at.name->composes;
        // A class is put out once its entries are used up. If `a` composes `b` and `c`, and `b`
        // composes `d`, the result is d, b, c, a.
        if (frame.entry == entries.size()) {
            out.push_back(frame.at);
            stack.pop_back();
            continue;
        }
        const css::ComposesEntry& entry = entries[frame.entry];
        // Global names belong to no sheet's local classes, so such an entry is passed over whole.
        if (frame.name == entry.names.size() || entry.from == css::ComposesEntry::From::global) {
            frame.entry++;
            frame.name = 0;
            continue;
        }
        // The position moves on before any push: the push below may reallocate the stack and leave
        // `frame` dangling, so nothing reads it after that.
        const std::string_view wanted = entry.names[frame.name++];
        uint32_t source = frame.at.source;
        if (entry.from == css::ComposesEntry::From::file) {
            source = no_index;
            // The specifier leads to a row through the sheet's own records, whose source_index is
            // filled in by the scan, so this must run after it. The first match is enough even if
            // several records carry the same specifier.
            for (const FileReference& record : graph.files[frame.at.source].css->records)
                if (record.kind == ImportKind::composes && record.path == entry.specifier) {
                    source = record.source_index;
                    break;
                }
        }
        // An index out of range, a row without a sheet, a sheet that is not a module and a name
        // not found are all passed over without a message here.
        const CssFile* file = source < graph.files.size() ? graph.files[source].css.get() : nullptr;
        const css::CssModuleNames* names = file ? file->sheet->module_names() : nullptr;
        const css::LocalName* found = names ? names->find(wanted) : nullptr;
        if (found && seen.insert(found).second)
            stack.push_back(Frame { { found, source } });
    }
}

} // namespace

// Needs the laid-out rows of a finished scan. For each class that composes others, it lists the
// classes involved and compares every pair from different files.
void warn_composes_conflicts(BundleGraph& graph)
{
    std::vector<ComposedClass> classes;
    std::vector<std::string_view> shared;
    std::unordered_set<std::string_view> reported;
    // Row 0 is the runtime module, which has no sheet.
    for (uint32_t source = 1; source < graph.files.size(); source++) {
        const CssFile* file = graph.files[source].css.get();
        const css::CssModuleNames* names = file ? file->sheet->module_names() : nullptr;
        if (!names)
            continue;
        for (const css::LocalName& root : names->names()) {
            if (root.composes.empty())
                continue;
            composed_classes(graph, source, root, classes);
            // Cleared per composing class, so one property can be reported again for another
            // class.
            reported.clear();
            for (size_t later = 1; later < classes.size(); later++) {
                const ComposedClass& second = classes[later];
                for (size_t earlier = 0; earlier < later; earlier++) {
                    const ComposedClass& first = classes[earlier];
                    // Within one file the order of the rules is fixed by the sheet itself.
                    if (first.source == second.source)
                        continue;
                    // The earliest class of another file that sets it is the property's first
                    // definition: one of the same file as `second` would have been reported already.
                    css::conflicting_properties(*second.name, *first.name, shared);
                    for (std::string_view property : shared) {
                        // If classes from three files all set `color`, the second against the
                        // first reports it, and the pairs with the third stay silent.
                        if (!reported.insert(property).second)
                            continue;
                        const CssFile& at = *graph.files[second.source].css;
                        const CssFile& first_at = *graph.files[first.source].css;
                        const std::string_view name = root.name;
                        std::vector<logger::Data> notes;
                        notes.push_back(graph.log.range_data(
                            &first_at.source,
                            {offset_of(first_at.source.contents, first.name->declared_at.line, first.name->declared_at.column), 0},
                            graph.log.keep("The first definition of " + std::string(property) + " is in this style rule:")));
                        // This note explains the rule and points at no place, hence the null
                        // source and empty range.
                        notes.push_back(graph.log.range_data(
                            nullptr, {},
                            graph.log.keep("The specification of \"composes\" does not define an order when class declarations from separate files are composed together. The value of the "
                                           + std::string(property) + " property for " + std::string(name)
                                           + " may change unpredictably as the code is edited. Make sure that all definitions of "
                                           + std::string(property) + " for " + std::string(name) + " are in a single file.")));
                        graph.log.add_message(
                            logger::Kind::warn, &at.source,
                            {offset_of(at.source.contents, second.name->declared_at.line, second.name->declared_at.column), 0},
                            "The value of " + std::string(property) + " in the class " + std::string(name) + " is undefined.",
                            std::move(notes));
                    }
                }
            }
        }
    }
}

// The test is on the exact, case-sensitive ending: "a.module.css" matches, "a.MODULE.css" and
// "module.css" do not.
bool is_css_module_path(std::string_view path) { return path.ends_with(".module.css"); }

std::shared_ptr<CssFile> parse_css_file(std::string text, std::string_view path, std::string_view pretty_path, bool minify,
                                        logger::Log& log, std::string& script_text)
{
    auto file = std::make_shared<CssFile>();
    // A rule that does not parse fails the file rather than vanishing from the bundle.
    css::SheetParseOptions options;
    options.error_recovery = false;
    std::expected<std::unique_ptr<css::StyleSheet>, css::SheetError> parsed;
    const bool module = is_css_module_path(path);
    // The sheet takes the text; a copy stays to show the failing line if it does not parse.
    std::string text_for_errors = text;
    if (module) {
        css::CssModuleOptions names;
        // The relative path keeps the directory the project lies in out of the seed for the names.
        names.path_for_hash = std::string(pretty_path);
        // Custom properties stay global: a module's sheet shares its variables with the page.
        names.dashed_idents = false;
        parsed = css::StyleSheet::parse_module(std::move(text), std::move(names), options);
    } else {
        parsed = css::StyleSheet::parse(std::move(text), options);
    }
    // The storage owns the path string that the source below refers to, so it is made first and
    // shared with the source.
    file->storage = std::make_shared<logger::Source::Storage>();
    file->storage->path = std::string(pretty_path);
    // On this path script_text is left untouched; a caller must check for null before using it.
    if (!parsed) {
        // The message copies its line; the log keeps the file name for it.
        const std::string_view kept_path = log.keep(std::string(pretty_path));
        logger::Source failed(kept_path, "file", text_for_errors);
        failed.path_pretty = kept_path;
        log.add_message(logger::Kind::error, &failed,
                        {offset_of(failed.contents, parsed.error().line, parsed.error().column), 0}, parsed.error().message);
        return nullptr;
    }
    text_for_errors = std::string();
    file->sheet = std::move(*parsed);
    // The pass may change the rules, so it runs before the records are gathered from them.
    if (minify)
        file->sheet->minify();
    file->source = logger::Source(file->storage->path, "file", file->sheet->text());
    file->source.path_pretty = file->storage->path;
    file->source.storage = file->storage;
    for (const css::ParseError& warning : file->sheet->warnings()) {
        log.add_message(logger::Kind::warn, &file->source,
                        {offset_of(file->source.contents, warning.location.line, warning.location.column), 0}, warning.message());
    }

    // Only the top level is searched for @import. Records begin with no_index as their row, which
    // resolve_references fills in later.
    for (const css::CssRule& rule : file->sheet->rules().rules) {
        if (const auto* import = std::get_if<css::ImportRule>(&rule.value))
            file->records.push_back({ImportKind::import_rule, import->url, no_index, is_external_url(import->url)});
    }
    // Taken before other kinds are appended: with two imports and three urls the count is 2, and
    // records 2 to 4 are the urls.
    file->import_count = uint32_t(file->records.size());
    css::for_each_value(file->sheet->rules(), [&](const css::TokenList& value) {
        css::for_each_url(value, [&](std::string_view url) {
            file->records.push_back({ImportKind::url_token, url, no_index, is_external_url(url)});
        });
    });
    // Null for a plain sheet, which then gets an empty script.
    if (const css::CssModuleNames* names = file->sheet->module_names()) {
        for (const css::LocalName& local : names->names()) {
            for (const css::ComposesEntry& entry : local.composes) {
                // Same-file and global entries need no other file, so they make no record.
                if (entry.from == css::ComposesEntry::From::file)
                    file->records.push_back({ImportKind::composes, entry.specifier, no_index, false});
            }
        }
        for (const css::CssModuleError& error : file->sheet->module_errors()) {
            log.add_message(logger::Kind::error, &file->source,
                            {offset_of(file->source.contents, error.location.line, error.location.column), 0}, error.message);
        }
        // Expanding the compositions may log further errors, yet the sheet is still returned; null
        // stands for a failed parse alone.
        script_text = ModuleExports(*file, log, file->source).script();
    } else {
        script_text.clear();
    }
    return file;
}

}
