/*
 * Reads a math function from the token stream and returns a folded value or number, or a tree of
 * what could not be folded. Control runs in a circle: a block is read as sums, a sum as products,
 * a product as operands, and an operand may be another function or a parenthesised sum. The read
 * position and a failure count live in the parser, so a reader that tries alternatives must save
 * and restore the state. Some functions read their arguments as V; pow(), log(), exp(), sqrt(),
 * the trigonometric ones and atan2() choose types of their own.
 */
#pragma once
// The math-function parser, generic over the value type V of the calculation and over an
// identifier callback: the dispatcher names the function and runs its argument reader inside the
// function's block; arguments are sums of products of operands, folded while they are read.
//
// V provides:
//   static Result<V> parse(Parser&)                        its own value parser (math function first)
//   void scale(float)                                      multiply in place, unit kept
//   static Result<Calc<V>> add(Calc<V>, Calc<V>, Parser&)  the addition of two trees
//   static std::partial_ordering compare(const V&, const V&)
//   static std::optional<V> combine(const V&, const V&, float (*)(float, float))
//   std::optional<V> magnitude() const                      abs() of a dimension, else nothing
//   std::optional<float> sign_number() const                sign() of a dimension, else nothing
//   static std::optional<V> from_radians(float)             an angle result, where V holds angles
//   std::optional<V> hypot_start() const                    a dimension squared, to start hypot()'s sum
//   static std::optional<V> hypot_add(const V& sum, const V& item)   sum + item squared
//   V hypot_finish() const                                  the square root of the sum
//
// Nested functions and groups recurse through the parser's nested blocks, so their depth is bounded
// by its limit of 512 open blocks.

#include <cmath>
#include <compare>
#include <optional>
#include <utility>
#include <vector>

#include "css/calc/calc_tree.h"
#include "css/parser.h"
#include "css/values/calc_values.h"

namespace kiv::css {

// The identifier callback of chains without channel keywords: every identifier is rejected.
template <class V>
struct NoIdentifiers {
    std::optional<Calc<V>> operator()(std::string_view) const { return std::nullopt; }
};

// The members are static and no instance is needed, because what changes during a parse belongs to
// the parser passed along. `Identifiers` is called with the text of a bare identifier and yields a
// tree, or nothing to reject it. Using the default argument of the readers requires it to be
// default-constructible.
template <class V, class Identifiers = NoIdentifiers<V>>
struct CalcParser {
    using Tree = Calc<V>;
    using Function = MathFunction<V>;
    using Out = Result<Tree>;

