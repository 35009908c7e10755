// Running a block through the declaration handlers.

#include "css/minify/block_minifier.h"

#include <cstring>
#include <functional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/panic.h"

namespace kiv::css {

namespace {

// Where each custom property of the list being handled went in the output: an open-addressing
// table of output positions (plus one), reused from block to block.
class CustomPropertySlots {
public:
    // False when the list has fewer than two custom properties, so none can repeat.
    bool start(const DeclarationSpan& list)
    {
        size_t count = 0;
        for (const Declaration& declaration : list)
            count += declaration.is_custom_property();
        if (count < 2)
            return false;
        size_t size = 8;
        while (size < 2 * count)
            size *= 2;
        m_slots.assign(size, 0);
        return true;
    }

    // The output position of the custom property named `name`, or where to record it.
    uint32_t& slot(std::string_view name, const DeclarationList& out)
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t i = std::hash<std::string_view> {}(name) & mask;; i = (i + 1) & mask) {
            if (!m_slots[i] || out[m_slots[i] - 1].name == name)
                return m_slots[i];
        }
    }

private:
    std::vector<uint32_t> m_slots;
};

void handle_list(const DeclarationSpan& list, DeclarationHandler& handler, bool important, PropertyHandlerContext& context)
{
    thread_local CustomPropertySlots custom;
    // A custom property written again takes the place of the earlier one: the later value is the
    // one that counts, and where it stands among the others changes nothing.
    const bool repeats_possible = custom.start(list);
    for (const Declaration& declaration : list) {
        context.is_important = important;
        if (handler.handle_property(declaration, context))
            continue;
        if (repeats_possible && declaration.is_custom_property()) {
            uint32_t& position = custom.slot(declaration.name, handler.decls);
            if (position) {
                handler.decls[position - 1] = declaration;
                continue;
            }
            position = uint32_t(handler.decls.size() + 1);
        }
        handler.decls.push_back(declaration);
    }
}

DeclarationSpan take_output(DeclarationHandler& handler, Allocator arena)
{
    static_assert(std::is_trivially_copyable_v<Declaration>);
    DeclarationSpan out;
    out.count = uint32_t(handler.decls.size());
    if (out.count) {
        auto* items = static_cast<Declaration*>(arena.alloc(sizeof(Declaration) * out.count, 3));
        if (!items)
            out_of_memory();
        std::memcpy(static_cast<void*>(items), handler.decls.data(), sizeof(Declaration) * out.count);
        out.items = items;
    }
    handler.decls.clear();
    return out;
}

}

void minify_declaration_block(DeclarationBlock& block, DeclarationHandler& normal, DeclarationHandler& important,
    PropertyHandlerContext& context)
{
    handle_list(block.important, important, true, context);
    handle_list(block.normal, normal, false, context);
    // What a handler writes takes its !important from the context, so it is set for each list.
    context.is_important = false;
    normal.finalize(context);
    context.is_important = true;
    important.finalize(context);
    block.important = take_output(important, context.arena);
    block.normal = take_output(normal, context.arena);
}

}
