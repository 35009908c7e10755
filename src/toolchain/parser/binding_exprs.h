// The expressions a binding pattern or a parameter list runs: defaults, nested patterns' defaults
// and computed keys, for the tree rewrites of the class lowerings.
#pragma once

#include "toolchain/ast.h"

namespace kiv::parser {

template <typename F>
void each_binding_expr(ast::Binding& b, const F& f)
{
    if (b.tag == ast::BindingTag::b_array) {
        for (ast::ArrayBindingItem& item : b.as<ast::BArray>()->items) {
            each_binding_expr(item.binding, f);
            f(item.default_value);
        }
    } else if (b.tag == ast::BindingTag::b_object) {
        for (ast::PropertyBinding& prop : b.as<ast::BObject>()->properties) {
            if (prop.flags & ast::PropertyBinding::is_computed)
                f(prop.key);
            each_binding_expr(prop.value, f);
            f(prop.default_value);
        }
    }
}

template <typename F>
void each_arg_expr(ast::List<ast::Arg>& args, const F& f)
{
    for (ast::Arg& arg : args) {
        each_binding_expr(arg.binding, f);
        f(arg.default_value);
    }
}

} // namespace kiv::parser
