#pragma once
// The calc tree over one value type V: values, numbers, sums, products and the math functions that
// were not folded at parse time. A node owns everything below it and is moved, never shared. Sums
// can chain without bound (a long calc() of terms that do not fold), so releasing and scaling a
// tree walk it with an explicit stack instead of recursing per node.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::css {

// In alphabetical order.
enum class MathFunctionName : uint8_t {
    abs,
    acos,
    asin,
    atan,
    atan2,
    calc,
    clamp,
    cos,
    exp,
    hypot,
    log,
    max,
    min,
    mod,
    pow,
    rem,
    round,
    sign,
    sin,
    sqrt,
    tan,
};

// The math function a function token names (ASCII case-insensitive), if any.
std::optional<MathFunctionName> math_function_from_name(std::string_view name);

enum class RoundingStrategy : uint8_t { Nearest, Up, Down, ToZero };

template <class V>
struct MathFunction;

template <class V>
struct Calc {
    enum class Kind : uint8_t { Value, Number, Sum, Product, Function };

    Kind kind = Kind::Number;
    // Number: the number; Product: the factor.
    float number = 0;
    // Value: the boxed value.
    V* value = nullptr;
    // Sum: both terms; Product: `left` is the node the factor applies to.
    Calc* left = nullptr;
    Calc* right = nullptr;
    MathFunction<V>* function = nullptr;

    Calc() = default;
    Calc(const Calc&) = delete;
    Calc& operator=(const Calc&) = delete;
    Calc(Calc&& other) noexcept { take_from(other); }
    Calc& operator=(Calc&& other) noexcept
    {
        if (this != &other) {
            release();
            take_from(other);
        }
        return *this;
    }
    ~Calc() { release(); }

    static Calc make_number(float n)
    {
        Calc node;
        node.number = n;
        return node;
    }
    static Calc make_value(V v)
    {
        Calc node;
        node.kind = Kind::Value;
        node.value = new V(std::move(v));
        return node;
    }
    static Calc make_sum(Calc a, Calc b)
    {
        Calc node;
        node.kind = Kind::Sum;
        node.left = new Calc(std::move(a));
        node.right = new Calc(std::move(b));
        return node;
    }
    static Calc make_product(float factor, Calc child)
    {
        Calc node;
        node.kind = Kind::Product;
        node.number = factor;
        node.left = new Calc(std::move(child));
        return node;
    }
    static Calc make_function(MathFunction<V> function)
    {
        Calc node;
        node.kind = Kind::Function;
        node.function = new MathFunction<V>(std::move(function));
        return node;
    }

    bool is(Kind other) const { return kind == other; }
    bool is_function(typename MathFunction<V>::Kind function_kind) const
    {
        return kind == Kind::Function && function->kind == function_kind;
    }
    V take_value()
    {
        V out = std::move(*value);
        release();
        return out;
    }

    // Multiplies the tree by `factor` in place: numbers and values scale, sums scale both terms,
    // products fold their factor, and a math function other than calc() gets a product around it.
    void scale(float factor);

private:
    void take_from(Calc& other)
    {
        kind = other.kind;
        number = other.number;
        value = std::exchange(other.value, nullptr);
        left = std::exchange(other.left, nullptr);
        right = std::exchange(other.right, nullptr);
        function = std::exchange(other.function, nullptr);
        other.kind = Kind::Number;
    }
    // Empties the node first, so a second release does nothing; child nodes go through a work
    // list, so a chain of a million sums needs no million stack frames.
    void release()
    {
        delete std::exchange(value, nullptr);
        delete std::exchange(function, nullptr);
        Calc* first = std::exchange(left, nullptr);
        Calc* second = std::exchange(right, nullptr);
        kind = Kind::Number;
        if (!first && !second)
            return;
        std::vector<Calc*> pending;
        if (first)
            pending.push_back(first);
        if (second)
            pending.push_back(second);
        while (!pending.empty()) {
            Calc* node = pending.back();
            pending.pop_back();
            if (node->left)
                pending.push_back(std::exchange(node->left, nullptr));
            if (node->right)
                pending.push_back(std::exchange(node->right, nullptr));
            delete node;
        }
    }
};

