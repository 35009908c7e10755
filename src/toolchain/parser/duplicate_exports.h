#pragma once
// A name exported twice, found both by the parse itself and by the export scan after it.

#include <string>
#include <string_view>
#include <vector>

#include "toolchain/parser/parser_internal.h"

namespace kiv::parser {

// Whether `ref` is the `earlier` export: a TypeScript declaration merged into an earlier one
// (namespace, enum) links to it and is the same export.
inline bool same_merged_export(const std::vector<Symbol>& symbols, Ref earlier, Ref ref)
{
    while (earlier.key() != ref.key() && earlier.tag() == Ref::Tag::symbol && !symbols[earlier.inner_index()].link.is_null()
           && symbols[earlier.inner_index()].link.tag() == Ref::Tag::symbol)
        earlier = symbols[earlier.inner_index()].link;
    return earlier.key() == ref.key();
}

// The error at the second export of `alias` (at `at`), with a note at the first (at `first`).
inline void log_duplicate_export(logger::Log& log, const logger::Source* source, int32_t at, int32_t first, std::string_view alias)
{
    std::string_view unquoted = alias;
    while (!unquoted.empty() && (unquoted.front() == '"' || unquoted.front() == '\''))
        unquoted.remove_prefix(1);
    while (!unquoted.empty() && (unquoted.back() == '"' || unquoted.back() == '\''))
        unquoted.remove_suffix(1);
    log.add_error_with_note(source, logger::Source::identifier_range_at(source->contents, at),
                            "Multiple exports with the same name \"" + std::string(unquoted) + "\"",
                            logger::Source::identifier_range_at(source->contents, first),
                            "\"" + std::string(alias) + "\" was originally exported here");
}

}  // namespace kiv::parser
