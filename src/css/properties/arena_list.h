#pragma once
// Comma-separated value lists held in the parse's arena: read through a thread's scratch list so
// that reading allocates only the list itself, and printed with ", " (or "," minified).

#include <new>
#include <utility>
#include <vector>

#include "base/panic.h"
#include "css/parser.h"
#include "css/printer.h"
#include "css/targets/browser_targets.h"

namespace kiv::css {

template <class T>
bool item_holds_tree(const T& item)
{
    if constexpr (requires { item.holds_tree(); })
        return item.holds_tree();
    else
        return false;
}

// A comma-separated list read into a thread's scratch list, then moved once into the arena.
// An item holding a calc tree fails the list: arena storage never runs destructors.
template <class T>
struct ArenaList;

template <class T, class Read>
Result<ArenaList<T>> parse_arena_list(Parser& parser, Read&& read)
{
    thread_local std::vector<T> scratch;
    size_t base = scratch.size();
    Status status;
    for (;;) {
        parser.skip_whitespace();
        status = parser.parse_until_before(comma_delimiter, [&](Parser& region) -> Status {
            auto item = read(region);
            if (!item)
                return std::unexpected(item.error());
            if (auto end = region.expect_exhausted(); !end)
                return end;
            if (item_holds_tree(*item))
                return std::unexpected(region.new_custom_error(CustomParseErrorKind::InvalidValue));
            scratch.push_back(std::move(*item));
            return {};
        });
        // The region ended at its comma or at the end of the input.
        if (!status || !parser.next())
            break;
    }
    ArenaList<T> list;
    if (status) {
        size_t count = scratch.size() - base;
        auto* items = static_cast<T*>(parser.tokenizer().arena().alloc(sizeof(T) * count, 3));
        if (!items)
            out_of_memory();
        for (size_t i = 0; i < count; i++)
            new (&items[i]) T(std::move(scratch[base + i]));
        list.items = items;
        list.count = uint32_t(count);
    }
    scratch.resize(base);
    if (!status)
        return std::unexpected(status.error());
    return list;
}

// The list form of most list-valued properties: the items stay in the parse's arena.
template <class T>
struct ArenaList {
    const T* items = nullptr;
    uint32_t count = 0;

    bool empty() const { return count == 0; }
    const T* begin() const { return items; }
    const T* end() const { return items + count; }

    // Comma-separated items, each read by T::parse.
    static Result<ArenaList> parse(Parser& parser)
    {
        return parse_arena_list<T>(parser, [](Parser& item) { return T::parse(item); });
    }
    // The items with ", " between them (","when minifying); the second form hands the targets
    // to items that print colours.
    PrintStatus to_css(Printer& printer) const
    {
        return print_each(printer, [&](const T& item) { return item.to_css(printer); });
    }
    PrintStatus to_css(Printer& printer, const Targets& targets) const
    {
        return print_each(printer, [&](const T& item) { return item.to_css(printer, targets); });
    }
    template <class Print>
    PrintStatus print_each(Printer& printer, Print&& print) const
    {
        for (uint32_t i = 0; i < count; i++) {
            if (i) {
                if (auto status = printer.delim(',', false); !status)
                    return status;
            }
            if (auto status = print(items[i]); !status)
                return status;
        }
        return {};
    }
};

}