    // The dispatcher: a math function at the parser, folded where the arguments allow.
    static Out parse_with(Parser& parser, const Identifiers& identifiers = {})
    {
        // Taken before blanks are skipped, so the error for a token that is no function points to
        // where reading began. Nothing is rewound on failure here; parse_value, which merely tries
        // for a function, saves the state itself.
        SourceLocation location = parser.current_location();
        parser.skip_whitespace();
        auto token = parser.next_including_whitespace_and_comments();
        if (!token)
            return std::unexpected(token.error());
        if (!(*token)->is(TokenKind::Function))
            return std::unexpected(Parser::unexpected_token_error(**token, location));
        auto name = math_function_from_name((*token)->text);
        if (!name)
            return std::unexpected(
                Parser::unexpected_token_error(Token::make(TokenKind::Ident, (*token)->text), location));
        switch (*name) {
        case MathFunctionName::calc:
            return parser.parse_nested_block([&](Parser& block) -> Out {
                // A sum that folded to one value or number needs no wrapper: calc(2 * 3px) leaves
                // as a plain 6px. Anything else becomes the single argument of a Calc node, which
                // lets parse_value recognise it and lift the argument out when the calc() stands
                // inside another expression.
                auto tree = parse_block_sum(block, identifiers);
                if (!tree || tree->is(Tree::Kind::Value) || tree->is(Tree::Kind::Number))
                    return tree;
                std::vector<Tree> args;
                args.push_back(std::move(*tree));
                return Tree::make_function(Function::of(Function::Kind::Calc, std::move(args)));
            });
        case MathFunctionName::min:
        case MathFunctionName::max: {
            bool is_min = *name == MathFunctionName::min;
            return parser.parse_nested_block([&](Parser& block) -> Out {
                auto args = parse_sum_list(block, identifiers);
                if (!args)
                    return std::unexpected(args.error());
                // One argument left means that comparison decided everything, so min(3px, 1px)
                // returns 1px itself and no node. With more left, the node holds just the
                // arguments that could not be ranked against each other.
                reduce_args(*args, is_min);
                if (args->size() == 1)
                    return std::move((*args)[0]);
                return Tree::make_function(
                    Function::of(is_min ? Function::Kind::Min : Function::Kind::Max, std::move(*args)));
            });
        }
        case MathFunctionName::clamp:
            return parser.parse_nested_block([&](Parser& block) { return parse_clamp(block, identifiers); });
        case MathFunctionName::round:
            return parser.parse_nested_block([&](Parser& block) { return parse_round(block, identifiers); });
        case MathFunctionName::rem:
        case MathFunctionName::mod: {
            bool is_rem = *name == MathFunctionName::rem;
            return parser.parse_nested_block(
                [&](Parser& block) { return parse_remainder(block, identifiers, is_rem); });
        }
        case MathFunctionName::abs:
            return parser.parse_nested_block([&](Parser& block) { return parse_abs(block, identifiers); });
        case MathFunctionName::sign:
            return parser.parse_nested_block([&](Parser& block) { return parse_sign(block, identifiers); });
        case MathFunctionName::sin:
        case MathFunctionName::cos:
        case MathFunctionName::tan:
        case MathFunctionName::asin:
        case MathFunctionName::acos:
        case MathFunctionName::atan: {
            MathFunctionName function = *name;
            return parser.parse_nested_block([&](Parser& block) { return parse_trig(block, function); });
        }
        case MathFunctionName::atan2:
            return parser.parse_nested_block([&](Parser& block) { return parse_atan2(block); });
        case MathFunctionName::pow:
            return parser.parse_nested_block([&](Parser& block) -> Out {
                // Both arguments arrive as floats, so no node is built: pow(2, 3) becomes the
                // number 8. An argument that cannot become a number has already failed in
                // parse_number_argument.
                auto base = parse_number_argument(block);
                if (!base)
                    return std::unexpected(base.error());
                if (auto comma = block.expect_comma(); !comma)
                    return std::unexpected(comma.error());
                auto exponent = parse_number_argument(block);
                if (!exponent)
                    return std::unexpected(exponent.error());
                return finish(block, Tree::make_number(std::pow(*base, *exponent)));
            });
        case MathFunctionName::log:
            return parser.parse_nested_block([&](Parser& block) -> Out {
                auto value = parse_number_argument(block);
                if (!value)
                    return std::unexpected(value.error());
                // The base is optional. A failed comma test may have consumed a token, so the
                // state is put back before `finish`, which then accepts the end of the block and
                // rejects a stray token. With a base, the result is a quotient of natural
                // logarithms: log(8, 2) is 2.0794 / 0.6931, about 3.
                ParserState before = block.state();
                if (!block.expect_comma()) {
                    block.reset(before);
                    return finish(block, Tree::make_number(std::log(*value)));
                }
                auto base = parse_number_argument(block);
                if (!base)
                    return std::unexpected(base.error());
                return finish(block, Tree::make_number(std::log(*value) / std::log(*base)));
            });
        case MathFunctionName::exp:
        case MathFunctionName::sqrt: {
            bool is_exp = *name == MathFunctionName::exp;
            return parser.parse_nested_block([&](Parser& block) -> Out {
                auto value = parse_number_argument(block);
                if (!value)
                    return std::unexpected(value.error());
                return finish(block, Tree::make_number(is_exp ? std::exp(*value) : std::sqrt(*value)));
            });
        }
        case MathFunctionName::hypot:
            return parser.parse_nested_block([&](Parser& block) -> Out {
                auto args = parse_sum_list(block, identifiers);
                if (!args)
                    return std::unexpected(args.error());
                // When the fold has no answer it has only read the arguments, so the same list can
                // still be moved into the Hypot node.
                if (auto folded = fold_hypot(*args))
                    return finish(block, std::move(*folded));
                return finish(block, Tree::make_function(Function::of(Function::Kind::Hypot, std::move(*args))));
            });
        }
        return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
    }

    // A sum that must reduce to a plain number (the arguments of pow(), log(), exp(), sqrt()).
    static Result<float> parse_number_argument(Parser& parser)
    {
        // Reads with CSSNumber as the value type whatever V is, so sqrt(4px) fails here even in a
        // length calculation. A number may arrive as a Number node or as a Value holding a
        // CSSNumber; a tree left unfolded has no float to give and is an error. The end of the
        // block is not tested, since pow() and log() may go on to a comma.
        auto tree = CalcParser<CSSNumber>::parse_sum(parser);
        if (!tree)
            return std::unexpected(tree.error());
        if (tree->is(Calc<CSSNumber>::Kind::Number))
            return tree->number;
        if (tree->is(Calc<CSSNumber>::Kind::Value))
            return tree->value->value;
        return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
    }

