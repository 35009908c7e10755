// Bindings, parameter lists, function bodies, object members and class bodies.

#include <cmath>

#include "base/identifier.h"
#include "base/panic.h"
#include "toolchain/printer/printer.h"

namespace kiv::printer {

using namespace ast;

namespace {

bool is_ascii_identifier(std::u16string_view units) { return is_ascii_identifier_utf16(units); }

// Compares code units with bytes one for one and decodes nothing, so the result is only meaningful
// for ASCII text; the callers test the units with is_ascii_identifier first. Without that, the two
// units U+00C3 U+00A9 would equal the bytes C3 A9, which in UTF-8 are the single character U+00E9.
bool utf16_equals_utf8(std::u16string_view units, std::string_view bytes)
{
    if (units.size() != bytes.size())
        return false;
    for (size_t i = 0; i < units.size(); ++i)
        if (units[i] != static_cast<unsigned char>(bytes[i]))
            return false;
    return true;
}

} // namespace

void Printer::print_equals_value(Expr value)
{
    // The value is printed at Level::comma because it sits inside a comma-separated list, where a
    // bare comma would end the element.
    print_equals_sign();
    print_expr(value, Level::comma, 0);
}

// Handles nested patterns by recursion: array items come straight back here, object properties
// come back through print_property_binding.
void Printer::print_binding(Binding binding)
{
    // Recursion depth follows the nesting of the pattern, so when the stack check fails the
    // binding is left out and nothing is written for it.
    if (!check_stack())
        return;
    switch (binding.tag) {
    case BindingTag::b_identifier:
        print_space_before_identifier();
        add_source_mapping(binding.loc);
        print_symbol(binding.as<BIdentifier>()->ref);
        return;
    // A hole writes no text of its own; the commas around it come from the array loop below.
    case BindingTag::b_missing: return;
    case BindingTag::b_array: {
        BArray* array = binding.as<BArray>();
        write_byte('[');
        if (!array->items.empty()) {
            if (!array->is_single_line)
                indent_more();
            for (uint32_t i = 0; i < array->items.len; ++i) {
                if (i > 0) {
                    write_byte(',');
                    if (array->is_single_line)
                        print_space();
                }
                if (!array->is_single_line) {
                    print_newline();
                    print_indent();
                }
                bool last = i + 1 == array->items.len;
                // The rest marker belongs to the pattern as a whole, not to an item, and it
                // applies to the last item only.
                if (array->has_spread && last)
                    write("...");
                const ArrayBindingItem& item = array->items[i];
                print_binding(item.binding);
                if (item.default_value.is_present())
                    print_equals_value(item.default_value);
                // JavaScript ignores one trailing comma in an array pattern, so a final hole needs
                // an extra one. Items a and hole give "[a, ,]", still two elements; "[a,]" would
                // have just one.
                if (last && item.binding.tag == BindingTag::b_missing)
                    write_byte(',');
            }
            if (!array->is_single_line) {
                indent_less();
                print_newline();
                print_indent();
            }
        }
        write_byte(']');
        return;
    }
    case BindingTag::b_object: {
        BObject* object = binding.as<BObject>();
        write_byte('{');
        // An empty pattern skips all spacing and prints as "{}".
        if (!object->properties.empty()) {
            if (!object->is_single_line)
                indent_more();
            for (uint32_t i = 0; i < object->properties.len; ++i) {
                if (i > 0)
                    write_byte(',');
                if (object->is_single_line) {
                    print_space();
                } else {
                    print_newline();
                    print_indent();
                }
                print_property_binding(object->properties[i]);
            }
            if (!object->is_single_line) {
                indent_less();
                print_newline();
                print_indent();
            } else {
                print_space();
            }
        }
        write_byte('}');
        return;
    }
    default: panic_with_message("Unexpected binding in the printer");
    }
}

void Printer::print_property_binding(const PropertyBinding& property)
{
    // Completes a property whose key is already written: colon, target, then the default if there
    // is one, as in "key: target = 1".
    auto rest = [&] {
        write_byte(':');
        print_space();
        print_binding(property.value);
        if (property.default_value.is_present())
            print_equals_value(property.default_value);
    };
    auto bracket_form = [&] {
        write_byte('[');
        print_expr(property.key, Level::comma, 0);
        write_byte(']');
        rest();
    };
    // A rest property has no key to print, so it is finished before the key is looked at.
    if (property.flags & PropertyBinding::is_spread) {
        write("...");
        print_binding(property.value);
        if (property.default_value.is_present())
            print_equals_value(property.default_value);
        return;
    }
    bool computed = property.flags & PropertyBinding::is_computed;
    if (property.key.is(ExprTag::e_number)) {
        double value = property.key.number_value();
        // A numeric key may stand without brackets only if it prints as a single property name.
        // signbit is used so that -0.0 counts as negative along with -1, which becomes "[-1]".
        // Positive infinity stays plain only when infinity_name is set and minify_syntax is off.
        bool plain = !computed && !std::signbit(value) &&
                     (std::isfinite(value) || std::isnan(value) ||
                      (options_.infinity_name && !options_.minify_syntax));
        if (!plain) {
            bracket_form();
            return;
        }
        print_expr(property.key, Level::lowest, 0);
        rest();
        return;
    }
    // Tested before the string case, so a computed string key keeps its brackets and is never
    // shortened.
    if (computed) {
        bracket_form();
        return;
    }
    if (property.key.is(ExprTag::e_string)) {
        EString* key = property.key.as<EString>();
        // The string may be a chain of pieces; it is resolved before its length and contents are
        // read.
        if (key->next)
            key->resolve_rope(heap_);
        add_source_mapping(property.key.loc);
        // Only an identifier target can share its text with the key. A nested pattern needs the
        // explicit "key:" in front.
        bool shorthand_possible = property.value.tag == BindingTag::b_identifier;
        if (key->utf16()) {
            std::u16string_view units(key->units(), key->len);
            if (is_ascii_identifier(units)) {
                print_space_before_identifier();
                write_utf16_text(units, writer_);
                // The comparison uses the name from name_of, so key a with target name a prints "{
                // a }", while target name t falls through to "{ a: t }". The shorthand return must
                // still write the default, giving "{ a = 1 }".
                if (shorthand_possible && utf16_equals_utf8(units, name_of(property.value.as<BIdentifier>()->ref))) {
                    if (property.default_value.is_present())
                        print_equals_value(property.default_value);
                    return;
                }
            } else {
                print_quoted_string_node(*key, false);
            }
        } else {
            std::string_view bytes = key->bytes();
            print_space_before_identifier();
            if (is_identifier(bytes)) {
                write(bytes);
                if (shorthand_possible && name_of(property.value.as<BIdentifier>()->ref) == bytes) {
                    if (property.default_value.is_present())
                        print_equals_value(property.default_value);
                    return;
                }
            } else {
                print_quoted_utf8(bytes, false);
            }
        }
        // Reached by quoted keys and by identifier keys whose target has a different name or is a
        // pattern.
        rest();
        return;
    }
    print_expr(property.key, Level::lowest, 0);
    rest();
}

void Printer::print_parameter_list(int32_t loc, const List<Arg>& args, bool has_rest)
{
    add_source_mapping(loc);
    write_byte('(');
    for (uint32_t i = 0; i < args.len; ++i) {
        if (i > 0) {
            write_byte(',');
            print_space();
        }
        if (has_rest && i + 1 == args.len)
            write("...");
        print_binding(args[i].binding);
        if (args[i].default_value.is_present())
            print_equals_value(args[i].default_value);
    }
    write_byte(')');
}

// Prints everything after a function's name, so methods and accessors can use it without the
// function keyword. Locations are passed as -1 when there is no source map.
void Printer::print_params_and_body(const FunctionDef& func)
{
    print_parameter_list(source_map_ ? func.open_parens_loc : -1, func.args, func.flags & FunctionDef::has_rest_arg);
    print_space();
    print_block(source_map_ ? func.body_loc : -1, func.body, -1, StmtContext::function_body);
}

// Writes a string key; true when the member was shorthand and is complete.
bool Printer::print_string_key(Expr key, Expr value, bool written_shorthand)
{
    EString* string = key.as<EString>();
    // Accepts an import identifier only if import_member finds nothing for it. The two
    // out-parameters are discarded; only the success of the lookup matters.
    auto is_plain_import = [&](Expr v) {
        if (!v.is(ExprTag::e_import_identifier))
            return false;
        Ref ref = symbols_ ? symbols_->follow(v.ref()) : v.ref();
        Ref namespace_ref;
        std::string_view member;
        return !ref.is_null() && !is_source_contents_slice(ref) && !import_member(ref, namespace_ref, member);
    };
    if (string->utf16()) {
        std::u16string_view units(string->units(), string->len);
        if (!is_ascii_identifier(units)) {
            // Shorthand needs an identifier key, so a quoted key returns false and the caller goes
            // on to write the value.
            print_quoted_string_node(*string, false);
            return false;
        }
        print_space_before_identifier();
        write_utf16_text(units, writer_);
        if (value.is(ExprTag::e_identifier) && (written_shorthand || utf16_equals_utf8(units, name_of(value.ref()))))
            return true;
        return is_plain_import(value) && utf16_equals_utf8(units, name_of(value.ref()));
    }
    if (string->next)
        string->resolve_rope(heap_);
    std::string_view bytes = string->bytes();
    print_space_before_identifier();
    if (!is_identifier(bytes)) {
        print_quoted_string_node(*string, false);
        return false;
    }
    write(bytes);
    // A byte key is shortened when the value's name equals it, so key a with value a becomes just
    // "a".
    if (value.is(ExprTag::e_identifier) && name_of(value.ref()) == bytes)
        return true;
    return is_plain_import(value) && name_of(value.ref()) == bytes;
}

// Writes one member in order: modifiers, key, then value or method body, then initializer.
// print_class_body calls it for everything except static blocks and adds the terminator itself.
void Printer::print_property(const Property& property)
{
    if (property.kind == Property::spread) {
        if (property.value.is_absent())
            panic_with_message("infallible: prop has value");
        write("...");
        print_expr(property.value, Level::comma, 0);
        return;
    }
    if (property.flags & Property::is_static) {
        write("static");
        print_space();
    }
    switch (property.kind) {
    case Property::get: print_space_before_identifier(); write("get"); print_space(); break;
    case Property::set: print_space_before_identifier(); write("set"); print_space(); break;
    case Property::auto_accessor: print_space_before_identifier(); write("accessor"); print_space(); break;
    default: break;
    }
    Expr value = property.value;
    bool is_function = value.is(ExprTag::e_function);
    bool is_method = property.flags & Property::is_method;
    if (is_function && is_method) {
        const FunctionDef& func = value.as<EFunction>()->func;
        if (func.flags & FunctionDef::is_async) {
            print_space_before_identifier();
            write("async");
        }
        if (func.flags & FunctionDef::is_generator)
            write_byte('*');
        // Gives "async* name". A plain async method adds no space here; an identifier key requests
        // its own through print_space_before_identifier.
        if ((func.flags & FunctionDef::is_async) && (func.flags & FunctionDef::is_generator))
            print_space();
    }
    // A value with no key is printed as a bare expression, after any modifiers.
    if (value.is_present() && property.key.is_absent()) {
        print_expr(value, Level::comma, 0);
        return;
    }
    if (property.key.is_absent())
        panic_with_message("infallible: prop has key");
    bool computed = property.flags & Property::is_computed;
    if (property.key.is(ExprTag::e_number) && !computed) {
        double number = property.key.number_value();
        // Brackets exactly the numbers that print_property_binding does not treat as plain, such
        // as -0.0; NaN without a sign bit stays unbracketed.
        if (std::signbit(number) ||
            (std::isinf(number) && (!options_.infinity_name || options_.minify_syntax)))
            computed = true;
    }
    // For these kinds a function value is printed in method form even when is_method is not set,
    // so a getter comes out as "get x() {...}" and not with a colon.
    bool always_method = property.kind == Property::get || property.kind == Property::set ||
                         property.kind == Property::declare || property.kind == Property::abstract_ ||
                         property.kind == Property::class_static_block_;
    // Finishes a member once its key is out. A class field has no value, so it skips the colon and
    // prints only its initializer, as in "x = 1".
    auto tail = [&] {
        if (is_function && (is_method || always_method)) {
            print_params_and_body(value.as<EFunction>()->func);
            return;
        }
        if (value.is_present()) {
            write_byte(':');
            print_space();
            print_expr(value, Level::comma, 0);
        }
        if (property.initializer.is_present())
            print_equals_value(property.initializer);
    };
    if (computed) {
        write_byte('[');
        print_expr(property.key, Level::comma, 0);
        write_byte(']');
        tail();
        return;
    }
    if (property.key.is(ExprTag::e_private_identifier)) {
        add_source_mapping(property.key.loc);
        print_symbol(property.key.ref());
    } else if (property.key.is(ExprTag::e_string)) {
        add_source_mapping(property.key.loc);
        // True means the key already stands for the value, so calling tail would print the value a
        // second time. Only the initializer is left to write.
        if (print_string_key(property.key, value, property.flags & Property::was_shorthand)) {
            if (property.initializer.is_present())
                print_equals_value(property.initializer);
            return;
        }
    } else {
        print_expr(property.key, Level::lowest, 0);
    }
    tail();
}

void Printer::print_class_body(const ClassDef& class_def)
{
    if (class_def.extends.is_present()) {
        write(" extends");
        print_space();
        // A class heritage must be a left-hand-side expression, hence the high level
        // Level::postfix.
        print_expr(class_def.extends, Level::postfix, 0);
    }
    print_space();
    add_source_mapping(source_map_ ? class_def.body_loc : -1);
    write_byte('{');
    print_newline();
    indent_more();
    for (const Property& member : class_def.properties) {
        // Writes the semicolon left pending by the previous field, if any. Deferring it lets the
        // last field in minified output go without one.
        print_semicolon_if_needed();
        print_indent();
        // A static block takes its statements from class_static_block, not from value, and needs
        // no terminator, so it skips the check below.
        if (member.kind == Property::class_static_block_) {
            if (!member.class_static_block)
                panic_with_message("infallible: prop has value");
            write("static");
            print_space();
            print_block(source_map_ ? member.class_static_block->loc : -1, member.class_static_block->stmts, -1,
                        StmtContext::function_body);
            print_newline();
            continue;
        }
        print_property(member);
        // No value means a field, which needs a semicolon: "x" followed by a member "[y]" would
        // otherwise parse as one expression or name. Methods end at their closing brace.
        if (member.value.is_absent()) {
            if (options_.minify_whitespace)
                needs_semicolon_ = true;
            else
                write(";\n");
        } else {
            print_newline();
        }
    }
    // The closing brace ends the last field. The flag is printer-wide state, so leaving it set
    // would put a stray semicolon after the class.
    needs_semicolon_ = false;
    indent_less();
    if (options_.indent_level >= 1)
        print_indent();
    // The mapping is added before the brace is written so that it points at the brace itself.
    add_closing_source_mapping(class_def.body_loc, source_map_ ? class_def.close_brace_loc : -1);
    write_byte('}');
}

} // namespace kiv::printer
