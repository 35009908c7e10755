// One chunk's code: the runtime helpers it uses, then every reachable file in run order, each
// scope-hoisted (ES modules), wrapped in `__commonJS` (CommonJS) or in `__esm` with its
// top-level names hoisted out (ES modules loaded by require or import()), and the entry point's
// exports in the output format's form.

#include <algorithm>
#include <string>
#include <unordered_set>

#include "bundler/link_graph.h"
#include "bundler/linker.h"
#include "bundler/chunk_split.h"
#include "bundler/link_fan_out.h"
#include "bundler/runtime_helpers.h"
#include "toolchain/ast_stores.h"
#include "toolchain/char_freq.h"
#include "toolchain/printer/printer.h"
#include "toolchain/renamer.h"
#include "toolchain/sourcemap/map_document.h"
#include "toolchain/sourcemap/source_map_builder.h"
#include "toolchain/sourcemap/vlq.h"

namespace kiv::bundler {

namespace {

using namespace ast;
using parser::FilePart;
using parser::ParseResult;

// A writer serves one linked graph. prepare() must run first, once, since it settles the names
// that all printing reads; after that write() or write_chunk() gives one chunk per call. The
// entry, the patched records and the base indent belong to the chunk in progress, so chunks are
// written one after another, while the files inside one chunk print in parallel.
class ChunkWriter {
public:
    // Holds references to the graph and to its options, so the graph must outlive the writer.
    ChunkWriter(LinkGraph& graph) : graph_(graph), options_(graph.options) {}

    // The helpers' symbols and every file's final name; once per graph, before any chunk prints.
    void prepare()
    {
        // print_options() hands this helper to the printer as a ref and not as text, so it needs a
        // symbol spelled like the helper. It is made before assign_names() runs, because the
        // renamers work from the symbol table.
        to_common_js_ = graph_.new_symbol(0, std::string(helper(HelperName::to_common_js)));
        graph_.symbols.get(to_common_js_)->kind = Symbol::unbound;
        // An ES-module bundle for a server runtime has no `require`; CommonJS code in it that
        // loads an external module gets one made for the bundle's own URL.
        if (options_.format == OutputFormat::esm && (options_.target == uint8_t(Target::node) || options_.target == uint8_t(Target::kiv)) &&
            requires_external()) {
            // A non-null shim has two effects: print_options() gives it to the printer in place of
            // each file's own `require`, and write_chunk() prints the code that creates it.
            require_shim_ = graph_.new_symbol(0, std::string(helper(HelperName::require)));
            graph_.symbols.get(require_shim_)->kind = Symbol::unbound;
        }
        assign_names();
    }

    // For the chunk planner, which gets it as a callback; it gives settled names only after
    // prepare().
    std::string_view final_name(Ref ref) { return name(ref); }

    // The spelling depends on whether identifiers are minified. write_runtime_helpers() gets the
    // same option, so the helper definitions and the calls written here agree.
    std::string_view helper(HelperName which) const { return runtime_helper_name(which, options_.minify_identifiers); }

    // The whole graph as one chunk. With no plan there are no imports from other chunks, no
    // exports for them and no patched records.
    ChunkText write(uint32_t entry) { return write_chunk(graph_.order, entry, nullptr); }

