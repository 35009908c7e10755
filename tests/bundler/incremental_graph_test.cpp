// The development server's module graph: edges follow a file's imports (one per imported file),
// freed edge slots are reused, and the walks reach what a change or a page needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "bundler/incremental_graph.h"

namespace kiv::bundler {
namespace {

using Ids = std::vector<IncrementalGraph::FileId>;

Ids sorted(Ids ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST(IncrementalGraph, EdgesFollowImportsAndReuseFreedSlots)
{
    IncrementalGraph graph;
    const auto page = graph.file("index.html"), app = graph.file("app.js"), a = graph.file("a.js"), b = graph.file("b.js");
    EXPECT_EQ(graph.file("app.js"), app);
    const Ids page_imports { app };
    EXPECT_TRUE(graph.set_imports(page, page_imports.data(), page_imports.size()));
    // The same file imported twice is one edge; the same list again changes nothing.
    const Ids twice { a, b, a };
    EXPECT_TRUE(graph.set_imports(app, twice.data(), twice.size()));
    EXPECT_EQ(graph.edge_count(), 3u);
    EXPECT_FALSE(graph.set_imports(app, twice.data(), twice.size()));
    EXPECT_EQ(sorted(graph.imports_of(app)), (Ids { a, b }));
    // Dropping an import frees its edge and detaches it from the importer list; a new one reuses it.
    const Ids only_b { b };
    EXPECT_TRUE(graph.set_imports(app, only_b.data(), only_b.size()));
    EXPECT_TRUE(graph.importers_of(a).empty());
    EXPECT_EQ(graph.importers_of(b), (Ids { app }));
    const Ids b_imports { a };
    EXPECT_TRUE(graph.set_imports(b, b_imports.data(), b_imports.size()));
    EXPECT_EQ(graph.edge_count(), 3u);
    EXPECT_EQ(graph.importers_of(a), (Ids { b }));
}

TEST(IncrementalGraph, WalksReachImportersAndImportsOnce)
{
    IncrementalGraph graph;
    const auto page = graph.file("index.html"), app = graph.file("app.js"), view = graph.file("view.js"), util = graph.file("util.js");
    const auto other = graph.file("other.html");
    auto link = [&](IncrementalGraph::FileId from, Ids to) { graph.set_imports(from, to.data(), to.size()); };
    link(page, { app });
    link(app, { view, util });
    link(view, { util, app }); // a cycle
    link(other, { view });
    const Ids changed { util };
    EXPECT_EQ(sorted(graph.importers_reached(changed.data(), changed.size())), (Ids { page, app, view, util, other }));
    const Ids order = graph.imports_reached(page);
    EXPECT_EQ(sorted(order), (Ids { page, app, view, util }));
    EXPECT_EQ(order.back(), page);
    EXPECT_LT(std::find(order.begin(), order.end(), util) - order.begin(), std::find(order.begin(), order.end(), view) - order.begin());
}

TEST(IncrementalGraph, LongChainsNeedNoRecursion)
{
    IncrementalGraph graph;
    constexpr uint32_t length = 200000;
    for (uint32_t i = 0; i + 1 < length; ++i) {
        const IncrementalGraph::FileId next = graph.file("m" + std::to_string(i + 1));
        graph.set_imports(graph.file("m" + std::to_string(i)), &next, 1);
    }
    const IncrementalGraph::FileId last = graph.find("m" + std::to_string(length - 1));
    EXPECT_EQ(graph.importers_reached(&last, 1).size(), length);
    EXPECT_EQ(graph.imports_reached(graph.find("m0")).size(), length);
}

} // namespace
} // namespace kiv::bundler