    // sum = product { blank ("+" | "-") product }
    static Out parse_sum(Parser& parser, const Identifiers& identifiers = {})
    {
        auto first = parse_product(parser, identifiers);
        if (!first)
            return first;
        Tree accumulated = std::move(*first);
        for (;;) {
            // The blank before + or - is part of the syntax, so it has to be seen as a token, with
            // comments ahead of it passed over. Any other token, such as a comma, ends the sum and
            // is given back to the caller.
            ParserState before = parser.state();
            auto token = parser.next_including_whitespace_and_comments();
            while (token && (*token)->is(TokenKind::Comment))
                token = parser.next_including_whitespace_and_comments();
            if (!token || !(*token)->is(TokenKind::WhiteSpace)) {
                parser.reset(before);
                return accumulated;
            }
            // A blank at the end of the block is padding: calc(1px ) is complete here. Past this
            // test, the blank commits the sum to an operator, and a different token is an error.
            if (parser.expect_exhausted())
                return accumulated;
            parser.skip_whitespace();
            auto operation = parser.next_including_whitespace_and_comments();
            if (!operation)
                return std::unexpected(operation.error());
            bool plus = (*operation)->is_delim('+');
            if (!plus && !(*operation)->is_delim('-'))
                return std::unexpected(Parser::unexpected_token_error(**operation, parser.current_location()));
            auto term = parse_product(parser, identifiers);
            if (!term)
                return term;
            // Subtraction is addition of the negated term, so V needs no operation for it: 5 - 2 -
            // 1 adds -2 and then -1, giving 2. Only the new term is scaled, which keeps the
            // evaluation left to right.
            if (!plus)
                term->scale(-1.0f);
            auto sum = V::add(std::move(accumulated), std::move(*term), parser);
            if (!sum)
                return sum;
            accumulated = std::move(*sum);
        }
    }

    // product = operand { ("*" | "/") operand }, each operator applied as soon as it is read.
    static Out parse_product(Parser& parser, const Identifiers& identifiers = {})
    {
        auto first = parse_value(parser, identifiers);
        if (!first)
            return first;
        Tree accumulated = std::move(*first);
        for (;;) {
            // Blanks are optional around these operators, but those skipped here must be given
            // back when no operator follows, because parse_sum has to see the blank in front of
            // its + or -.
            ParserState before = parser.state();
            parser.skip_whitespace();
            auto token = parser.next_including_whitespace_and_comments();
            bool times = token && (*token)->is_delim('*');
            if (!times && !(token && (*token)->is_delim('/'))) {
                parser.reset(before);
                return accumulated;
            }
            // Copied because the error below still names the operator after the right operand has
            // been read.
            Token operation = **token;
            auto right = parse_value(parser, identifiers);
            if (!right)
                return right;
            // One side of a multiplication must be a plain number, so 2px * 3px is an error. In 2
            // * 3px / 4 the left side is the number 2; the tree 3px takes its place and is scaled
            // to 6px, and the division then scales it by 0.25 to 1.5px.
            if (times) {
                if (right->is(Tree::Kind::Number)) {
                    accumulated.scale(right->number);
                } else if (accumulated.is(Tree::Kind::Number)) {
                    float factor = accumulated.number;
                    accumulated = std::move(*right);
                    accumulated.scale(factor);
                } else {
                    return std::unexpected(Parser::unexpected_token_error(operation, parser.current_location()));
                }
            } else {
                // The divisor must be a plain number, and both 0 and -0 are refused. Division is
                // done by scaling with the reciprocal, so its rounding is that of 1 / n followed
                // by a multiplication.
                if (!right->is(Tree::Kind::Number) || right->number == 0)
                    return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
                accumulated.scale(1.0f / right->number);
            }
        }
    }

    // operand = math-function | "(" sum ")" | number | constant | identifier | value
    static Out parse_value(Parser& parser, const Identifiers& identifiers = {})
    {
        // The alternatives are tried in a fixed order from this one position, since a failed
        // attempt may have consumed tokens. Nested functions are read with the default callback,
        // so `identifiers` reaches parenthesised groups but not the arguments of a nested
        // function.
        ParserState start = parser.state();
        if (auto nested = CalcParser<V>::parse_with(parser)) {
            // A calc() in operand position is only grouping, so its body replaces it and the
            // surrounding tree gets no inner Calc node.
            if (nested->is_function(Function::Kind::Calc))
                return std::move(nested->function->args[0]);
            return nested;
        } else {
            parser.reset(start);
            parser.skip_whitespace();
            // The token is read a second time to learn why the attempt failed. A known math
            // function that went wrong is a final error, and no other alternative is tried. An
            // unknown function name, or no function at all, falls through to the steps below, down
            // to `V::parse`.
            auto token = parser.next_including_whitespace_and_comments();
            if (token && (*token)->is(TokenKind::Function)) {
                if (auto name = math_function_from_name((*token)->text)) {
                    parser.reset(start);
                    // Raised after the rewind and held in the parser's input, so parse_atan2 can
                    // later tell a faulty math function from an argument that is merely of another
                    // type.
                    if (counts_as_math_failure(*name))
                        parser.input().math_function_count++;
                    return nested;
                }
            }
            parser.reset(start);
        }

        if (parser.expect_parenthesis_block())
            return parser.parse_nested_block([&](Parser& block) { return parse_block_sum(block, identifiers); });
        parser.reset(start);

        if (auto number = parser.expect_number())
            return Tree::make_number(*number);
        parser.reset(start);

        // Constants come before the callback, so `e` and `pi` keep their numeric meaning even if
        // the callback would accept those names.
        if (auto constant = parse_constant(parser))
            return Tree::make_number(*constant);
        parser.reset(start);

        SourceLocation location = start.source_location();
        parser.skip_whitespace();
        // An identifier is settled in this step: the callback turns it into a tree or the operand
        // fails, without a try of `V::parse`.
        if (auto token = parser.next_including_whitespace_and_comments(); token && (*token)->is(TokenKind::Ident)) {
            if (auto node = identifiers((*token)->text))
                return std::move(*node);
            return std::unexpected(Parser::unexpected_token_error(**token, location));
        }
        parser.reset(start);

        // The value parser comes last and may stop partway through the tokens, so its failure puts
        // the position back to the start of the operand.
        auto value = V::parse(parser);
        if (!value) {
            parser.reset(start);
            return std::unexpected(value.error());
        }
        return Tree::make_value(std::move(*value));
    }

