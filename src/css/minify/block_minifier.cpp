// Running a block through the declaration handlers.

#include "css/minify/block_minifier.h"

#include <cstring>
#include <type_traits>

#include "base/panic.h"

namespace kiv::css {

namespace {

void handle_list(const DeclarationSpan& list, DeclarationHandler& handler, bool important, PropertyHandlerContext& context)
{
    for (const Declaration& declaration : list) {
        context.is_important = important;
        if (!handler.handle_property(declaration, context))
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