    // The body is built apart from the chunk's opening, because which helpers to define is known
    // only after the files and the entry tail have been written. Mapping offsets therefore count
    // from the start of the body until source_map_of() adds the place where the body begins.
    ChunkText write_chunk(const std::vector<uint32_t>& files, uint32_t entry, const ChunkPlan* plan)
    {
        entry_ = entry;
        // A copy, so that the helpers one chunk needs are not carried into the next chunk.
        uint16_t chunk_helpers = graph_.helpers;
        // The map holds pointers into the plan, so the plan must live until this call ends, and
        // entries of the previous chunk must go before new ones are added.
        patched_records_.clear();
        if (plan)
            for (const auto& [source, records] : plan->patched_records)
                patched_records_.emplace(source, &records);
        const bool iife = options_.format == OutputFormat::iife;
        // An IIFE chunk puts everything inside a function, so its files print one level deeper
        // from the start. The helpers, which come as finished text, are indented afterwards by
        // indent_lines().
        base_indent_ = iife ? 1 : 0;
        // Files print in parallel: names are settled and the symbol table only read from here on.
        std::vector<FileJob> jobs(files.size());
        // Each job fills only its own slot. The order of the output comes from `files`, not from
        // which thread ends first.
        run_each_on_pool(jobs.size(), [&](size_t index) { write_file(files[index], jobs[index]); });
        std::string body;
        std::vector<MappedPiece> pieces;
        size_t total = 0;
        for (const FileJob& job : jobs)
            total += job.text.size();
        body.reserve(total + 256);
        // These lines go in before any file, so that body.size() already counts them when the loop
        // below shifts the mapping pieces.
        if (plan)
            write_chunk_imports(*plan, body);
        std::vector<std::pair<uint32_t, uint32_t>> files_in_output;
        files_in_output.reserve(files.size());
        for (size_t i = 0; i < jobs.size(); ++i) {
            FileJob& job = jobs[i];
            // A file that prints nothing (all of it shaken off) is not in the chunk.
            if (!job.text.empty())
                files_in_output.emplace_back(files[i], uint32_t(job.text.size()));
            for (MappedPiece& piece : job.pieces) {
                // Must come before the file's text is appended: a piece at offset 40 of a file
                // that starts at body offset 500 moves to 540.
                piece.body_offset += body.size();
                pieces.push_back(std::move(piece));
            }
            chunk_helpers |= job.helpers;
            body += job.text;
            job.text = {};
        }
        // May add helper bits of its own, such as the one for `module.exports`, so it has to run
        // before the helpers are written.
        write_entry_tail(body, chunk_helpers, plan);

        ChunkText chunk;
        chunk.entry_source_index = entry_;
        chunk.files_in_output = std::move(files_in_output);
        chunk.exports = exported_names();
        std::string& out = chunk.code;
        if (iife)
            out += options_.minify_whitespace ? "(()=>{" : "(() => {\n";
        std::string helpers;
        // Yields `import{createRequire as a}from"node:module";var b=a(import.meta.url);` with the
        // two helper names for a and b. prepare() makes the shim only for the ES-module format,
        // where import.meta.url exists. Once the graph needs it, each chunk gets its own copy,
        // whether or not its files call it.
        if (!require_shim_.is_null())
        {
            const std::string_view create = helper(HelperName::create_require);
            const std::string_view require = helper(HelperName::require);
            const bool min = options_.minify_whitespace;
            helpers += min ? "import{createRequire as " : "import { createRequire as ";
            helpers += create;
            helpers += min ? "}from\"node:module\";var " : " } from \"node:module\";\nvar ";
            helpers += require;
            helpers += min ? "=" : " = ";
            helpers += create;
            helpers += "(import.meta.url);\n";
        }
        // The bits are complete here: those of the graph, of each file's job and of the entry
        // tail.
        write_runtime_helpers(chunk_helpers, options_.minify_whitespace, options_.minify_identifiers, helpers);
        if (iife && !options_.minify_whitespace)
            indent_lines(helpers, out);
        else
            out += helpers;
        // Taken after the opening and the helpers and before the body goes in; it is the base that
        // the pieces' offsets are added to.
        const size_t body_start = out.size();
        out += body;
        if (iife)
            out += "})();\n";
        else if (!out.empty() && out.back() != '\n')
            out += '\n';
        // Runs on the finished text, since it counts the lines and columns in front of each piece,
        // including those of the helpers.
        if (options_.source_map)
            chunk.source_map = source_map_of(out, body_start, pieces);
        return chunk;
    }

private:
    // What the chunk's entry file exports, sorted (a CommonJS entry gives its exports object as
    // the default export of an ES-module chunk); a shared chunk lists none.
    std::vector<std::string> exported_names() const
    {
        std::vector<std::string> names;
        // An entry index past the file table, or a file without a tree, leaves the list empty. The
        // names are copied into strings, so they outlive the graph, which is gone when the linker
        // returns.
        if (entry_ < graph_.meta.size() && graph_.files[entry_].tree) {
            const FileMeta& file = graph_.meta[entry_];
            if (file.wrap == Wrap::common_js) {
                if (options_.format == OutputFormat::esm)
                    names.emplace_back("default");
            } else {
                for (std::string_view alias : file.sorted_export_aliases)
                    names.emplace_back(alias);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    bool requires_external() const
    {
        // A target counts as external when its index lies past the file table or its file has no
        // tree. Only `require` calls matter here; an `import` of an external needs no `require`
        // where it can stay an import statement.
        for (uint32_t source : graph_.order)
            for (const ImportRecord& record : graph_.files[source].tree->import_records)
                if (record.kind == ImportKind::require_call &&
                    (record.source_index >= graph_.files.size() || !graph_.files[record.source_index].tree))
                    return true;
        return false;
    }

    static bool member_query(void* context, Ref ref, Ref& namespace_ref, std::string_view& member)
    {
        // Callback for the printer: tells whether a ref is really a member of a namespace, so that
        // it prints as `ns.member`. The ref is looked up as given, with no links followed, while
        // append_value() follows links itself before its lookup.
        auto* self = static_cast<ChunkWriter*>(context);
        auto it = self->graph_.import_members.find(ref.key());
        if (it == self->graph_.import_members.end())
            return false;
        namespace_ref = it->second.namespace_ref;
        member = it->second.alias;
        return true;
    }
    static printer::BundledModuleRefs module_query(void* context, uint32_t source_index, bool)
    {
        // Callback for the printer: how to reach a module loaded by `require` or `import()`. Empty
        // refs mean there is no wrapper to call, as for an external or a hoisted file. Only an ES
        // module's wrapper also needs the namespace ref, since calling a CommonJS wrapper gives
        // the exports themselves.
        auto* self = static_cast<ChunkWriter*>(context);
        printer::BundledModuleRefs refs;
        if (source_index >= self->graph_.meta.size())
            return refs;
        const FileMeta& file = self->graph_.meta[source_index];
        if (file.wrap != Wrap::none)
            refs.wrapper_ref = file.wrapper_ref;
        if (file.wrap == Wrap::esm)
            refs.exports_ref = file.exports_ref;
        return refs;
    }

    static void indent_lines(std::string_view text, std::string& out)
    {
        // Each line keeps its newline and gets two spaces in front; a last line without a newline
        // is handled too.
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            end = end == std::string_view::npos ? text.size() : end + 1;
            out += "  ";
            out.append(text.substr(at, end - at));
            at = end;
        }
    }

    // Links are followed first, so an import and the export it is bound to print under one name.
    std::string_view name(Ref ref) { return renamer().name_for_symbol(graph_.symbols.follow(ref)); }

    // assign_names() creates exactly one of the two renamers, so this must not be called before
    // prepare() has run.
    Renamer renamer() { return minify_ ? Renamer::of(*minify_) : Renamer::of(*number_); }

    // Short names by use frequency: nested scopes reuse the slots the parser gave them (the same
    // slot in two files is never visible from both), top-level names get slots after those.
    void assign_minified_names(ReservedNames reserved)
    {
        // The largest count per slot kind over all files, not the sum: files that need 3 and 7
        // nested slots share 7.
        std::array<uint32_t, 5> nested {};
        CharFreq freq;
        // A file's place in the run order, by source index: an order of {4, 1} gives stable[4] = 0
        // and stable[1] = 1. It goes along with each counted symbol.
        std::vector<uint32_t> stable(graph_.files.size(), 0);
        for (size_t i = 0; i < graph_.order.size(); ++i) {
            const ParseResult& tree = *graph_.files[graph_.order[i]].tree;
            stable[graph_.order[i]] = uint32_t(i);
            for (size_t ns = 0; ns < nested.size(); ++ns)
                nested[ns] = std::max(nested[ns], tree.module.slot_counts[ns]);
            if (tree.module.char_histogram) {
                CharFreq file_freq;
                file_freq.counts = *tree.module.char_histogram;
                freq.include(file_freq);
            }
        }
        minify_ = std::make_unique<MinifyRenamer>(graph_.symbols, nested, std::move(reserved));
        std::vector<StableSymbolCount> top_level;
        std::unordered_set<uint64_t> counted;
        // Counts land on the symbol at the end of the link chain, so uses of an import add to the
        // export it stands for. A call with count 0 still enters the symbol in `counted`; that is
        // how names of dropped code are kept out of the last loop, which would otherwise give them
        // their estimated uses.
        auto accumulate = [&](Ref ref, uint32_t count) {
            if (ref.tag() != Ref::Tag::symbol || ref.is_null())
                return;
            const Ref resolved = graph_.symbols.follow(ref);
            if (resolved.source_index() >= graph_.files.size())
                return;
            counted.insert(resolved.key());
            minify_->accumulate_symbol_use_count(top_level, resolved, count, stable);
        };
        for (uint32_t source : graph_.order) {
            const ParseResult& tree = *graph_.files[source].tree;
            const FileMeta& file = graph_.meta[source];
            // The wrapper's name appears in text this class writes itself, where it is declared
            // and where it is called, so it is given two uses here.
            if (!file.wrapper_ref.is_null())
                accumulate(file.wrapper_ref, 2);
            if (!file.exports_ref.is_null())
                accumulate(file.exports_ref, 2);
            // Code tree shaking dropped is never printed: its symbols take no short name.
            for (size_t index = 0; index < tree.module.parts.size(); ++index) {
                const FilePart& part = tree.module.parts[index];
                const bool live = graph_.part_is_live(source, index);
                // A symbol used 3 times in a live part and 5 times in a dropped one counts 3, plus
                // 1 if a live part declares it.
                for (const auto& [ref, count] : part.symbol_uses)
                    accumulate(ref, live ? count : 0);
                for (const auto& [ref, top] : part.declared_symbols)
                    accumulate(ref, live ? 1 : 0);
            }
        }
        // Symbols no part names still get a slot by their estimated uses, so that a name left as
        // written never meets a short one.
        for (uint32_t source : graph_.order) {
            const std::vector<Symbol>& list = graph_.symbols.symbols_for_source[source];
            for (uint32_t i = 0; i < list.size(); ++i) {
                const Ref ref = Ref::make(source, i);
                // One is added so that a symbol with an estimate of 0 still counts as used and
                // gets a slot.
                if (!counted.contains(graph_.symbols.follow(ref).key()))
                    accumulate(ref, list[i].use_count_estimate + 1);
            }
        }
        // The order is fixed: counts are sorted, then slots are handed out in that order, and only
        // then do slots get their names.
        MinifyRenamer::sort_stable_symbol_counts(top_level);
        minify_->allocate_top_level_symbol_slots(top_level);
        minify_->assign_names_by_frequency(freq.compile());
    }

    // Top-level names of every file share the chunk's root scope; nested scopes come after, so
    // that they see all of them.
    void assign_names()
    {
        // A renamed `arguments` would be a new variable, not the function's arguments.
        for (uint32_t source : graph_.order)
            for (Symbol& symbol : graph_.symbols.symbols_for_source[source])
                if (symbol.kind == uint8_t(parser::SymbolKind::arguments))
                    symbol.must_keep_name = true;
        // The reserved set has to be complete before either renamer is built, because both receive
        // it at construction. It takes in the names the format needs, the runtime helpers and
        // those of each module scope.
        ReservedNames reserved = compute_initial_reserved_names(kiv::OutputFormat(uint8_t(options_.format)));
        // Helper names are mostly written as plain text and do not pass through the renamer, so no
        // symbol of a file may take one.
        for (std::string_view name : runtime_helper_names(options_.minify_identifiers))
            reserved.emplace(std::string(name), 1);
        for (uint32_t source : graph_.order)
            compute_reserved_names_for_scope(*graph_.files[source].tree->module_scope(), graph_.symbols, reserved);
        if (options_.minify_identifiers) {
            assign_minified_names(std::move(reserved));
            return;
        }
        number_ = std::make_unique<NumberRenamer>(graph_.symbols, reserved);
        // Wrappers, namespace objects and top-level names of all files go into this one scope,
        // because in the chunk they stand side by side. Files are taken in run order, which makes
        // the result repeatable.
        NumberScope& root = number_->root();
        std::vector<uint32_t> inner;
        for (uint32_t source : graph_.order) {
            const Scope& scope = *graph_.files[source].tree->module_scope();
            const FileMeta& file = graph_.meta[source];
            if (!file.wrapper_ref.is_null())
                number_->assign_name(root, file.wrapper_ref);
            if (!file.exports_ref.is_null())
                number_->assign_name(root, file.exports_ref);
            // A CommonJS body is a closure of its own: its names only need to avoid the chunk's.
            if (file.wrap == Wrap::common_js)
                continue;
            inner.clear();
            for (const auto& [text, member] : scope.members)
                inner.push_back(member.ref.inner_index());
            // Sorting by symbol index makes the order of assignment independent of how the member
            // table iterates, so the same input gives the same names.
            std::sort(inner.begin(), inner.end());
            const parser::ModuleLevelRefs& refs = graph_.files[source].tree->module_refs;
            for (uint32_t index : inner) {
                const Ref ref = Ref::make(source, index);
                // The CommonJS names of an ES module are never printed unless used; taking
                // them would push every CommonJS wrapper's parameters to other names.
                if ((ref == refs.exports || ref == refs.module) && graph_.symbols.get(ref)->use_count_estimate == 0)
                    continue;
                number_->assign_name(root, ref);
            }
            for (Ref ref : scope.generated)
                number_->assign_name(root, ref);
        }
        // A second pass over the files, begun only when the root scope is full. Naming nested
        // scopes while later files were still missing could let a nested name hide a top-level one
        // that the code inside refers to.
        std::vector<uint32_t> scratch;
        for (uint32_t source : graph_.order) {
            const Scope& scope = *graph_.files[source].tree->module_scope();
            // The first pass skipped a CommonJS file's own names, so it is named from its module
            // scope down, as a child of the chunk. For the other files the module scope is done
            // already and only its children are left.
            if (graph_.meta[source].wrap == Wrap::common_js) {
                number_->assign_names_recursive(&root, scope, source, scratch);
                continue;
            }
            for (const Scope* child : scope.children)
                number_->assign_names_recursive(&root, *child, source, scratch);
        }
    }

    printer::PrintOptions print_options(uint32_t source, uint64_t indent)
    {
        printer::PrintOptions po;
        po.indent_level = indent;
        po.minify_whitespace = options_.minify_whitespace;
        po.minify_identifiers = options_.minify_identifiers;
        po.minify_syntax = options_.minify_syntax;
        po.emit_dce_annotations = options_.emit_dce_annotations;
        po.target = options_.target;
        // The callbacks are static functions that get this writer as their context pointer, so the
        // writer must live as long as the printer. They run on pool threads and only read the
        // graph.
        po.module_query = { &module_query, this };
        po.import_member_query = { &member_query, this };
        po.to_commonjs_ref = to_common_js_;
        const ParseResult& tree = *graph_.files[source].tree;
        po.require_ref = tree.module.require_ref;
        // The shim wins over the file's own `require` symbol. Without a shim, a file that has no
        // such symbol passes an empty ref.
        if (!require_shim_.is_null())
            po.require_ref = require_shim_;
        else if (tree.module.require_ref.is_null())
            po.require_ref.reset();
        return po;
    }

    void indent(std::string& out, uint64_t level)
    {
        // Writes nothing when whitespace is minified, so callers need not test for it. Otherwise
        // it is two spaces a level: level 2 gives four.
        if (!options_.minify_whitespace)
            out.append(level * 2, ' ');
    }

    // The namespace object of an ES module: getters so that importers see live values.
    void write_exports_object(uint32_t source, std::string& out, uint64_t level, uint16_t& helpers)
    {
        FileMeta& file = graph_.meta[source];
        helpers |= helper_export;
        const bool min = options_.minify_whitespace;
        indent(out, level);
        out += "var ";
        out += name(file.exports_ref);
        out += min ? "={};" : " = {};\n";
        // Even a module without exports keeps the empty object, because other code may still name
        // it: a run-time `export *` copies onto it and a CommonJS entry passes it on.
        if (file.sorted_export_aliases.empty())
            return;
        indent(out, level);
        out += helper(HelperName::export_);
        out += '(';
        out += name(file.exports_ref);
        out += min ? ",{" : ", {\n";
        bool first = true;
        for (std::string_view alias : file.sorted_export_aliases) {
            // Each alias in the sorted list must have an export in the graph, as the result is
            // read without a check. The value is wrapped in an arrow function that reads the
            // variable when called, so this object can stand ahead of the code that declares and
            // sets the variable.
            const ExportTarget* target = graph_.find_export(source, alias);
            if (!first)
                out += min ? "," : ",\n";
            first = false;
            indent(out, level + 1);
            append_property_key(alias, out);
            out += min ? ":()=>" : ": () => ";
            append_value(target->ref, out);
        }
        out += min ? "});" : "\n";
        if (!min) {
            indent(out, level);
            out += "});\n";
        }
    }

    // Decides between a bare name and a quoted one: `a1` and `$x` pass, `1a`, `a-b` and the empty
    // string do not. Reserved words pass as well, which is fine for a property key or after a dot.
    // The cast to unsigned char is needed because the character tests are undefined for negative
    // values.
    static bool is_identifier_text(std::string_view text)
    {
        if (text.empty())
            return false;
        for (size_t i = 0; i < text.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            bool ok = std::isalpha(c) || c == '_' || c == '$' || (i > 0 && std::isdigit(c));
            if (!ok)
                return false;
        }
        return true;
    }
    // Puts a backslash before quotes and backslashes and copies other characters as they are: a"b
    // becomes "a\"b".
    static void append_quoted(std::string_view text, std::string& out)
    {
        out += '"';
        for (char c : text) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    static void append_property_key(std::string_view alias, std::string& out)
    {
        if (is_identifier_text(alias))
            out += alias;
        else
            append_quoted(alias, out);
    }
    // What an exported ref reads as an expression: its variable, or a namespace member.
    void append_value(Ref ref, std::string& out)
    {
        // The member table is looked up by the resolved symbol, so links are followed first. A
        // plain variable gives its name; a member gives `ns.foo`, or `ns["a-b"]` when the alias
        // cannot follow a dot.
        Ref resolved = graph_.symbols.follow(ref);
        auto it = graph_.import_members.find(resolved.key());
        if (it == graph_.import_members.end()) {
            out += name(resolved);
            return;
        }
        out += name(it->second.namespace_ref);
        if (is_identifier_text(it->second.alias)) {
            out += '.';
            out += it->second.alias;
        } else {
            out += '[';
            append_quoted(it->second.alias, out);
            out += ']';
        }
    }

    // One file's share of the chunk, printed on a pool thread: its text, the helpers it calls and
    // its mappings (offsets within `text`).
    struct MappedPiece {
        // Counts from the start of the file's own text at first; write_chunk() then shifts it to
        // count from the start of the chunk's body.
        size_t body_offset = 0;
        uint32_t source = 0;
        // Encoded segments whose lines and columns count from the start of the piece.
        // source_map_of() decodes them and writes them again for the chunk.
        ByteList mappings;
    };
    // Filled by one pool thread and read by write_chunk() after the printing is done. The helper
    // bits are kept per file so that threads do not write to one shared mask.
    struct FileJob {
        std::string text;
        uint16_t helpers = 0;
        std::vector<MappedPiece> pieces;
    };
    // The printer writes into `writer` and reports to `map`, both in this same object, so the
    // object has to stay where it is from start_print() to finish_print().
    struct FilePrint {
        FileJob* job = nullptr;
        printer::PrintWriter writer;
        std::unique_ptr<printer::Printer> printer;
        std::unique_ptr<sourcemap::SourceMapBuilder> map;
        uint32_t source = 0;
    };


    void start_print(FilePrint& print, uint32_t source, uint64_t level)
    {
        const ParseResult& tree = *graph_.files[source].tree;
        auto patched = patched_records_.find(source);
        // A chunk plan can replace a file's import records; the printer then sees those instead of
        // the parsed ones. The span only points at the chosen vector and copies nothing.
        std::span<const ImportRecord> records = patched == patched_records_.end() ? std::span<const ImportRecord>(tree.import_records)
                                                                                  : std::span<const ImportRecord>(*patched->second);
        print.printer = std::make_unique<printer::Printer>(print.writer, print_options(source, level), renamer(),
                                                           &graph_.symbols, records);
        print.printer->set_lazy_export_tree(tree.module.is_lazy_export);
        print.source = source;
        // The runtime's own file gets no mappings.
        if (options_.source_map && !graph_.files[source].is_runtime) {
            const std::string_view text = graph_.files[source].source->contents;
            // One more than the number of newlines: two lines with a single newline between them
            // give 2.
            int32_t lines = 1;
            for (char c : text)
                lines += c == '\n';
            print.map = std::make_unique<sourcemap::SourceMapBuilder>(nullptr, text, lines);
            print.printer->set_source_map_builder(print.map.get());
        }
    }
    void finish_print(FilePrint& print, std::string& out)
    {
        // Printed while the text still belongs to this piece, so that whatever is appended to
        // `out` next does not run into an unfinished statement.
        print.printer->print_semicolon_if_needed();
        if (print.map) {
            sourcemap::SourceMapChunk mapped = print.map->finish_chunk(print.writer.buffer.view());
            // out.size() is read before the text is appended, so it is the offset at which this
            // piece begins. A print whose map is to be ignored still adds its text, only no piece.
            if (!mapped.should_ignore)
                print.job->pieces.push_back({ out.size(), print.source, std::move(mapped.buffer) });
        }
        out.append(print.writer.buffer.data(), print.writer.buffer.size());
        print.writer.buffer.clear();
    }

    // The chunk's map: every piece's segments moved to where the piece stands in the chunk.
    std::string source_map_of(std::string_view code, size_t body_start, const std::vector<MappedPiece>& pieces)
    {
        // Sources are numbered in the order their first piece appears. A wrapped ES module can
        // have two pieces, the hoisted part and the body, and both share one entry: pieces of
        // files 7, 7, 3 give file 7 index 0 and file 3 index 1.
        std::vector<uint32_t> map_index(graph_.files.size(), UINT32_MAX);
        std::vector<std::string_view> sources;
        std::vector<std::string_view> contents;
        for (const MappedPiece& piece : pieces)
            if (map_index[piece.source] == UINT32_MAX) {
                map_index[piece.source] = uint32_t(sources.size());
                const LinkFile& file = graph_.files[piece.source];
                sources.push_back(file.pretty_path.empty() ? file.source->path_text : file.pretty_path);
                // For a file parsed with a prefix in front of its data, the map shows the file's
                // own text. The columns are corrected to match further down.
                contents.push_back(file.data_prefix ? file.own_text : file.source->contents);
            }
        ByteList mappings;
        sourcemap::MappingState previous;
        sourcemap::LineColumn cursor;
        size_t scanned = 0;
        for (const MappedPiece& piece : pieces) {
            const size_t start = body_start + piece.body_offset;
            // The cursor only moves forward, from one piece's start to the next, so the chunk is
            // scanned once. This relies on the pieces being sorted by offset, which holds because
            // files, and the prints within a file, are appended in order.
            cursor.advance(code.substr(scanned, start - scanned));
            scanned = start;
            const std::string_view text = piece.mappings.view();
            sourcemap::MappingState local; // decoded, relative to the piece
            size_t at = 0;
            while (at < text.size()) {
                // A semicolon starts a new generated line. Only the generated column starts again
                // from 0; the source index, original line and original column go on adding up
                // across lines.
                if (text[at] == ';') {
                    ++local.generated_line;
                    local.generated_column = 0;
                    ++at;
                    continue;
                }
                if (text[at] == ',') {
                    ++at;
                    continue;
                }
                int32_t values[4] = { 0, 0, 0, 0 };
                int fields = 0;
                while (fields < 4 && at < text.size() && text[at] != ',' && text[at] != ';') {
                    sourcemap::VlqRead read = sourcemap::decode_vlq(text, at);
                    // No progress means the text at this place does not decode. Leaving here and
                    // skipping to the next separator below keeps the outer loop from standing
                    // still.
                    if (read.next <= at)
                        break;
                    values[fields++] = read.value;
                    at = read.next;
                }
                // Also passes over a fifth field, the name index, if a segment has one.
                while (at < text.size() && text[at] != ',' && text[at] != ';')
                    ++at;
                local.generated_column += values[0];
                local.source_index += values[1];
                local.original_line += values[2];
                local.original_column += values[3];
                // A segment with fewer than four fields has no original position. Its deltas are
                // applied above, so that later segments decode correctly, but nothing is written
                // for it.
                if (fields < 4)
                    continue;
                sourcemap::MappingState current;
                current.generated_line = cursor.line + local.generated_line;
                current.generated_column = local.generated_column + (local.generated_line == 0 ? cursor.column : 0);
                current.source_index = int32_t(map_index[piece.source]);
                current.original_line = local.original_line;
                current.original_column = local.original_column;
                // Takes the prefix off columns on the first line, in step with the source text
                // listed above. With a prefix of 17, column 20 becomes 3, and column 5, inside the
                // prefix, becomes 0.
                if (const uint32_t prefix = graph_.files[piece.source].data_prefix; prefix && current.original_line == 0)
                    current.original_column = std::max<int32_t>(current.original_column - int32_t(prefix), 0);
                // One semicolon for each line passed, counting those without mappings such as the
                // helpers. The column goes back to 0 because column deltas start afresh on each
                // line.
                while (previous.generated_line < current.generated_line) {
                    mappings.append_byte(';');
                    ++previous.generated_line;
                    previous.generated_column = 0;
                }
                sourcemap::append_mapping_text(mappings, mappings.empty() ? '\0' : mappings[mappings.size() - 1], previous,
                                               current);
                // Deltas in the chunk's map are relative to the last segment written, whichever
                // file it came from. That is why `previous` lives across pieces while `local`
                // starts anew for each.
                previous = current;
            }
        }
        std::string document = sourcemap::map_document_prefix(sources, contents);
        document.append(mappings.data(), mappings.size());
        document += sourcemap::map_document_suffix({});
        return document;
    }
    // The printer may hold back a statement's closing semicolon, so the pending one is written
    // before the next statement begins.
    void emit_stmt(FilePrint& print, Stmt stmt)
    {
        print.printer->print_semicolon_if_needed();
        print.printer->print_stmt(stmt, printer::StmtContext::top_level);
    }
    // Generated text between printed statements: a pending semicolon goes first.
    void write_text(FilePrint& print, std::string_view text)
    {
        print.printer->print_semicolon_if_needed();
        print.writer.write(text);
    }

    // Runs on a pool thread and writes only to `job`. The file takes one of three forms: a
    // CommonJS closure, an ES module split into hoisted names and an init function, or plain
    // statements in the chunk's scope.
    void write_file(uint32_t source, FileJob& job)
    {
        // Generated statements (a wrapped module's assignments) go to this thread's stores.
        ExprStore::create();
        StmtStore::create();
        std::string& out = job.text;
        FileMeta& file = graph_.meta[source];
        const ParseResult& tree = *graph_.files[source].tree;
        const uint64_t level = base_indent_;
        const bool min = options_.minify_whitespace;
        // A hoisted file with no live statement leaves its text empty, without even the path
        // comment, and write_chunk() takes empty text as the sign that the file is not in the
        // chunk. Wrapped files and files with a namespace object do not take this way out, since
        // other code may refer to those names.
        if (file.wrap == Wrap::none && !file.needs_exports_object) {
            bool any = false;
            for (size_t part = 0; part < tree.module.parts.size() && !any; ++part)
                any = graph_.part_is_live(source, part) && !tree.module.parts[part].stmts.empty();
            if (!any)
                return; // tree shaking left nothing of it
        }
        if (!min && !graph_.files[source].is_runtime) {
            indent(out, level);
            out += "// ";
            std::string_view shown = graph_.files[source].pretty_path;
            out += shown.empty() ? graph_.files[source].source->path_text : shown;
            out += '\n';
        }
        // A wrapper's body: the file's statements one level in, then the wrapper's close.
        auto write_wrapped_body = [&](Mode mode) {
            // The wrapper's opening is in `out` by now, so finish_print() places the body, and the
            // offset of its mappings, right behind it.
            FilePrint print { &job };
            start_print(print, source, level + 1);
            write_statements(source, print, mode);
            finish_print(print, out);
            indent(out, level);
            out += min ? "});" : "});\n";
        };
        if (file.wrap == Wrap::common_js) {
            // Prints the form `var require_a = helper((exports, module) => { ... });`. The body
            // runs when the wrapper is called, not where it stands.
            job.helpers |= helper_common_js;
            indent(out, level);
            out += "var ";
            out += name(file.wrapper_ref);
            out += min ? "=" : " = ";
            out += helper(HelperName::common_js);
            out += "((";
            // The parameters take the names the renamer gave the file's own `exports` and
            // `module`, so they match their uses in the body. The first is written even if the
            // file has no symbol for it, because `module` is recognised by being second.
            out += tree.module_refs.exports.is_null() ? "exports" : name(tree.module_refs.exports);
            out += min ? "," : ", ";
            out += tree.module_refs.module.is_null() ? "module" : name(tree.module_refs.module);
            out += min ? ")=>{" : ") => {\n";
            write_wrapped_body(Mode::common_js);
            return;
        }
        // Stands ahead of the statements and outside any init function, so that importers can
        // refer to the object before the module has run.
        if (file.needs_exports_object)
            write_exports_object(source, out, level, job.helpers);
        if (file.wrap == Wrap::esm) {
            job.helpers |= helper_esm;
            // The hoisted declarations are a print of their own, finished before the wrapper's
            // opening is appended. The file then has two mapping pieces, one on each side of that
            // generated text.
            FilePrint outside { &job };
            start_print(outside, source, level);
            write_hoisted(source, outside);
            finish_print(outside, out);
            indent(out, level);
            out += "var ";
            out += name(file.wrapper_ref);
            out += min ? "=" : " = ";
            out += helper(HelperName::esm);
            out += '(';
            // An async init function returns a promise, so write_import_load() and the entry tail
            // put `await` before their calls.
            if (file.is_async)
                out += "async ";
            out += min ? "()=>{" : "() => {\n";
            write_wrapped_body(Mode::esm_wrapped);
            return;
        }
        FilePrint print { &job };
        start_print(print, source, level);
        write_statements(source, print, Mode::hoisted);
        finish_print(print, out);
    }

    // Where the statements land. `hoisted` puts declarations in the chunk's scope; `esm_wrapped`
    // is the inside of an init function, where declarations become assignments to variables
    // declared outside; `common_js` keeps declarations local to the closure.
    enum class Mode : uint8_t { hoisted, esm_wrapped, common_js };

    // Callback that turns each name in a binding pattern into an identifier expression, so that
    // the pattern can serve as the target of an assignment.
    static Expr identifier_of(void*, int32_t loc, Ref ref) { return Expr::identifier(ExprTag::e_identifier, ref, loc); }

    bool is_linked_import(Ref ref)
    {
        // True for names that have no variable of their own in this file: those linked to another
        // symbol, import symbols and namespace members. Declaring them in write_hoisted() would
        // make a second variable beside the real one.
        const Symbol* symbol = graph_.symbols.get(ref);
        return !symbol || symbol->link.tag() != Ref::Tag::invalid || symbol->kind == uint8_t(parser::SymbolKind::import) ||
               graph_.import_members.count(ref.key());
    }

    // A wrapped ES module declares its top-level names outside its init function (importers
    // bind to them directly), and its function declarations go there whole.
    void write_hoisted(uint32_t source, FilePrint& print)
    {
        const ParseResult& tree = *graph_.files[source].tree;
        std::vector<Ref> names;
        for (const FilePart& part : tree.module.parts) {
            for (const Stmt& stmt : part.stmts) {
                if (stmt.is(StmtTag::s_function)) {
                    // The parsed tree stays untouched; the export flag is cleared on a copy, which
                    // has to live only until emit_stmt() returns. Exports are written elsewhere,
                    // from the graph.
                    SFunction copy = *stmt.as<SFunction>();
                    copy.func.flags &= uint8_t(~FunctionDef::is_export);
                    emit_stmt(print, Stmt { &copy, stmt.loc, stmt.tag });
                } else if (stmt.is(StmtTag::s_export_default) && !stmt.as<SExportDefault>()->is_expr() &&
                           stmt.as<SExportDefault>()->stmt.is(StmtTag::s_function)) {
                    print_default_function(*stmt.as<SExportDefault>(), print);
                }
            }
            for (const auto& [ref, top_level] : part.declared_symbols) {
                if (!top_level || is_linked_import(ref))
                    continue;
                // Function statements were printed whole above and must stay out of the `var`
                // list: at the top level of an ES module, `var f` next to `function f` is a syntax
                // error.
                bool is_function = false;
                for (const Stmt& stmt : part.stmts)
                    if (stmt.is(StmtTag::s_function) && stmt.as<SFunction>()->func.name.ref == ref)
                        is_function = true;
                if (!is_function)
                    names.push_back(ref);
            }
        }
        // Without this a module that declares no variables would print a bare `var ;`.
        if (names.empty())
            return;
        std::string text = "var ";
        for (size_t i = 0; i < names.size(); ++i) {
            if (i)
                text += options_.minify_whitespace ? "," : ", ";
            text += name(names[i]);
        }
        text += options_.minify_whitespace ? ";" : ";\n";
        indent_text(print, text);
    }

    // For generated text that starts a line of its own among printed statements: a held-back
    // semicolon first, then the indent, then the text as given.
    void indent_text(FilePrint& print, std::string_view text)
    {
        print.printer->print_semicolon_if_needed();
        if (!options_.minify_whitespace)
            print.printer->print_indent();
        print.writer.write(text);
    }

    void print_default_function(const SExportDefault& node, FilePrint& print)
    {
        SFunction copy = *node.stmt.as<SFunction>();
        copy.func.flags &= uint8_t(~FunctionDef::is_export);
        // An anonymous `export default function () {}` cannot stand as a declaration, so it takes
        // the file's default name, which is also the name importers are bound to.
        if (copy.func.name.ref.is_null())
            copy.func.name = node.default_name;
        emit_stmt(print, Stmt { &copy, node.stmt.loc, node.stmt.tag });
    }

    // The statement that loads an imported file where the import stood.
    void write_import_load(uint32_t source, uint32_t record_index, FilePrint& print, Mode mode)
    {
        const ParseResult& tree = *graph_.files[source].tree;
        const ImportRecord& record = tree.import_records[record_index];
        const FileMeta& file = graph_.meta[source];
        // record_namespace runs parallel to the file's import records, so the same index serves
        // both.
        const Ref namespace_ref = file.record_namespace[record_index];
        const bool min = options_.minify_whitespace;
        const uint32_t target = record.source_index;
        std::string text;
        if (target >= graph_.files.size() || !graph_.files[target].tree) {
            // External: a require() in the CommonJS and IIFE forms.
            print.job->helpers |= helper_to_esm;
            // Inside an init function this has to be an assignment: a `var` there would be local
            // to the function and out of reach of code outside it.
            if (mode != Mode::esm_wrapped)
                text += "var ";
            text += name(namespace_ref);
            text += min ? "=" : " = ";
            text += helper(HelperName::to_esm);
            text += "(require(";
            append_quoted(record.path, text);
            text += min ? "));" : "));\n";
            indent_text(print, text);
            return;
        }
        // The target's wrapper decides what is printed. A CommonJS target gives `var ns =
        // helper(require_a());`, a wrapped ES module gives only its init call, as its names are
        // shared directly. A target without a wrapper prints nothing, because its statements stand
        // in the chunk themselves, placed by run order.
        const FileMeta& other = graph_.meta[target];
        if (other.wrap == Wrap::common_js) {
            print.job->helpers |= helper_to_esm;
            if (mode != Mode::esm_wrapped)
                text += "var ";
            text += name(namespace_ref);
            text += min ? "=" : " = ";
            text += helper(HelperName::to_esm);
            text += '(';
            text += name(other.wrapper_ref);
            text += min ? "());" : "());\n";
            indent_text(print, text);
        } else if (other.wrap == Wrap::esm) {
            if (other.is_async)
                text += "await ";
            text += name(other.wrapper_ref);
            text += min ? "();" : "();\n";
            indent_text(print, text);
        }
    }

    // `export *` of a module whose names are known only at run time copies them onto this
    // file's namespace object; an ES module on the chain that has such names passes them on.
    void write_star_copy(uint32_t source, uint32_t record_index, FilePrint& print)
    {
        const ParseResult& tree = *graph_.files[source].tree;
        const ImportRecord& record = tree.import_records[record_index];
        const FileMeta& file = graph_.meta[source];
        const uint32_t target = record.source_index;
        const bool min = options_.minify_whitespace;
        const bool bundled = target < graph_.files.size() && graph_.files[target].tree;
        std::string text;
        // The module has to run before its names are copied, so the init call goes in front of the
        // copy.
        if (bundled && graph_.meta[target].wrap == Wrap::esm) {
            text += name(graph_.meta[target].wrapper_ref);
            text += min ? "();" : "();\n";
        }
        // Says where the names come from at run time: a `require` of an external, a call of a
        // CommonJS wrapper, or the namespace object of an ES module that has such names itself. If
        // it stays empty, the names were known when linking and nothing needs copying; an init
        // call may still be printed.
        std::string from;
        if (!bundled) {
            from = std::string(helper(HelperName::to_esm)) + "(require(";
            append_quoted(record.path, from);
            from += "))";
        } else if (graph_.meta[target].is_common_js) {
            from = std::string(helper(HelperName::to_esm)) + "(" + std::string(name(graph_.meta[target].wrapper_ref)) + "())";
        } else if (graph_.meta[target].has_dynamic_exports) {
            from = std::string(name(graph_.meta[target].exports_ref));
        }
        if (!from.empty()) {
            text += helper(HelperName::re_export);
            text += '(';
            text += name(file.exports_ref);
            text += min ? "," : ", ";
            text += from;
            text += min ? ");" : ");\n";
        }
        if (!text.empty())
            indent_text(print, text);
    }

    // Tests only that the target is a parsed file of this bundle, so it is true for a CommonJS
    // file too. An external gives false.
    bool record_is_bundled_esm(const ParseResult& tree, uint32_t record_index)
    {
        const uint32_t target = tree.import_records[record_index].source_index;
        return target < graph_.files.size() && graph_.files[target].tree;
    }

    void write_statements(uint32_t source, FilePrint& print, Mode mode)
    {
        const ParseResult& tree = *graph_.files[source].tree;
        const bool esm_output = options_.format == OutputFormat::esm;
        int dummy = 0;
        // The statements of the parts tree shaking kept, in order: with minified syntax adjacent
        // declarations of one kind print as one, across parts.
        std::vector<const Stmt*> kept;
        // Gathers pointers to the kept statements first, so that declarations on both sides of a
        // part boundary, or of a dropped part, become neighbours and can be joined.
        for (size_t part_index = 0; part_index < tree.module.parts.size(); ++part_index) {
            if (!graph_.part_is_live(source, part_index))
                continue;
            for (const Stmt& stmt : tree.module.parts[part_index].stmts)
                kept.push_back(&stmt);
        }
        std::vector<Decl> joined;
        {
            for (size_t at = 0; at < kept.size(); ++at) {
                const Stmt& stmt = *kept[at];
                switch (stmt.tag) {
                case StmtTag::s_import: {
                    const SImport* s = stmt.as<SImport>();
                    // An import of an external can stay as it is only at the top level of an
                    // ES-module chunk. Inside a wrapper function, or in the other formats, an
                    // import statement is not allowed and the load is spelled out instead.
                    if (!record_is_bundled_esm(tree, s->import_record_index) && esm_output && mode == Mode::hoisted) {
                        emit_stmt(print, stmt);
                        break;
                    }
                    write_import_load(source, s->import_record_index, print, mode);
                    break;
                }
                case StmtTag::s_export_from:
                case StmtTag::s_export_star: {
                    const uint32_t record = stmt.is(StmtTag::s_export_from) ? stmt.as<SExportFrom>()->import_record_index
                                                                           : stmt.as<SExportStar>()->import_record_index;
                    if (!record_is_bundled_esm(tree, record) && esm_output && mode == Mode::hoisted) {
                        emit_stmt(print, stmt);
                        break;
                    }
                    // Plain `export * from` has no name to hold a namespace, so the names are
                    // copied. `export * as ns` does have one and is loaded like an import.
                    if (stmt.is(StmtTag::s_export_star) && !stmt.as<SExportStar>()->has_alias) {
                        write_star_copy(source, record, print);
                        break;
                    }
                    write_import_load(source, record, print, mode);
                    break;
                }
                case StmtTag::s_export_clause:
                    // Prints nothing: the names in the clause come out through the namespace
                    // object or the entry's export list.
                    break;
                case StmtTag::s_local: {
                    SLocal copy = *stmt.as<SLocal>();
                    copy.is_export = false;
                    if (mode != Mode::esm_wrapped) {
                        auto joins = [&](const Stmt* next) {
                            return next->is(StmtTag::s_local) && next->as<SLocal>()->kind == copy.kind;
                        };
                        // With `var a=1`, `var b=2` and `var c` in a row, the loop takes in the
                        // second and third and moves `at` on by two, giving one `var a=1,b=2,c`.
                        // Declarations of different kinds are not joined, as that would change the
                        // scope or constness of a name.
                        if (options_.minify_syntax && copy.kind <= LocalKind::const_ && at + 1 < kept.size() && joins(kept[at + 1])) {
                            joined.assign(copy.decls.begin(), copy.decls.end());
                            for (; at + 1 < kept.size() && joins(kept[at + 1]); ++at)
                                for (const Decl& decl : kept[at + 1]->as<SLocal>()->decls)
                                    joined.push_back(decl);
                            // Set only when the list is complete, because growing the vector may
                            // move its storage. The copy merely borrows that memory, which stays
                            // put until the next join reuses it.
                            copy.decls.ptr = joined.data();
                            copy.decls.len = copy.decls.cap = uint32_t(joined.size());
                        }
                        emit_stmt(print, Stmt { &copy, stmt.loc, stmt.tag });
                        break;
                    }
                    // Declared outside: only the assignments stay.
                    for (const Decl& decl : copy.decls) {
                        // The variable already exists outside, so a declaration without a value
                        // leaves nothing to do here.
                        if (decl.value.is_absent())
                            continue;
                        // A pattern works as well as a plain name: `let { a } = f()` turns into an
                        // assignment to the pattern `{ a }`.
                        Expr target = decl.binding.to_expr(&dummy, &identifier_of);
                        emit_stmt(print, Stmt::assign(target, decl.value));
                    }
                    break;
                }
                case StmtTag::s_function: {
                    if (mode == Mode::esm_wrapped)
                        break; // printed with the hoisted names
                    SFunction copy = *stmt.as<SFunction>();
                    copy.func.flags &= uint8_t(~FunctionDef::is_export);
                    emit_stmt(print, Stmt { &copy, stmt.loc, stmt.tag });
                    break;
                }
                case StmtTag::s_class: {
                    SClass copy = *stmt.as<SClass>();
                    copy.is_export = false;
                    if (mode == Mode::esm_wrapped) {
                        // Inside an init function the class becomes an expression assigned to the
                        // variable declared outside, since a class declaration would be visible
                        // only within the function. Both nodes come from this thread's stores,
                        // which write_file() sets up.
                        Expr value = Expr::init(ExprTag::e_class, EClass { copy.class_def }, stmt.loc);
                        Expr target = Expr::identifier(ExprTag::e_identifier, copy.class_def.class_name.ref, stmt.loc);
                        emit_stmt(print, Stmt::assign(target, value));
                        break;
                    }
                    emit_stmt(print, Stmt { &copy, stmt.loc, stmt.tag });
                    break;
                }
                case StmtTag::s_export_default: {
                    const SExportDefault* s = stmt.as<SExportDefault>();
                    if (s->is_expr()) {
                        if (mode == Mode::esm_wrapped) {
                            Expr target = Expr::identifier(ExprTag::e_identifier, s->default_name.ref, stmt.loc);
                            emit_stmt(print, Stmt::assign(target, s->expr));
                            break;
                        }
                        // `export default 1 + 2` prints as `var name = 1 + 2;` with the file's
                        // default name, which importers and the export list refer to.
                        std::string text = "var ";
                        text += name(s->default_name.ref);
                        text += options_.minify_whitespace ? "=" : " = ";
                        indent_text(print, text);
                        // Printed at comma level so that a comma expression gets parentheses;
                        // bare, its second half would read as another declarator.
                        print.printer->print_expr(s->expr, Level::comma, 0);
                        print.writer.write(options_.minify_whitespace ? ";" : ";\n");
                        break;
                    }
                    if (s->stmt.is(StmtTag::s_function)) {
                        if (mode != Mode::esm_wrapped)
                            print_default_function(*s, print);
                        break;
                    }
                    if (s->stmt.is(StmtTag::s_class)) {
                        SClass copy = *s->stmt.as<SClass>();
                        copy.is_export = false;
                        // Done before the mode is looked at, as both forms below need a name: one
                        // as the target of the assignment, the other for the declaration.
                        if (copy.class_def.class_name.ref.is_null())
                            copy.class_def.class_name = s->default_name;
                        if (mode == Mode::esm_wrapped) {
                            Expr value = Expr::init(ExprTag::e_class, EClass { copy.class_def }, stmt.loc);
                            Expr target = Expr::identifier(ExprTag::e_identifier, copy.class_def.class_name.ref, stmt.loc);
                            emit_stmt(print, Stmt::assign(target, value));
                            break;
                        }
                        emit_stmt(print, Stmt { &copy, s->stmt.loc, s->stmt.tag });
                    }
                    break;
                }
                case StmtTag::s_lazy_export: {
                    // The value becomes the module's exports. The name must be the wrapper's
                    // second parameter, so it is chosen as in write_file(): the renamed symbol if
                    // there is one, otherwise plain `module`.
                    std::string text = "module.exports";
                    if (!tree.module_refs.module.is_null())
                        text = std::string(name(tree.module_refs.module)) + ".exports";
                    text += options_.minify_whitespace ? "=" : " = ";
                    indent_text(print, text);
                    print.printer->print_expr(stmt.as<SLazyExport>()->value, Level::comma, 0);
                    print.writer.write(options_.minify_whitespace ? ";" : ";\n");
                    break;
                }
                default:
                    emit_stmt(print, stmt);
                }
            }
        }
    }

    // `import { a, b } from "./chunk.js"` for what this chunk takes from the others.
    void write_chunk_imports(const ChunkPlan& plan, std::string& out)
    {
        const bool min = options_.minify_whitespace;
        for (const ChunkImport& from : plan.imports) {
            out += "import";
            // With no names to take, a bare `import "./chunk.js"` remains, which still makes the
            // other chunk load and run.
            if (!from.names.empty()) {
                out += min ? "{" : " { ";
                for (size_t i = 0; i < from.names.size(); ++i) {
                    if (i)
                        out += min ? "," : ", ";
                    const std::string_view local = name(from.names[i].first);
                    out += from.names[i].second;
                    // A value may have one name as the other chunk's export and another here: `a`
                    // taken as `b` prints `a as b`, and equal names print once.
                    if (from.names[i].second != local) {
                        out += " as ";
                        out += local;
                    }
                }
                out += min ? "}from" : " } from ";
            } else {
                out += ' ';
            }
            append_quoted(from.path, out);
            out += min ? ";" : ";\n";
        }
    }

    void write_entry_tail(std::string& out, uint16_t& helpers, const ChunkPlan* plan)
    {
        // Collects what other chunks take from this one as `local as alias`. The text is handed on
        // so that these names and the entry's own exports share a single export clause.
        std::string cross_chunk;
        if (plan)
            for (const auto& [ref, alias] : plan->exports) {
                if (!cross_chunk.empty())
                    cross_chunk += options_.minify_whitespace ? "," : ",\n  ";
                const std::string_view local = name(ref);
                cross_chunk += local;
                if (local != alias) {
                    cross_chunk += " as ";
                    cross_chunk += alias;
                }
            }
        write_entry_exports(out, helpers, cross_chunk);
    }

    // `list` is taken by value: it starts with the names for other chunks and the entry's exports
    // are added to it. Each way out for an ES-module chunk goes through `finish`, or the names for
    // the other chunks would be lost.
    void write_entry_exports(std::string& out, uint16_t& helpers, std::string list)
    {
        const bool min = options_.minify_whitespace;
        auto finish = [&] {
            // An empty list prints no export clause at all.
            if (list.empty())
                return;
            out += min ? "export{" : "export {\n  ";
            out += list;
            out += min ? "};\n" : "\n};\n";
        };
        // A chunk without an entry file of its own exports only what other chunks take from it.
        if (entry_ >= graph_.meta.size() || !graph_.files[entry_].tree) {
            finish();
            return;
        }
        FileMeta& file = graph_.meta[entry_];
        const uint64_t level = base_indent_;
        // The wrapper only defines the module, so the entry has to be called here. Its result
        // becomes the default export in an ES-module chunk and `module.exports` in a CommonJS one;
        // an IIFE just runs it.
        if (file.wrap == Wrap::common_js) {
            indent(out, level);
            if (options_.format == OutputFormat::esm)
                out += "export default ";
            else if (options_.format == OutputFormat::cjs)
                out += min ? "module.exports=" : "module.exports = ";
            out += name(file.wrapper_ref);
            out += min ? "();" : "();\n";
            finish();
            return;
        }
        // A wrapped entry does not start by itself either: its init call goes first, so that the
        // exports below are set when they are read.
        if (file.wrap == Wrap::esm) {
            indent(out, level);
            if (file.is_async)
                out += "await ";
            out += name(file.wrapper_ref);
            out += min ? "();" : "();\n";
        }
        if (options_.format == OutputFormat::cjs) {
            // An entry that exports nothing leaves module.exports alone.
            if (file.resolved_exports.empty() && !file.has_dynamic_exports)
                return;
            // write_file() printed the object only if the flag was set by then, so it is written
            // now and the flag records that. Changing the graph is possible at this point because
            // the pool has finished with the chunk's files.
            if (!file.needs_exports_object) {
                file.needs_exports_object = true;
                write_exports_object(entry_, out, level, helpers);
            }
            helpers |= helper_to_common_js;
            out += min ? "module.exports=" : "module.exports = ";
            out += helper(HelperName::to_common_js);
            out += '(';
            out += name(file.exports_ref);
            out += min ? ");" : ");\n";
            return;
        }
        // An IIFE has no way to export, so the entry's aliases are not listed.
        if (options_.format != OutputFormat::esm) {
            finish();
            return;
        }
        for (std::string_view alias : file.sorted_export_aliases) {
            const ExportTarget* target = graph_.find_export(entry_, alias);
            // Links are followed so that a re-exported name leads to the variable in the file that
            // really declares it.
            Ref resolved = graph_.symbols.follow(target->ref);
            std::string local;
            if (graph_.import_members.count(resolved.key())) {
                // A value read through a namespace needs a variable of its own to be exported.
                std::string var = "export_" + std::string(is_identifier_text(alias) ? alias : "value");
                out += "var " + var + (min ? "=" : " = ");
                append_value(resolved, out);
                out += min ? ";" : ";\n";
                local = var;
            } else {
                local = name(resolved);
            }
            if (!list.empty())
                list += min ? "," : ",\n  ";
            list += local;
            // A local `x` exported as `y` prints `x as y`. An alias that is not an identifier is
            // written as a string, `x as "a-b"`, which ES modules accept as an export name.
            if (local != alias) {
                list += " as ";
                if (is_identifier_text(alias))
                    list += alias;
                else
                    append_quoted(alias, list);
            }
        }
        finish();
    }

    LinkGraph& graph_;
    const LinkOptions& options_;
    // The starting value lies past any file table, so until a chunk sets it the bounds checks
    // treat it as no entry.
    uint32_t entry_ = UINT32_MAX;
    // Keyed by source index; the vectors belong to the plan of the chunk being written.
    std::unordered_map<uint32_t, const std::vector<ImportRecord>*> patched_records_;
    uint64_t base_indent_ = 0;
    Ref to_common_js_ = Ref::none();
    // Stays null unless prepare() found that the bundle needs a `require` of its own.
    Ref require_shim_ = Ref::none();
    // Set by assign_names() when identifiers keep readable names; otherwise `minify_` is set
    // instead.
    std::unique_ptr<NumberRenamer> number_;
    std::unique_ptr<MinifyRenamer> minify_;
};

} // namespace

// Links in one of two ways. With code splitting all entries share one graph, and common files can
// go into chunks of their own. Without it each entry gets a graph and one complete chunk, so a
// file used by two entries is printed in both. A failed link returns its status and no chunks.
LinkResult link_and_generate(std::span<LinkFile> files, std::span<const uint32_t> entry_points,
                             const LinkOptions& options, logger::Log& log)
{
    LinkResult result;
    // Generated statements (a wrapped module's assignments) need this thread's stores; the
    // parsed trees live in the parse threads' stores, which the caller keeps.
    ExprStore::create();
    StmtStore::create();
    // All three are needed: splitting relies on import statements between chunks, which only the
    // ES-module format has, and on a callback that names the chunks. If one is missing, the
    // entries are linked one by one below.
    if (options.code_splitting && options.format == OutputFormat::esm && options.chunk_path) {
        LinkGraph graph(files, options, log);
        if (!graph.link(entry_points)) {
            result.status = LinkStatus::import_resolution_failed;
            return result;
        }
        const std::vector<uint32_t> entries = split_entry_points(graph, entry_points);
        // The entries are marked before tree shaking starts from that same list.
        for (uint32_t entry : entries)
            graph.meta[entry].is_entry = true;
        graph.tree_shake(entries);
        ChunkWriter writer(graph);
        // Has to run after tree shaking, since short names are counted from live parts only, and
        // before the planning, which asks for final names.
        writer.prepare();
        std::vector<ChunkPlan> plans = plan_chunks(
            graph, entry_points, entries, [&](Ref ref) { return writer.final_name(ref); }, options.chunk_path);
        for (const ChunkPlan& plan : plans) {
            ChunkText chunk = writer.write_chunk(plan.files, plan.entry, &plan);
            chunk.entry_source_index = plan.entry;
            chunk.user_entry = plan.user_entry;
            chunk.relative_path = plan.path;
            // Chunks refer to each other by number here, with the kind telling static imports from
            // those loaded by `import()`.
            for (const ChunkImport& import : plan.imports)
                chunk.chunk_imports.emplace_back(import.chunk, ImportKind::import_statement);
            for (uint32_t target : plan.dynamic_imports)
                chunk.chunk_imports.emplace_back(target, ImportKind::dynamic_import);
            result.chunks.push_back(std::move(chunk));
        }
        return result;
    }
    for (uint32_t entry : entry_points) {
        // A fresh graph for each entry, so that links, names and live parts of one bundle do not
        // affect the next.
        LinkGraph graph(files, options, log);
        if (!graph.link(std::span<const uint32_t>(&entry, 1))) {
            result.status = LinkStatus::import_resolution_failed;
            // Drops the chunks of earlier entries as well, so a failed call does not hand back
            // half a result.
            result.chunks.clear();
            return result;
        }
        graph.tree_shake(std::span<const uint32_t>(&entry, 1));
        ChunkWriter writer(graph);
        writer.prepare();
        ChunkText chunk = writer.write(entry);
        // Each entry adds exactly one chunk, so the number of chunks so far equals this entry's
        // position in `entry_points`.
        chunk.user_entry = uint32_t(result.chunks.size());
        result.chunks.push_back(std::move(chunk));
    }
    return result;
}

} // namespace kiv::bundler