    // The body of calc() and of a parenthesised group: one sum that fills the block.
    static Out parse_block_sum(Parser& parser, const Identifiers& identifiers = {})
    {
        auto tree = parse_sum(parser, identifiers);
        if (!tree)
            return tree;
        // Without this test calc(1+2) would pass as 1: the tokenizer reads `+2` as a signed
        // number, so the sum ends before it.
        if (auto end = parser.expect_exhausted(); !end)
            return std::unexpected(end.error());
        return tree;
    }

    // Of min() and max(): keeps the first argument and every one its value type cannot compare
    // with those kept; a comparable one replaces the kept value it beats, or is dropped.
    // Two plain values, or two plain numbers (which compare as values of any type do).
    static std::partial_ordering compare_plain(const Tree& a, const Tree& b)
    {
        if (a.is(Tree::Kind::Value) && b.is(Tree::Kind::Value))
            return V::compare(*a.value, *b.value);
        if (a.is(Tree::Kind::Number) && b.is(Tree::Kind::Number))
            return a.number <=> b.number;
        // Reached by a number beside a value and by trees that are still functions. A NaN makes
        // two numbers unordered as well, and callers treat these cases alike: nothing can be
        // decided yet, so both sides are kept.
        return std::partial_ordering::unordered;
    }

    // A plain argument is held against the kept ones in order and stops at the first it can be
    // ranked with, taking over that slot or vanishing. For min(3px, 10%, 1px), if percentages and
    // lengths do not compare, 3px and 10% are kept and then 1px replaces 3px, leaving 1px, 10%. Of
    // two equal arguments the earlier stays.
    static void reduce_args(std::vector<Tree>& args, bool is_min)
    {
        std::vector<Tree> kept;
        for (Tree& arg : args) {
            // The first argument has nothing to be compared with, and an unfolded tree has no
            // value to compare, so these are kept without a search.
            if (kept.empty() || !(arg.is(Tree::Kind::Value) || arg.is(Tree::Kind::Number))) {
                kept.push_back(std::move(arg));
                continue;
            }
            bool placed = false;
            for (Tree& held : kept) {
                std::partial_ordering order = compare_plain(arg, held);
                if (order == std::partial_ordering::unordered)
                    continue;
                if (is_min ? order < 0 : order > 0)
                    held = std::move(arg);
                // Set for a loser too: an argument that was beaten or equal disappears because it
                // is not pushed below.
                placed = true;
                break;
            }
            if (!placed)
                kept.push_back(std::move(arg));
        }
        args = std::move(kept);
    }

private:
    // The math functions whose failure in operand position is counted, for readers that try
    // several value types in turn.
    static bool counts_as_math_failure(MathFunctionName name)
    {
        // These functions read their arguments as numbers, angles or types of their own whatever V
        // is, so a bad argument stays bad when the reader tries another V. The others depend on V:
        // calc(1px) fails as an angle yet succeeds as a length, and counting that failure would
        // stop atan2() too early.
        switch (name) {
        case MathFunctionName::acos:
        case MathFunctionName::asin:
        case MathFunctionName::atan:
        case MathFunctionName::atan2:
        case MathFunctionName::cos:
        case MathFunctionName::exp:
        case MathFunctionName::log:
        case MathFunctionName::pow:
        case MathFunctionName::sin:
        case MathFunctionName::sqrt:
        case MathFunctionName::tan:
            return true;
        default:
            return false;
        }
    }

