/*
 * Writes a calc tree as CSS text by popping tasks off a stack, where a task is a node still to
 * expand, a piece of literal text or a number. Expanding a node pushes its parts last first, so
 * they come off in reading order. A negate flag travels with each node task until a number, a
 * value, a product factor or an added product by -1 uses it up, so the tree stays unchanged. The
 * first failing write ends the loop and its status is returned.
 */
#pragma once
// Prints a calc tree as nested math functions with "+", "-", "*" and "/". A sum whose right term
// is negative prints as a subtraction of the negated term; the negation is carried through the
// walk instead of copying the term. The walk keeps its own stack, so a long chain of sums prints
// without deep recursion.

#include <cmath>
#include <string_view>
#include <vector>

#include "css/calc/calc_tree.h"
#include "css/printer.h"
#include "css/values/value_printers.h"

namespace kiv::css {

template <class V>
PrintStatus print_calc(const Calc<V>& root, Printer& printer)
{
    using Tree = Calc<V>;
    using Function = MathFunction<V>;
    // Tasks borrow their nodes and only view their text, so the tree must stay in place during the
    // walk; the texts pushed here come from string literals.
    struct Task {
        enum class Kind : uint8_t { Node, Text, Number } kind;
        const Tree* node = nullptr;
        bool negate = false;
        std::string_view text;
        float number = 0;
    };
    auto node_task = [](const Tree* node, bool negate) { return Task {Task::Kind::Node, node, negate, {}, 0}; };
    auto text_task = [](std::string_view text) { return Task {Task::Kind::Text, nullptr, false, text, 0}; };
    auto number_task = [](float n) { return Task {Task::Kind::Number, nullptr, false, {}, n}; };
    std::string_view separator = printer.minify ? "," : ", ";
    std::string_view times = printer.minify ? "*" : " * ";
    std::string_view divided = printer.minify ? "/" : " / ";

    bool was_in_calc = printer.in_calc;
    printer.in_calc = true;
    std::vector<Task> tasks {node_task(&root, false)};
    PrintStatus status;
    // The sign of a node as it prints, negation included; nothing when it has none.
    auto sign_negative = [](const Tree& node, bool negate) -> std::optional<bool> {
        std::optional<bool> negative;
        // signbit also counts -0 as negative, so a right term of -0 is written as a minus sign and
        // a plain 0.
        if (node.is(Tree::Kind::Number))
            negative = std::signbit(node.number);
        else if (node.is(Tree::Kind::Value))
            negative = node.value->known_negative();
        if (negative && negate)
            negative = !*negative;
        return negative;
    };
    while (status && !tasks.empty()) {
        Task task = tasks.back();
        tasks.pop_back();
        if (task.kind == Task::Kind::Text) {
            status = printer.write_str(task.text);
            continue;
        }
        if (task.kind == Task::Kind::Number) {
            status = write_css_number(task.number, printer);
            continue;
        }
        const Tree& node = *task.node;
        switch (node.kind) {
        case Tree::Kind::Number:
            status = write_css_number(task.negate ? -node.number : node.number, printer);
            break;
        case Tree::Kind::Value:
            if (const Tree* inner = node.value->tree()) {
                tasks.push_back(node_task(inner, task.negate));
            } else if (task.negate) {
                status = node.value->negated().to_css(printer);
            } else {
                status = node.value->to_css(printer);
            }
            break;
        case Tree::Kind::Sum: {
            // Negating 5 + 3 shows both flips: the right term 3 counts as negative, so a minus is
            // written and its flag turns off, giving -5 - 3. A sum, product or function on the
            // right has no sign here and is joined with a plus.
            bool right_negative = sign_negative(*node.right, task.negate).value_or(false);
            // Pushed in reverse: left, separator, right.
            tasks.push_back(node_task(node.right, right_negative ? !task.negate : task.negate));
            // CSS requires whitespace around + and - in math functions, so it stays even when
            // minifying.
            tasks.push_back(text_task(right_negative ? " - " : " + "));
            tasks.push_back(node_task(node.left, task.negate));
            break;
        }
        case Tree::Kind::Product: {
            // The factor takes the negation, so the child prints with the flag off. The child gets
            // no parentheses and so must not be a bare sum; scale() keeps to this by wrapping only
            // math functions.
            float factor = task.negate ? -node.number : node.number;
            if (factor == 1.0f) {
                tasks.push_back(node_task(node.left, false));
            } else if (std::fabs(factor) < 1.0f) {
                // A factor of 0.25 becomes a division by 4, and -0.5 a division by -2.
                tasks.push_back(number_task(1.0f / factor));
                tasks.push_back(text_task(divided));
                tasks.push_back(node_task(node.left, false));
            } else {
                tasks.push_back(node_task(node.left, false));
                tasks.push_back(text_task(times));
                tasks.push_back(number_task(factor));
            }
            break;
        }
        case Tree::Kind::Function: {
            const Function& function = *node.function;
            // calc() is excluded because it can hand the negation to its single tree. The node is
            // pushed back with the flag off, or it would enter this branch again without end.
            if (task.negate && function.kind != Function::Kind::Calc) {
                // The negation of any other function is a product by -1.
                tasks.push_back(node_task(&node, false));
                tasks.push_back(text_task(times));
                tasks.push_back(number_task(-1.0f));
                break;
            }
            // Indexed by the function's Kind, so the order must match that enum.
            static constexpr std::string_view names[] = {"calc(", "min(", "max(", "clamp(", "round(", "rem(",
                "mod(", "abs(", "sign(", "hypot("};
            // The minimum is outermost so that it wins over a smaller maximum, as in clamp(): for
            // 5, 4, 3 the inner min gives 3 and the max gives 5.
            if (function.kind == Function::Kind::Clamp && printer.lower_clamp && function.args.size() == 3) {
                // For targets without clamp(): max(minimum, min(center, maximum)).
                tasks.push_back(text_task("))"));
                tasks.push_back(node_task(&function.args[2], false));
                tasks.push_back(text_task(separator));
                tasks.push_back(node_task(&function.args[1], false));
                tasks.push_back(text_task("min("));
                tasks.push_back(text_task(separator));
                tasks.push_back(node_task(&function.args[0], false));
                tasks.push_back(text_task("max("));
                break;
            }
            tasks.push_back(text_task(")"));
            for (size_t i = function.args.size(); i-- > 0;) {
                tasks.push_back(node_task(&function.args[i], function.kind == Function::Kind::Calc && task.negate));
                if (i > 0)
                    tasks.push_back(text_task(separator));
            }
            // Pushed after the arguments and so printed before them, as in round(up, 7px, 2px).
            // Nearest is the CSS default and is left out.
            if (function.kind == Function::Kind::Round && function.strategy != RoundingStrategy::Nearest) {
                static constexpr std::string_view strategies[] = {"nearest", "up", "down", "to-zero"};
                tasks.push_back(text_task(separator));
                tasks.push_back(text_task(strategies[static_cast<size_t>(function.strategy)]));
            }
            tasks.push_back(text_task(names[static_cast<size_t>(function.kind)]));
            break;
        }
        }
    }
    // A failed write gets here too, so the caller's setting is put back either way.
    printer.in_calc = was_in_calc;
    return status;
}

}
