// JSX elements become calls: the classic runtime calls the configured factory (React.createElement),
// the automatic runtime calls jsx, jsxs or jsxDEV imported from the JSX runtime module.

#include "toolchain/parser/parser_internal.h"

namespace kiv::parser {

// A known name whose slot is still unfilled and a name that matches no kind both give nullopt, so
// a caller can't tell the two apart.
std::optional<Ref> JsxImportSymbols::get_by_name(std::string_view name) const
{
    for (uint8_t kind = 0; kind < count; ++kind)
        if (kind_name(Kind(kind)) == name)
            return slots[kind];
    return std::nullopt;
}

// The order is fixed and does not follow first use. createElement gets no entry here even when its
// slot is filled. The views point at string literals, so they stay valid after the parser is gone.
std::vector<std::string_view> JsxImportSymbols::runtime_import_names() const
{
    std::vector<std::string_view> names;
    // lower_jsx_element picks between these two by options_.jsx.development; if both slots were
    // filled, jsx would win.
    if (slots[jsx])
        names.push_back("jsx");
    else if (slots[jsxDEV])
        names.push_back("jsxDEV");
    if (slots[jsxs])
        names.push_back("jsxs");
    if (slots[Fragment])
        names.push_back("Fragment");
    return names;
}

Expr Parser::jsx_runtime_identifier(JsxImportSymbols::Kind kind, int32_t at)
{
    std::optional<Ref>& slot = jsx_imports_.slots[kind];
    // The symbol is made on the first request, so an unused name is not declared. The scope is
    // switched for the declaration because the first element may sit deep inside a function, while
    // the import binding must be visible to the whole module. Later calls reuse the slot.
    if (!slot) {
        Scope* saved = current_scope_;
        current_scope_ = module_scope_;
        const Ref ref = declare_generated_symbol(SymbolKind::other, JsxImportSymbols::kind_name(kind));
        current_scope_ = saved;
        import_item_refs_.insert(ref.key());
        slot = ref;
        jsx_imports_.first_use[kind] = at;
    }
    record_usage(*slot);
    // With side effects configured, the call-unwrappable flag is left off, since dropping an
    // unused element could then drop an effect.
    const Ref word { slot->bits | ref_removable_if_unused | (options_.jsx.side_effects ? 0 : ref_call_unwrappable_if_unused) };
    return resolve_identifier(at, word, std::nullopt, resolve_was_identifier);
}

// Names "React" and "createElement" give React.createElement. The text is copied into the arena so
// that the tree does not depend on the storage of the options.
Expr Parser::jsx_factory_expr(const std::vector<MaybeOwnedText>& names, int32_t at)
{
    std::vector<std::string_view> parts;
    parts.reserve(names.size());
    for (const MaybeOwnedText& name : names)
        parts.push_back(lexer_.arena_copy(name.text));
    if (parts.empty())
        internal_error("JSX factory names are empty");
    return member_chain_from_names(at, parts);
}

Expr Parser::visit_jsx_element(Expr expr)
{
    EJSXElement* element = expr.as<EJSXElement>();
    const bool classic = options_.jsx.runtime == JSXRuntime::classic;
    Expr type;
    if (element->tag.is_present()) {
        visit_expr(element->tag);
        type = element->tag;
    } else if (classic) {
        type = jsx_factory_expr(options_.jsx.fragment, expr.loc);
    } else {
        type = jsx_runtime_identifier(JsxImportSymbols::Fragment, expr.loc);
    }
    for (Property& prop : element->properties) {
        if (prop.kind != Property::spread && prop.key.is_present())
            visit_expr(prop.key);
        if (prop.value.is_present())
            visit_expr(prop.value);
        if (prop.initializer.is_present())
            visit_expr(prop.initializer);
    }
    for (Expr& child : element->children)
        if (child.is_present())
            visit_expr(child);
    // Tag, properties and children must be visited by now, because the lowering moves them into
    // the new call without visiting them.
    return lower_jsx_element(expr, type);
}

Expr Parser::lower_jsx_element(Expr expr, Expr type)
{
    EJSXElement* element = expr.as<EJSXElement>();
    const int32_t at = expr.loc;
    const JSXPragma& jsx = options_.jsx;
    const bool classic = jsx.runtime == JSXRuntime::classic;
    const bool pure = !options_.ignore_dce_annotations && !jsx.side_effects;
    List<Expr> children;
    for (const Expr& child : element->children)
        if (child.is_present() && !child.is(ExprTag::e_missing))
            children.append(child);

    // The automatic runtime takes the key as a separate argument, which loses its position. In `<a
    // {...p} key="k"/>` that position decides which key wins, so such an element falls back to
    // createElement with the key left among the properties.
    if (classic || (element->flags & EJSXElement::is_key_after_spread)) {
        ECall call;
        call.args.append(type);
        // `<a/>` passes null for its properties, so children still start at the third argument:
        // `<a>{x}{y}</a>` gives createElement("a", null, x, y).
        if (element->properties.empty()) {
            call.args.append(Expr::init_tag(ExprTag::e_null, at));
        } else {
            EObject props;
            props.properties = element->properties;
            call.args.append(append_object(props, at));
        }
        for (const Expr& child : children)
            call.args.append(child);
        if (classic) {
            call.target = jsx_factory_expr(jsx.factory, at);
        } else {
            // The factory's first name stays bound: a file may use it beside the runtime call.
            if (!jsx.factory.empty())
                find_symbol(at, lexer_.arena_copy(jsx.factory[0].text));
            call.target = jsx_runtime_identifier(JsxImportSymbols::createElement, at);
        }
        call.close_paren_loc = element->close_tag_loc;
        call.is_pure = pure;
        return append_call(call, at);
    }

    Expr key;
    List<Property> properties;
    for (uint32_t i = 0; i < element->properties.len; ++i) {
        if (int32_t(i) == element->key_prop_index)
            key = element->properties[i].value;
        else
            properties.append(element->properties[i]);
    }
    // `{...{a: 1}}` alone is the same as writing its properties.
    while (properties.len == 1 && properties[0].kind == Property::spread && properties[0].value.is(ExprTag::e_object))
        properties = properties[0].value.as<EObject>()->properties;

    bool static_children = false;
    // A lone spread child also needs an array, because the number of children it yields is unknown
    // here.
    if (children.len > 1 || (children.len == 1 && children[0].is(ExprTag::e_spread))) {
        static_children = true;
        EArray array;
        array.items = children;
        array.is_single_line = children.len == 1;
        array.close_bracket_loc = element->close_tag_loc;
        Property prop;
        prop.key = append_string(EString::from_utf8("children"), at);
        prop.value = append_array(array, at);
        // Appended last, so nested children override a `children` attribute written on the
        // element: the later duplicate wins in an object literal.
        properties.append(prop);
    } else if (children.len == 1) {
        Property prop;
        prop.key = append_string(EString::from_utf8("children"), at);
        prop.value = children[0];
        properties.append(prop);
    }

    ECall call;
    call.args.append(type);
    EObject props;
    props.properties = properties;
    call.args.append(append_object(props, at));
    // The key is left out when absent, except in development, where undefined holds its place for
    // the arguments after it: `<a>{x}</a>` gives jsx("a", {children: x}) or jsxDEV("a", {children:
    // x}, undefined, false, undefined, this).
    if (key.is_present())
        call.args.append(key);
    else if (jsx.development)
        call.args.append(Expr::init_tag(ExprTag::e_undefined, at));
    if (jsx.development) {
        call.args.append(Expr::boolean(static_children, at));
        call.args.append(Expr::init_tag(ExprTag::e_undefined, at));
        call.args.append(Expr::init_tag(ExprTag::e_this, at));
    }
    // Development comes first: jsxDEV learns about static children from its fourth argument,
    // whereas otherwise the choice of jsxs or jsx carries that fact.
    const JsxImportSymbols::Kind kind = jsx.development ? JsxImportSymbols::jsxDEV
        : static_children                              ? JsxImportSymbols::jsxs
                                                       : JsxImportSymbols::jsx;
    call.target = jsx_runtime_identifier(kind, at);
    call.close_paren_loc = element->close_tag_loc;
    call.was_jsx_element = true;
    call.is_pure = pure;
    return append_call(call, at);
}

} // namespace kiv::parser