    // Reads one identifier and matches it without regard to ASCII case. Only the input is folded,
    // so the names in the table must be lower case. The minus of `-infinity` belongs to the
    // identifier token, hence the separate entry. A name that is not found stays consumed, and
    // parse_value rewinds.
    static std::optional<float> parse_constant(Parser& parser)
    {
        auto name = parser.expect_ident();
        if (!name)
            return std::nullopt;
        struct Constant {
            std::string_view name;
            float value;
        };
        static const Constant constants[] = {
            {"e", 2.7182817f},
            {"pi", 3.1415927f},
            {"infinity", INFINITY},
            {"-infinity", -INFINITY},
            {"nan", NAN},
        };
        for (const Constant& constant : constants) {
            if (name->size() != constant.name.size())
                continue;
            bool same = true;
            for (size_t i = 0; i < name->size() && same; i++) {
                char c = (*name)[i];
                same = (c >= 'A' && c <= 'Z' ? char(c | 0x20) : c) == constant.name[i];
            }
            if (same)
                return constant.value;
        }
        return std::nullopt;
    }

    static Result<std::vector<Tree>> parse_sum_list(Parser& parser, const Identifiers& identifiers)
    {
        return parser.parse_comma_separated([&](Parser& item) { return parse_sum(item, identifiers); });
    }

    // Evaluates max(minimum, min(center, maximum)), the inner part first. In clamp(4px, 5px, 3px),
    // 5px exceeds 3px, so 3px moves to the middle; then 4px beats it and is the result. The
    // minimum thus wins over a maximum that is smaller.
    static Out parse_clamp(Parser& parser, const Identifiers& identifiers)
    {
        auto minimum = parse_sum(parser, identifiers);
        if (!minimum)
            return minimum;
        if (auto comma = parser.expect_comma(); !comma)
            return std::unexpected(comma.error());
        auto center = parse_sum(parser, identifiers);
        if (!center)
            return center;
        if (auto comma = parser.expect_comma(); !comma)
            return std::unexpected(comma.error());
        auto maximum = parse_sum(parser, identifiers);
        if (!maximum)
            return maximum;
        if (auto end = parser.expect_exhausted(); !end)
            return std::unexpected(end.error());

        // `high` is emptied once center and maximum have been ranked. Whether it is still present
        // then chooses between a remaining max() of two arguments and a full Clamp node.
        std::optional<Tree> low = std::move(*minimum), high = std::move(*maximum);
        Tree middle = std::move(*center);
        std::partial_ordering order = compare_plain(middle, *high);
        if (order > 0) {
            middle = std::move(*high);
            high.reset();
        } else if (order != std::partial_ordering::unordered) {
            high.reset();
        }
        std::vector<Tree> args;
        if (!high) {
            // Plain numbers have no tree to keep, so a lower bound settles them at once.
            if (low->is(Tree::Kind::Number) && middle.is(Tree::Kind::Number))
                return low->number > middle.number ? std::move(*low) : std::move(middle);
            args.push_back(std::move(*low));
            args.push_back(std::move(middle));
            // The max() left folds as a written one does: clamp(1px, 2px, 3px) is 2px.
            reduce_args(args, false);
            if (args.size() == 1)
                return std::move(args[0]);
            return Tree::make_function(Function::of(Function::Kind::Max, std::move(args)));
        }
        // Center and maximum could not be ranked, so all three stay, in written order, even if
        // minimum and center could be compared.
        args.push_back(std::move(*low));
        args.push_back(std::move(middle));
        args.push_back(std::move(*high));
        return Tree::make_function(Function::of(Function::Kind::Clamp, std::move(args)));
    }

    // Folds a two-argument function of plain numbers or combinable values, else keeps the node.
    static Tree fold_pair(typename Function::Kind kind, Tree a, Tree b, float (*f)(float, float),
        RoundingStrategy strategy = RoundingStrategy::Nearest)
    {
        // The same `f` serves both folds: directly on two numbers, or through `combine` on two
        // values, which may give no answer. A number beside a value is left unfolded. `f` is a
        // plain function pointer, so a lambda passed here must not capture anything.
        if (a.is(Tree::Kind::Number) && b.is(Tree::Kind::Number))
            return Tree::make_number(f(a.number, b.number));
        if (a.is(Tree::Kind::Value) && b.is(Tree::Kind::Value))
            if (auto combined = V::combine(*a.value, *b.value, f))
                return Tree::make_value(std::move(*combined));
        std::vector<Tree> args;
        args.push_back(std::move(a));
        args.push_back(std::move(b));
        Function function = Function::of(kind, std::move(args));
        // Stored because the rounding is still to be done when the node is kept, and the node's
        // kind alone does not say which way. rem() and mod() leave it at the default.
        function.strategy = strategy;
        return Tree::make_function(std::move(function));
    }

