// Constructs that strict code forbids, reported with the reason the code is strict.

#include "toolchain/parser/parser_internal.h"

namespace kiv::parser {

// Builds the subject of the message first, then picks the ending from the current scope's strict
// mode. Sloppy code is an error only when bundling to format 0; a directive gives a plain error;
// the other kinds attach a note that points at the cause.
void Parser::report_strict_mode_violation(StrictFeature feature, logger::Range range, std::string_view detail)
{
    const std::string what = feature == StrictFeature::reserved_word
        ? "\"" + std::string(detail) + "\" is a reserved word and"
        : "Declarations with the name \"" + std::string(detail) + "\"";

    const StrictModeKind kind = current_scope_->strict_mode;
    if (kind == StrictModeKind::sloppy) {
        // A bundle's ES module output is strict code.
        if (options_.bundle && options_.output_format == 0)
            add_range_error(range, what + " cannot be used with the ESM output format due to strict mode");
        return;
    }

    logger::Range place { -1, 0 };
    std::string reason;
    switch (kind) {
    case StrictModeKind::implicit_import:
        // The three keyword cases set only the place; their shared reason text is built below from
        // the source at that place.
        place = import_keyword_;
        break;
    case StrictModeKind::implicit_export:
        place = export_keyword_;
        break;
    case StrictModeKind::implicit_top_level_await:
        place = top_level_await_keyword_;
        break;
    case StrictModeKind::implicit_class:
        place = class_keyword_;
        // A non-empty reason skips the keyword text below, while the note still points at the
        // class keyword.
        reason = "All code inside a class is implicitly in strict mode";
        break;
    default:
        break;
    }
    if (kind == StrictModeKind::explicit_) {
        // A "use strict" directive records no keyword: the error stands without a note.
        add_range_error(range, what + " cannot be used in strict mode");
        return;
    }
    if (reason.empty()) {
        std::string_view keyword;
        const std::string_view contents = source_->contents;
        // An unset place (start -1) leaves the keyword empty. The length is clamped to the text:
        // with 10 bytes of source, start 8 and length 6, min(6, 2) takes 2 bytes.
        if (place.start >= 0 && size_t(place.start) <= contents.size())
            keyword = contents.substr(size_t(place.start), std::min(size_t(std::max(place.length, 0)), contents.size() - size_t(place.start)));
        reason = "This file is implicitly in strict mode because of the \"" + std::string(keyword) + "\" keyword here";
    }
    if (lexer_.is_log_disabled)
        return;
    log_->add_error_with_note(source_, range, what + " cannot be used in strict mode", place, std::move(reason));
}

} // namespace kiv::parser
