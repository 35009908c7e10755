// Media and container conditions: reading and printing.

#include "css/rules/media_query.h"

#include <optional>
#include <vector>

#include "css/serialize.h"

namespace kiv::css {

namespace {

// Features whose min- and max- forms are ranges.
constexpr std::string_view range_features[] = {
    "width", "height", "aspect-ratio", "device-width", "device-height", "device-aspect-ratio", "resolution",
    "color", "color-index", "monochrome", "-webkit-device-pixel-ratio", "inline-size", "block-size",
};

// Expects the name with its min- or max- already cut off. A prefixed name that is not listed, such
// as min-foo, is therefore not turned into a range by parse_feature.
bool is_range_feature(std::string_view name)
{
    for (std::string_view feature : range_features) {
        if (equals_ignoring_ascii_case(name, feature))
            return true;
    }
    return false;
}

template <class T>
Result<T> unexpected_next(Parser& parser)
{
    return std::unexpected(parser.new_error_for_next_token());
}

// "=", "<", "<=", ">", ">=" (the two characters of "<=" may not be apart).
Result<RangeOperator> parse_operator(Parser& parser)
{
    SourceLocation location = parser.current_location();
    auto token = parser.next();
    if (!token)
        return std::unexpected(std::move(token.error()));
    const Token first = **token;
    if (first.is_delim('=')) {
        return RangeOperator::Equal;
    }
    if (!first.is_delim('<') && !first.is_delim('>'))
        return std::unexpected(Parser::unexpected_token_error(first, location));
    bool less = first.is_delim('<');
    // Saved after the "<" or ">", so whatever follows can be given back. The next token is read
    // with white space included: "<=" gives LessOrEqual, while in "< =" the space comes first, the
    // state is restored and the result is Less.
    ParserState after = parser.state();
    auto equal = parser.next_including_whitespace();
    if (equal && (*equal)->is_delim('='))
        return less ? RangeOperator::LessOrEqual : RangeOperator::GreaterOrEqual;
    parser.reset(after);
    return less ? RangeOperator::Less : RangeOperator::Greater;
}

// The operator to use when the two sides swap places: "600px < width" says the same as "width >
// 600px". Equal has no direction and comes back unchanged. parse_feature uses it to put the name
// first, and write_feature to lower the left half of an interval.
RangeOperator reversed(RangeOperator op)
{
    switch (op) {
    case RangeOperator::Greater:
        return RangeOperator::Less;
    case RangeOperator::GreaterOrEqual:
        return RangeOperator::LessOrEqual;
    case RangeOperator::Less:
        return RangeOperator::Greater;
    case RangeOperator::LessOrEqual:
        return RangeOperator::GreaterOrEqual;
    case RangeOperator::Equal:
        break;
    }
    return op;
}

// One value of a range: a number, dimension or identifier, or a ratio "a / b".
Result<TokenList> parse_range_value(Parser& parser)
{
    SourceLocation location = parser.current_location();
    auto token = parser.next();
    if (!token)
        return std::unexpected(std::move(token.error()));
    const Token first = **token;
    // Functions such as calc() are refused here; only the "name: value" form, which takes any
    // tokens, lets them through.
    if (!first.is_numeric() && !first.is(TokenKind::Ident))
        return std::unexpected(Parser::unexpected_token_error(first, location));
    // One array serves both outcomes: a ratio copies all three slots, a single value just the
    // first. White space around the slash is not kept, so "16 / 9" becomes the tokens 16, / and 9.
    Token ratio[3] = {first, Token::make_delim('/'), {}};
    if (first.is(TokenKind::Number)) {
        ParserState before = parser.state();
        auto slash = parser.next();
        if (slash && (*slash)->is_delim('/')) {
            auto denominator = parser.next();
            if (denominator && (*denominator)->is(TokenKind::Number)) {
                ratio[2] = **denominator;
                return TokenList::copy(parser.tokenizer().arena(), ratio, 3);
            }
        }
        // Gives back what was read while looking for a ratio. In "2 < color" that is the "<",
        // which the caller needs as its operator.
        parser.reset(before);
    }
    return TokenList::copy(parser.tokenizer().arena(), ratio, 1);
}

// The inside of a feature's parentheses.
Result<QueryFeature> parse_feature(Parser& parser)
{
    // The first token picks the form. An identifier leads to a lone name, "name: value" or "name
    // op value"; anything else has to start "value op name", perhaps with a second bound. Tokens
    // left after a form are not looked at here, and the caller's parse_entirely refuses them.
    QueryFeature feature;
    ParserState start = parser.state();
    if (auto name = parser.try_parse([](Parser& p) { return p.expect_ident(); })) {
        feature.name = *name;
        if (parser.is_exhausted()) {
            feature.kind = QueryFeature::Kind::Boolean;
            return feature;
        }
        ParserState after_name = parser.state();
        if (parser.expect_colon()) {
            auto value = TokenList::parse(parser);
            if (!value)
                return std::unexpected(std::move(value.error()));
            if (value->empty())
                return unexpected_next<QueryFeature>(parser);
            feature.value = std::move(*value);
            // From here a legacy bound is turned into the same Range that the operator syntax
            // gives: "min-width: 600px" is stored as width, GreaterOrEqual, 600px. Printing can
            // then choose either spelling from one shape.
            bool min = starts_with_ignoring_ascii_case(feature.name, "min-");
            bool max = starts_with_ignoring_ascii_case(feature.name, "max-");
            bool webkit_min = starts_with_ignoring_ascii_case(feature.name, "-webkit-min-");
            bool webkit_max = starts_with_ignoring_ascii_case(feature.name, "-webkit-max-");
            std::string_view bare;
            if (min || max)
                bare = feature.name.substr(4);
            if (webkit_min || webkit_max) {
                // Both "-webkit-min-" and "-webkit-max-" are 12 characters long, so one cut serves
                // both. Such a name does not begin with "min-" or "max-", so `bare` is empty and
                // other -webkit- names fall through unchanged.
                std::string_view rest = feature.name.substr(12);
                if (equals_ignoring_ascii_case(rest, "device-pixel-ratio")) {
                    feature.kind = QueryFeature::Kind::Range;
                    feature.op = webkit_min ? RangeOperator::GreaterOrEqual : RangeOperator::LessOrEqual;
                    feature.name = "-webkit-device-pixel-ratio";
                    return feature;
                }
            }
            // An unlisted name keeps its prefix and its value, and is returned below as a feature
            // with a plain value.
            if (!bare.empty() && is_range_feature(bare)) {
                feature.kind = QueryFeature::Kind::Range;
                feature.name = bare;
                feature.op = min ? RangeOperator::GreaterOrEqual : RangeOperator::LessOrEqual;
            }
            return feature;
        }
        // Whatever expect_colon read is given back, so the operator is read right after the name.
        parser.reset(after_name);
        auto op = parse_operator(parser);
        if (!op)
            return std::unexpected(std::move(op.error()));
        auto value = parse_range_value(parser);
        if (!value)
            return std::unexpected(std::move(value.error()));
        feature.kind = QueryFeature::Kind::Range;
        feature.op = *op;
        feature.value = std::move(*value);
        return feature;
    }
    parser.reset(start);
    // "value op name" or "value op name op value".
    auto value = parse_range_value(parser);
    if (!value)
        return std::unexpected(std::move(value.error()));
    auto op = parse_operator(parser);
    if (!op)
        return std::unexpected(std::move(op.error()));
    auto name = parser.expect_ident();
    if (!name)
        return std::unexpected(std::move(name.error()));
    feature.name = *name;
    if (parser.is_exhausted()) {
        feature.kind = QueryFeature::Kind::Range;
        // The value came first, so the operator is turned round to fit the name-first Range:
        // "600px <= width" is stored as width, GreaterOrEqual, 600px.
        feature.op = reversed(*op);
        feature.value = std::move(*value);
        return feature;
    }
    auto end_op = parse_operator(parser);
    if (!end_op)
        return std::unexpected(std::move(end_op.error()));
    auto end_value = parse_range_value(parser);
    if (!end_value)
        return std::unexpected(std::move(end_value.error()));
    feature.kind = QueryFeature::Kind::Interval;
    feature.value = std::move(*value);
    // An interval keeps both operators as written, and `op` reads from the value to the name. For
    // "400px <= width < 800px" op is LessOrEqual and end_op is Less. This differs from a Range,
    // where op reads from the name to the value, so code that treats the left half as a Range must
    // reverse it first.
    feature.op = *op;
    feature.end_op = *end_op;
    feature.end_value = std::move(*end_value);
    return feature;
}

// Reads one operand: a parenthesized condition or feature, or, for container queries only,
// style(). It and parse_query_condition call each other, one level of parentheses at a time, so
// the nesting of the text becomes the nesting of the tree.
Result<QueryCondition> parse_in_parens(Parser& parser, QueryKind kind)
{
    SourceLocation location = parser.current_location();
    auto token = parser.next();
    if (!token)
        return std::unexpected(std::move(token.error()));
    const Token opening = **token;
    if (kind == QueryKind::Container && opening.is(TokenKind::Function) && equals_ignoring_ascii_case(opening.text, "style")) {
        return parser.parse_nested_block([](Parser& block) -> Result<QueryCondition> {
            QueryCondition condition;
            condition.kind = QueryCondition::Kind::Style;
            auto tokens = TokenList::parse(block);
            if (!tokens)
                return std::unexpected(std::move(tokens.error()));
            // The inside of style() is kept as plain tokens; QueryCondition::to_css picks out the
            // name when it prints them.
            condition.style = std::move(*tokens);
            return condition;
        });
    }
    if (!opening.is(TokenKind::ParenthesisBlock))
        return std::unexpected(Parser::unexpected_token_error(opening, location));
    return parser.parse_nested_block([kind](Parser& block) -> Result<QueryCondition> {
        // A nested condition first, else a feature.
        if (auto inner = block.try_parse([kind](Parser& p) {
                // The attempt counts only if the condition uses up the whole block; otherwise it
                // is rewound and the block is read as a feature. "or" is allowed again inside
                // parentheses, even where the level outside forbids it.
                return p.parse_entirely([kind](Parser& q) { return parse_query_condition(q, kind, true); });
            }))
            return inner;
        auto feature = block.parse_entirely(parse_feature);
        // When both readings fail, the error reported is the feature's, as that of the condition
        // was dropped by the rewind.
        if (!feature)
            return std::unexpected(std::move(feature.error()));
        QueryCondition condition;
        condition.feature = std::move(*feature);
        return condition;
    });
}

}

// Reads "not" with one operand, or operands joined by a single kind of operator. It stops at the
// first word that does not continue the condition and leaves it unread, so callers must check what
// follows: after "not (a)" an "and (b)" is still there.
Result<QueryCondition> parse_query_condition(Parser& parser, QueryKind kind, bool allow_or)
{
    ParserState start = parser.state();
    if (parser.expect_ident_matching("not")) {
        auto inner = parse_in_parens(parser, kind);
        if (!inner)
            return inner;
        QueryCondition condition;
        condition.kind = QueryCondition::Kind::Not;
        condition.children.push_back(std::move(*inner));
        return condition;
    }
    parser.reset(start);
    auto first = parse_in_parens(parser, kind);
    if (!first)
        return first;
    // Starts as a list of one, which is unwrapped at the end if no operator follows.
    QueryCondition operation;
    operation.children.push_back(std::move(*first));
    for (;;) {
        ParserState before = parser.state();
        auto word = parser.expect_ident();
        bool is_and = word && equals_ignoring_ascii_case(*word, "and");
        bool is_or = word && allow_or && equals_ignoring_ascii_case(*word, "or");
        // Means something only when one of the two flags is set; for other words it also says Or,
        // but the next test leaves the loop before it is used.
        QueryCondition::Kind joined = is_and ? QueryCondition::Kind::And : QueryCondition::Kind::Or;
        if (!is_and && !is_or) {
            parser.reset(before);
            break;
        }
        // One operator per level: "a and b or c" needs parentheses.
        if (operation.children.size() > 1 && operation.kind != joined) {
            // Goes back to before the operator, so the error names the "or" of "(a) and (b) or
            // (c)" and not the token after it.
            parser.reset(before);
            return unexpected_next<QueryCondition>(parser);
        }
        // Set by the first operator. Until then the list has one child and `kind` is just its
        // default, which is why the test above compares kinds only with more than one child.
        operation.kind = joined;
        auto next = parse_in_parens(parser, kind);
        if (!next)
            return next;
        operation.children.push_back(std::move(*next));
    }
    // A lone operand is returned itself, so this function makes no And or Or node with fewer than
    // two children.
    if (operation.children.size() == 1)
        return std::move(operation.children.front());
    return operation;
}

namespace {

PrintStatus write_operator(RangeOperator op, Printer& printer)
{
    std::string_view text = "=";
    switch (op) {
    case RangeOperator::Equal:
        break;
    case RangeOperator::Greater:
        text = ">";
        break;
    case RangeOperator::GreaterOrEqual:
        text = ">=";
        break;
    case RangeOperator::Less:
        text = "<";
        break;
    case RangeOperator::LessOrEqual:
        text = "<=";
        break;
    }
    if (auto status = printer.whitespace(); !status)
        return status;
    if (auto status = printer.write_str(text); !status)
        return status;
    return printer.whitespace();
}

// Feature values print without white space inside, as ratios do.
// The range syntax writes resolutions as "2x"; the legacy min-/max- form, and targets that lack
// "x", write "dppx".
PrintStatus write_value(const TokenList& value, Printer& printer, bool dppx_as_x = true)
{
    // Comments are left out, and a white space token prints as one space. With `dppx_as_x` set
    // 2dppx is written 2x, without it 2x is written 2dppx; other units, such as dpi, keep their
    // own name in both cases.
    for (const Token& token : value.tokens) {
        if (token.is(TokenKind::Comment))
            continue;
        PrintStatus status;
        if (token.is(TokenKind::WhiteSpace))
            status = printer.write_char(' ');
        else if (token.is_delim('/'))
            status = printer.delim('/', true);
        else if (dppx_as_x && token.is(TokenKind::Dimension) && equals_ignoring_ascii_case(token.text, "dppx"))
            status = serialize_dimension(token.value, "x", printer);
        else if (!dppx_as_x && token.is(TokenKind::Dimension) && equals_ignoring_ascii_case(token.text, "x"))
            status = serialize_dimension(token.value, "dppx", printer);
        else if (token.is(TokenKind::Dimension))
            status = serialize_dimension(token.value, token.text, printer);
        else
            status = print_token(token, printer);
        if (!status)
            return status;
    }
    return {};
}

// The first versions that read the range and interval forms; ie reads neither.
bool browsers_read(const Browsers& browsers, bool interval)
{
    // The two columns differ only for Firefox: a target of version 80 reads "width >= 600px" but
    // not "400px <= width <= 800px".
    struct Row {
        Browser browser;
        BrowserVersion range;
        BrowserVersion interval;
    };
    static constexpr Row rows[] = {
        {Browser::chrome, browser_version(104), browser_version(104)},
        {Browser::edge, browser_version(104), browser_version(104)},
        {Browser::firefox, browser_version(63), browser_version(102)},
        {Browser::opera, browser_version(71), browser_version(71)},
        {Browser::safari, browser_version(16, 4), browser_version(16, 4)},
        {Browser::ios_saf, browser_version(16, 4), browser_version(16, 4)},
        {Browser::samsung, browser_version(20), browser_version(20)},
        {Browser::android, browser_version(104), browser_version(104)},
    };
    if (browsers[Browser::ie])
        return false;
    for (const Row& row : rows) {
        const auto& version = browsers[row.browser];
        // A browser that is not targeted has no version and sets no limit. One targeted browser
        // below its row is enough to refuse the syntax for all.
        if (version && *version < (interval ? row.interval : row.range))
            return false;
    }
    return true;
}

// Decides whether a feature prints in its min-/max- form. An include flag wins over an exclude
// flag, and both win over the browser versions; without browsers nothing is lowered. Ranges and
// intervals have a flag each, so one can be lowered while the other stays. Features of other kinds
// have no operator to lower.
bool is_lowered(const QueryFeature& feature, const Targets& targets)
{
    if (feature.kind != QueryFeature::Kind::Range && feature.kind != QueryFeature::Kind::Interval)
        return false;
    bool interval = feature.kind == QueryFeature::Kind::Interval;
    uint32_t flag = interval ? media_interval_syntax_flag : feature_flags::media_range_syntax;
    if (targets.include & flag)
        return true;
    if ((targets.exclude & flag) || !targets.browsers)
        return false;
    return !browsers_read(*targets.browsers, interval);
}

// One side of a lowered range: "min-width: 600.001px)" for "width > 600px".
PrintStatus write_legacy_half(std::string_view name, RangeOperator op, const TokenList& value, Printer& printer)
{
    // Stays empty for Equal, so "width = 600px" is written as "width: 600px".
    std::string_view prefix;
    if (op == RangeOperator::Greater || op == RangeOperator::GreaterOrEqual)
        prefix = "min-";
    else if (op == RangeOperator::Less || op == RangeOperator::LessOrEqual)
        prefix = "max-";
    // A vendor-prefixed name takes "min-" after its prefix: -webkit-min-device-pixel-ratio.
    std::string_view vendor;
    if (!prefix.empty() && starts_with_ignoring_ascii_case(name, "-webkit-")) {
        // "-webkit-" is 8 characters long. The prefix is set aside before `name`, a copy belonging
        // to this call, is shortened, so the parts print in the order vendor, min- or max-, rest.
        vendor = name.substr(0, 8);
        name.remove_prefix(8);
    }
    PrintStatus status = printer.write_str(vendor);
    if (status)
        status = printer.write_str(prefix);
    if (status)
        status = serialize_identifier(name, printer);
    if (status)
        status = printer.write_char(':');
    if (status)
        status = printer.whitespace();
    if (!status)
        return status;
    // Strict bounds move by a thousandth in the value's own unit.
    float nudge = op == RangeOperator::Greater ? 0.001f : op == RangeOperator::Less ? -0.001f : 0.0f;
    if (nudge != 0 && value.tokens.size() == 1 && value.tokens[0].is_numeric()) {
        Token moved = value.tokens[0];
        // A percentage token holds a fraction, so its step is divided by 100: "> 50%" goes from
        // 0.5 to 0.50001, which is 50.001%. Other units move directly: "> 600px" gives 600.001px
        // and "< 600px" gives 599.999px.
        moved.value += moved.is(TokenKind::Percentage) ? nudge / 100 : nudge;
        // The moved value is no longer whole, and the integer stored beside it still has the old
        // number, so it must not be used for printing.
        moved.has_int_value = false;
        TokenList one;
        // The list refers to the local token, so it is good only for the write that follows within
        // this block.
        one.tokens = {&moved, 1};
        status = write_value(one, printer, false);
    } else {
        status = write_value(value, printer, false);
    }
    if (!status)
        return status;
    // The caller has written the opening parenthesis; the closing one belongs here, since a
    // lowered interval needs one after each half.
    return printer.write_char(')');
}

}

// Whether resolutions may be written with the short "x" unit. Without browsers the answer is yes.
// Otherwise one old target decides for all: with Safari 15 among them, 2x is written as 2dppx. Any
// version of ie also rules it out.
bool reads_x_resolution(const Targets& targets)
{
    if (!targets.browsers)
        return true;
    const Browsers& browsers = *targets.browsers;
    // False for a browser that is not targeted, so it does not count against the unit.
    auto below = [&](Browser browser, BrowserVersion first) { return browsers[browser] && *browsers[browser] < first; };
    return !browsers[Browser::ie] && !below(Browser::chrome, browser_version(68)) && !below(Browser::edge, browser_version(79))
        && !below(Browser::firefox, browser_version(62)) && !below(Browser::safari, browser_version(16))
        && !below(Browser::ios_saf, browser_version(16)) && !below(Browser::opera, browser_version(55))
        && !below(Browser::samsung, browser_version(10)) && !below(Browser::android, browser_version(68));
}

namespace {

// Writes a feature with its own parentheses, so callers add none around a single one. A lowered
// feature leaves early, because write_legacy_half closes what is opened here; the other forms
// share the closing parenthesis at the end.
PrintStatus write_feature(const QueryFeature& feature, Printer& printer, const Targets& targets)
{
    if (auto status = printer.write_char('('); !status)
        return status;
    const bool x = reads_x_resolution(targets);
    if (is_lowered(feature, targets)) {
        if (feature.kind == QueryFeature::Kind::Range)
            return write_legacy_half(feature.name, feature.op, feature.value, printer);
        // The left operator reads from the value to the name and is reversed before it can choose
        // a prefix. "400px <= width < 800px" becomes "(min-width: 400px) and (max-width:
        // 799.999px)".
        if (auto status = write_legacy_half(feature.name, reversed(feature.op), feature.value, printer); !status)
            return status;
        if (auto status = printer.write_str(" and ("); !status)
            return status;
        return write_legacy_half(feature.name, feature.end_op, feature.end_value, printer);
    }
    PrintStatus status;
    // In each case a part is written only if the one before it succeeded, so `status` ends up
    // holding the first failure and nothing is printed after it.
    switch (feature.kind) {
    case QueryFeature::Kind::Boolean:
        status = serialize_identifier(feature.name, printer);
        break;
    case QueryFeature::Kind::Plain:
        if (status = serialize_identifier(feature.name, printer); status)
            status = printer.write_char(':');
        if (status)
            status = printer.whitespace();
        if (status)
            status = write_value(feature.value, printer, x);
        break;
    case QueryFeature::Kind::Range:
        if (status = serialize_identifier(feature.name, printer); status)
            status = write_operator(feature.op, printer);
        if (status)
            status = write_value(feature.value, printer, x);
        break;
    case QueryFeature::Kind::Interval:
        if (status = write_value(feature.value, printer, x); status)
            status = write_operator(feature.op, printer);
        if (status)
            status = serialize_identifier(feature.name, printer);
        if (status)
            status = write_operator(feature.end_op, printer);
        if (status)
            status = write_value(feature.end_value, printer, x);
        break;
    }
    if (!status)
        return status;
    return printer.write_char(')');
}

// Under "and", "or" or "not": a "not" always needs parentheses, a list when its operator differs
// or the parent is "not", and a feature only when it is an interval printed as two halves.
bool needs_parentheses(const QueryCondition& condition, QueryCondition::Kind parent, const Targets& targets)
{
    switch (condition.kind) {
    case QueryCondition::Kind::Not:
        return true;
    case QueryCondition::Kind::And:
    case QueryCondition::Kind::Or:
        // A list under the same operator needs none, so "(a) and ((b) and (c))" prints flat as
        // "(a) and (b) and (c)". With different operators the parentheses are what keeps the
        // grouping.
        return parent == QueryCondition::Kind::Not || parent != condition.kind;
    case QueryCondition::Kind::Feature:
        // A lowered interval prints as two halves joined by "and". Under "and" they simply join
        // the list, but under "or" they would mix two operators on one level, and under "not" only
        // the first half would be negated.
        return condition.feature.kind == QueryFeature::Kind::Interval && parent != QueryCondition::Kind::And
            && is_lowered(condition.feature, targets);
    case QueryCondition::Kind::Style:
        // style() is a function and brings its own parentheses.
        break;
    }
    return false;
}

// Prints a child condition with the parentheses its parent makes necessary. It and
// QueryCondition::to_css call each other down the tree, the parent's kind being handed on at each
// level.
PrintStatus write_wrapped(const QueryCondition& condition, QueryCondition::Kind parent, Printer& printer, const Targets& targets)
{
    if (!needs_parentheses(condition, parent, targets))
        return condition.to_css(printer, targets);
    if (auto status = printer.write_char('('); !status)
        return status;
    if (auto status = condition.to_css(printer, targets); !status)
        return status;
    return printer.write_char(')');
}

}

PrintStatus QueryCondition::to_css(Printer& printer, const Targets& targets) const
{
    switch (kind) {
    case Kind::Feature:
        return write_feature(feature, printer, targets);
    case Kind::Style: {
        if (auto status = printer.write_str("style("); !status)
            return status;
        const TokenSpan& list = style.tokens;
        // Matches a single declaration such as "--a: b". It is taken apart so that the name is
        // escaped as an identifier and the space after the colon is left to the printer. Other
        // contents, such as conditions in parentheses, print as their tokens stand.
        if (list.size() >= 2 && list[0].is(TokenKind::Ident) && list[1].is(TokenKind::Colon)) {
            // Steps over the white space the source had after the colon, since the printer adds
            // its own; otherwise unminified output would have both.
            size_t value = 2;
            while (value < list.size() && list[value].is(TokenKind::WhiteSpace))
                value++;
            TokenList rest;
            // A view into the tokens of `style`, with nothing copied. When the colon is the last
            // token, the view is empty.
            rest.tokens = {list.begin() + value, static_cast<uint32_t>(list.size() - value)};
            if (auto status = serialize_identifier(list[0].text, printer); !status)
                return status;
            if (auto status = printer.write_char(':'); !status)
                return status;
            if (auto status = printer.whitespace(); !status)
                return status;
            if (auto status = rest.to_css(printer); !status)
                return status;
            return printer.write_char(')');
        }
        if (auto status = style.to_css(printer); !status)
            return status;
        return printer.write_char(')');
    }
    case Kind::Not:
        if (auto status = printer.write_str("not "); !status)
            return status;
        // A Not node must have a child; the parser gives it exactly one.
        return write_wrapped(children.front(), kind, printer, targets);
    case Kind::And:
    case Kind::Or:
        for (size_t i = 0; i < children.size(); i++) {
            if (i > 0) {
                if (auto status = printer.write_str(kind == Kind::And ? " and " : " or "); !status)
                    return status;
            }
            if (auto status = write_wrapped(children[i], kind, printer, targets); !status)
                return status;
        }
        return {};
    }
    return {};
}

namespace {

// Reads one query: an optional "only" or "not", a media type and an optional condition after
// "and", or else a condition alone. `first` doubles as the mark of which form it is: while it
// holds a word, there is a media type; once it holds an error, the condition is read from the
// start of the query.
Result<MediaQuery> parse_media_query(Parser& parser)
{
    MediaQuery query;
    ParserState start = parser.state();
    auto first = parser.try_parse([](Parser& p) { return p.expect_ident(); });
    if (first) {
        if (equals_ignoring_ascii_case(*first, "only"))
            query.qualifier = MediaQuery::Qualifier::Only;
        else if (equals_ignoring_ascii_case(*first, "not"))
            query.qualifier = MediaQuery::Qualifier::Not;
        std::string_view type = *first;
        if (query.qualifier != MediaQuery::Qualifier::None) {
            auto named = parser.try_parse([](Parser& p) { return p.expect_ident(); });
            if (!named) {
                // "not (color)": a condition, not a qualifier.
                query.qualifier = MediaQuery::Qualifier::None;
                // Goes back to before "not", so that parse_query_condition reads it as part of the
                // condition. "only (color)" also comes through here and then fails, as "only"
                // cannot begin a condition.
                parser.reset(start);
                // Turning `first` into an error makes the test below skip the media type branch.
                first = std::unexpected(named.error());
            } else {
                type = *named;
            }
        }
        if (first) {
            for (std::string_view reserved : {"and", "or", "not", "only", "layer"}) {
                // Tests the word in the place of the type, so "and (color)" and "not only" are
                // both refused. The error points to the start of the query, even when a qualifier
                // came first.
                if (equals_ignoring_ascii_case(type, reserved))
                    return std::unexpected(Parser::unexpected_token_error(Token::make(TokenKind::Ident, type), start.source_location()));
            }
            query.media_type = type;
            if (parser.is_exhausted())
                return query;
            if (auto and_word = parser.expect_ident_matching("and"); !and_word)
                return std::unexpected(std::move(and_word.error()));
            // After a media type "or" is not allowed on the outer level: in "screen and (a) or
            // (b)" the reading stops before "or". Inside parentheses it is allowed again.
            auto condition = parse_query_condition(parser, QueryKind::Media, false);
            if (!condition)
                return std::unexpected(std::move(condition.error()));
            query.condition = std::make_unique<QueryCondition>(std::move(*condition));
            return query;
        }
    }
    auto condition = parse_query_condition(parser, QueryKind::Media, true);
    if (!condition)
        return std::unexpected(std::move(condition.error()));
    query.condition = std::make_unique<QueryCondition>(std::move(*condition));
    return query;
}

}

// An empty prelude gives an empty list and no error. Otherwise one query that does not read fails
// the whole list.
Result<MediaList> MediaList::parse(Parser& parser)
{
    MediaList list;
    if (parser.is_exhausted())
        return list;
    auto queries = parser.parse_comma_separated(parse_media_query);
    if (!queries)
        return std::unexpected(std::move(queries.error()));
    list.queries = std::move(*queries);
    return list;
}

// Asks each query, so a single one that may fail to match makes the answer false. An empty list
// gives true, as there is no condition on it.
bool MediaList::always_matches() const
{
    for (const MediaQuery& query : queries) {
        if (!query.always_matches())
            return false;
    }
    return true;
}

PrintStatus MediaQuery::to_css(Printer& printer, const Targets& targets) const
{
    // "all" adds nothing before a condition, so "all and (color)" prints as "(color)". It stays
    // when it stands alone or follows a qualifier, as in "not all and (color)", which would mean
    // something else without it.
    bool type_shown = !media_type.empty() && !(qualifier == Qualifier::None && condition && equals_ignoring_ascii_case(media_type, "all"));
    if (qualifier != Qualifier::None) {
        if (auto status = printer.write_str(qualifier == Qualifier::Only ? "only " : "not "); !status)
            return status;
    }
    if (type_shown) {
        if (auto status = serialize_identifier(media_type, printer); !status)
            return status;
    }
    if (!condition)
        return {};
    if (type_shown) {
        if (auto status = printer.write_str(" and "); !status)
            return status;
        // After a media type the condition reads as under "and".
        return write_wrapped(*condition, QueryCondition::Kind::And, printer, targets);
    }
    // With no type in front the condition is the outermost level, so a "not" or an "or" list needs
    // no parentheses of its own.
    return condition->to_css(printer, targets);
}

namespace {

// Browsers before resolution queries (Safari and iOS before 16, Chrome before 29, ...) read the
// device pixel ratio under its -webkit- name.
bool lacks_resolution_queries(const Targets& targets)
{
    if (!targets.browsers)
        return false;
    const Browsers& browsers = *targets.browsers;
    auto below = [&](Browser browser, BrowserVersion first) { return browsers[browser] && *browsers[browser] < first; };
    // One targeted browser older than its version is enough, and browsers that are not targeted do
    // not count.
    return below(Browser::safari, browser_version(16)) || below(Browser::ios_saf, browser_version(16))
        || below(Browser::chrome, browser_version(29)) || below(Browser::firefox, browser_version(16))
        || below(Browser::opera, browser_version(16)) || below(Browser::android, browser_version(4, 4))
        || below(Browser::samsung, browser_version(2));
}

// The resolution in dppx of a feature's value ("2dppx", "2x", "192dpi", "75.6dpcm").
std::optional<float> dppx_of(const TokenList& value)
{
    // Only a single dimension can be converted; a plain number, a function or a longer value gives
    // nothing, and the feature then gets no device-pixel-ratio copy.
    if (value.tokens.size() != 1 || !value.tokens[0].is(TokenKind::Dimension))
        return std::nullopt;
    const Token& token = value.tokens[0];
    if (equals_ignoring_ascii_case(token.text, "dppx") || equals_ignoring_ascii_case(token.text, "x"))
        return token.value;
    // One dppx is 96 dpi, so 192dpi gives 2. For dpcm below, the 2.54 centimetres of an inch turn
    // it into dpi first: 75.6dpcm is about 192dpi, again about 2.
    if (equals_ignoring_ascii_case(token.text, "dpi"))
        return token.value / 96;
    if (equals_ignoring_ascii_case(token.text, "dpcm"))
        return token.value * 2.54f / 96;
    return std::nullopt;
}

// The -webkit- device-pixel-ratio feature for a min or max resolution one, else nothing.
std::optional<QueryFeature> device_pixel_ratio_of(const QueryFeature& feature, Token& number)
{
    if (!equals_ignoring_ascii_case(feature.name, "resolution"))
        return std::nullopt;
    std::string_view name;
    // "min-resolution: 2dppx" arrives here as a Range with GreaterOrEqual, because parse_feature
    // has removed the prefix. Strict bounds and "=" get no device-pixel-ratio form.
    if (feature.kind == QueryFeature::Kind::Range && feature.op == RangeOperator::GreaterOrEqual)
        name = "-webkit-min-device-pixel-ratio";
    else if (feature.kind == QueryFeature::Kind::Range && feature.op == RangeOperator::LessOrEqual)
        name = "-webkit-max-device-pixel-ratio";
    else
        return std::nullopt;
    auto ratio = dppx_of(feature.value);
    if (!ratio)
        return std::nullopt;
    number = Token::make(TokenKind::Number);
    number.value = *ratio;
    // A whole ratio is marked as an integer, 2 for example; with 1.5 the mark is false and the
    // truncated 1 stored beside it does not count.
    number.has_int_value = *ratio == float(int32_t(*ratio));
    number.int_value = int32_t(*ratio);
    QueryFeature out;
    // The name already carries its min- or max-, so the feature is Plain: is_lowered ignores that
    // kind, and it prints as name, colon and value.
    out.kind = QueryFeature::Kind::Plain;
    out.name = name;
    // Points to the caller's `number`, which has to stay in place until the feature has been
    // printed.
    out.value.tokens = {&number, 1};
    return out;
}

// The query with its resolution features (alone, or anded with others) as device-pixel-ratio
// ones, when it has any; `numbers` holds their values while the copy prints.
std::optional<MediaQuery> with_device_pixel_ratio(const MediaQuery& query, std::vector<Token>& numbers)
{
    // Under "not" the copy would widen what the list matches.
    if (query.qualifier == MediaQuery::Qualifier::Not || !query.condition)
        return std::nullopt;
    const QueryCondition& condition = *query.condition;
    const bool single = condition.kind == QueryCondition::Kind::Feature;
    // Lists under "or" and conditions under "not" get no copy; only a single feature or an "and"
    // list goes on.
    if (!single && condition.kind != QueryCondition::Kind::And)
        return std::nullopt;
    const size_t count = single ? 1 : condition.children.size();
    // Sized once for all parts before any address is taken, because the copy's tokens point into
    // this vector and growing it would move them. The next call overwrites them, so a copy must be
    // printed before another is made.
    numbers.assign(count, Token {});
    std::optional<MediaQuery> copy;
    for (size_t i = 0; i < count; i++) {
        const QueryCondition& part = single ? condition : condition.children[i];
        // Only features directly in the list are replaced; nested conditions go into the copy as
        // they are.
        if (part.kind != QueryCondition::Kind::Feature)
            continue;
        auto replaced = device_pixel_ratio_of(part.feature, numbers[i]);
        if (!replaced)
            continue;
        // The query is copied at the first replacement, so one without a usable resolution costs
        // no copy and returns nothing. Later replacements go into the same copy by the same index.
        if (!copy)
            copy.emplace(query);
        (single ? copy->condition->feature : copy->condition->children[i].feature) = *replaced;
    }
    return copy;
}

// Whether the list has device-pixel-ratio queries of its own, the author's fallbacks.
bool has_device_pixel_ratio(const std::vector<MediaQuery>& queries)
{
    for (const MediaQuery& query : queries) {
        if (!query.condition)
            continue;
        const QueryCondition& condition = *query.condition;
        const size_t count = condition.kind == QueryCondition::Kind::Feature ? 1 : condition.children.size();
        for (size_t i = 0; i < count; i++) {
            const QueryCondition& part = condition.kind == QueryCondition::Kind::Feature ? condition : condition.children[i];
            // Compares the end of the name, which covers the bare -webkit- name that parse_feature
            // stores for the min and max forms. Only a condition and its direct children are
            // looked at.
            if (part.kind == QueryCondition::Kind::Feature && part.feature.name.ends_with("device-pixel-ratio"))
                return true;
        }
    }
    return false;
}

}

PrintStatus MediaList::to_css(Printer& printer, const Targets& targets) const
{
    // Decided once for the whole list: if any query already has a device-pixel-ratio feature found
    // by this search, no fallback is added to the others either.
    const bool pixel_ratio = lacks_resolution_queries(targets) && !has_device_pixel_ratio(queries);
    // Holds the numbers the fallback's tokens point to, so it has to outlive each print; kept
    // outside the loop, its memory is used again for the next query.
    std::vector<Token> numbers;
    for (size_t i = 0; i < queries.size(); i++) {
        if (i > 0) {
            if (auto status = printer.delim(',', false); !status)
                return status;
        }
        if (pixel_ratio) {
            // The fallback goes before its query with a comma between, which means "or". With
            // Safari 15 as the target, "(min-resolution: 2dppx)" prints as
            // "(-webkit-min-device-pixel-ratio: 2), (min-resolution: 2dppx)", and a browser can
            // match by whichever it knows.
            if (auto fallback = with_device_pixel_ratio(queries[i], numbers)) {
                if (auto status = fallback->to_css(printer, targets); !status)
                    return status;
                if (auto status = printer.delim(',', false); !status)
                    return status;
            }
        }
        if (auto status = queries[i].to_css(printer, targets); !status)
            return status;
    }
    return {};
}

}