    // The last step of the readers that build their result before testing the end of the block.
    // Leftover text discards that result, so sqrt(4, 2) fails instead of ignoring the 2.
    static Out finish(Parser& parser, Tree result)
    {
        if (auto end = parser.expect_exhausted(); !end)
            return std::unexpected(end.error());
        return result;
    }

    // The radians of an angle, each step in single precision.
    static float to_radians(const Angle& angle)
    {
        constexpr float per_degree = 0.017453292f;
        // Gradians and turns pass through degrees: 0.5turn is 180, and 180 * 0.017453292 is about
        // 3.14159. The products run left to right, and regrouping them could change the last bits.
        switch (angle.unit) {
        case AngleUnit::deg:
            return angle.value * per_degree;
        case AngleUnit::rad:
            return angle.value;
        case AngleUnit::grad:
            return angle.value * 180.0f / 200.0f * per_degree;
        case AngleUnit::turn:
            return angle.value * 360.0f * per_degree;
        }
        return angle.value;
    }

    // An angle result in radians, stored where V holds angles.
    static Out angle_result(Parser& parser, float radians)
    {
        // If V cannot hold an angle there is no form for the result, and the whole function
        // becomes an error.
        if (auto value = V::from_radians(radians))
            return Tree::make_value(std::move(*value));
        return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
    }

    // sin(), cos() and tan() of a number (radians) or an angle; asin(), acos() and atan() of a
    // number, giving an angle. Always folded.
    static Out parse_trig(Parser& parser, MathFunctionName function)
    {
        bool inverse = function == MathFunctionName::asin || function == MathFunctionName::acos
            || function == MathFunctionName::atan;
        // Read as a sum of angles whatever V is; a sum of plain numbers comes out of the same
        // reader as a Number. sin(90deg) is first converted to about 1.5708, while sin(1.5708)
        // takes the number as it stands. An angle given to an inverse function is an error.
        auto arg = CalcParser<Angle>::parse_sum(parser);
        if (!arg)
            return std::unexpected(arg.error());
        float x;
        if (arg->is(Calc<Angle>::Kind::Number))
            x = arg->number;
        else if (arg->is(Calc<Angle>::Kind::Value) && !inverse)
            x = to_radians(*arg->value);
        else
            return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
        float r;
        switch (function) {
        case MathFunctionName::sin:
            r = std::sin(x);
            break;
        case MathFunctionName::cos:
            r = std::cos(x);
            break;
        case MathFunctionName::tan:
            r = std::tan(x);
            break;
        case MathFunctionName::asin:
            r = std::asin(x);
            break;
        case MathFunctionName::acos:
            r = std::acos(x);
            break;
        default:
            r = std::atan(x);
            break;
        }
        // A NaN, as from asin(2), leaves as a plain number and bypasses angle_result, so it does
        // not need a V that holds angles.
        if (std::isnan(r) || !inverse)
            return finish(parser, Tree::make_number(r));
        auto result = angle_result(parser, r);
        if (!result)
            return result;
        return finish(parser, std::move(*result));
    }