// A math function kept for the printer. `args` holds, by kind: Calc one tree; Min, Max and Hypot
// the list; Clamp minimum, center, maximum; Round value and interval; Rem and Mod dividend and
// divisor; Abs and Sign one tree.
template <class V>
struct MathFunction {
    enum class Kind : uint8_t { Calc, Min, Max, Clamp, Round, Rem, Mod, Abs, Sign, Hypot };
    Kind kind = Kind::Calc;
    RoundingStrategy strategy = RoundingStrategy::Nearest;
    std::vector<css::Calc<V>> args;

    static MathFunction of(Kind kind, std::vector<css::Calc<V>> args)
    {
        MathFunction function;
        function.kind = kind;
        function.args = std::move(args);
        return function;
    }
};

// A deep copy of `source`; `copy_value` copies one boxed value. Like release(), it walks with a
// work list, so a long chain of sums costs no stack.
template <class V, class CopyValue>
Calc<V> copy_tree(const Calc<V>& source, CopyValue&& copy_value)
{
    Calc<V> root;
    std::vector<std::pair<const Calc<V>*, Calc<V>*>> pending {{&source, &root}};
    while (!pending.empty()) {
        auto [from, to] = pending.back();
        pending.pop_back();
        to->kind = from->kind;
        to->number = from->number;
        if (from->value)
            to->value = new V(copy_value(*from->value));
        if (from->left) {
            to->left = new Calc<V>;
            pending.push_back({from->left, to->left});
        }
        if (from->right) {
            to->right = new Calc<V>;
            pending.push_back({from->right, to->right});
        }
        if (from->function) {
            to->function = new MathFunction<V>;
            to->function->kind = from->function->kind;
            to->function->strategy = from->function->strategy;
            // Sized before any pointer into it is taken.
            to->function->args.resize(from->function->args.size());
            for (size_t i = 0; i < from->function->args.size(); i++)
                pending.push_back({&from->function->args[i], &to->function->args[i]});
        }
    }
    return root;
}

// Two trees of the same shape whose numbers are equal and whose values `same_value` finds equal.
template <class V, class SameValue>
bool trees_equal(const Calc<V>& a, const Calc<V>& b, SameValue&& same_value)
{
    std::vector<std::pair<const Calc<V>*, const Calc<V>*>> pending {{&a, &b}};
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (x->kind != y->kind || x->number != y->number || !x->value != !y->value || !x->left != !y->left
            || !x->right != !y->right || !x->function != !y->function)
            return false;
        if (x->value && !same_value(*x->value, *y->value))
            return false;
        if (x->left)
            pending.push_back({x->left, y->left});
        if (x->right)
            pending.push_back({x->right, y->right});
        if (x->function) {
            if (x->function->kind != y->function->kind || x->function->strategy != y->function->strategy
                || x->function->args.size() != y->function->args.size())
                return false;
            for (size_t i = 0; i < x->function->args.size(); i++)
                pending.push_back({&x->function->args[i], &y->function->args[i]});
        }
    }
    return true;
}

template <class V>
void Calc<V>::scale(float factor)
{
    if (factor == 1.0f)
        return;
    std::vector<Calc*> pending {this};
    while (!pending.empty()) {
        Calc* node = pending.back();
        pending.pop_back();
        switch (node->kind) {
        case Kind::Number:
            node->number *= factor;
            break;
        case Kind::Value:
            node->value->scale(factor);
            break;
        case Kind::Sum:
            pending.push_back(node->right);
            pending.push_back(node->left);
            break;
        case Kind::Product: {
            float folded = factor * node->number;
            if (folded == 1.0f) {
                Calc child = std::move(*node->left);
                *node = std::move(child);
            } else {
                node->number = folded;
            }
            break;
        }
        case Kind::Function:
            if (node->function->kind == MathFunction<V>::Kind::Calc) {
                pending.push_back(&node->function->args[0]);
            } else {
                Calc wrapped = std::move(*node);
                *node = make_product(factor, std::move(wrapped));
            }
            break;
        }
    }
}

}
