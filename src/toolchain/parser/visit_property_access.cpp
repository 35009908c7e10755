// Property accesses the visit pass knows at compile time: `require.main`, `import.meta.*`, the members
// of `import.meta.hot`, and the minifier's folds of `"abc".length` and `({k: v}).k`.

#include "toolchain/parser/parser_internal.h"

namespace kiv::parser {

namespace {

// Builds a special expression with no extra data; the second half of the pair is zero.
Expr special(SpecialKind kind, int32_t at) { return Expr::pair(ExprTag::e_special, uint32_t(kind), 0, at); }

// Covers the methods that share one treatment. `accept` and `data` are not listed because the
// caller handles them before asking.
bool is_hot_method(std::string_view name)
{
    for (std::string_view method : { "on", "off", "send", "prune", "dispose", "decline", "invalidate" })
        if (name == method)
            return true;
    return false;
}

} // namespace

// While bundling, `ns.name` of `import * as ns` reads one import item instead of the namespace, so
// that a namespace used only through its members keeps only those members. The item is made on
// the first such read; finish_parse binds it as an import of `name` that reads the namespace when
// the module has no such export.
Expr Parser::namespace_property_item(Expr target, std::string_view name, int32_t name_loc, int32_t at, AssignTarget assign,
                                     bool is_delete)
{
    // An absent result leaves the access as written. Assignment and delete act on the namespace
    // object itself, so they cannot be turned into a read of one import item.
    if (!options_.bundle || options_.features.hot_module_reloading || assign != AssignTarget::none || is_delete)
        return Expr::absent();
    const Ref written = target.ref();
    if ((written.bits & Ref::flag_mask) != 0)
        return Expr::absent(); // inside `with`, the name may be another object's
    const Ref ns = ref_without_flags(written);
    // The table is keyed by the ref without flags. The symbol must also still be an import;
    // another kind of symbol under the same ref is left alone.
    auto it = namespace_import_items_.find(ns.key());
    if (it == namespace_import_items_.end() || symbols_[ns.inner_index()].kind != uint8_t(SymbolKind::import))
        return Expr::absent();
    Ref item = Ref::none();
    // Reads of the same member share one symbol. `ns.a`, `ns.a` and `ns.b` make two items, and
    // each of the three reads moves one use from ns to its item.
    if (const LocRef* found = it->second.get(name)) {
        item = found->ref;
    } else {
        item = new_symbol(SymbolKind::import, name);
        // The item goes to the module scope, not the current one, because an import binds for the
        // whole module even when the first read is inside a function.
        module_scope_->generated.push_back(item);
        import_item_refs_.insert(item.key());
        it->second.put(name, LocRef { name_loc, item });
    }
    // The namespace loses the use that the item gains. When its uses are all moved this way,
    // nothing reads the whole namespace any more.
    drop_use(ns);
    record_usage(item);
    return Expr::identifier(ExprTag::e_import_identifier, item, at);
}

// Returns the expression that stands for `target.name`, or an absent one when nothing is known and
// the caller should build the ordinary access. The target must already be visited, since the
// switch goes by the tags that visiting gives it.
Expr Parser::maybe_rewrite_property_access(int32_t at, Expr target, std::string_view name, int32_t name_loc,
                                           uint8_t opts)
{
    // The low two bits of opts hold the assignment kind and higher bits hold the flags. Two bits
    // can also hold 3, which is no valid kind, hence the check.
    const auto assign = AssignTarget(opts & 3);
    if (uint8_t(assign) == 3)
        internal_error("entered unreachable code", at);
    const bool is_delete = (opts & property_access_delete) != 0;
    const bool is_callee = (opts & property_access_callee) != 0;
    const bool minify = options_.features.minify_syntax;
    // Looks through inlined enum values, so that with E.A inlined as "abc", `E.A.length` can fold
    // to 3 like the bare string.
    while (target.is(ExprTag::e_inlined_enum))
        target = target.as<EInlinedEnum>()->value;

    switch (target.tag) {
    // A chain is recognised by node identity: the target must be the very node returned by the
    // previous step, not one that merely looks the same. The remembered access therefore has to
    // come from visiting this target.
    case ExprTag::e_dot:
    case ExprTag::e_index:
        // A member chain of TypeScript namespaces (`NS.Inner.E.A`), one step at a time.
        if (last_namespace_access_.expr.tag == target.tag && last_namespace_access_.expr.data.payload == target.data.payload)
            return ts_namespace_member_access(at, target, name, name_loc, assign, is_delete);
        return Expr::absent();
    case ExprTag::e_identifier:
        // The module object is tried first, then a TypeScript namespace, and last an `import * as`
        // namespace.
        if (!in_dead_code && !module_refs_.module.is_null() && ref_without_flags(target.ref()) == module_refs_.module) {
            if (Expr rewritten = module_member_access(name, name_loc, is_callee); rewritten.is_present())
                return rewritten;
        }
        // Identifiers are compared by ref without flags, so the same name matches from any node.
        if (last_namespace_access_.expr.is(ExprTag::e_identifier)
            && ref_without_flags(last_namespace_access_.expr.ref()) == ref_without_flags(target.ref()))
            return ts_namespace_member_access(at, target, name, name_loc, assign, is_delete);
        return namespace_property_item(target, name, name_loc, at, assign, is_delete);
    case ExprTag::e_import_identifier:
        return namespace_property_item(target, name, name_loc, at, assign, is_delete);
    case ExprTag::e_object: {
        // The fold `({k: v}).k` to v is for plain reads. As a callee, `({k: f}).k()` passes the
        // object as `this`, which the bare f would lose.
        if (!minify || is_delete || assign != AssignTarget::none || is_callee)
            return Expr::absent();
        const EObject* object = target.as<EObject>();
        // With a second property, its value and any side effects would be lost. `__proto__` in a
        // literal sets the prototype instead of making an ordinary property.
        if (object->properties.len != 1 || name == "__proto__")
            return Expr::absent();
        const Property& p = object->properties[0];
        // Only an ordinary `key: value` pair passes; an absent value, a key that is not a string,
        // any flag or another kind of property stops the fold.
        if (p.value.is_absent() || !p.key.is(ExprTag::e_string) || p.flags != 0 || p.kind != Property::normal)
            return Expr::absent();
        const EString* key = p.key.as<EString>();
        if (key->next || !key->eql_bytes(name))
            return Expr::absent();
        return p.value;
    }
    // JavaScript counts UTF-16 units. UTF-16 text gives its own count, and for ASCII bytes the two
    // agree, so "abc" gives 3. An "é" is two bytes in UTF-8 but has length 1, so byte strings with
    // any byte from 0x80 up are left to run time.
    case ExprTag::e_string: {
        if (!minify || name != "length")
            return Expr::absent();
        const EString* s = target.as<EString>();
        if (s->rope_len != 0)
            return Expr::number(double(s->rope_len), at);
        if (s->utf16())
            return Expr::number(double(s->len), at);
        for (char c : s->bytes())
            if (uint8_t(c) >= 0x80)
                return Expr::absent(); // the count of UTF-16 units would need decoding
        return Expr::number(double(s->len), at);
    }
    case ExprTag::e_require_call_target:
        if (name == "main")
            return Expr::init_tag(ExprTag::e_require_main, at);
        return Expr::absent();
    case ExprTag::e_import_meta: {
        if (name == "hot")
            return special(options_.features.hot_module_reloading ? SpecialKind::hot_enabled : SpecialKind::hot_disabled, at);
        if (name == "main") {
            // The value 2 means not known at build time, so the access stays a special node; 1
            // gives true and the other values give false.
            if (import_meta_main_known_ != 2)
                return Expr::boolean(import_meta_main_known_ == 1, target.loc);
            return Expr::init_tag(ExprTag::e_import_meta_main, target.loc);
        }
        EDot dot;
        dot.name = Text(name);
        dot.name_loc = name_loc;
        dot.target = target;
        // Reading an import.meta member whose result is not used may be removed, and the flag on
        // the node says so.
        dot.flags = dot_removable_if_unused;
        return append_dot(dot, target.loc);
    }
    case ExprTag::e_special: {
        const auto kind = SpecialKind(target.data.pair.first);
        if (kind != SpecialKind::hot_enabled && kind != SpecialKind::hot_disabled)
            return Expr::absent();
        const bool hot = kind == SpecialKind::hot_enabled;
        if (name == "data") {
            if (hot)
                return special(SpecialKind::hot_data, at);
            // Without hot reloading the data is an empty object, so `import.meta.hot.data.x` reads
            // as undefined instead of throwing.
            return append_object(EObject {}, at);
        }
        if (name == "accept") {
            if (hot)
                return special(SpecialKind::hot_accept, at);
            // Without hot reloading a call of the dropped member goes with it.
            hot_member_dropped_ = true;
            // Set only for a callee: `import.meta.hot.accept(f)` must vanish as a whole, since
            // `undefined(f)` would throw. A bare `import.meta.hot.accept` simply becomes
            // undefined. The `||` keeps a request that was already made.
            replace_call_with_undefined_ = replace_call_with_undefined_ || is_callee;
            return Expr::init_tag(ExprTag::e_undefined, at);
        }
        if (is_hot_method(name)) {
            // Needs both hot reloading and a symbol to call through; if either is missing the
            // member is dropped as for `accept`.
            if (!hot || module_refs_.hmr.is_null()) {
                hot_member_dropped_ = true;
                replace_call_with_undefined_ = replace_call_with_undefined_ || is_callee;
                return Expr::init_tag(ExprTag::e_undefined, at);
            }
            EDot dot;
            dot.name = Text(name);
            dot.name_loc = name_loc;
            // `import.meta.hot.on` becomes a member of the hmr symbol. The identifier is created
            // here, so its use is counted by hand.
            dot.target = Expr::identifier(ExprTag::e_identifier, module_refs_.hmr, target.loc);
            record_usage(module_refs_.hmr);
            return append_dot(dot, at);
        }
        // An unknown member is an error with or without hot reloading, and undefined takes its
        // place so the tree stays complete.
        log_->add_message(logger::Kind::error, source_, logger::Range { at, 0 },
                          "import.meta.hot." + std::string(name) + " does not exist");
        return Expr::init_tag(ExprTag::e_undefined, at);
    }
    default:
        return Expr::absent();
    }
}

// Only a direct call is rewritten. `const r = module.require` is not a callee and keeps its
// ordinary access, as do the other members of module.
Expr Parser::module_member_access(std::string_view name, int32_t name_loc, bool is_callee)
{
    // `module.require(x)` is a require call.
    if (name == "require" && is_callee) {
        // The module object is no longer read by this expression, so its use is released before
        // the call target replaces it.
        drop_use(module_refs_.module);
        // The file still calls require, so it stays CommonJS.
        if (!module_refs_.require.is_null())
            record_usage(module_refs_.require);
        return Expr::init_tag(ExprTag::e_require_call_target, name_loc);
    }
    return Expr::absent();
}

// Takes one step along a namespace chain. For `NS.Inner.A`, reading Inner returns a new access and
// remembers Inner's members; reading A then recognises that access as its target and looks A up
// among them. An absent result leaves the access as written.
Expr Parser::ts_namespace_member_access(int32_t at, Expr target, std::string_view name, int32_t name_loc,
                                        AssignTarget assign, bool is_delete)
{
    // A value cannot stand where something is assigned or deleted, so those forms keep the real
    // property access.
    if (assign != AssignTarget::none || is_delete || !last_namespace_access_.members)
        return Expr::absent();
    const NamespaceMember* member = last_namespace_access_.members->get(name);
    if (!member)
        return Expr::absent();
    if (member->kind == NamespaceMember::namespace_) {
        EDot dot;
        dot.name = Text(name);
        dot.name_loc = name_loc;
        dot.target = target;
        const Expr access = append_dot(dot, at);
        // The new node is stored together with the member's own table, because the next step
        // compares its target with exactly this node.
        last_namespace_access_ = LastNamespaceAccess { access, member->members };
        return access;
    }
    // A member without a value known at build time is read at run time, so the namespace's use is
    // released only after this check.
    std::optional<Expr> value = enum_member_value(*member, at);
    if (!value)
        return Expr::absent();
    // The namespace object is no longer read here.
    ignore_usage_of_root(target);
    return inline_enum_value(*value, name);
}

} // namespace kiv::parser
