// Expressions: precedence levels decide every parenthesis; long left-leaning operator chains are
// walked with an explicit stack so they never recurse deeply.

#include <cmath>

#include "base/identifier.h"
#include "base/panic.h"
#include "toolchain/printer/printer.h"

namespace kiv::printer {

using namespace ast;

namespace {

// An expression is wrapped when its own level is at or below the level it is asked to print at.
// Passing one step below an operator's level therefore lets an operand of the same precedence stay
// bare, while passing the level itself forces parentheses on it. Nothing stops the subtraction at
// the bottom of the scale, so callers hand in a level from the operator table.
Level level_below(Level level) { return static_cast<Level>(static_cast<uint8_t>(level) - 1); }

// Depends on the order of OpCode: the range bin_add to bin_bitwise_xor is compared by enum
// position, with bin_pow taken out because it groups to the right. Moving or inserting an operator
// in the enum changes which right operands keep their parentheses.
bool is_left_associative(OpCode op)
{
    return op >= OpCode::bin_add && op <= OpCode::bin_bitwise_xor && op != OpCode::bin_pow;
}
// Operators of this group let their right operand stay bare at equal precedence: `a ** b ** c`
// means `a ** (b ** c)`, and `(a ** b) ** c` must keep its parentheses.
bool is_right_associative(OpCode op) { return op == OpCode::bin_pow || is_assign(op); }

bool is_logical_or_and(Expr e)
{
    if (!e.is(ExprTag::e_binary))
        return false;
    OpCode op = e.as<EBinary>()->op;
    return op == OpCode::bin_logical_or || op == OpCode::bin_logical_and;
}

} // namespace

void Printer::print_undefined(int32_t loc, Level level)
{
    // In readable output the plain name is written, which needs no parentheses in any position, so
    // `level` is not consulted.
    if (!options_.minify_syntax) {
        print_space_before_identifier();
        add_source_mapping(loc);
        write("undefined");
        return;
    }
    // `void 0` is a unary expression, so in a tighter position such as a member access it has to
    // be `(void 0).x`; bare, it would parse as `void (0 .x)`. The leading parenthesis also makes
    // the check for a separating space unnecessary.
    if (level >= Level::prefix) {
        add_source_mapping(loc);
        write("(void 0)");
        return;
    }
    print_space_before_identifier();
    add_source_mapping(loc);
    write("void 0");
}

// JSON objects are always laid out one member per line, whatever the source did.
void Printer::print_json_object(EObject* object)
{
    write_byte('{');
    // An empty object stays `{}` on one line. Unlike the script form in print_expr, no parentheses
    // are considered here: JSON has no statements that a leading brace could be confused with.
    if (object->properties.empty()) {
        write_byte('}');
        return;
    }
    indent_more();
    for (uint32_t i = 0; i < object->properties.len; ++i) {
        if (i > 0)
            write_byte(',');
        print_newline();
        print_indent();
        print_json_property(object->properties[i]);
    }
    indent_less();
    print_newline();
    print_indent();
    write_byte('}');
}

// Takes only plain members with a string key; another kind, a missing key or a key of another type
// stops the process with a panic instead of writing text that is not JSON.
void Printer::print_json_property(const Property& property)
{
    if (property.kind != Property::normal)
        panic_with_message("internal error: entered unreachable code: item.kind must be normal in json");
    if (property.key.is_absent())
        panic_with_message("infallible: prop has key");
    if (!property.key.is(ExprTag::e_string))
        panic_with_message("internal error: entered unreachable code");
    // Members without a value, methods and members with an initialiser take the general property
    // path. What remains below is the simple `"key": value` pair, for which a value is known to
    // exist.
    if (property.value.is_absent() || (property.flags & Property::is_method) || property.initializer.is_present()) {
        print_property(property);
        return;
    }
    EString* key = property.key.as<EString>();
    // A key may be a chain of string pieces. It is joined before its encoding and length are read,
    // because the code below looks at this one node and would otherwise write the first piece
    // only.
    if (key->next)
        key->resolve_rope(heap_);
    print_space_before_identifier();
    write_byte('"');
    if (key->utf16())
        write_contents_utf16(std::u16string_view(key->units(), key->len), '"');
    else
        write_contents(key->bytes(), '"');
    write_byte('"');
    write_byte(':');
    print_space();
    // Level::comma wraps a comma expression, which would otherwise read as the start of another
    // member.
    print_expr(property.value, Level::comma, 0);
}

// Each argument prints at Level::comma, so `f((a, b))` keeps its inner parentheses and still
// passes one argument. The default locations of -1 mean no position is reported for the closing
// parenthesis, since add_closing_source_mapping needs a close position greater than the open one.
void Printer::print_args(const List<Expr>& args, int32_t open_loc, int32_t close_loc)
{
    write_byte('(');
    for (uint32_t i = 0; i < args.len; ++i) {
        if (i > 0) {
            write_byte(',');
            print_space();
        }
        print_expr(args[i], Level::comma, 0);
    }
    add_closing_source_mapping(open_loc, close_loc);
    write_byte(')');
}

// First half of printing a binary node: writes the opening parenthesis if one is needed and works
// out the levels and flags for both operands. The second half, print_binary_operator_and_right,
// writes the matching closing one from `wrap`. Each visitor must go through both halves once, with
// outer nodes prepared before inner ones so that the parentheses open in the right order.
void Printer::prepare_binary(BinaryVisitor& v)
{
    const OpEntry& row = op_entry(v.node->op);
    OpCode op = v.node->op;
    // `in` is also wrapped wherever forbid_in is set, even when precedence allows it bare: in the
    // head `for (var x = ("a" in b);;)` an unwrapped `in` would turn the loop into a for-in.
    v.wrap = row.level <= v.level || (op == OpCode::bin_in && (v.flags & forbid_in));
    // A statement or an arrow body that begins with `{` is parsed as a block. Wrapping the whole
    // operation gives `({} + a)`; the parenthesis advances `written`, so the object no longer sees
    // itself at the start position and adds no second pair.
    if ((writer_.written == stmt_start_ || writer_.written == arrow_expr_start_) && v.node->left.is(ExprTag::e_object))
        v.wrap = true;
    if (v.wrap) {
        write_byte('(');
        v.flags |= forbid_in;
    }
    // Both operands start one step below the operator, then the side that does not group naturally
    // is raised to the operator's own level. For `a + b + c` the left `a + b` prints one step
    // below `+` and stays bare; for `a + (b + c)` the right side prints at the level of `+`, the
    // two compare equal and the parentheses stay.
    v.left_level = v.right_level = level_below(row.level);
    if (is_right_associative(op))
        v.left_level = row.level;
    if (is_left_associative(op))
        v.right_level = row.level;
    // The grammar forbids a unary expression or `await` directly on the left of `**`: `-x ** 2` is
    // a syntax error and must print as `(-x) ** 2`. Increments and decrements are allowed bare.
    // Numbers and undefined are included because their printed form can itself be an operator
    // expression, such as `-1` or `void 0`.
    if (op == OpCode::bin_pow) {
        Expr left = v.node->left;
        bool wrap_left = false;
        switch (left.tag) {
        case ExprTag::e_await:
        case ExprTag::e_number:
        case ExprTag::e_undefined: wrap_left = true; break;
        case ExprTag::e_unary: {
            OpCode u = left.as<EUnary>()->op;
            wrap_left = u != OpCode::un_pre_dec && u != OpCode::un_pre_inc && u != OpCode::un_post_dec &&
                        u != OpCode::un_post_inc;
            break;
        }
        // Booleans become `!0` and `!1` only under minify_syntax, so only then do they count as
        // unary here; `true ** 2` is valid as it stands.
        case ExprTag::e_boolean:
        case ExprTag::e_branch_boolean: wrap_left = options_.minify_syntax; break;
        default: break;
        }
        if (wrap_left)
            v.left_level = Level::call;
    }
    if (op == OpCode::bin_nullish_coalescing) {
        if (is_logical_or_and(v.node->left))
            v.left_level = Level::prefix;
        if (is_logical_or_and(v.node->right))
            v.right_level = Level::prefix;
    }
    // In `#name in obj` the left side is not an ordinary expression, and print_expr writes nothing
    // for it. This flag makes print_binary write the name itself.
    v.private_left = op == OpCode::bin_in && v.node->left.is(ExprTag::e_private_identifier);
    // Of the incoming flags only forbid_in concerns the operands. The left side of a comma is
    // evaluated for its effects alone, so it is marked as discarded even when the value of the
    // comma expression itself is used.
    v.left_flags = v.flags & forbid_in;
    if (op == OpCode::bin_comma)
        v.left_flags |= discarded_result;
}

// Walks down the left spine in a loop, opening parentheses on the way, prints the leftmost
// operand, then unwinds and prints each operator with its right side. For `a + b + c` the outer
// node is pushed, `a` is printed, then `+ b` from the inner node and `+ c` from the popped one.
// Only right operands and the leftmost operand recurse.
void Printer::print_binary(EBinary* node, Level level, uint8_t flags)
{
    // The stack is a member shared with nested calls: a right operand may contain another chain
    // while outer entries are still waiting. Each call pops only down to the depth it found on
    // entry.
    size_t depth = binary_stack_.size();
    BinaryVisitor v { node, flags, level };
    prepare_binary(v);
    while (!v.private_left && v.node->left.is(ExprTag::e_binary)) {
        binary_stack_.push_back(v);
        BinaryVisitor inner { v.node->left.as<EBinary>(), v.left_flags, v.left_level };
        v = inner;
        prepare_binary(v);
    }
    if (v.private_left) {
        add_source_mapping(v.node->left.loc);
        print_symbol(v.node->left.ref());
    }
    else
        print_expr(v.node->left, v.left_level, v.left_flags);
    print_binary_operator_and_right(v);
    while (binary_stack_.size() > depth) {
        // The entry is copied out and removed before its right side is printed, because that can
        // push onto the same vector, which would overwrite the slot or move the storage under a
        // reference.
        BinaryVisitor outer = binary_stack_.back();
        binary_stack_.pop_back();
        print_binary_operator_and_right(outer);
    }
}

void Printer::print_binary_operator_and_right(const BinaryVisitor& v)
{
    OpCode op = v.node->op;
    const OpEntry& row = op_entry(op);
    if (op != OpCode::bin_comma)
        print_space();
    // Keyword operators need separation from names even in minified output. A space is added when
    // the last byte written is an identifier character, so `a in b` keeps it while a left side
    // ending in `)` does not need it.
    if (row.is_keyword) {
        print_space_before_identifier();
        write(row.text);
    } else {
        // Symbol operators can merge with their neighbour: `a + +b` without a space would become
        // `a++b`. Recording the operator and the position where it ends lets the next operator
        // find out whether it would touch this one.
        print_space_before_operator(op);
        write(row.text);
        set_prev_op(op);
    }
    print_space();
    // The right side of a comma supplies the value of the whole expression, so it counts as
    // discarded only when the whole expression is. For other operators the right operand's value
    // is in use and the flag is dropped.
    uint8_t right_flags = v.flags & forbid_in;
    if (op == OpCode::bin_comma && (v.flags & discarded_result))
        right_flags |= discarded_result;
    print_expr(v.node->right, v.right_level, right_flags);
    // Closes the parenthesis that prepare_binary opened for this same visitor.
    if (v.wrap)
        write_byte(')');
}

void Printer::print_unary(EUnary* node, int32_t loc, Level level)
{
    const OpEntry& row = op_entry(node->op);
    bool wrap = row.level <= level;
    if (wrap)
        write_byte('(');
    if (!is_prefix(node->op)) {
        print_expr(node->value, Level::prefix, 0);
        print_space_before_operator(node->op);
        write(row.text);
        set_prev_op(node->op);
    } else {
        if (row.is_keyword) {
            print_space_before_identifier();
            add_source_mapping(loc);
            write(row.text);
            print_space();
        } else {
            // The space check comes before the operator and the record after it, so that `- -x`
            // does not collapse into `--x` and `a + +b` keeps its gap.
            print_space_before_operator(node->op);
            add_source_mapping(loc);
            write(row.text);
            set_prev_op(node->op);
        }
        // `typeof` and `delete` treat a direct reference differently from a value. `typeof x` does
        // not throw for an undeclared `x`, but `typeof (0, x)` does; `delete a.b` removes the
        // property, but `delete (0, a.b)` only yields true. If the flags do not mark the operand
        // as a direct one in the source, the comma form keeps the value meaning. Non-finite
        // numbers are included because they may print as the global names NaN and Infinity.
        Expr value = node->value;
        bool indirect = false;
        if (node->op == OpCode::un_typeof && !(node->flags & EUnary::typeof_identifier_in_source))
            indirect = value.is(ExprTag::e_identifier) && is_unbound(value.ref());
        else if (node->op == OpCode::un_delete && !(node->flags & EUnary::delete_target_in_source))
            indirect = value.is(ExprTag::e_dot) || value.is(ExprTag::e_index) || value.is(ExprTag::e_identifier) ||
                       (value.is(ExprTag::e_number) && !std::isfinite(value.number_value()));
        if (indirect) {
            write("(0,");
            print_space();
            print_expr(value, Level::exponent, 0);
            write_byte(')');
        } else if (node->op == OpCode::un_delete && value.is(ExprTag::e_undefined)) {
            // `delete undefined` is false (a global's property); `delete void 0` deletes a value: true.
            print_space_before_identifier();
            add_source_mapping(value.loc);
            write("void 0");
        } else {
            // Level::exponent wraps binary operands, as in `-(a + b)`, and also a power, `-(a **
            // b)`, which the grammar would refuse if bare.
            print_expr(value, Level::exponent, 0);
        }
    }
    if (wrap)
        write_byte(')');
}

void Printer::print_call(ECall* node, int32_t loc, Level level, uint8_t flags)
{
    // In the target of `new` a bare call would hand its arguments to `new`: `new (a())()` printed
    // without the inner parentheses would construct `a` instead of its result.
    bool wrap = level >= Level::new_ || (flags & forbid_call);
    uint8_t target_flags = 0;
    // Parentheses end an optional chain, so `(a?.b)()` and `a?.b()` differ when `a` is null: the
    // first throws, the second gives undefined. A call outside any chain tells its target to wrap
    // itself if it is one; a call inside a chain wraps itself when its parent is outside.
    if (node->optional_chain == OptionalChain::none)
        target_flags = has_non_optional_chain_parent;
    else if (flags & has_non_optional_chain_parent)
        wrap = true;
    // With an annotation in front, a call used as the target of something tighter is wrapped, so
    // that the annotation stays attached to this call and not to the larger expression around it.
    bool pure = node->is_pure && options_.emit_dce_annotations;
    if (pure && level >= Level::postfix)
        wrap = true;
    if (wrap)
        write_byte('(');
    // The annotation advances `written`, yet a comment does not change what the parser sees first.
    // The statement start is moved past it so that a function or object beginning the target still
    // gets its parentheses. If a parenthesis was written above, the positions already differ and
    // nothing is moved.
    if (pure) {
        int32_t start = stmt_start_;
        int32_t here = writer_.written;
        print_pure_comment();
        if (start == here)
            stmt_start_ = writer_.written;
    }
    call_target_tag_ = node->target.tag;
    call_target_ = node->target;
    Ref member_namespace;
    std::string_view member_name;
    // A plain `eval(x)` runs in the local scope. When the node is not marked as a direct eval,
    // `(0, eval)(x)` keeps it running in the global scope. A locally declared `eval` is bound and
    // prints as an ordinary call, and `eval?.(x)` is indirect by the language's rules, so neither
    // needs the comma.
    if (!node->is_direct_eval && node->optional_chain == OptionalChain::none && node->target.is(ExprTag::e_identifier) &&
        is_unbound(node->target.ref()) && name_of(node->target.ref()) == "eval") {
        write("(0,");
        print_space();
        print_expr(node->target, Level::postfix, 0);
        write_byte(')');
    } else if (node->target.is(ExprTag::e_import_identifier) &&
               import_member(node->target.ref(), member_namespace, member_name)) {
        // A call through the namespace would pass it as `this`; the comma drops it.
        write("(0,");
        print_space();
        print_expr(node->target, Level::postfix, target_flags);
        write_byte(')');
    } else {
        print_expr(node->target, Level::postfix, target_flags);
    }
    if (node->optional_chain == OptionalChain::start)
        write("?.");
    // Without a source map builder the closing position is passed as -1 and is ignored.
    print_args(node->args, loc, source_map_ ? node->close_paren_loc : -1);
    if (wrap)
        write_byte(')');
}

void Printer::print_dot(EDot* node, uint8_t flags)
{
    bool wrap = false;
    uint8_t target_flags;
    // forbid_call travels down the member chain because `new` takes the first argument list it
    // meets: `new (a().b)()` prints as `new (a()).b()`, where a bare `a()` would be constructed
    // instead. A plain member access also makes an optional chain beneath it wrap, so `(a?.b).c`
    // stays distinct from `a?.b.c`.
    if (node->optional_chain == OptionalChain::none) {
        target_flags = (flags & forbid_call) | has_non_optional_chain_parent;
    } else {
        wrap = flags & has_non_optional_chain_parent;
        target_flags = flags & forbid_call;
    }
    if (wrap)
        write_byte('(');
    print_expr(node->target, Level::postfix, target_flags);
    std::string_view name = node->name.view();
    // A name that is not a valid identifier cannot follow a dot and prints as a quoted index:
    // `a["b-c"]`, or `a?.["b-c"]` at the start of an optional chain.
    if (is_identifier(name)) {
        if (node->optional_chain == OptionalChain::start) {
            write("?.");
        } else {
            // Directly after a number a dot would be read as its decimal point, so `1 .toString`
            // needs the space. prev_num_end_ holds the output position that is compared for this.
            if (prev_num_end_ == writer_.written)
                write_byte(' ');
            write_byte('.');
        }
        add_source_mapping(node->name_loc);
        if (options_.ascii_only)
            write_ascii_name(name, writer_);
        else
            write(name);
    } else {
        write(node->optional_chain == OptionalChain::start ? "?.[" : "[");
        print_quoted_utf8(name, false);
        write_byte(']');
    }
    if (wrap)
        write_byte(')');
}

void Printer::print_index(EIndex* node, uint8_t flags)
{
    bool wrap = false;
    uint8_t target_flags;
    if (node->optional_chain == OptionalChain::none) {
        target_flags = flags | has_non_optional_chain_parent;
    } else {
        wrap = flags & has_non_optional_chain_parent;
        target_flags = flags & ~has_non_optional_chain_parent;
    }
    if (wrap)
        write_byte('(');
    // followed_by_of is masked out: whatever the target prints is followed by `.`, `?.` or `[`, so
    // a name there does not stand directly before `of`.
    print_expr(node->target, Level::postfix,
               target_flags & (forbid_call | forbid_in | has_non_optional_chain_parent | discarded_result));
    bool started = node->optional_chain == OptionalChain::start;
    if (started)
        write("?.");
    // A private name is written with a dot, not in brackets, and has to be printed here since
    // print_expr skips such nodes. After `?.` no further dot is added, which gives `a?.#b`.
    if (node->index.is(ExprTag::e_private_identifier)) {
        if (!started)
            write_byte('.');
        add_source_mapping(node->index.loc);
        print_symbol(node->index.ref());
    } else {
        write_byte('[');
        add_source_mapping(node->index.loc);
        // Brackets delimit the index completely, so it prints at the lowest level with no flags: a
        // comma expression or an `in` needs no parentheses inside.
        print_expr(node->index, Level::lowest, 0);
        write_byte(']');
    }
    if (wrap)
        write_byte(')');
}

void Printer::print_template_text(TemplateContents& text)
{
    EString& s = text.cooked_or_raw;
    // Raw text is the tag's `raw` value: escaping its non-ASCII characters would change it.
    if (text.is_raw()) {
        write(s.bytes());
        return;
    }
    // An empty first piece may still have further pieces linked behind it, so both conditions are
    // needed before the text can be skipped.
    if (s.len == 0 && !s.next)
        return;
    if (s.next)
        s.resolve_rope(heap_);
    if (s.utf16())
        write_contents_utf16(std::u16string_view(s.units(), s.len), '`');
    else
        write_contents(s.bytes(), '`');
}

// Prints a template literal, first folding renamed property names into it when syntax is minified
// or the tree is a lazily exported value. If folding leaves no substitutions the result prints as
// a double-quoted string. Tagged templates are left out because the tag function receives the
// pieces separately and could observe the change.
void Printer::print_template(ETemplate* node, int32_t loc)
{
    // Declared at function level because `node` may point to it until the end of the function.
    ETemplate folded_copy;
    if (node->tag.is_absent() && (options_.minify_syntax || lazy_export_tree_) && !node->parts.empty()) {
        // Property names that the minifier renames are constants too.
        ETemplate copy = *node;
        List<TemplatePart> parts;
        bool changed = false;
        for (uint32_t i = 0; i < node->parts.len; ++i) {
            TemplatePart part = node->parts[i];
            if (part.value.is(ExprTag::e_name_of_symbol)) {
                // The parts list is copied only once a name is found. If the first one is at index
                // 2, parts 0 and 1 are appended at that moment, then part 2 with its name replaced
                // by a string, then all later parts. The tree's own list is not appended to.
                if (!changed) {
                    for (uint32_t j = 0; j < i; ++j)
                        parts.append(node->parts[j]);
                    changed = true;
                }
                Ref ref = part.value.as<ENameOfSymbol>()->ref;
                std::string_view name = name_of(symbols_ ? symbols_->follow(ref) : ref);
                part.value = append_string(EString::from_utf8(name), part.value.loc);
            }
            if (changed)
                parts.append(part);
        }
        // Without renamed names the visit pass has folded the constants already.
        if (changed)
            copy.parts = parts;
        if (changed && copy.head.is_raw())
            panic_with_message("internal error: entered unreachable code: TemplateContents::cooked_mut on non-Cooked variant");
        Expr result = changed ? copy.fold(heap_, -1) : Expr::absent();
        if (result.is(ExprTag::e_string)) {
            EString* s = result.as<EString>();
            s->resolve_rope(heap_);
            add_source_mapping(loc);
            write_byte('"');
            if (s->utf16())
                write_contents_utf16(std::u16string_view(s->units(), s->len), '"');
            else
                write_contents(s->bytes(), '"');
            write_byte('"');
            return;
        }
        if (result.is(ExprTag::e_template)) {
            folded_copy = *result.as<ETemplate>();
            node = &folded_copy;
        }
    }
    add_source_mapping(loc);
    if (node->tag.is_present())
        print_expr(node->tag, Level::postfix, 0);
    // Text pieces and substitutions alternate: the head comes first, then each part contributes
    // its expression and the text following it. The `${` and `}` delimit the expression, so it
    // prints at the lowest level.
    write_byte('`');
    print_template_text(node->head);
    for (TemplatePart& part : node->parts) {
        write("${");
        print_expr(part.value, Level::lowest, 0);
        write_byte('}');
        print_template_text(part.tail);
    }
    write_byte('`');
}

// Central dispatch for expressions: `level` is the precedence of the surroundings, and a node
// whose own precedence is not higher wraps itself. When the stack runs low nothing is written for
// the node and stack_overflow_ stays set, so a caller must check stack_overflow() before using the
// output.
void Printer::print_expr(Expr expr, Level level, uint8_t flags)
{
    if (!check_stack())
        return;
    // The position before this node writes anything. Comparing it with the recorded start
    // positions shows whether the node is the leftmost token, however deep it sits: in
    // `(function(){})()` the call writes nothing before its target, so the function still finds
    // itself at the statement start and wraps.
    int32_t here = writer_.written;
    switch (expr.tag) {
    // Missing nodes stand for array holes and print as nothing, the commas around them being
    // written by the array. Private names are printed by the parents that allow them, print_index
    // and print_binary.
    case ExprTag::e_missing:
    case ExprTag::e_private_identifier:
    case ExprTag::e_jsx_element:
        return;
    case ExprTag::e_unary: print_unary(expr.as<EUnary>(), expr.loc, level); return;
    case ExprTag::e_binary: print_binary(expr.as<EBinary>(), level, flags); return;
    case ExprTag::e_number:
        add_source_mapping(expr.loc);
        print_number(expr.number_value(), level);
        return;
    case ExprTag::e_array: {
        EArray* array = expr.as<EArray>();
        add_source_mapping(expr.loc);
        write_byte('[');
        if (array->items.empty()) {
            write_byte(']');
            return;
        }
        if (!array->is_single_line)
            indent_more();
        for (uint32_t i = 0; i < array->items.len; ++i) {
            if (i > 0)
                write_byte(',');
            if (!options_.minify_whitespace) {
                if (array->is_single_line) {
                    if (i > 0)
                        write_byte(' ');
                } else {
                    write_byte('\n');
                    print_indent();
                }
            }
            print_expr(array->items[i], Level::comma, 0);
        }
        // A trailing comma in an array literal does not count as an element, so a final hole needs
        // one more. For `a` followed by a hole the loop writes one comma and this adds the second:
        // `[a,,]` has length 2, while `[a,]` would have length 1.
        if (array->items.last().is(ExprTag::e_missing))
            write_byte(',');
        if (!array->is_single_line) {
            indent_less();
            print_newline();
            print_indent();
        }
        add_closing_source_mapping(expr.loc, source_map_ ? array->close_bracket_loc : -1);
        write_byte(']');
        return;
    }
    case ExprTag::e_object: {
        EObject* object = expr.as<EObject>();
        if (options_.json) {
            print_json_object(object);
            return;
        }
        // At the start of a statement or an arrow body a brace would open a block, hence `() =>
        // ({})`.
        bool wrap = here == stmt_start_ || here == arrow_expr_start_;
        if (wrap)
            write_byte('(');
        add_source_mapping(expr.loc);
        write_byte('{');
        if (!object->properties.empty()) {
            if (!object->is_single_line) {
                indent_more();
                print_newline();
                print_indent();
            } else {
                print_space();
            }
            for (uint32_t i = 0; i < object->properties.len; ++i) {
                if (i > 0) {
                    write_byte(',');
                    if (!options_.minify_whitespace) {
                        if (object->is_single_line) {
                            write_byte(' ');
                        } else {
                            write_byte('\n');
                            print_indent();
                        }
                    }
                }
                print_property(object->properties[i]);
            }
            if (object->is_single_line) {
                print_space();
            } else {
                indent_less();
                print_newline();
                print_indent();
            }
        }
        add_closing_source_mapping(expr.loc, source_map_ ? object->close_brace_loc : -1);
        write_byte('}');
        if (wrap)
            write_byte(')');
        return;
    }
    case ExprTag::e_spread:
        add_source_mapping(expr.loc);
        write("...");
        print_expr(expr.as<ESpread>()->value, Level::comma, 0);
        return;
    case ExprTag::e_new: {
        ENew* node = expr.as<ENew>();
        bool pure = node->is_pure && options_.emit_dce_annotations;
        bool wrap = level >= Level::call || (pure && level >= Level::postfix);
        if (wrap)
            write_byte('(');
        if (pure)
            print_pure_comment();
        print_space_before_identifier();
        add_source_mapping(expr.loc);
        write("new");
        print_space();
        // Both the level and forbid_call are needed: the level wraps a target that is itself a
        // call, and the flag reaches calls further down a member chain.
        print_expr(node->target, Level::new_, forbid_call);
        // An empty argument list can be dropped in `new X`, but not when something tighter
        // follows: `new X().y` without it would read as `new (X.y)`.
        if (!node->args.empty() || level >= Level::postfix)
            print_args(node->args, expr.loc, source_map_ ? node->close_parens_loc : -1);
        if (wrap)
            write_byte(')');
        return;
    }
    case ExprTag::e_call: print_call(expr.as<ECall>(), expr.loc, level, flags); return;
    case ExprTag::e_dot: print_dot(expr.as<EDot>(), flags); return;
    case ExprTag::e_index: print_index(expr.as<EIndex>(), flags); return;
    case ExprTag::e_function: {
        const FunctionDef& func = expr.as<EFunction>()->func;
        // At the start of a statement or after `export default`, the keyword would begin a
        // declaration instead of an expression. Classes below follow the same rule.
        bool wrap = here == stmt_start_ || here == export_default_start_;
        if (wrap)
            write_byte('(');
        print_space_before_identifier();
        add_source_mapping(expr.loc);
        if (func.flags & FunctionDef::is_async)
            write("async ");
        write("function");
        if (func.flags & FunctionDef::is_generator) {
            write_byte('*');
            print_space();
        }
        if (!func.name.ref.is_null()) {
            print_space_before_identifier();
            add_source_mapping(func.name.loc);
            print_symbol(func.name.ref);
        }
        print_params_and_body(func);
        if (wrap)
            write_byte(')');
        return;
    }
    case ExprTag::e_class: {
        const ClassDef& class_def = expr.as<EClass>()->class_def;
        bool wrap = here == stmt_start_ || here == export_default_start_;
        if (wrap)
            write_byte('(');
        print_space_before_identifier();
        add_source_mapping(expr.loc);
        write("class");
        if (!class_def.class_name.ref.is_null()) {
            write_byte(' ');
            add_source_mapping(class_def.class_name.loc);
            print_symbol(class_def.class_name.ref);
        }
        print_class_body(class_def);
        if (wrap)
            write_byte(')');
        return;
    }
    case ExprTag::e_arrow: {
        EArrow* arrow = expr.as<EArrow>();
        bool wrap = level >= Level::assign;
        if (arrow->is_async)
            add_source_mapping(expr.loc);
        if (wrap)
            write_byte('(');
        if (arrow->is_async) {
            print_space_before_identifier();
            write("async");
            print_space();
        }
        // `x=>x`: a lone plain parameter needs no parentheses.
        if (options_.minify_whitespace && arrow->args.len == 1 && !arrow->has_rest_arg
            && arrow->args[0].binding.tag == BindingTag::b_identifier && arrow->args[0].default_value.is_absent()) {
            add_source_mapping(expr.loc);
            print_binding(arrow->args[0].binding);
        } else {
            print_parameter_list(expr.loc, arrow->args, arrow->has_rest_arg);
        }
        print_whitespacer(" => ", "=>");
        // The short form needs exactly one return statement that has a value; anything else prints
        // as a block. The start position is recorded so that a body beginning with an object
        // literal is wrapped. Level::comma wraps `a, b`, and forbid_in protects an arrow that
        // stands in a for-loop head.
        if (arrow->prefer_expr && arrow->body.len == 1 && arrow->body[0].is(StmtTag::s_return) &&
            arrow->body[0].as<SReturn>()->value.is_present()) {
            arrow_expr_start_ = writer_.written;
            print_expr(arrow->body[0].as<SReturn>()->value, Level::comma, forbid_in);
        } else {
            print_block(-1, arrow->body, -1, StmtContext::function_body);
        }
        if (wrap)
            write_byte(')');
        return;
    }
    case ExprTag::e_if: {
        EIf* node = expr.as<EIf>();
        bool wrap = level >= Level::conditional;
        // Inside parentheses `in` can no longer be mistaken for part of a loop head, so the
        // restriction is lifted for the operands.
        if (wrap) {
            write_byte('(');
            flags &= ~forbid_in;
        }
        // At Level::conditional a conditional used as the test is wrapped, `(a ? b : c) ? d : e`,
        // since the operator groups to the right. The middle operand takes no flags because the
        // grammar allows `in` between `?` and `:`; the last one still carries forbid_in.
        print_expr(node->test, Level::conditional, flags);
        print_space();
        write_byte('?');
        print_space();
        print_expr(node->yes, Level::yield, 0);
        print_space();
        write_byte(':');
        print_space();
        print_expr(node->no, Level::yield, flags & forbid_in);
        if (wrap)
            write_byte(')');
        return;
    }
    case ExprTag::e_await: {
        bool wrap = level >= Level::prefix;
        if (wrap)
            write_byte('(');
        print_space_before_identifier();
        add_source_mapping(expr.loc);
        write("await");
        print_space();
        print_expr(expr.as<EAwait>()->value, Level::exponent, 0);
        if (wrap)
            write_byte(')');
        return;
    }
    case ExprTag::e_yield: {
        EYield* node = expr.as<EYield>();
        bool wrap = level >= Level::assign;
        if (wrap)
            write_byte('(');
        print_space_before_identifier();
        add_source_mapping(expr.loc);
        write("yield");
        // The star is written only together with a value, as `yield*` needs an operand. A bare
        // `yield` ends after the keyword.
        if (node->value.is_present()) {
            if (node->is_star)
                write_byte('*');
            print_space();
            print_expr(node->value, Level::yield, 0);
        }
        if (wrap)
            write_byte(')');
        return;
    }
    case ExprTag::e_import: {
        EImport* node = expr.as<EImport>();
        // With an import record the path is known and the shared require/import printer takes
        // over. Without one the argument is an arbitrary expression, evaluated when the output
        // runs.
        if (node->import_record_index != EImport::no_record) {
            add_source_mapping(expr.loc);
            print_require_or_import(node->import_record_index, false, node->options, level, flags);
            return;
        }
        bool wrap = level >= Level::new_ || (flags & forbid_call);
        if (wrap)
            write_byte('(');
        print_space_before_identifier();
        add_source_mapping(expr.loc);
        if (options_.module_format == 3) {
            print_symbol(options_.dev_registry_ref);
            write(".dynamicImport(");
        } else {
            write("import(");
        }
        print_expr(node->expr, Level::comma, 0);
        if (node->options.is_present() && !node->options.is(ExprTag::e_missing)) {
            print_whitespacer(", ", ",");
            print_expr(node->options, Level::comma, 0);
        }
        write_byte(')');
        if (wrap)
            write_byte(')');
        return;
    }
    case ExprTag::e_template: print_template(expr.as<ETemplate>(), expr.loc); return;
    case ExprTag::e_reg_exp:
        add_source_mapping(expr.loc);
        print_reg_exp_text(expr.as<ERegExp>()->value.view());
        return;

    // Leaves.
    case ExprTag::e_this: print_space_before_identifier(); add_source_mapping(expr.loc); write("this"); return;
    case ExprTag::e_null: print_space_before_identifier(); add_source_mapping(expr.loc); write("null"); return;
    case ExprTag::e_super: print_space_before_identifier(); add_source_mapping(expr.loc); write("super"); return;
    case ExprTag::e_new_target:
        print_space_before_identifier();
        add_source_mapping(expr.loc);
        write("new.target");
        return;
    case ExprTag::e_boolean:
    case ExprTag::e_branch_boolean: {
        bool value = expr.boolean_value();
        add_source_mapping(expr.loc);
        // `!0` and `!1` are unary expressions and need parentheses in tight positions, as in
        // `(!0).x`. They begin with a symbol, so no space is needed after a keyword: `return!0`.
        if (options_.minify_syntax) {
            if (level >= Level::prefix)
                write(value ? "(!0)" : "(!1)");
            else
                write(value ? "!0" : "!1");
        } else {
            print_space_before_identifier();
            write(value ? "true" : "false");
        }
        return;
    }
    case ExprTag::e_big_int:
        print_space_before_identifier();
        add_source_mapping(expr.loc);
        write(expr.as<EBigInt>()->value.view());
        write_byte('n');
        return;
    case ExprTag::e_string: {
        EString* s = expr.as<EString>();
        if (s->next)
            s->resolve_rope(heap_);
        add_source_mapping(expr.loc);
        if (s->prefer_template && !options_.minify_syntax) {
            write_byte('`');
            if (s->utf16())
                write_contents_utf16(std::u16string_view(s->units(), s->len), '`');
            else
                write_contents(s->bytes(), '`');
            write_byte('`');
        } else {
            print_quoted_string_node(*s, true);
        }
        return;
    }
    case ExprTag::e_undefined:
        add_source_mapping(expr.loc);
        print_undefined(expr.loc, level);
        return;
    case ExprTag::e_identifier: {
        std::string_view name = name_of(expr.ref());
        // A loop head cannot begin with the bare name `let` in `for (let of x)`, nor with `async`
        // directly before `of`. The test uses the printed name, since renaming decides what the
        // parser will see.
        bool wrap = here == for_in_of_init_start_ && (name == "let" || (name == "async" && (flags & followed_by_of)));
        if (wrap)
            write_byte('(');
        print_space_before_identifier();
        add_source_mapping(expr.loc);
        if (options_.ascii_only)
            write_ascii_name(name, writer_);
        else
            write(name);
        if (wrap)
            write_byte(')');
        return;
    }
    case ExprTag::e_import_identifier: {
        print_space_before_identifier();
        add_source_mapping(expr.loc);
        Ref namespace_ref;
        std::string_view member;
        if (import_member(expr.ref(), namespace_ref, member)) {
            print_namespace_member(namespace_ref, member);
            return;
        }
        print_symbol(expr.ref());
        return;
    }
    case ExprTag::e_inlined_enum: {
        EInlinedEnum* node = expr.as<EInlinedEnum>();
        print_expr(node->value, level, flags);
        std::string_view comment = node->comment.view();
        bool closes_comment = comment.size() > 1 && comment.find("*/") != std::string_view::npos;
        if (!options_.minify_whitespace && !options_.minify_identifiers && !closes_comment) {
            write(" /* ");
            write(node->comment.view());
            write(" */");
        }
        return;
    }
    case ExprTag::e_name_of_symbol: {
        ENameOfSymbol* node = expr.as<ENameOfSymbol>();
        // The string must equal the name the property is given after renaming, so links to a
        // merged symbol are followed before the name is looked up.
        std::string_view name = name_of(symbols_ ? symbols_->follow(node->ref) : node->ref);
        add_source_mapping(expr.loc);
        if (!options_.minify_whitespace && node->has_property_key)
            write(" /* @__KEY__ */");
        write_byte('"');
        write_contents(name, '"');
        write_byte('"');
        return;
    }
    case ExprTag::e_require_string:
        if (options_.commonjs_exports_form)
            return;
        // The second half of the pair is all ones when the call is not an unwrapped require; any
        // other value selects the unwrapped form.
        print_require_or_import(expr.data.pair.first, expr.data.pair.second != 0xffffffffu, Expr::absent(), level, flags);
        return;
    case ExprTag::e_require_call_target:
        print_space_before_identifier();
        add_source_mapping(expr.loc);
        // A configured require symbol wins over the dev-server registry, which wins over the plain
        // global name. The resolve and main forms below choose in the same order.
        if (options_.require_ref) {
            print_symbol(*options_.require_ref);
        } else if (options_.module_format == 3) {
            print_symbol(options_.dev_registry_ref);
            write(".require");
        } else {
            write("require");
        }
        return;
    case ExprTag::e_require_resolve_call_target:
        print_space_before_identifier();
        add_source_mapping(expr.loc);
        if (options_.require_ref) {
            print_symbol(*options_.require_ref);
            write(".resolve");
        } else if (options_.module_format == 3) {
            print_symbol(options_.dev_registry_ref);
            write(".requireResolve");
        } else {
            write("require.resolve");
        }
        return;
    case ExprTag::e_require_main:
        print_space_before_identifier();
        add_source_mapping(expr.loc);
        if (options_.require_ref) {
            print_symbol(*options_.require_ref);
            write(".main");
        } else if (options_.module_format == 3) {
            write("false");
        } else {
            write("require.main");
        }
        return;
    case ExprTag::e_import_meta:
        print_space_before_identifier();
        add_source_mapping(expr.loc);
        if (options_.module_format == 3) {
            print_symbol(options_.dev_registry_ref);
            write(".importMeta");
        } else if (options_.import_meta_ref.tag() != Ref::Tag::invalid && !options_.import_meta_ref.is_null()) {
            print_symbol(options_.import_meta_ref);
        } else {
            write("import.meta");
        }
        return;
    case ExprTag::e_import_meta_main: {
        // A nonzero spare byte means the expression was negated. The negation goes into the
        // operator, `require.main != module`, or in front, `!import.meta.main`. The comparison is
        // used for format 0 with Node as the target.
        bool inverted = expr.spare[0] != 0;
        if (options_.module_format == 0 && options_.target == 3) {
            print_space_before_identifier();
            add_source_mapping(expr.loc);
            if (options_.require_ref)
                print_symbol(*options_.require_ref);
            else
                write("require");
            if (inverted)
                print_whitespacer(".main != ", ".main!=");
            else
                print_whitespacer(".main == ", ".main==");
            if (options_.require_ref) {
                print_symbol(*options_.require_ref);
                write(".module");
            } else {
                write("module");
            }
            return;
        }
        if (inverted) {
            add_source_mapping(expr.loc);
            write_byte('!');
        } else {
            print_space_before_identifier();
            add_source_mapping(expr.loc);
        }
        write("import.meta.main");
        return;
    }
    // This node holds the entire call, unlike the call-target node above, so it checks its record
    // index and prints the path as a string argument itself.
    case ExprTag::e_require_resolve_string: {
        uint32_t index = expr.data.pair.first;
        if (index >= import_records_.size())
            panic_fmt("index out of bounds: import record %u of %zu", index, import_records_.size());
        bool wrap = level >= Level::new_ || (flags & forbid_call);
        if (wrap)
            write_byte('(');
        print_space_before_identifier();
        if (options_.require_ref) {
            print_symbol(*options_.require_ref);
            write(".resolve");
        } else if (options_.module_format == 3) {
            print_symbol(options_.dev_registry_ref);
            write(".requireResolve");
        } else {
            write("require.resolve");
        }
        write_byte('(');
        print_quoted_utf8(import_records_[index].path, true);
        write_byte(')');
        if (wrap)
            write_byte(')');
        return;
    }
    case ExprTag::e_commonjs_export_identifier:
        // Only the CommonJS output form keeps a table of named exports to print these through;
        // without one the node prints nothing.
        print_space_before_identifier();
        add_source_mapping(expr.loc);
        return;
    case ExprTag::e_special: {
        // The first half of the pair is the kind. The second half is read as an import record
        // index only in the default branch, which prints that record's path as a string.
        auto kind = SpecialKind(expr.data.pair.first);
        auto registry_member = [&](std::string_view member) {
            add_source_mapping(expr.loc);
            print_symbol(options_.dev_registry_ref);
            write(member);
        };
        switch (kind) {
        case SpecialKind::module_exports:
            print_space_before_identifier();
            add_source_mapping(expr.loc);
            if (options_.commonjs_module_exports_form) {
                if (!options_.module_ref.is_null() && options_.module_ref.tag() != Ref::Tag::invalid)
                    print_symbol(options_.module_ref);
                else
                    write("module");
                write(".exports");
            } else if (!options_.exports_ref.is_null() && options_.exports_ref.tag() != Ref::Tag::invalid) {
                print_symbol(options_.exports_ref);
            } else {
                write("exports");
            }
            return;
        case SpecialKind::hot_enabled: registry_member(".indirectHot"); return;
        case SpecialKind::hot_disabled:
            add_source_mapping(expr.loc);
            print_undefined(expr.loc, level);
            return;
        case SpecialKind::hot_data: registry_member(".data"); return;
        case SpecialKind::hot_accept: registry_member(".accept"); return;
        case SpecialKind::hot_accept_visited: registry_member(".acceptSpecifiers"); return;
        default: {
            uint32_t index = expr.data.pair.second;
            if (index >= import_records_.size())
                panic_fmt("index out of bounds: import record %u of %zu", index, import_records_.size());
            add_source_mapping(expr.loc);
            print_quoted_utf8(import_records_[index].path, true);
            return;
        }
        }
    }
    // Reaching this with an unhandled tag stops the process, so a new expression tag needs its own
    // case above before it can be printed.
    default: {
        std::string message = "The printer cannot print ";
        message += tag_name(expr.tag);
        message += " yet";
        panic_with_message(message);
    }
    }
}

namespace {

// A default reference in BundledModuleRefs carries the invalid tag, meaning none. That is a
// separate state from a null reference, which is why some callers test both.
bool is_present_ref(Ref ref) { return ref.tag() != Ref::Tag::invalid; }

} // namespace

void Printer::print_missing_module_throw(std::string_view path)
{
    // `throw` is a statement, so it is put into an arrow function that is called on the spot and
    // can stand where an expression is expected.
    write("(()=>{throw new Error(\"Cannot require module \"+");
    print_quoted_utf8(path, false);
    write(");})()");
}

// The import records carry no conversion-helper, disabled-path or built-in flags yet, so those
// forms are never chosen here.
void Printer::print_require_or_import(uint32_t record_index, bool unwrapped, Expr import_options, Level level,
                                      uint8_t flags)
{
    bool wrap = level >= Level::new_ || (flags & forbid_call);
    if (wrap)
        write_byte('(');
    if (record_index >= import_records_.size())
        panic_fmt("index out of bounds: import record %u of %zu", record_index, import_records_.size());
    const ImportRecord& record = import_records_[record_index];
    bool dynamic = record.kind == ImportKind::dynamic_import;
    // A source index means the module is in the same output, so nothing is loaded by path: the
    // text calls its wrapper, reads its exports, or both.
    if (record.source_index != ImportRecord::no_source) {
        // Without a query both references stay invalid, so neither a wrapper call nor an exports
        // read is printed.
        BundledModuleRefs refs;
        if (options_.module_query.query)
            refs = options_.module_query.query(options_.module_query.context, record.source_index, unwrapped);
        // When the result is not used only the wrapper call matters, so the exports reference is
        // dropped: `init(), exports` shrinks to `init()`.
        if (flags & discarded_result)
            refs.exports_ref = Ref { 0 };
        bool has_wrapper = is_present_ref(refs.wrapper_ref);
        bool has_exports = is_present_ref(refs.exports_ref);
        // An async wrapper already returns a promise, so the exports are chained onto it,
        // `init().then(() => exports)`, and no `Promise.resolve()` is needed.
        if (dynamic && refs.is_async_wrapper) {
            print_space_before_identifier();
            print_symbol(refs.wrapper_ref);
            write("()");
            if (has_exports) {
                write(".then(() => ");
                print_space_before_identifier();
                print_symbol(refs.exports_ref);
                write_byte(')');
            }
        } else {
            bool side_effects = has_wrapper || has_exports || unwrapped;
            if (dynamic) {
                print_space_before_identifier();
                write("Promise.resolve()");
                if (side_effects) {
                    write(".then(() => ");
                    // What follows is now the body of an arrow function, not the surrounding
                    // expression. Raising the level makes the comma pair below wrap:
                    // `Promise.resolve().then(() => (init(), exports))`. Unwrapped, the comma
                    // would separate two arguments of `then`.
                    level = Level::comma;
                }
            }
            // The comma pair needs its own parentheses unless it stands at the lowest level, where
            // `init(), exports` is complete by itself.
            bool comma_wrap = has_wrapper && has_exports && level > Level::lowest;
            if (comma_wrap)
                write_byte('(');
            if (!unwrapped) {
                if (has_wrapper) {
                    print_space_before_identifier();
                    print_symbol(refs.wrapper_ref);
                    write("()");
                    if (has_exports) {
                        write_byte(',');
                        print_space();
                    }
                }
                if (has_exports) {
                    // Only the require form passes the exports object through the helper; a
                    // dynamic import hands it over as it is.
                    const bool convert = !dynamic && is_present_ref(options_.to_commonjs_ref);
                    if (convert) {
                        print_symbol(options_.to_commonjs_ref);
                        write_byte('(');
                    }
                    print_symbol(refs.exports_ref);
                    if (convert)
                        write_byte(')');
                }
            } else if (!refs.exports_ref.is_null() && has_exports) {
                print_symbol(refs.exports_ref);
            }
            if (comma_wrap)
                write_byte(')');
            // Closes the `.then(` opened above, under the same two conditions.
            if (dynamic && side_effects)
                write_byte(')');
        }
    } else if (dynamic) {
        print_space_before_identifier();
        if (options_.module_format == 3)
            panic_with_message("The dev-server format needs the import record's display path");
        write("import(");
        print_import_record_path(record);
        if (import_options.is_present() && !import_options.is(ExprTag::e_missing)) {
            write_byte(',');
            print_space();
            print_expr(import_options, Level::comma, 0);
        }
        write_byte(')');
    } else {
        print_space_before_identifier();
        if (options_.module_format == 3)
            panic_with_message("The dev-server format needs the import record's display path");
        if (options_.require_ref)
            print_symbol(*options_.require_ref);
        else
            write("require");
        write_byte('(');
        print_import_record_path(record);
        write_byte(')');
    }
    if (wrap)
        write_byte(')');
}

} // namespace kiv::printer
