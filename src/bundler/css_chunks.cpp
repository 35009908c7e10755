// The CSS chunks of a build: the import order of their sheets, each sheet wrapped in its import
// conditions, and the printed chunk with its url() references rewritten.

#include "bundler/css_chunks.h"

#include <deque>
#include <unordered_map>

#include "base/base64.h"
#include "base/hash_functions.h"
#include "bundler/css_file.h"
#include "css/rules/rule_compare.h"
#include "css/rules/rule_printer.h"

namespace kiv::bundler {

namespace {

const CssFile* css_of(const BundleGraph& graph, uint32_t index)
{
    return index < graph.files.size() ? graph.files[index].css.get() : nullptr;
}

std::vector<const css::ImportRule*> import_rules_of(const CssFile& file)
{
    std::vector<const css::ImportRule*> out;
    for (const css::CssRule& rule : file.sheet->rules().rules) {
        if (const auto* import = std::get_if<css::ImportRule>(&rule.value))
            out.push_back(import);
    }
    return out;
}

// The layers a sheet declares at its top level, in order: what a copy reduced to its layers keeps.
std::vector<css::LayerName> layer_names_of(const CssFile& file)
{
    std::vector<css::LayerName> out;
    for (const css::CssRule& rule : file.sheet->rules().rules) {
        if (const auto* statement = std::get_if<css::LayerStatementRule>(&rule.value))
            out.insert(out.end(), statement->names.begin(), statement->names.end());
        else if (const auto* block = std::get_if<css::LayerBlockRule>(&rule.value); block && block->name)
            out.push_back(*block->name);
    }
    return out;
}

bool layer_lists_equal(const std::vector<css::LayerName>& a, const std::vector<css::LayerName>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (!css::layer_names_equal(a[i], b[i]))
            return false;
    }
    return true;
}

// Depth-first, every sheet after what it imports and composes from; a file already on the chain
// of importers is skipped, so a cycle ends there. An explicit stack: chains of imports can be as
// long as the graph.
// Each level wraps a sheet in one more block, so a chain of conditional imports prints in the
// square of its length: past this depth the build fails instead.
constexpr size_t max_condition_depth = 64;
// A sheet reached along many paths is visited along each (every copy may carry other conditions),
// and diamonds of imports multiply the paths: past this many entries the build fails instead.
constexpr size_t max_order_entries = size_t(1) << 20;

void collect(const BundleGraph& graph, uint32_t root, std::vector<CssOrderEntry>& out, bool& has_external, bool& too_deep)
{
    struct Frame {
        uint32_t source;
        size_t next;
        css::ImportConditionList conditions;
        std::vector<const css::ImportRule*> imports;
    };
    if (!css_of(graph, root))
        return;
    std::vector<uint8_t> on_chain(graph.files.size(), 0);
    std::vector<Frame> stack;
    auto enter = [&](uint32_t source, css::ImportConditionList conditions) {
        on_chain[source] = 1;
        stack.push_back({source, 0, std::move(conditions), import_rules_of(*css_of(graph, source))});
    };
    enter(root, {});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const CssFile& file = *css_of(graph, frame.source);
        if (out.size() > max_order_entries) {
            too_deep = true;
            return;
        }
        if (frame.next >= file.records.size()) {
            CssOrderEntry entry;
            entry.source_index = frame.source;
            entry.conditions = std::move(frame.conditions);
            out.push_back(std::move(entry));
            on_chain[frame.source] = 0;
            stack.pop_back();
            continue;
        }
        const size_t index = frame.next++;
        const FileReference& record = file.records[index];
        const bool to_sheet = record.source_index != no_index && css_of(graph, record.source_index);
        if (index < file.import_count) {
            css::ImportConditionList conditions = frame.conditions;
            css::ImportConditions own = css::ImportConditions::of(*frame.imports[index]);
            if (!own.empty()) {
                if (conditions.size() >= max_condition_depth) {
                    too_deep = true;
                    continue;
                }
                conditions.push_back(std::move(own));
            }
            if (to_sheet) {
                if (!on_chain[record.source_index])
                    enter(record.source_index, std::move(conditions));
            } else if (record.source_index == no_index) {
                CssOrderEntry entry;
                entry.kind = CssOrderEntry::Kind::external_path;
                entry.path = record.path;
                entry.conditions = std::move(conditions);
                out.push_back(std::move(entry));
                has_external = true;
            }
            continue;
        }
        if (record.kind == ImportKind::composes && to_sheet && !on_chain[record.source_index])
            enter(record.source_index, frame.conditions);
    }
}

} // namespace

