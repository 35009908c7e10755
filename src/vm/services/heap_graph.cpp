#include "vm/services/heap_graph.h"

namespace kiv::heap {

uint32_t StringTable::intern(std::string_view text)
{
    auto found = m_index.find(text);
    if (found != m_index.end())
        return found->second;
    uint32_t index = size();
    m_strings.emplace_back(text);
    m_index.emplace(m_strings.back(), index);
    return index;
}

}  // namespace kiv::heap
