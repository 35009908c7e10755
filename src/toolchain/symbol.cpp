/*
 * Resolves references through the links that merging leaves, so that a merged symbol leads to the
 * one that stands for it. A merge links the end of the old chain to the end of the new one, so
 * chains can grow several links long. Lookups walk to the end and rewrite the links they passed,
 * and follow_all does the same for the whole map in one pass. Null and slice references name no
 * symbol and must be kept away from the indexing code.
 */
#include "toolchain/symbol.h"

#include "base/panic.h"
#include "sys/path_name.h"

namespace kiv {

// A large parse makes a symbol every dozen bytes of source; the record stays at six words.
static_assert(sizeof(Symbol) == 48);

std::string ref_debug_text(Ref ref)
{
    static constexpr std::string_view tags[] = {"invalid", "allocated_name", "source_contents_slice", "symbol"};
    std::string text = "Ref[inner=";
    text += std::to_string(ref.inner_index());
    text += ", src=";
    text += std::to_string(ref.source_index());
    text += ", .";
    text += tags[static_cast<size_t>(ref.tag())];
    text += "]";
    return text;
}

std::string_view source_contents_slice_text(Ref ref, const logger::Source& source)
{
    // A slice reference reuses the two index fields: source_index is the start and inner_index the
    // length, so source 10 with inner 5 names bytes 10 to 14.
    size_t start = ref.source_index();
    size_t length = ref.inner_index();
    if (start + length > source.contents.size())
        panic_fmt("index out of bounds: source slice %zu+%zu of %zu bytes", start, length, source.contents.size());
    return source.contents.substr(start, length);
}

void SymbolMap::out_of_bounds(Ref ref)
{
    panic_fmt("index out of bounds: symbol %zu of source %zu", size_t(ref.inner_index()), size_t(ref.source_index()));
}

// The symbol of `ref` must already have a link; follow and get_followed check that first. One walk
// finds the end, a second points the passed symbols at it: with A->B->C->D it returns D and leaves
// A and B linked to D, as C already was.
Ref SymbolMap::follow_chain(Ref ref)
{
    Symbol& symbol = at(ref);
    Ref current = symbol.link;
    for (;;) {
        Ref next = at(current).link;
        if (next.tag() == Ref::Tag::invalid)
            break;
        current = next;
    }
    if (symbol.link == current)
        return current;
    Ref old = symbol.link;
    symbol.link = current;
    for (Ref step = old;;) {
        Symbol& t = at(step);
        if (t.link == current || t.link.tag() == Ref::Tag::invalid)
            break;
        Ref remembered = t.link;
        t.link = current;
        step = remembered;
    }
    return current;
}

void SymbolMap::follow_all()
{
    for (auto& symbols : symbols_for_source) {
        for (Symbol& symbol : symbols) {
            Ref first = symbol.link;
            if (first.tag() == Ref::Tag::invalid || first.is_null() || is_source_contents_slice(first))
                continue;
            Symbol& first_symbol = at(first);
            Ref end = first;
            if (first_symbol.link.tag() != Ref::Tag::invalid) {
                end = first_symbol.link;
                for (;;) {
                    Ref next = at(end).link;
                    if (next.tag() == Ref::Tag::invalid)
                        break;
                    end = next;
                }
                // With more than one link behind the first symbol, its chain is compressed here
                // too, so later symbols that share it find the end in fewer steps.
                if (!(first_symbol.link == end)) {
                    Ref old = first_symbol.link;
                    first_symbol.link = end;
                    for (Ref step = old;;) {
                        Symbol& t = at(step);
                        if (t.link == end || t.link.tag() == Ref::Tag::invalid)
                            break;
                        Ref remembered = t.link;
                        t.link = end;
                        step = remembered;
                    }
                }
            }
            symbol.link = end;
        }
    }
}

Ref SymbolMap::merge(Ref old_ref, Ref new_ref)
{
    // Besides equal arguments, this ends the recursion when both chains reach the same symbol, so
    // no symbol is linked to itself and no use count is added twice.
    if (old_ref == new_ref)
        return new_ref;
    if (old_ref.is_null() || is_source_contents_slice(old_ref) || new_ref.is_null() || is_source_contents_slice(new_ref))
        panic_with_message("internal error: merging a reference that names no symbol");
    Symbol& old_symbol = at(old_ref);
    // Only chain ends are joined. The recursion moves to the end, and the returned result shortens
    // this link on the way back.
    if (old_symbol.link.tag() != Ref::Tag::invalid) {
        Ref result = merge(old_symbol.link, new_ref);
        at(old_ref).link = result;
        return result;
    }
    Symbol& new_symbol = at(new_ref);
    if (new_symbol.link.tag() != Ref::Tag::invalid) {
        Ref result = merge(old_ref, new_symbol.link);
        at(new_ref).link = result;
        return result;
    }
    old_symbol.link = new_ref;
    // Counts of 2 and 3 leave 5 on the surviving symbol.
    new_symbol.use_count_estimate += old_symbol.use_count_estimate;
    if (old_symbol.must_keep_name) {
        new_symbol.declared_name = old_symbol.declared_name;
        new_symbol.must_keep_name = true;
    }
    return new_ref;
}

std::string_view module_base_name(std::string_view path)
{
    PathName name = PathName::init(path);
    // An index file without a directory has no other name to borrow and stays "index".
    if (name.dir.empty() || name.base != "index")
        return name.base;
    return PathName::init(name.dir).base;
}

} // namespace kiv