std::vector<CssOrderEntry> css_import_order(const BundleGraph& graph, const std::vector<uint32_t>& roots, bool& too_deep)
{
    using Kind = CssOrderEntry::Kind;
    std::vector<CssOrderEntry> order;
    bool has_external = false;
    too_deep = false;
    for (uint32_t root : roots)
        collect(graph, root, order, has_external, too_deep);

    // @import may only come first in a sheet: external ones move ahead of every bundled sheet,
    // behind only the layer declarations that already lead.
    if (has_external) {
        std::vector<CssOrderEntry> hoisted;
        std::vector<uint8_t> taken(order.size(), 0);
        bool leading_layers = true;
        for (size_t i = 0; i < order.size(); i++) {
            leading_layers = leading_layers && order[i].kind == Kind::layers;
            if (order[i].kind == Kind::external_path || leading_layers) {
                hoisted.push_back(std::move(order[i]));
                taken[i] = 1;
            }
        }
        for (size_t i = 0; i < order.size(); i++) {
            if (!taken[i])
                hoisted.push_back(std::move(order[i]));
        }
        order = std::move(hoisted);
    }

    // The last copy of a sheet is the one the cascade sees: an earlier copy under conditions the
    // later one also applies under keeps only its layer names, which fix the layers' order.
    std::unordered_map<std::string_view, std::vector<size_t>> later_paths;
    std::unordered_map<uint32_t, std::vector<size_t>> later_sources;
    for (size_t i = order.size(); i-- > 0;) {
        CssOrderEntry& entry = order[i];
        if (entry.kind == Kind::layers)
            continue;
        std::vector<size_t>& positions
            = entry.kind == Kind::external_path ? later_paths[entry.path] : later_sources[entry.source_index];
        bool redundant = false;
        for (size_t position : positions) {
            if (css::import_conditions_redundant(entry.conditions, order[position].conditions)) {
                redundant = true;
                break;
            }
        }
        if (!redundant) {
            positions.push_back(i);
            continue;
        }
        if (entry.kind == Kind::source_index)
            entry.layers = layer_names_of(*css_of(graph, entry.source_index));
        entry.kind = Kind::layers;
    }

    // Layer entries that declare nothing new go.
    struct LayerRecord {
        std::vector<css::LayerName> key;
        std::vector<size_t> positions;
    };
    std::vector<LayerRecord> records;
    std::vector<CssOrderEntry> kept;
    for (CssOrderEntry& entry : order) {
        if (entry.kind == Kind::layers) {
            for (size_t i = 0; i < entry.conditions.size(); i++) {
                const auto& layer = entry.conditions[i].layer;
                if (layer && layer->parts.empty()) {
                    entry.conditions.resize(i);
                    entry.layers.clear();
                    break;
                }
            }
            if (entry.layers.empty()) {
                while (!entry.conditions.empty() && !entry.conditions.back().layer)
                    entry.conditions.pop_back();
            }
            if (entry.conditions.empty() && entry.layers.empty())
                continue;
        }
        std::vector<css::LayerName> key = entry.kind == Kind::layers ? entry.layers
            : entry.kind == Kind::source_index                     ? layer_names_of(*css_of(graph, entry.source_index))
                                                                   : std::vector<css::LayerName>();
        LayerRecord* record = nullptr;
        for (LayerRecord& candidate : records) {
            if (layer_lists_equal(candidate.key, key)) {
                record = &candidate;
                break;
            }
        }
        if (!record)
            record = &records.emplace_back(LayerRecord {std::move(key), {}});
        bool placed = false;
        for (size_t k = record->positions.size(); k-- > 0;) {
            const size_t at = record->positions[k];
            if (!css::import_conditions_redundant(entry.conditions, kept[at].conditions))
                continue;
            placed = true;
            if (entry.kind == Kind::layers)
                break;
            if (k + 1 == record->positions.size() && at + 1 == kept.size() && kept[at].kind == Kind::layers
                && css::import_condition_lists_equal(kept[at].conditions, entry.conditions)) {
                kept.back() = std::move(entry);
                break;
            }
            kept.push_back(std::move(entry));
            break;
        }
        if (!placed) {
            record->positions.push_back(kept.size());
            kept.push_back(std::move(entry));
        }
    }
    return kept;
}

