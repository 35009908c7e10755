#pragma once
// Declarations: the name as written (vendor prefix and all), the typed value or the value's
// tokens, and the !important mark; and the declaration block of a rule, important ones apart.

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/allocator.h"

#include "css/rules/token_list.h"

namespace kiv::css {

struct RuleLocation {
    uint32_t source_index = 0;
    uint32_t line = 0;
    uint32_t column = 1;
};

struct Property;

// A declaration whose value reads as its property's typed value holds that value (`property`,
// in the arena, owning nothing) and no tokens; every other one holds its tokens.
struct Declaration {
    std::string_view name;
    TokenList value;
    const Property* property = nullptr;
    bool important = false;
    RuleLocation location;

    bool is_custom_property() const { return name.size() >= 2 && name[0] == '-' && name[1] == '-'; }
    // The value region after the ":"; fails when it is not used up.
    static Result<Declaration> parse(std::string_view name, Parser& parser, RuleLocation location);
    PrintStatus to_css(Printer& printer, const Targets& targets = {}) const;

private:
    PrintStatus print_declaration(Printer& printer, const Targets& targets) const;
};

// Declarations in the parse's arena, in source order.
struct DeclarationSpan {
    const Declaration* items = nullptr;
    uint32_t count = 0;

    const Declaration* begin() const { return items; }
    const Declaration* end() const { return items + count; }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const Declaration& operator[](size_t index) const { return items[index]; }
};

struct DeclarationBlock {
    DeclarationSpan important;
    DeclarationSpan normal;

    bool empty() const { return important.empty() && normal.empty(); }
    size_t size() const { return important.size() + normal.size(); }
};

// Collects one block's declarations while the block is read, on lists shared by the thread: a
// nested block collects above it and takes its own away before this one goes on, so reading
// allocates only when a list first grows past its longest block. `finish` copies them out.
class DeclarationCollector {
public:
    DeclarationCollector();
    ~DeclarationCollector();
    DeclarationCollector(const DeclarationCollector&) = delete;
    DeclarationCollector& operator=(const DeclarationCollector&) = delete;

    void add(const Declaration& declaration);
    void clear();
    bool empty() const;
    DeclarationBlock finish(Allocator arena) const;
    // Normal then important ones in one span, for descriptor lists.
    DeclarationSpan finish_as_one(Allocator arena) const;

private:
    size_t m_important_base;
    size_t m_normal_base;
};

}
