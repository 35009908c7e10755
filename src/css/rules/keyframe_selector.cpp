// Keyframe selector lists.

#include "css/rules/keyframe_selector.h"

#include "css/values/calc_values.h"
#include "css/ascii_case.h"

namespace kiv::css {

namespace {

// Reads the selectors before a keyframe block, trying each list item as a percentage and then as
// the word from or to, in either case of letters.
Result<KeyframeSelector> parse_one(Parser& parser)
{
    // A percentage first, so calc() that gives one counts too.
    if (auto percentage = parser.try_parse(Percentage::parse))
        return KeyframeSelector {KeyframeSelector::Kind::Percentage, percentage->value};
    SourceLocation location = parser.current_location();
    auto name = parser.expect_ident();
    if (!name)
        return std::unexpected(name.error());
    if (equals_ignoring_ascii_case(*name, "from"))
        return KeyframeSelector {KeyframeSelector::Kind::From, 0};
    // The percentage is 0 here as well, so only the kind separates "to" from "from", and a written
    // 0% is equal to neither.
    if (equals_ignoring_ascii_case(*name, "to"))
        return KeyframeSelector {KeyframeSelector::Kind::To, 0};
    return std::unexpected(Parser::unexpected_token_error(Token::make(TokenKind::Ident, *name), location));
}

}

Result<std::vector<KeyframeSelector>> KeyframeSelector::parse_list(Parser& parser)
{
    return parser.parse_comma_separated(parse_one);
}

}