namespace {

// One sheet's url() references to the assets they were copied to, as seen from the chunk.
class AssetUrls final : public css::UrlRewriter {
public:
    AssetUrls(const BundleGraph& graph, const CssFile& file, std::string_view chunk_dir)
    {
        for (const FileReference& record : file.records) {
            if (record.kind != ImportKind::url_token || record.source_index >= graph.files.size())
                continue;
            const std::string& asset = graph.files[record.source_index].asset_path;
            if (asset.empty())
                continue;
            m_urls.try_emplace(record.path, graph.options.public_path.empty() ? output_relative_url(chunk_dir, asset)
                                                                              : graph.options.public_path + asset);
        }
    }
    std::string_view rewrite(std::string_view url) const override
    {
        auto it = m_urls.find(url);
        return it == m_urls.end() ? url : std::string_view(it->second);
    }

private:
    std::unordered_map<std::string_view, std::string> m_urls;
};

css::CssRuleList one_rule(css::RuleValue value)
{
    css::CssRuleList list;
    list.rules.push_back({std::move(value), {}});
    return list;
}

css::ImportRule import_of(std::string_view path, const css::ImportConditions* conditions)
{
    css::ImportRule rule;
    rule.url = path;
    if (conditions) {
        rule.layer = conditions->layer;
        rule.supports = conditions->supports;
        rule.media = conditions->media;
    }
    return rule;
}

class ChunkPrinter {
public:
    ChunkPrinter(const BundleGraph& graph, std::string_view chunk_dir)
        : m_graph(graph)
        , m_chunk_dir(chunk_dir)
        , m_minify(graph.options.minify_whitespace)
    {
    }

    std::string print(const std::vector<CssOrderEntry>& order, std::vector<std::pair<uint32_t, uint32_t>>& files_in_output)
    {
        std::string out;
        for (const CssOrderEntry& entry : order) {
            if (entry.kind != CssOrderEntry::Kind::source_index) {
                // An external import keeps its conditions in the @import itself.
                css::CssRuleList rules = entry.kind == CssOrderEntry::Kind::layers
                    ? css::wrap_rules_with_conditions(rules_of(entry), entry.conditions)
                    : rules_of(entry);
                print_entry(rules, nullptr, out);
                continue;
            }
            const CssFile& file = *css_of(m_graph, entry.source_index);
            css::CssRuleList leading_layers;
            css::CssRuleList body = sheet_rules(file, leading_layers);
            // The layer statements that came before the sheet's @import rules declare their layers
            // ahead of what those imports brought in.
            if (!leading_layers.rules.empty())
                print_entry(css::wrap_rules_with_conditions(std::move(leading_layers), entry.conditions), nullptr, out);
            const size_t before = out.size();
            if (!m_minify) {
                if (!out.empty())
                    out += '\n';
                out += "/* ";
                out += m_graph.files[entry.source_index].pretty_path;
                out += " */\n";
            }
            AssetUrls urls(m_graph, file, m_chunk_dir);
            print_entry(css::wrap_rules_with_conditions(std::move(body), entry.conditions), &file, out, &urls);
            files_in_output.emplace_back(entry.source_index, uint32_t(out.size() - before));
        }
        if (m_minify && !out.empty())
            out += '\n';
        return out;
    }

private:
    bool print_rules(const css::CssRuleList& rules, const CssFile* file, const css::UrlRewriter* urls, std::string& out)
    {
        css::StringSink strings(out);
        css::CountingSink sink(strings);
        css::Printer printer(sink, m_minify);
        if (file)
            file->sheet->configure_printer(printer, urls);
        return bool(css::print_rule_list(rules, printer, {}, sink));
    }

    void print_entry(const css::CssRuleList& rules, const CssFile* file, std::string& out, const css::UrlRewriter* urls = nullptr)
    {
        if (rules.rules.empty())
            return;
        print_rules(rules, file, urls, out);
        if (!m_minify)
            out += '\n';
    }

    // The sheet without its @import rules, whose sheets the chunk holds already; the @layer
    // statements before them go to `leading_layers`.
    static css::CssRuleList sheet_rules(const CssFile& file, css::CssRuleList& leading_layers)
    {
        const css::CssRuleList& all = file.sheet->rules();
        size_t first = 0;
        bool had_imports = false;
        for (; first < all.rules.size(); first++) {
            const css::RuleValue& value = all.rules[first].value;
            if (std::holds_alternative<css::LayerStatementRule>(value))
                leading_layers.rules.push_back(all.rules[first]);
            else if (std::holds_alternative<css::ImportRule>(value) || std::holds_alternative<css::IgnoredRule>(value))
                had_imports = true;
            else
                break;
        }
        if (!had_imports) {
            leading_layers.rules.clear();
            return all;
        }
        css::CssRuleList rules;
        rules.rules.assign(all.rules.begin() + first, all.rules.end());
        return rules;
    }

