/*
 * Writes a heap graph as `.heapsnapshot` JSON, streamed in pieces so that the whole text need not
 * be in memory. The text is a header with the counts, a flat array of node rows, a flat array of
 * edge rows and the string list, in that order. Rows refer to strings and nodes by number, so the
 * numbers worked out up front must agree with the order in which nodes and strings are written
 * later. The first failed write stops further output and turns the result false. The same writer
 * serves a string in memory and a file.
 */
#include "vm/services/heap_snapshot_writer.h"

#include <charconv>
#include <optional>
#include <fcntl.h>

#include "sys/syscalls.h"

namespace kiv::heap {

namespace {

// Node types are written as the plain value of NodeType, so the names in "node_types" must keep
// the order of that enum.
constexpr std::string_view snapshot_meta =
    "{\"snapshot\":{\"meta\":{\"node_fields\":[\"type\",\"name\",\"id\",\"self_size\",\"edge_count\",\"trace_node_id\",\"detachedness\"],"
    "\"node_types\":[[\"hidden\",\"array\",\"string\",\"object\",\"code\",\"closure\",\"regexp\",\"number\",\"native\",\"synthetic\","
    "\"concatenated string\",\"sliced string\",\"symbol\",\"bigint\",\"object shape\",\"wasm object\"],"
    "\"string\",\"number\",\"number\",\"number\",\"number\",\"number\"],"
    "\"edge_fields\":[\"type\",\"name_or_index\",\"to_node\"],"
    "\"edge_types\":[[\"context\",\"element\",\"property\",\"internal\",\"hidden\",\"shortcut\",\"weak\"],\"string_or_number\",\"node\"],"
    "\"trace_function_info_fields\":[\"function_id\",\"name\",\"script_name\",\"script_id\",\"line\",\"column\"],"
    "\"trace_node_fields\":[\"id\",\"function_info_index\",\"count\",\"size\",\"children\"],"
    "\"sample_fields\":[\"timestamp_us\",\"last_assigned_id\"],"
    "\"location_fields\":[\"object_index\",\"script_id\",\"line\",\"column\"]},";

// Must equal the number of names in "node_fields": an edge gives its target as an offset into the
// flat node array, so the node at position 5 is written as 35.
constexpr size_t node_field_count = 7;

// V8's edge type numbers, by their place in "edge_types".
enum class V8Edge : uint8_t { context = 0, element = 1, property = 2, internal = 3 };

// Collects the text and hands it to the sink in pieces of `piece_size`.
class ChunkWriter {
public:
    static constexpr size_t piece_size = 64 * 1024;

    explicit ChunkWriter(fmt::Sink& sink) : m_sink(sink) { m_buffer.reserve(piece_size + 64); }

    void text(std::string_view bytes)
    {
        // Flushes before the piece would overflow: 65530 bytes held and 10 more make 65540, above
        // 65536. Text longer than a piece skips the buffer, and flushing first keeps the order.
        if (m_buffer.size() + bytes.size() > piece_size) {
            flush();
            if (bytes.size() > piece_size) {
                if (m_ok)
                    m_ok = m_sink.write(bytes);
                return;
            }
        }
        m_buffer.append(bytes);
    }
    void character(char c)
    {
        if (m_buffer.size() >= piece_size)
            flush();
        m_buffer.push_back(c);
    }
    void number(uint64_t value)
    {
        // The largest 64-bit value has 20 digits, so the conversion always fits.
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
        text({ digits, static_cast<size_t>(end - digits) });
    }
    void quoted(std::string_view bytes)
    {
        // Text that needs no escaping goes out directly, without a second copy in memory.
        if (!fmt::needs_escape(bytes)) {
            character('"');
            text(bytes);
            character('"');
            return;
        }
        fmt::StringSink escaped;
        fmt::write_quoted_string(escaped, bytes);
        text(escaped.text);
    }
    // Must be called last: it hands over the remaining buffer, and only then does the result cover
    // every write.
    bool finish()
    {
        flush();
        return m_ok;
    }
    bool ok() const { return m_ok; }

private:
    void flush()
    {
        if (m_ok && !m_buffer.empty())
            m_ok = m_sink.write(m_buffer);
        // Cleared after a failure too, so the buffer stays small while the rest of the text is
        // discarded.
        m_buffer.clear();
    }

