#pragma once
// A style rule's selectors as this folder holds them until the parsed selector list takes their
// place: the prelude's tokens, printed with the white space around combinators and commas
// normalised. Only this type changes when the selector model is swapped in.

#include "css/rules/token_list.h"

namespace kiv::css {

struct SelectorPrelude {
    TokenList tokens;

    // The whole region; an empty prelude is the empty-selector error.
    static Result<SelectorPrelude> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
    // A nested rule's selectors: each one without "&" gets "& " in front ("> a" becomes "& > a").
    void make_relative();
};

}