    css::CssRuleList rules_of(const CssOrderEntry& entry)
    {
        switch (entry.kind) {
        case CssOrderEntry::Kind::layers:
            if (entry.layers.empty())
                return {};
            return one_rule(css::LayerStatementRule {entry.layers});
        case CssOrderEntry::Kind::external_path: {
            if (entry.conditions.empty())
                return one_rule(import_of(entry.path, nullptr));
            // Only one set of conditions fits an @import: the inner ones wrap the address in
            // sheets of their own, as data URLs.
            std::string_view path = entry.path;
            for (size_t i = entry.conditions.size(); i-- > 1;) {
                std::string text;
                if (!print_rules(one_rule(import_of(path, &entry.conditions[i])), nullptr, nullptr, text))
                    continue;
                std::string encoded(base64::encoded_len(base64::standard, text.size()), '\0');
                const std::string_view written = base64::encode(base64::standard, std::span<char>(encoded.data(), encoded.size()), text);
                path = m_texts.emplace_back("data:text/css;base64," + std::string(written));
            }
            return one_rule(import_of(path, &entry.conditions[0]));
        }
        }
        return {};
    }

    const BundleGraph& m_graph;
    std::string_view m_chunk_dir;
    const bool m_minify;
    std::deque<std::string> m_texts; // data URLs the printed rules borrow
};

// The style sheets a script entry loads, in the order its imports run them.
std::vector<uint32_t> sheets_imported_by(const BundleGraph& graph, uint32_t entry)
{
    std::vector<uint32_t> out;
    std::vector<uint8_t> visited(graph.files.size(), 0);
    struct Frame {
        uint32_t file;
        size_t next;
    };
    std::vector<Frame> stack {{entry, 0}};
    visited[entry] = 1;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const InputFile& file = graph.files[frame.file];
        const size_t count = file.tree ? file.tree->import_records.size() : 0;
        if (frame.next < count) {
            const ImportRecord& record = file.tree->import_records[frame.next++];
            if (record.source_index < graph.files.size() && !visited[record.source_index]
                && record.kind != ImportKind::dynamic_import) {
                visited[record.source_index] = 1;
                stack.push_back({record.source_index, 0});
            }
            continue;
        }
        if (file.css)
            out.push_back(frame.file);
        stack.pop_back();
    }
    return out;
}

} // namespace

void add_css_outputs(BundleGraph& graph, std::vector<LinkedChunk>& chunks)
{
    const size_t script_chunks = chunks.size();
    for (size_t i = 0; i < script_chunks; i++) {
        // An entry's chunk, or with code splitting an import() target's: each gets the sheets
        // its own imports load.
        const uint32_t entry = chunks[i].entry_point != no_index ? graph.entry_points[chunks[i].entry_point].source_index
                                                                 : chunks[i].entry_source;
        if (entry >= graph.files.size())
            continue;
        const bool sheet_entry = graph.files[entry].css != nullptr;
        const std::vector<uint32_t> roots = sheet_entry ? std::vector<uint32_t> {entry} : sheets_imported_by(graph, entry);
        if (roots.empty())
            continue;
        if (chunks[i].relative_path.empty())
            chunks[i].relative_path = output_path_of(graph, chunks[i].entry_point, hash::xxhash64(0, chunks[i].code), chunks[i].entry_source);
        const std::string path = with_output_extension(chunks[i].relative_path, "css");
        LinkedChunk sheet;
        bool too_deep = false;
        std::vector<CssOrderEntry> order = css_import_order(graph, roots, too_deep);
        if (too_deep) {
            graph.log.add_message(logger::Kind::error, nullptr, {},
                                  "The @import rules below " + graph.files[entry].pretty_path + " nest conditions more than "
                                      + std::to_string(max_condition_depth) + " levels deep or reach sheets along more than "
                                      + std::to_string(max_order_entries) + " paths");
            continue;
        }
        sheet.code = ChunkPrinter(graph, output_dir_of(path)).print(order, sheet.files_in_output);
        sheet.relative_path = path;
        if (sheet_entry) {
            // A sheet given as an entry point is only a sheet: its stand-in module prints nothing.
            sheet.entry_point = chunks[i].entry_point;
            sheet.entry_source = entry;
            chunks[i] = std::move(sheet);
            continue;
        }
        chunks.push_back(std::move(sheet));
    }
}

}