    fmt::Sink& m_sink;
    std::string m_buffer;
    bool m_ok = true;
};

// The written snapshot's string list: "", "(GC roots)", then the graph's class names, labels and
// edge names, each table at its own offset.
struct StringOffsets {
    // Starts at 2 because the two fixed strings come first. With 10 class names and 20 labels, the
    // labels start at 12 and the edge names at 32.
    uint32_t class_names = 2;
    uint32_t labels = 0;
    uint32_t edge_names = 0;

    explicit StringOffsets(const HeapGraph& graph)
    {
        labels = class_names + graph.class_names.size();
        edge_names = labels + graph.labels.size();
    }
};

uint32_t node_name(const HeapGraph& graph, const HeapGraph::Node& node, const StringOffsets& offsets)
{
    // Functions, strings and symbols show their own text; with the empty label they fall back to
    // the class name. If labels start at 12, a closure with label 3 is named by string 15.
    bool named_by_label = node.type == NodeType::closure || node.type == NodeType::string || node.type == NodeType::symbol;
    if (named_by_label && node.label != 0)
        return offsets.labels + node.label;
    (void)graph;
    return offsets.class_names + node.class_name;
}

// The edge count must match the edge rows written for this node, as the format ties edges to nodes
// only by order and count. The two closing zeros fill "trace_node_id" and "detachedness".
void node_row(ChunkWriter& out, NodeType type, uint32_t name, uint64_t id, uint64_t self_size, uint32_t edge_count, bool first)
{
    if (!first)
        out.character(',');
    out.number(static_cast<uint8_t>(type));
    out.character(',');
    out.number(name);
    out.character(',');
    out.number(id);
    out.character(',');
    out.number(self_size);
    out.character(',');
    out.number(edge_count);
    out.text(",0,0\n");
}

void edge_row(ChunkWriter& out, V8Edge type, uint64_t name_or_index, uint64_t to_position, bool& first)
{
    if (!first)
        out.character(',');
    first = false;
    out.number(static_cast<uint8_t>(type));
    out.character(',');
    out.number(name_or_index);
    out.character(',');
    out.number(to_position * node_field_count);
    out.character('\n');
}

// Graph node i is written at position i + 1, after the root and the "(GC roots)" node.
uint64_t position_of(uint32_t node) { return node == 0 ? 0 : uint64_t(node) + 1; }

void string_list(ChunkWriter& out, const StringTable& table, bool& first)
{
    for (const std::string& text : table.strings()) {
        if (!first)
            out.text(",\n");
        first = false;
        out.quoted(text);
    }
}

}  // namespace

// Needs a graph whose edges have been grouped, since the ranges come from first_edge. An empty
// graph still gives a complete document, with zero counts and empty arrays.
bool write_heap_snapshot(const HeapGraph& graph, fmt::Sink& sink)
{
    ChunkWriter out(sink);
    StringOffsets offsets(graph);
    uint32_t count = graph.node_count();
    uint32_t root_edges = count ? graph.edges_end(0) - graph.edges_begin(0) : 0;
    // One node and one edge are added to the graph's own: the "(GC roots)" node and the root's
    // edge to it. A graph of 5 nodes and 8 edges is written with 6 and 9.
    uint64_t edge_total = count ? graph.edges.size() + 1 : 0;

    out.text(snapshot_meta);
    out.text("\"node_count\":");
    out.number(count ? uint64_t(count) + 1 : 0);
    out.text(",\"edge_count\":");
    out.number(edge_total);
    out.text(",\"trace_function_count\":0},\n\"nodes\":[");
    if (count) {
        node_row(out, NodeType::synthetic, 0, 1, 0, 1, true);
        // The references of graph node 0 are moved to this node, leaving the root above with a
        // single edge.
        node_row(out, NodeType::synthetic, 1, 3, 0, root_edges, false);
        for (uint32_t i = 1; i < count && out.ok(); i++) {
            const HeapGraph::Node& node = graph.nodes[i];
            node_row(out, node.type, node_name(graph, node, offsets), snapshot_node_id(node), node.self_size,
                graph.edges_end(i) - graph.edges_begin(i), false);
        }
    }
    out.text("],\n\"edges\":[");
    bool first = true;
    if (count) {
        // Edge rows follow the order of the node rows: the root's edge, those of "(GC roots)"
        // numbered from 1, then each node's own.
        edge_row(out, V8Edge::element, 1, 1, first);
        for (uint32_t e = graph.edges_begin(0), index = 1; e < graph.edges_end(0); e++, index++)
            edge_row(out, V8Edge::element, index, position_of(graph.edges[e].to), first);
        for (uint32_t i = 1; i < count && out.ok(); i++) {
            for (uint32_t e = graph.edges_begin(i); e < graph.edges_end(i); e++) {
                const HeapGraph::Edge& edge = graph.edges[e];
                // Property and variable edges carry a string number, so they need the table's
                // offset; an index edge carries the element index itself.
                switch (edge.kind) {
                case EdgeKind::internal:
                    edge_row(out, V8Edge::internal, 0, position_of(edge.to), first);
                    break;
                case EdgeKind::property:
                    edge_row(out, V8Edge::property, offsets.edge_names + edge.data, position_of(edge.to), first);
                    break;
                case EdgeKind::index:
                    edge_row(out, V8Edge::element, edge.data, position_of(edge.to), first);
                    break;
                case EdgeKind::variable:
                    edge_row(out, V8Edge::context, offsets.edge_names + edge.data, position_of(edge.to), first);
                    break;
                }
            }
        }
    }
    out.text("],\n\"trace_function_infos\":[],\n\"trace_tree\":[],\n\"samples\":[],\n\"locations\":[],\n\"strings\":[\"\",\n\"(GC roots)\"");
    // Already false, because two strings were written above. The tables must follow in the order
    // that StringOffsets assumes.
    bool first_string = false;
    string_list(out, graph.class_names, first_string);
    string_list(out, graph.labels, first_string);
    string_list(out, graph.edge_names, first_string);
    out.text("]}\n");
    return out.finish();
}

std::string heap_snapshot_text(const HeapGraph& graph)
{
    fmt::StringSink sink;
    write_heap_snapshot(graph, sink);
    // The explicit move avoids a copy, as a member of a local object is not moved on return by
    // itself.
    return std::move(sink.text);
}

namespace {

// Keeps the system error of a failed write, which the sink interface reduces to a bool. The
// descriptor stays the caller's to close.
class FileSink final : public fmt::Sink {
public:
    explicit FileSink(Fd fd) : m_fd(fd) {}
    bool write(std::string_view bytes) override
    {
        Maybe<void> written = sys::write_all(m_fd, bytes);
        if (!written)
            error = written.error();
        return written.has_value();
    }
    std::optional<SysError> error;

private:
    Fd m_fd;
};

}  // namespace

Maybe<void> write_heap_snapshot_file(const HeapGraph& graph, std::string_view path, mode_t mode)
{
    // An existing file is emptied at once; `mode` applies only when the file is created.
    Maybe<Fd> fd = sys::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (!fd)
        return fail(fd.error());
    FileSink sink(*fd);
    bool written = write_heap_snapshot(graph, sink);
    sys::close(*fd);
    // The writer makes no further writes after a failure, so the stored error is that of the first
    // one.
    if (!written && sink.error)
        return fail(*sink.error);
    return {};
}

}  // namespace kiv::heap
