/*
 * Builds small heap graphs by hand and checks what the analysis, the markdown report and the
 * snapshot writer make of them. Most graph tests start from make_graph, whose node index, id and
 * class name agree, so a number in an expected string can be traced straight back to the size
 * list. The analysis yields dominators and retained sizes, and the report is printed from that
 * profile together with its graph. The snapshot writer needs only the graph.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vm/services/heap_analysis.h"
#include "vm/services/heap_profile_report.h"
#include "vm/services/heap_snapshot_writer.h"

namespace kiv::heap {
namespace {

// A row without a kind or name is a plain internal edge; an index edge ignores its name.
struct EdgeRow {
    uint32_t from;
    uint32_t to;
    EdgeKind kind = EdgeKind::internal;
    std::string name = {};
};

// A graph of `sizes.size()` nodes (node 0 the root, node i of class "T<i>" and id i) and these edges.
HeapGraph make_graph(const std::vector<uint64_t>& sizes, const std::vector<EdgeRow>& rows)
{
    HeapGraph graph;
    // The empty string goes in first, so a label index of 0, as on a fresh node, means no label.
    graph.labels.intern("");
    for (uint32_t i = 0; i < sizes.size(); i++) {
        HeapGraph::Node node;
        node.id = i;
        node.self_size = sizes[i];
        node.class_name = graph.class_names.intern(i ? "T" + std::to_string(i) : "<root>");
        graph.nodes.push_back(node);
    }
    std::vector<HeapGraph::SourcedEdge> list;
    for (const EdgeRow& row : rows) {
        // An index edge always gets element number 3, a named edge its interned name, and an
        // unnamed one 0.
        uint32_t data = row.kind == EdgeKind::index ? 3 : row.name.empty() ? 0 : graph.edge_names.intern(row.name);
        list.push_back({ row.from, { row.to, data, row.kind } });
    }
    graph.group_edges(list);
    return graph;
}

TEST(HeapProfile, BytesAreShownTruncatedInStepsOf1024)
{
    // The fraction is cut, not rounded: 1535 / 1024 is 1.499, shown as 1.4, and one byte below 1
    // MB stays at 1023.9 KB.
    const std::pair<uint64_t, const char*> cases[] = {
        { 0, "0 B" }, { 1023, "1023 B" }, { 1024, "1.0 KB" }, { 1535, "1.4 KB" }, { 1536, "1.5 KB" },
        { 1048575, "1023.9 KB" }, { 1048576, "1.0 MB" }, { 1073741823, "1023.9 MB" }, { 1610612736, "1.5 GB" },
    };
    for (auto [bytes, text] : cases)
        EXPECT_EQ(format_bytes(bytes), text) << bytes;
}

TEST(HeapProfile, TextIsEscapedForTableCells)
{
    EXPECT_EQ(escape_for_markdown("a|b"), "a\\|b");
    EXPECT_EQ(escape_for_markdown("t\tn\nr\r\"q\" \\ `c`"), "t\\tn\\nr\\r\\\"q\\\" \\\\ \\`c\\`");
    // Control bytes, 0x7f included, are dropped rather than escaped, while the UTF-8 bytes in the
    // next check pass through unchanged.
    EXPECT_EQ(escape_for_markdown(std::string("x\x01y\x7fz")), "xyz");
    EXPECT_EQ(escape_for_markdown("é→"), "é→");
}

// Dominators: in a diamond (root -> A, root -> B, both -> C) C belongs to the root; in a chain
// root -> A -> C with A -> B -> C, C belongs to A; a node nothing reaches belongs to the root.
TEST(HeapProfile, RetainedSizesFollowTheDominatorTree)
{
    HeapGraph diamond = make_graph({ 0, 10, 20, 40 }, { { 0, 1 }, { 0, 2 }, { 1, 3 }, { 2, 3 } });
    HeapProfile profile = analyze_heap_graph(diamond);
    EXPECT_EQ(profile.dominator[3], 0u);
    // C's 40 bytes count for neither A nor B, as either could go and C would still be held. Only
    // the root's 70 = 10 + 20 + 40 includes them.
    EXPECT_EQ(profile.retained_size, (std::vector<uint64_t> { 70, 10, 20, 40 }));
    EXPECT_EQ(profile.root_count, 2u);

    HeapGraph chain = make_graph({ 0, 10, 20, 40, 5 }, { { 0, 1 }, { 1, 3 }, { 1, 2 }, { 2, 3 } });
    profile = analyze_heap_graph(chain);
    EXPECT_EQ(profile.dominator[3], 1u);
    EXPECT_EQ(profile.dominator[4], 0u);
    // Node 1 retains 10 + 20 + 40 = 70, and the unreached node 4 adds its 5 to the root, giving
    // 75.
    EXPECT_EQ(profile.retained_size, (std::vector<uint64_t> { 75, 70, 20, 40, 5 }));
    EXPECT_EQ(profile.objects[0], 0u);
    EXPECT_EQ(profile.objects[1], 1u);
    EXPECT_EQ(profile.types[0].class_name, 0u);
    EXPECT_EQ(profile.types[1].largest_id, 1u);

    HeapGraph alone = make_graph({ 7 }, {});
    profile = analyze_heap_graph(alone);
    EXPECT_EQ(profile.retained_size, (std::vector<uint64_t> { 7 }));
}

// Root R holds M through `m`, M holds O through `x`: the chain of O runs from R, one indent per step.
TEST(HeapProfile, RetainerChainsRunFromTheNearestRoot)
{
    // Retained sizes are 4120, 4120, 4112 and 4096 bytes, which all print as 4.0 KB; the chain
    // itself shows each node's own size.
    HeapGraph graph = make_graph({ 0, 8, 16, 4096 }, {
        { 0, 1 },
        { 1, 2, EdgeKind::property, "m" },
        { 2, 3, EdgeKind::property, "x" },
    });
    HeapProfile profile = analyze_heap_graph(graph);
    std::string report = heap_profile_markdown(graph, profile);
    EXPECT_NE(report.find("### 4. Object #3 - `T3` (4.0 KB retained)\n\n```\n"
                          "T1#1 [ROOT] (8 B) .m -> \n    T2#2 (16 B) .x -> \n        T3#3 (4.0 KB)\n```\n"),
        std::string::npos)
        << report;
    EXPECT_NE(report.find("### 1. Object #0 - `<root>` (4.0 KB retained)\n\n```\n(no path to GC root found)\n```"), std::string::npos);
    EXPECT_NE(report.find("### 2. Object #1 - `T1` (4.0 KB retained)\n\n```\nT1#1 [ROOT] (this object is a GC root)\n```"), std::string::npos);
    EXPECT_NE(report.find("| 1 | 0 | `<root>` | 0 B | 4.0 KB | 1 | 0 |\n"), std::string::npos);
    // This line gives the retained size as an exact byte count, 8 + 16 + 4096 = 4120.
    EXPECT_NE(report.find("| 1 | `T1` | 8 | 4120 | gcroot=1  |  |\n"), std::string::npos);
    EXPECT_NE(report.find("| 2 | 3 | Property | x |\n"), std::string::npos);
    // The footer is 27 characters long, so this number must follow any change to its text.
    EXPECT_EQ(report.substr(report.size() - 27), "---\n\n*End of heap profile*\n");
    EXPECT_EQ(heap_profile_markdown(HeapGraph {}, HeapProfile {}),
        "# Kiv Heap Profile\n\nError: No heap profile nodes found. The heap snapshot may be empty or malformed.\n");
}

TEST(HeapProfile, EdgesAreNamedByTheirKind)
{
    // All three edges leave node 1 and keep the order of the rows, which is what lets the checks
    // below address them by position.
    HeapGraph graph = make_graph({ 0, 1, 1 }, { { 1, 2, EdgeKind::index }, { 1, 2, EdgeKind::variable, "v" }, { 1, 2 } });
    EXPECT_EQ(edge_display_name(graph, graph.edges[0]), "[3]");
    EXPECT_EQ(edge_display_name(graph, graph.edges[1]), "v");
    EXPECT_EQ(edge_display_name(graph, graph.edges[2]), "");
}

// The written snapshot: the root, "(GC roots)" holding the roots, then every node with its edges,
// each edge pointing at a node's first field.
TEST(HeapSnapshotWriter, NodesAndEdgesInV8Layout)
{
    HeapGraph graph = make_graph({ 0, 8, 16 }, { { 0, 1 }, { 1, 2, EdgeKind::property, "a\"b" } });
    graph.nodes[1].type = NodeType::object;
    graph.nodes[2].type = NodeType::string;
    graph.nodes[2].label = graph.labels.intern("text");
    std::string text = heap_snapshot_text(graph);
    // The writer adds the "(GC roots)" node and the edge leading to it, so three nodes become 4
    // and two edges become 3.
    EXPECT_NE(text.find("\"node_count\":4,\"edge_count\":3,"), std::string::npos);
    // Each node takes seven numbers: type, name, id, own size, edge count and two zeros. Node 2 is
    // named by string 6, its label "text", and not by its class "T2", which is string 4.
    EXPECT_NE(text.find("\"nodes\":[9,0,1,0,1,0,0\n,9,1,3,0,1,0,0\n,3,3,5,8,1,0,0\n,2,6,7,16,0,0,0\n]"), std::string::npos) << text;
    // Targets are node positions times seven: 7 is "(GC roots)", 14 is T1 and 21 is T2. The last
    // edge's 7 is its name's place in the string table.
    EXPECT_NE(text.find("\"edges\":[1,1,7\n,1,1,14\n,2,7,21\n]"), std::string::npos) << text;
    EXPECT_NE(text.find("\"strings\":[\"\",\n\"(GC roots)\",\n\"<root>\",\n\"T1\",\n\"T2\",\n\"\",\n\"text\",\n\"a\\\"b\"]}"), std::string::npos) << text;
}

}  // namespace
}  // namespace kiv::heap
