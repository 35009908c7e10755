#pragma once
// The workspace runner's view on a terminal: one block per script (a header with the package,
// the script and its command, the script's output trimmed to its last lines, a footer with its
// state), drawn again over itself as output arrives and scripts end.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::cli::scripts {

struct ChildPool;

struct BlockEntry {
    std::string package_name;
    std::string script_name;
    std::string command;
    // Everything the script wrote, both streams, in arrival order.
    std::string output;
};

class StatusBlock {
public:
    // `elide_lines`: the lines of output shown per script while running; 0 shows them all.
    StatusBlock(const ChildPool& pool, const std::vector<BlockEntry>& entries, uint64_t elide_lines, bool colours)
        : m_pool(pool), m_entries(entries), m_elide_lines(elide_lines), m_colours(colours) {}

    // Draws the block over the previous one; the final drawing shows every line of output.
    void redraw(bool final_drawing);
    // The text of one drawing (without the moves over the previous block), for `redraw`.
    std::string render(bool final_drawing) const;

private:
    std::string styled(std::string_view markup) const;
    std::string footer(size_t index) const;

    const ChildPool& m_pool;
    const std::vector<BlockEntry>& m_entries;
    uint64_t m_elide_lines;
    bool m_colours;
    size_t m_drawn_lines = 0;
};

}