    // atan2() of two angles, lengths, percentages, times or numbers, tried in that order.
    static Out parse_atan2(Parser& parser)
    {
        ParserState start = parser.state();
        uint64_t failures = parser.input().math_function_count;
        // This attempt has three outcomes: the radians, an error that ends the function, or
        // nothing, which means that an argument was not readable as an angle and the other types
        // may try from `start`.
        auto angle_attempt = [&]() -> std::optional<Result<float>> {
            auto a = CalcParser<Angle>::parse_sum(parser);
            if (!a) {
                // A changed count means that a math function inside the argument was wrong in
                // itself. Reading it as a length or a time would not help, so its error is
                // reported at once.
                if (parser.input().math_function_count != failures)
                    return std::unexpected(a.error());
                return std::nullopt;
            }
            if (auto comma = parser.expect_comma(); !comma)
                return std::unexpected(comma.error());
            auto b = CalcParser<Angle>::parse_sum(parser);
            if (!b) {
                if (parser.input().math_function_count != failures)
                    return std::unexpected(b.error());
                return std::nullopt;
            }
            using AngleKind = Calc<Angle>::Kind;
            // Two plain numbers are answered in this first attempt, so atan2(1, 1) gives about
            // 0.7854 without going through the other types.
            if (a->is(AngleKind::Number) && b->is(AngleKind::Number))
                return std::atan2(a->number, b->number);
            if (a->is(AngleKind::Value) && b->is(AngleKind::Value)) {
                const Angle& x = *a->value;
                const Angle& y = *b->value;
                // A shared unit cancels out in the quotient, so the raw values serve. Otherwise
                // both sides go to degrees: atan2(90deg, 0.25turn) becomes atan2(90, 90).
                if (x.unit == y.unit)
                    return std::atan2(x.value, y.value);
                return std::atan2(x.to_degrees(), y.to_degrees());
            }
            return std::unexpected(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
        };
        std::optional<Result<float>> radians = angle_attempt();
        // `!radians` asks whether the angle attempt had no answer, `!*radians` whether the latest
        // typed attempt failed. The length, percentage and time attempts restore the state, so the
        // next one starts at the first argument again. The number attempt comes last, and its
        // error is the one reported.
        if (!radians) {
            parser.reset(start);
            radians = atan2_of<Length>(parser, [](const Length& v) { return v.length.value; });
            if (!*radians)
                radians = atan2_of<Percentage>(parser, [](const Percentage& v) { return v.value; });
            if (!*radians)
                radians = atan2_of<Time>(parser, [](const Time& v) { return v.value; });
            if (!*radians)
                radians = atan2_of<CSSNumber>(parser, [](const CSSNumber& v) { return v.value; }, false);
        }
        if (!*radians)
            return std::unexpected(radians->error());
        auto result = angle_result(parser, **radians);
        if (!result)
            return result;
        return finish(parser, std::move(*result));
    }

    // One typed attempt of atan2(): two sums of T whose values combine; the state is restored on
    // failure when `restore` is set.
    template <class T, class NumberOf>
    static Result<float> atan2_of(Parser& parser, NumberOf number_of, bool restore = true)
    {
        ParserState start = parser.state();
        auto fail = [&](ParseError error) -> Result<float> {
            if (restore)
                parser.reset(start);
            return std::unexpected(std::move(error));
        };
        auto a = CalcParser<T>::parse_sum(parser);
        if (!a)
            return fail(a.error());
        if (auto comma = parser.expect_comma(); !comma)
            return fail(comma.error());
        auto b = CalcParser<T>::parse_sum(parser);
        if (!b)
            return fail(b.error());
        using Kind = typename Calc<T>::Kind;
        if (a->is(Kind::Number) && b->is(Kind::Number))
            return std::atan2(a->number, b->number);
        // `combine` hands the angle back inside a T: for atan2(1px, 1px) that is a Length whose
        // number, about 0.7854, is really radians. `number_of` takes the number out and drops the
        // unit.
        if (a->is(Kind::Value) && b->is(Kind::Value))
            if (auto combined = T::combine(*a->value, *b->value, [](float x, float y) { return std::atan2(x, y); }))
                return number_of(*combined);
        return fail(parser.new_custom_error(CustomParseErrorKind::InvalidValue));
    }

    // hypot() folds a single item, two combinable items, or a running sum of squares.
    static std::optional<Tree> fold_hypot(std::vector<Tree>& args)
    {
        if (args.size() == 1)
            return std::move(args[0]);
        // std::hypot keeps large squares from overflowing on the way: hypot(3, 4) is 5. If
        // `combine` has no answer for two values, the call stays unfolded and the running sum
        // below is not tried.
        if (args.size() == 2) {
            Tree &a = args[0], &b = args[1];
            if (a.is(Tree::Kind::Number) && b.is(Tree::Kind::Number))
                return Tree::make_number(std::hypot(a.number, b.number));
            if (a.is(Tree::Kind::Value) && b.is(Tree::Kind::Value))
                if (auto combined = V::combine(*a.value, *b.value, [](float x, float y) { return std::hypot(x, y); }))
                    return Tree::make_value(std::move(*combined));
            return std::nullopt;
        }
        // The first argument sets the type, and a later one of another kind leaves the call
        // unfolded. hypot(2, 3, 6) adds 4 + 9 + 36 and returns 7. `args` must not be empty, as its
        // first element is read without a test.
        if (args[0].is(Tree::Kind::Number)) {
            float squares = 0;
            for (Tree& item : args) {
                if (!item.is(Tree::Kind::Number))
                    return std::nullopt;
                squares += item.number * item.number;
            }
            return Tree::make_number(std::sqrt(squares));
        }
        if (!args[0].is(Tree::Kind::Value))
            return std::nullopt;
        // `sum` holds squares in the form of a V, so it is not a usable value until hypot_finish
        // has taken the root. It becomes empty when an item cannot be added, and that also ends
        // the loop.
        std::optional<V> sum = args[0].value->hypot_start();
        for (size_t i = 1; sum && i < args.size(); i++) {
            if (!args[i].is(Tree::Kind::Value))
                return std::nullopt;
            sum = V::hypot_add(*sum, *args[i].value);
        }
        if (!sum)
            return std::nullopt;
        return Tree::make_value(sum->hypot_finish());
    }

    // The strategy keyword is optional, and a comma must follow it only when it was given. Each
    // try goes back to `start`, since a failed match may have consumed the token. round(7, 5)
    // matches no keyword and rounds to the nearest multiple, 5.
    static Out parse_round(Parser& parser, const Identifiers& identifiers)
    {
        RoundingStrategy strategy = RoundingStrategy::Nearest;
        ParserState start = parser.state();
        bool keyword = true;
        if (parser.expect_ident_matching("nearest"))
            strategy = RoundingStrategy::Nearest;
        else if (parser.reset(start), parser.expect_ident_matching("up"))
            strategy = RoundingStrategy::Up;
        else if (parser.reset(start), parser.expect_ident_matching("down"))
            strategy = RoundingStrategy::Down;
        else if (parser.reset(start), parser.expect_ident_matching("to-zero"))
            strategy = RoundingStrategy::ToZero;
        else {
            parser.reset(start);
            keyword = false;
        }
        if (keyword)
            if (auto comma = parser.expect_comma(); !comma)
                return std::unexpected(comma.error());
        auto value = parse_sum(parser, identifiers);
        if (!value)
            return value;
        if (auto comma = parser.expect_comma(); !comma)
            return std::unexpected(comma.error());
        auto interval = parse_sum(parser, identifiers);
        if (!interval)
            return interval;
        // Indexed by the numeric value of `strategy`, so the entries must follow the order of its
        // enumerators. Each one divides by the interval, rounds the count and multiplies back: up
        // with 13 and 5 gives 5 * ceil(2.6) = 15. An interval of 0 gives NaN.
        static float (*const rounders[])(float, float) = {
            [](float a, float b) { return b * std::round(a / b); },
            [](float a, float b) { return b * std::ceil(a / b); },
            [](float a, float b) { return b * std::floor(a / b); },
            [](float a, float b) { return b * std::trunc(a / b); },
        };
        Tree result = fold_pair(Function::Kind::Round, std::move(*value), std::move(*interval),
            rounders[static_cast<size_t>(strategy)], strategy);
        return finish(parser, std::move(result));
    }

    static Out parse_remainder(Parser& parser, const Identifiers& identifiers, bool is_rem)
    {
        auto dividend = parse_sum(parser, identifiers);
        if (!dividend)
            return dividend;
        if (auto comma = parser.expect_comma(); !comma)
            return std::unexpected(comma.error());
        auto divisor = parse_sum(parser, identifiers);
        if (!divisor)
            return divisor;
        // rem() follows the sign of the dividend and mod() that of the divisor. For -7 and 5, fmod
        // gives -2, the answer of rem(); mod() adds 5 and gets 3. The outer fmod matters when the
        // signs already agree: for 7 and 5, 5 + 2 = 7 is brought back to 2.
        float (*rem)(float, float) = [](float a, float b) { return std::fmod(a, b); };
        float (*mod)(float, float) = [](float a, float b) { return std::fmod(b + std::fmod(a, b), b); };
        Tree result = fold_pair(is_rem ? Function::Kind::Rem : Function::Kind::Mod, std::move(*dividend),
            std::move(*divisor), is_rem ? rem : mod);
        return finish(parser, std::move(result));
    }

    // A number folds directly, and a value folds if its type can give a magnitude. The middle
    // branch comes up empty both for an unfolded tree and for a value without an answer, and
    // either one is kept as the argument of an Abs node.
    static Out parse_abs(Parser& parser, const Identifiers& identifiers)
    {
        auto arg = parse_sum(parser, identifiers);
        if (!arg)
            return arg;
        Tree result;
        if (arg->is(Tree::Kind::Number)) {
            result = Tree::make_number(std::fabs(arg->number));
        } else if (auto magnitude = arg->is(Tree::Kind::Value) ? arg->value->magnitude() : std::nullopt) {
            result = Tree::make_value(std::move(*magnitude));
        } else {
            std::vector<Tree> args;
            args.push_back(std::move(*arg));
            result = Tree::make_function(Function::of(Function::Kind::Abs, std::move(args)));
        }
        return finish(parser, std::move(result));
    }

    static Out parse_sign(Parser& parser, const Identifiers& identifiers)
    {
        auto arg = parse_sum(parser, identifiers);
        if (!arg)
            return arg;
        Tree result;
        if (arg->is(Tree::Kind::Number)) {
            float n = arg->number;
            // Zero and NaN are returned as they are, so -0 keeps its sign and NaN does not turn
            // into 0.
            result = Tree::make_number(n < 0 ? -1.0f : n > 0 ? 1.0f : n);
        } else if (auto sign = arg->is(Tree::Kind::Value) ? arg->value->sign_number() : std::nullopt) {
            // The sign of a dimension is a plain number, so sign(-3px) is -1 and can serve as a
            // factor in a product such as sign(-3px) * 2px.
            result = Tree::make_number(*sign);
        } else {
            std::vector<Tree> args;
            args.push_back(std::move(*arg));
            result = Tree::make_function(Function::of(Function::Kind::Sign, std::move(args)));
        }
        return finish(parser, std::move(result));
    }
};

}
