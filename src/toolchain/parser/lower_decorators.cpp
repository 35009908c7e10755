// Decorated classes rewritten into plain classes and runtime-helper calls: the standard decorators
// (__decoratorStart, __decorateElement, __runInitializers, __decoratorMetadata) and TypeScript's
// experimental decorators (__legacyDecorateClassTS, __legacyDecorateParamTS, __legacyMetadataTS).

#include "toolchain/parser/parser_internal.h"

#include <algorithm>
#include <unordered_set>

#include "base/identifier.h"
#include "toolchain/ast_children.h"
#include "toolchain/lexer_tables.h"

namespace kiv::parser {

namespace {

bool is_static_block(const Property& p) { return p.kind == Property::class_static_block_; }

bool is_private_key(const Property& p) { return p.key.is(ExprTag::e_private_identifier); }

Expr string_expr(std::string_view text, int32_t at)
{
    return append_string(EString::from_utf8(text), at);
}

Expr number_expr(double value, int32_t at) { return Expr::number(value, at); }

Expr array_of(List<Expr> items, int32_t at)
{
    EArray array;
    array.items = items;
    array.is_single_line = true;
    return append_array(array, at);
}

Stmt expr_stmt(Expr value) { return Stmt::init(StmtTag::s_expr, SExpr { value, false }, value.loc); }

// What static code moved behind the class may name that only works inside the class body, and
// the names a class body uses (a name given to the class must not capture one of them).
enum class Mention { super_, private_name, identifier };

struct MentionFinder : ChildWalker<MentionFinder> {
    Mention what;
    const std::unordered_set<uint32_t>* symbols = nullptr; // for identifier: inner indexes of the symbols looked for
    bool found = false;

    void expr(Expr& e)
    {
        if (found)
            return;
        switch (e.tag) {
        case ExprTag::e_super: found = what == Mention::super_; return;
        case ExprTag::e_private_identifier: found = what == Mention::private_name; return;
        case ExprTag::e_identifier:
        case ExprTag::e_import_identifier:
            found = what == Mention::identifier && e.ref().tag() == Ref::Tag::symbol && symbols->count(e.ref().inner_index());
            return;
        default: ChildWalker::expr(e); return;
        }
    }
    void stmt(Stmt& s)
    {
        if (!found)
            ChildWalker::stmt(s);
    }
    // `super` counts where it would run as written (nested functions and class bodies have their
    // own); private names and identifiers count anywhere.
    void function(FunctionDef& fn, int32_t at)
    {
        if (what != Mention::super_)
            ChildWalker::function(fn, at);
    }
    void class_member(Property& prop)
    {
        member_outside(prop);
        if (what != Mention::super_)
            member_inside(prop);
    }
    // The lowering hoists a class's decorators ahead of it, where a name given to the class does
    // not reach.
    void decorators(List<Expr>& list)
    {
        if (what != Mention::identifier)
            ChildWalker::decorators(list);
    }
};

// The nodes are values over shared payloads: the finder walks copies.
bool mentions(Expr e, Mention what)
{
    MentionFinder finder { {}, what };
    finder.expr(e);
    return finder.found;
}
bool stmts_mention(List<Stmt> stmts, Mention what)
{
    MentionFinder finder { {}, what };
    finder.stmts(stmts);
    return finder.found;
}
bool args_mention(List<Arg> args, Mention what)
{
    MentionFinder finder { {}, what };
    finder.args(args);
    return finder.found;
}

bool uses_super(const Expr& e) { return mentions(e, Mention::super_); }
bool stmts_use_super(const List<Stmt>& stmts) { return stmts_mention(stmts, Mention::super_); }

// A class-name hint that may become a binding's name.
bool usable_as_class_name(std::string_view name)
{
    static constexpr std::string_view reserved[] = {
        "let", "eval", "yield", "await", "static", "public", "private", "package", "protected", "interface",
        "arguments", "implements",
    };
    if (!is_identifier(name) || lexer::Keywords::lookup(name) != lexer::Keywords::none)
        return false;
    for (std::string_view word : reserved)
        if (word == name)
            return false;
    return true;
}

} // namespace

bool Parser::class_has_decorators(const ClassDef& def)
{
    if (!def.ts_decorators.empty())
        return true;
    for (const Property& p : def.properties) {
        if (!p.ts_decorators.empty())
            return true;
        if ((p.flags & Property::is_method) && p.value.is(ExprTag::e_function))
            for (const Arg& arg : p.value.as<EFunction>()->func.args)
                if (!arg.ts_decorators().empty())
                    return true;
    }
    return false;
}

namespace {

// The index after the first `super(...)` expression statement, or 0.
uint32_t after_super_call(const List<Stmt>& body)
{
    for (uint32_t i = 0; i < body.len; ++i) {
        const Stmt& s = body[i];
        if (s.is(StmtTag::s_expr) && s.as<SExpr>()->value.is(ExprTag::e_call)
            && s.as<SExpr>()->value.as<ECall>()->target.is(ExprTag::e_super))
            return i + 1;
    }
    return 0;
}

// `object.name` for a plain name, else `object[key]`.
Expr member_of(const Parser& p, Expr object, const Expr& key, bool computed)
{
    if (!computed && key.is(ExprTag::e_string) && !key.as<EString>()->utf16() && is_identifier(key.as<EString>()->bytes()))
        return append_dot(EDot { Text(key.as<EString>()->bytes()), object, key.loc }, key.loc);
    if (!computed && key.is(ExprTag::e_identifier))
        return append_dot(EDot { Text(p.name_of_ref(key.ref())), object, key.loc }, key.loc);
    return append_index(EIndex { key, object }, key.loc);
}

// The index in a constructor body after `at` and the parameter properties' assignments behind it.
uint32_t after_parameter_properties(const FunctionDef& ctor, uint32_t at)
{
    for (const Arg& arg : ctor.args)
        at += arg.is_typescript_ctor_field() && arg.binding.tag == BindingTag::b_identifier;
    return std::min(at, ctor.body.len);
}

List<Stmt> insert_stmts(const List<Stmt>& body, uint32_t at, const std::vector<Stmt>& inserted)
{
    List<Stmt> out;
    for (uint32_t i = 0; i < at; ++i)
        out.append(body[i]);
    for (const Stmt& s : inserted)
        out.append(s);
    for (uint32_t i = at; i < body.len; ++i)
        out.append(body[i]);
    return out;
}

// The constructor made for a class that has none: `constructor() { super(...arguments); <body> }`
// when `arguments` is given (the class extends another), else `constructor() { <body> }`.
Property made_constructor(const Expr& arguments, const std::vector<Stmt>& body, int32_t at)
{
    FunctionDef fn;
    fn.body_loc = at;
    if (arguments.is_present()) {
        ECall super_call;
        super_call.target = Expr::init_tag(ExprTag::e_super, at);
        super_call.args.append(append_spread(ESpread { arguments }, at));
        fn.body.append(expr_stmt(append_call(super_call, at)));
    }
    for (const Stmt& s : body)
        fn.body.append(s);
    Property made;
    made.key = string_expr("constructor", at);
    made.flags = Property::is_method;
    made.value = append_function(EFunction { fn }, at);
    return made;
}

} // namespace

// ---- fields assigned rather than defined ----

// Only where the project asks for it, and not in a class the standard decorators rewrite.
bool Parser::assigns_class_fields(const ClassDef& def) const
{
    return options_.ts && !options_.features.use_define_for_class_fields && !def.lower_standard_decorators
        && !(class_has_decorators(def) && options_.features.standard_decorators);
}

// TypeScript's `useDefineForClassFields: false`: instance fields are assigned in the constructor,
// after the parameter properties, and static ones by a static block in their place; a field with no
// initialiser is only a type. Private fields stay declared (an instance one gets its value in the
// constructor in order with the others). The computed key of a field that goes is still evaluated
// in its place among the keys: into a temporary, inside the next computed key that stays
// (`[(_key = k1, k2)]() {}`); what no such key takes is returned (ClassLowering::prepare puts it
// behind the last computed key, ahead of the class or in an unnamed class's own key, where `this`,
// `await` and `yield` keep their meaning, unlike in a static block). A decorated field
// under the experimental decorators stays as a declaration of kind abstract, which that lowering
// decorates without defining.
Expr Parser::assign_class_fields(ClassDef& cls, int32_t at)
{
    bool any = false;
    for (const Property& prop : cls.properties)
        any |= prop.kind == Property::normal && !(prop.flags & Property::is_method);
    if (!any)
        return Expr::absent();
    Expr pending_keys;
    std::vector<Stmt> assignments;
    List<Property> body;
    for (Property prop : cls.properties) {
        const bool is_static = prop.flags & Property::is_static;
        if (prop.kind != Property::normal || (prop.flags & Property::is_method) || prop.key.is_absent()) {
            if ((prop.flags & Property::is_computed) && prop.key.is_present() && prop.kind != Property::abstract_) {
                prop.key = Expr::join_with_comma(pending_keys, prop.key);
                pending_keys = Expr::absent();
            }
            body.append(prop);
            continue;
        }
        const int32_t key_loc = prop.key.loc;
        const bool is_private = prop.key.is(ExprTag::e_private_identifier);
        if (is_private && is_static) {
            body.append(prop);
            continue;
        }
        Expr key = prop.key;
        if ((prop.flags & Property::is_computed) && !key.is(ExprTag::e_string) && !key.is(ExprTag::e_number)) {
            const Ref temp = generate_temp_ref("_key", current_scope_);
            pending_keys = Expr::join_with_comma(pending_keys, assign_expr(temp, key, key_loc));
            key = identifier_expr(temp, key_loc);
        }
        const Expr target = member_of(*this, Expr::init_tag(ExprTag::e_this, key_loc), key, prop.flags & Property::is_computed);
        if (prop.initializer.is_present()) {
            if (is_static)
                body.append(static_block_from_expr(append_binary(OpCode::bin_assign, target, prop.initializer, key_loc), key_loc));
            else
                assignments.push_back(Stmt::assign(target, prop.initializer));
        }
        if (is_private) {
            prop.initializer = Expr::absent();
            body.append(prop);
        } else if (!prop.ts_decorators.empty() && options_.ts && !options_.features.standard_decorators) {
            prop.initializer = Expr::absent();
            prop.key = key;
            prop.kind = Property::abstract_;
            body.append(prop);
        }
    }
    cls.properties = body;
    if (assignments.empty())
        return pending_keys;
    FunctionDef* ctor = nullptr;
    for (Property& prop : cls.properties)
        if ((prop.flags & Property::is_method) && !(prop.flags & Property::is_static) && prop.value.is(ExprTag::e_function)
            && prop.key.is(ExprTag::e_string) && prop.key.as<EString>()->eql_bytes("constructor"))
            ctor = &prop.value.as<EFunction>()->func;
    if (ctor) {
        // After `super()` and the parameter properties' assignments behind it.
        ctor->body = insert_stmts(ctor->body, after_parameter_properties(*ctor, cls.extends.is_present() ? after_super_call(ctor->body) : 0), assignments);
        return pending_keys;
    }
    const Expr arguments = cls.extends.is_present() ? identifier_expr(new_generated_symbol(SymbolKind::unbound, "arguments"), at) : Expr();
    List<Property> with_ctor;
    with_ctor.append(made_constructor(arguments, assignments, at));
    for (const Property& prop : cls.properties)
        with_ctor.append(prop);
    cls.properties = with_ctor;
    return pending_keys;
}

// ---- standard decorators ----

struct Parser::ClassLowering {
    // An unnamed default-exported class is declared under the default export's generated binding,
    // whose name it would take: first thing in its body it gets its own, "default", unless a static
    // member called "name" is defined there.
    static std::optional<Property> default_class_naming(Parser& p, const ClassDef& cls, int32_t at,
                                                        std::string_view name = "default")
    {
        for (const Property& prop : cls.properties)
            if ((prop.flags & Property::is_static) && prop.key.is(ExprTag::e_string) && prop.key.as<EString>()->eql_bytes("name"))
                return std::nullopt;
        return p.static_block_from_expr(
            p.call_runtime_with("__name", { Expr::init_tag(ExprTag::e_this, at), string_expr(name, at) }, at), at);
    }
    // Auto-accessors written out in the class body, for classes the standard-decorator lowering does
    // not rewrite (TypeScript's experimental decorators): each becomes a private field holding the
    // value, in its place among the fields, and a getter and setter pair under the accessor's key.
    // The accessor's decorators go to the getter, where the experimental decorators find the pair.
    static bool expand_auto_accessors(Parser& p, ClassDef& cls)
    {
        bool any = false;
        std::unordered_set<std::string_view> taken;
        for (const Property& prop : cls.properties) {
            any |= prop.kind == Property::auto_accessor;
            if (is_private_key(prop))
                taken.insert(p.name_of_ref(prop.key.ref()));
        }
        if (!any)
            return false;
        uint32_t unnamed = 0;
        auto storage_name = [&](const Property& prop) {
            std::string base;
            if (is_private_key(prop))
                base = std::string(p.name_of_ref(prop.key.ref()));
            else if (prop.key.is(ExprTag::e_string) && !(prop.flags & Property::is_computed)
                     && is_identifier(prop.key.as<EString>()->slice(p.heap_.get())))
                base = "#" + std::string(prop.key.as<EString>()->slice(p.heap_.get()));
            else
                base = "#_" + std::to_string(unnamed++);
            std::string name = base + "_accessor_storage";
            for (uint32_t n = 2; taken.count(name); ++n)
                name = base + "_accessor_storage" + std::to_string(n);
            const std::string_view kept = p.lexer_.arena_copy(name);
            taken.insert(kept);
            return kept;
        };
        List<Property> body;
        // A static accessor reads its storage on the class defined, as tsc has it: through a
        // subclass, or once a class decorator returned another class, too. The class's own name
        // means it in the body unless class decorators are lowered (the name then means what they
        // returned); else a variable set first thing in the body holds it.
        const bool by_name = !cls.class_name.ref.is_null() && cls.ts_decorators.empty();
        Ref holder = by_name ? cls.class_name.ref : Ref::none();
        for (const Property& prop : cls.properties) {
            if (prop.kind != Property::auto_accessor) {
                body.append(prop);
                continue;
            }
            const int32_t at = prop.key.loc;
            const bool is_static = prop.flags & Property::is_static;
            const Ref storage = p.new_generated_symbol(is_static ? SymbolKind::private_static_field : SymbolKind::private_field,
                                                       storage_name(prop));
            if (is_static && holder.is_null())
                holder = p.generate_temp_ref("_class", p.current_scope_);
            auto member = [&]() {
                const Expr object = is_static ? p.identifier_expr(holder, at) : Expr::init_tag(ExprTag::e_this, at);
                return append_index(EIndex { Expr::identifier(ExprTag::e_private_identifier, storage, at), object }, at);
            };
            Property field;
            field.key = Expr::identifier(ExprTag::e_private_identifier, storage, at);
            field.initializer = prop.initializer;
            field.flags = uint8_t(prop.flags & Property::is_static);
            body.append(field);

            // A computed key is evaluated once, by the getter's key; the setter's reads it.
            Expr getter_key = prop.key, setter_key = prop.key;
            if ((prop.flags & Property::is_computed) && !prop.key.is(ExprTag::e_string) && !prop.key.is(ExprTag::e_number)) {
                const Ref temp = p.generate_temp_ref("_key", p.current_scope_);
                getter_key = p.assign_expr(temp, property_key(p, prop.key), at);
                setter_key = p.identifier_expr(temp, at);
            }
            Property getter;
            getter.key = getter_key;
            getter.kind = Property::get;
            getter.flags = uint8_t((prop.flags & (Property::is_computed | Property::is_static)) | Property::is_method);
            getter.ts_decorators = prop.ts_decorators;
            getter.ts_metadata = prop.ts_metadata;
            FunctionDef get_fn;
            get_fn.body.append(append_return(SReturn { member() }, at));
            get_fn.body_loc = at;
            get_fn.return_ts_metadata = prop.ts_metadata;
            getter.value = append_function(EFunction { get_fn }, at);
            if (!prop.ts_decorators.empty())
                p.accessor_getters_.insert(&getter.value.as<EFunction>()->func);
            body.append(getter);

            Property setter;
            setter.key = setter_key;
            setter.kind = Property::set;
            setter.flags = getter.flags;
            FunctionDef set_fn;
            const Ref v = p.new_symbol(SymbolKind::other, "value");
            Arg arg;
            arg.binding = Binding::init(BindingTag::b_identifier, BIdentifier { v }, at);
            arg.typescript_to_change().metadata = prop.ts_metadata;
            set_fn.args.append(arg);
            set_fn.body.append(Stmt::assign(member(), p.identifier_expr(v, at)));
            set_fn.body_loc = at;
            setter.value = append_function(EFunction { set_fn }, at);
            body.append(setter);
        }
        if (!holder.is_null() && !by_name) {
            List<Property> with_holder;
            with_holder.append(p.static_block_from_expr(p.assign_expr(holder, Expr::init_tag(ExprTag::e_this, cls.body_loc), cls.body_loc),
                                                        cls.body_loc));
            for (const Property& prop : body)
                with_holder.append(prop);
            body = with_holder;
        }
        cls.properties = body;
        return true;
    }
    // A computed key evaluated ahead of its use becomes the property key there and then (a key
    // object's toString runs once, in order with the other keys): `Reflect.ownKeys({ [key]: 0 })[0]`.
    static Expr property_key(Parser& p, Expr key)
    {
        if (key.is(ExprTag::e_string) || key.is(ExprTag::e_number))
            return key;
        const int32_t at = key.loc;
        Property holder;
        holder.key = key;
        holder.flags = Property::is_computed;
        holder.value = number_expr(0, at);
        EObject object;
        object.properties.append(holder);
        object.is_single_line = true;
        ECall keys;
        keys.target = append_dot(EDot { Text("ownKeys"), p.global_identifier("Reflect", at), at }, at);
        keys.args.append(append_object(object, at));
        return append_index(EIndex { number_expr(0, at), append_call(keys, at) }, at);
    }
    // What a visited class needs before any decorator lowering: the auto-accessors of a class the
    // standard-decorator lowering will not rewrite written out in its body, and the fields assigned
    // where the project asks for that (an undecorated class's auto-accessors are written out for it
    // here too, as TypeScript does, so that the fields around them keep their order).
    // Returns what must run just before the class (see assign_class_fields); an unnamed class
    // expression keeps it inside (`keys_inside`).
    static Expr prepare(Parser& p, ClassDef& def, int32_t at, bool keys_inside = false)
    {
        const bool decorated = class_has_decorators(def);
        const bool legacy = p.options_.ts && !p.options_.features.standard_decorators;
        if (def.lower_standard_decorators && !decorated && p.options_.ts && !p.options_.features.use_define_for_class_fields) {
            expand_auto_accessors(p, def);
            def.lower_standard_decorators = false;
        }
        if (!def.lower_standard_decorators && (!decorated || legacy))
            expand_auto_accessors(p, def);
        const Expr left = p.assigns_class_fields(def) ? p.assign_class_fields(def, at) : Expr::absent();
        if (left.is_absent())
            return left;
        // The keys after the last computed key that stays are evaluated in that one, behind it:
        // `[(_key = property_key(k2), _key2 = k3, _key)]() {}`.
        for (uint32_t i = def.properties.len; i-- > 0;) {
            Property& prop = def.properties[i];
            if (!(prop.flags & Property::is_computed) || prop.key.is_absent() || prop.kind == Property::abstract_)
                continue;
            const int32_t key_at = prop.key.loc;
            const Ref temp = p.generate_temp_ref("_key", p.current_scope_);
            prop.key = Expr::join_with_comma(Expr::join_with_comma(p.assign_expr(temp, property_key(p, prop.key), key_at), left),
                                             p.identifier_expr(temp, key_at));
            return Expr::absent();
        }
        if (keys_inside) {
            keys_in_unnamed_class(p, def, left, at);
            return Expr::absent();
        }
        // Ahead of the class the keys would run before its heritage: that goes first with them.
        if (def.extends.is_present() && !def.extends.is(ExprTag::e_identifier)) {
            const Ref base = p.generate_temp_ref("_base", p.current_scope_);
            const Expr heritage = p.assign_expr(base, def.extends, def.extends.loc);
            def.extends = p.identifier_expr(base, def.extends.loc);
            return Expr::join_with_comma(heritage, left);
        }
        return left;
    }
    // The keys of an unnamed class expression evaluated in its body rather than ahead of it, where
    // the class would no longer take the name of what it is assigned to: in the computed key of a
    // static method that the class's first static block removes again.
    static void keys_in_unnamed_class(Parser& p, ClassDef& def, Expr keys, int32_t at)
    {
        const Ref slot = p.generate_temp_ref("_key", p.current_scope_);
        ECall symbol;
        symbol.target = p.global_identifier("Symbol", at);
        Property holder;
        holder.key = Expr::join_with_comma(keys, p.assign_expr(slot, append_call(symbol, at), at));
        holder.flags = Property::is_method | Property::is_static | Property::is_computed;
        FunctionDef fn;
        fn.body_loc = at;
        holder.value = append_function(EFunction { fn }, at);
        EUnary remove;
        remove.op = OpCode::un_delete;
        remove.flags |= EUnary::delete_target_in_source;
        remove.value = append_index(EIndex { p.identifier_expr(slot, at), Expr::init_tag(ExprTag::e_this, at) }, at);
        List<Property> body;
        body.append(p.static_block_from_expr(append_unary(remove, at), at));
        for (const Property& prop : def.properties)
            body.append(prop);
        body.append(holder);
        def.properties = body;
    }
    // Whether the class names a symbol called `name` (a binding of that name around the class would
    // capture it).
    bool class_names(std::string_view name) const
    {
        std::unordered_set<uint32_t> named;
        for (uint32_t i = 0; i < p.symbols_.size(); ++i)
            if (p.symbols_[i].declared_name == name)
                named.insert(i);
        if (named.empty())
            return false;
        MentionFinder finder { {}, Mention::identifier, &named };
        finder.class_def(cls);
        return finder.found;
    }

    struct FieldRecord {
        Property prop;
        bool is_private = false;
        bool is_accessor = false;
        uint32_t group_position = 0; // among the accessors or the fields of its side
    };
    struct StaticEntry {
        uint32_t index;
        bool is_field;
    };

    Parser& p;
    ClassDef& cls;
    int32_t loc;
    bool expr_mode;
    std::optional<std::string_view> name_hint;
    bool anonymous = false;
    Ref class_ref = Ref::none(); // the class as code after the class definition sees it
    Ref inner_ref = Ref::none(); // the class as hoisted decorators and keys see it
    Ref own_name_ref = Ref::none();
    // The class as its static code sees it: the class defined, not the one a class decorator returned.
    Ref this_ref = Ref::none();
    Ref init_ref = Ref::none();
    Ref base_ref = Ref::none();
    Ref dec_ref = Ref::none();
    Expr class_dec_array;
    Expr base_value;
    std::vector<Ref> prologue_decls;
    std::vector<Stmt> eval_stmts;
    std::vector<Stmt> storage_stmts;
    std::vector<Expr> static_method_calls, instance_method_calls, static_field_calls, instance_field_calls;
    std::vector<FieldRecord> static_records, instance_records;
    std::vector<StaticEntry> static_order;
    std::vector<List<Stmt>> static_blocks;
    std::vector<Stmt> ctor_additions; // brands of private methods: before anything else
    // The instance fields the constructor initialises, in source order: a record's initialisation
    // (record >= 0) or a statement.
    struct InstanceEntry {
        int32_t record = -1;
        Stmt stmt;
    };
    std::vector<InstanceEntry> instance_order;
    // Runs a statement pass over the constructor statements the walk made (not the field records).
    template <typename Pass>
    void each_loose_instance_stmts(const Pass& pass)
    {
        List<Stmt> additions = List<Stmt>::copy_of(ctor_additions.data(), uint32_t(ctor_additions.size()));
        pass(additions);
        ctor_additions.assign(additions.begin(), additions.end());
        for (InstanceEntry& entry : instance_order)
            if (entry.record < 0) {
                List<Stmt> one;
                one.append(entry.stmt);
                pass(one);
                entry.stmt = one[0];
            }
    }
    std::vector<Property> static_additions;
    std::vector<Property> kept;
    std::vector<Expr> post_class;
    std::vector<Ref> element_decs; // per property; none when undecorated
    PrivateMap privates;
    std::unordered_set<uint64_t> branded;
    uint32_t accessor_counter = 0;
    uint32_t static_accessors = 0, instance_accessors = 0, static_fields = 0, instance_fields = 0;
    bool lower_privates = false;
    // TypeScript's `useDefineForClassFields: false`: fields are assigned, not defined.
    bool assign_fields = p.options_.ts && !p.options_.features.use_define_for_class_fields;
    Expr define_field(Expr object, const Property& prop, Expr value)
    {
        if (!assign_fields)
            return runtime("__publicField", { object, prop.key, value });
        return append_binary(OpCode::bin_assign, member_of(p, object, prop.key, prop.flags & Property::is_computed), value, loc);
    }

    // The runtime's output keeps symbol names as they are: the second and later classes of a file
    // number their helper names, or two classes in one scope would share `_init` (the first
    // class's instances ran the second's initialisers).
    uint32_t serial;

    ClassLowering(Parser& parser, ClassDef& def, int32_t at, bool expression, std::optional<std::string_view> hint)
        : p(parser), cls(def), loc(at), expr_mode(expression), name_hint(hint), serial(++parser.lowered_class_count_)
    {
    }

    std::string_view unique_name(std::string_view name)
    {
        return serial == 1 ? name : p.numbered_name(std::string(name) + "_", serial);
    }
    Ref generated(std::string_view name)
    {
        const Ref ref = p.new_generated_symbol(SymbolKind::other, unique_name(name));
        if (expr_mode)
            prologue_decls.push_back(ref);
        return ref;
    }
    Ref storage_symbol(std::string_view name) { return p.new_generated_symbol(SymbolKind::other, unique_name(name)); }
    Expr id(Ref ref) { return p.identifier_expr(ref, loc); }
    Expr undefined() { return Expr::init_tag(ExprTag::e_undefined, loc); }
    Expr runtime(std::string_view name, std::initializer_list<Expr> args) { return p.call_runtime_with(name, args, loc); }

    std::string_view bare_private_name(const Property& prop)
    {
        std::string_view name = p.name_of_ref(prop.key.ref());
        if (!name.empty() && name[0] == '#')
            name.remove_prefix(1);
        return name;
    }
    std::string_view private_name_with_hash(const Property& prop)
    {
        std::string_view name = p.name_of_ref(prop.key.ref());
        if (!name.empty() && name[0] == '#')
            return name;
        return p.lexer_.arena_copy("#" + std::string(name));
    }
    std::string_view prefixed(std::string_view name, std::string_view suffix = {})
    {
        return p.lexer_.arena_copy("_" + std::string(name) + std::string(suffix));
    }
    // Storage of an auto-accessor: "_" and the key's text for a string key, else a numbered name.
    std::string_view accessor_storage_name(const Property& prop)
    {
        if (prop.key.is(ExprTag::e_string) && !(prop.flags & Property::is_computed)) {
            EString* s = prop.key.as<EString>();
            return prefixed(s->slice(p.heap_.get()));
        }
        return p.numbered_name("_accessor_storage", accessor_counter++);
    }

    // A private method, getter or setter whose body or parameters name `super` must be made in the
    // class body (its `super` is the class's): it stays there under a key of its own, a new symbol, and a static
    // block at the head of the body (run once the methods exist) takes it into `fn` and removes it.
    // Returns false for a function without `super`.
    bool keep_super_function(const Property& prop, Ref fn)
    {
        if (!prop.value.is(ExprTag::e_function))
            return false;
        const FunctionDef& func = prop.value.as<EFunction>()->func;
        if (!args_mention(func.args, Mention::super_) && !stmts_use_super(func.body))
            return false;
        const Ref key = storage_symbol(prefixed(bare_private_name(prop), std::string(function_suffix(prop.kind)) + "_key"));
        storage_stmts.push_back(p.var_stmt(key, runtime_call_of_global("Symbol", { string_expr(private_name_with_hash(prop), loc) }), loc));
        Property method = prop;
        method.ts_decorators = List<Expr> {};
        method.key = id(key);
        method.flags |= Property::is_computed;
        kept.push_back(method);
        const bool is_static = prop.flags & Property::is_static;
        const Expr self = Expr::init_tag(ExprTag::e_this, loc);
        const Expr holder = is_static ? self : append_dot(EDot { Text("prototype"), self, loc }, loc);
        const Expr describe = append_dot(EDot { Text("getOwnPropertyDescriptor"), p.global_identifier("Object", loc), loc }, loc);
        ECall call;
        call.target = describe;
        call.args.append(holder);
        call.args.append(id(key));
        const std::string_view slot = prop.kind == Property::get ? "get" : prop.kind == Property::set ? "set" : "value";
        const Expr taken = append_dot(EDot { Text(slot), append_call(call, loc), loc }, loc);
        EUnary remove;
        remove.op = OpCode::un_delete;
        remove.flags |= EUnary::delete_target_in_source;
        remove.value = append_index(EIndex { id(key), is_static ? Expr::init_tag(ExprTag::e_this, loc)
                                                                : append_dot(EDot { Text("prototype"), Expr::init_tag(ExprTag::e_this, loc), loc }, loc) }, loc);
        static_additions.push_back(p.static_block_from_expr(
            Expr::join_with_comma(p.assign_expr(fn, taken, loc), append_unary(remove, loc)), loc));
        return true;
    }
    Expr runtime_call_of_global(std::string_view name, std::initializer_list<Expr> args)
    {
        ECall call;
        call.target = p.global_identifier(name, loc);
        for (const Expr& arg : args)
            call.args.append(arg);
        return append_call(call, loc);
    }

    void emit_private_add(bool is_static, Ref storage, std::optional<Expr> value)
    {
        if (is_static) {
            const Expr self = Expr::init_tag(ExprTag::e_this, loc);
            const Expr call = value ? runtime("__privateAdd", { self, id(storage), *value }) : runtime("__privateAdd", { self, id(storage) });
            static_additions.push_back(p.static_block_from_expr(call, loc));
        } else {
            const Expr self = Expr::init_tag(ExprTag::e_this, loc);
            const Expr call = value ? runtime("__privateAdd", { self, id(storage), *value }) : runtime("__privateAdd", { self, id(storage) });
            if (value)
                instance_order.push_back(InstanceEntry { -1, expr_stmt(call) });
            else
                ctor_additions.push_back(expr_stmt(call));
        }
    }
    Expr new_global(std::string_view name)
    {
        ENew n;
        n.target = p.global_identifier(name, loc);
        return append_new(n, loc);
    }
    static Expr field_target_expr(Expr object, const FieldRecord& record, int32_t at)
    {
        const Property& prop = record.prop;
        if (prop.key.is(ExprTag::e_string) && !(prop.flags & Property::is_computed)) {
            EString* s = prop.key.as<EString>();
            if (!s->utf16())
                return append_dot(EDot { Text(s->bytes()), object, prop.key.loc }, at);
        }
        return append_index(EIndex { prop.key, object }, at);
    }

    // The function symbol slot of a private method, getter or setter.
    static Ref& function_slot(PrivateLowering& record, uint8_t kind)
    {
        if (kind == Property::get)
            return record.getter;
        if (kind == Property::set)
            return record.setter;
        return record.method;
    }
    static std::string_view function_suffix(uint8_t kind)
    {
        return kind == Property::get ? "_get" : kind == Property::set ? "_set" : "_fn";
    }

    // A private method, getter or setter: its storage (shared by a getter/setter pair) and function symbol.
    Ref private_function(const Property& prop)
    {
        const std::string_view bare = bare_private_name(prop);
        const std::string_view key = p.name_of_ref(prop.key.ref());
        auto it = privates.find(key);
        const bool reused = it != privates.end();
        PrivateLowering record = reused ? it->second : PrivateLowering {};
        if (!reused)
            record.storage = storage_symbol(prefixed(bare));
        const Ref fn = storage_symbol(prefixed(bare, function_suffix(prop.kind)));
        function_slot(record, prop.kind) = fn;
        privates[key] = record;
        if (reused) {
            storage_stmts.push_back(p.var_stmt(fn, Expr::absent(), loc));
        } else {
            storage_stmts.push_back(p.var_stmt2(record.storage, new_global("WeakSet"), fn, Expr::absent(), loc));
        }
        if (branded.insert(record.storage.key()).second)
            emit_private_add(prop.flags & Property::is_static, record.storage, std::nullopt);
        return fn;
    }

    void run(Stmt class_stmt, std::vector<Stmt>& out);
    void hoist_decorators(bool class_has_decorators);
    void decorate_element(Property prop, uint32_t index);
    void lower_private_member(const Property& prop, bool moves);
    void lower_auto_accessor(const Property& prop);
    void rewrite_private_accesses();
    Expr static_field_init(const FieldRecord& record, uint32_t n);
    uint32_t thunk_counter = 0;
    size_t after_class_decorator = 0; // position in post_class right after the class decorator call
    // Static code naming `super` cannot leave the class body: an arrow function made there (by a
    // static block at the head of the body, so with the class defined as `this`, its `super` and
    // its private names) holds it, and behind the class a call of it runs it in order.
    Expr static_thunk_call(List<Stmt> body)
    {
        const Ref thunk = generated(thunk_counter++ == 0 ? std::string_view("_static") : p.numbered_name("_static", thunk_counter));
        if (!expr_mode)
            storage_stmts.push_back(p.var_stmt(thunk, Expr::absent(), loc));
        EArrow arrow;
        arrow.body = body;
        static_additions.push_back(p.static_block_from_expr(p.assign_expr(thunk, append_arrow(arrow, loc), loc), loc));
        ECall call;
        call.target = id(thunk);
        return append_call(call, loc);
    }
    void instance_field_init(const FieldRecord& record, uint32_t n, std::vector<Stmt>& prologue);
    uint32_t record_index(const FieldRecord& record, bool is_static) const
    {
        if (record.is_accessor)
            return is_static ? record.group_position : static_accessors + record.group_position;
        return is_static ? static_accessors + instance_accessors + record.group_position
                         : static_accessors + instance_accessors + static_fields + record.group_position;
    }
};

void Parser::ClassLowering::hoist_decorators(bool class_has_decorators)
{
    uint32_t dec_counter = class_has_decorators ? 1 : 0;
    uint32_t key_counter = 0;
    element_decs.assign(cls.properties.len, Ref::none());
    for (uint32_t i = 0; i < cls.properties.len; ++i) {
        Property& prop = cls.properties[i];
        if (is_static_block(prop))
            continue;
        const bool decorated = !prop.ts_decorators.empty();
        // Keys run in source order with the decorators: an undecorated computed key is hoisted too,
        // or it would run after every hoisted one (and a static field moved behind the class needs
        // its key evaluated where the class is). A literal key has nothing to run.
        const bool literal_key = prop.key.is(ExprTag::e_string) || prop.key.is(ExprTag::e_number);
        if (!decorated && (!(prop.flags & Property::is_computed) || literal_key || prop.key.is_absent()))
            continue;
        if (decorated) {
            const std::string_view name = dec_counter == 0 ? std::string_view("_dec") : p.numbered_name("_dec", dec_counter + 1);
            ++dec_counter;
            const Ref dec = generated(name);
            element_decs[i] = dec;
            eval_stmts.push_back(p.var_stmt(dec, array_of(prop.ts_decorators, loc), loc));
        }
        if ((prop.flags & Property::is_computed) && prop.key.is_present()) {
            const std::string_view key_name = key_counter == 0 ? std::string_view("_computedKey")
                                                               : p.numbered_name("_computedKey", key_counter + 1);
            ++key_counter;
            const Ref key = generated(key_name);
            eval_stmts.push_back(p.var_stmt(key, property_key(p, prop.key), prop.key.loc));
            prop.key = p.identifier_expr(key, prop.key.loc);
        }
    }
}

void Parser::ClassLowering::decorate_element(Property prop, uint32_t index)
{
    if (prop.key.is_absent())
        p.internal_error("infallible: prop has key");
    const bool is_static = prop.flags & Property::is_static;
    const bool is_private = is_private_key(prop);
    uint8_t code = 5;
    if (prop.flags & Property::is_method)
        code = prop.kind == Property::get ? 2 : prop.kind == Property::set ? 3 : 1;
    else if (prop.kind == Property::auto_accessor)
        code = 4;
    const uint32_t flags = code + (is_static ? 8 : 0) + (is_private ? 16 : 0);

    Ref storage = Ref::none();
    Ref assigned = Ref::none(); // receives the call's result
    std::optional<Expr> extra;
    if (is_private && code == 4) {
        const std::string_view bare = bare_private_name(prop);
        storage = storage_symbol(prefixed(bare));
        assigned = storage_symbol(prefixed(bare, "_acc"));
        PrivateLowering record;
        record.storage = storage;
        record.accessor_descriptor = assigned;
        privates[p.name_of_ref(prop.key.ref())] = record;
        storage_stmts.push_back(p.var_stmt2(storage, new_global("WeakMap"), assigned, Expr::absent(), loc));
        extra = id(storage);
    } else if (is_private && code == 5) {
        storage = storage_symbol(prefixed(bare_private_name(prop)));
        PrivateLowering record;
        record.storage = storage;
        privates[p.name_of_ref(prop.key.ref())] = record;
        storage_stmts.push_back(p.var_stmt(storage, new_global("WeakMap"), loc));
    } else if (is_private) {
        assigned = private_function(prop);
        storage = privates[p.name_of_ref(prop.key.ref())].storage;
        extra = keep_super_function(prop, assigned) ? id(assigned) : prop.value.is_present() ? prop.value : undefined();
    } else if (code == 4) {
        storage = storage_symbol(accessor_storage_name(prop));
        storage_stmts.push_back(p.var_stmt(storage, new_global("WeakMap"), loc));
        extra = id(storage);
    }

    const Expr name = is_private ? string_expr(private_name_with_hash(prop), prop.key.loc) : prop.key;
    const Expr target = is_private ? id(storage) : id(expr_mode ? inner_ref : class_ref);
    List<Expr> args;
    args.append(id(init_ref));
    args.append(number_expr(flags, loc));
    args.append(name);
    args.append(id(element_decs[index]));
    args.append(target);
    if (extra)
        args.append(*extra);
    Expr call = p.call_runtime(loc, "__decorateElement", args);
    if (!assigned.is_null())
        call = p.assign_expr(assigned, call, loc);

    if (code <= 3) {
        (is_static ? static_method_calls : instance_method_calls).push_back(call);
        if (!is_private) {
            prop.ts_decorators = List<Expr> {};
            kept.push_back(prop);
        }
        return;
    }
    FieldRecord record;
    record.prop = prop;
    record.prop.ts_decorators = List<Expr> {};
    record.is_private = is_private;
    record.is_accessor = code == 4;
    if (is_private)
        record.prop.key = id(storage);
    else if (code == 4)
        record.prop.value = id(storage);
    if (code == 4) {
        (is_static ? static_method_calls : instance_method_calls).push_back(call);
        record.group_position = is_static ? static_accessors++ : instance_accessors++;
    } else {
        (is_static ? static_field_calls : instance_field_calls).push_back(call);
        record.group_position = is_static ? static_fields++ : instance_fields++;
    }
    if (is_static) {
        static_order.push_back(StaticEntry { uint32_t(static_records.size()), true });
        static_records.push_back(record);
    } else {
        instance_order.push_back(InstanceEntry { int32_t(instance_records.size()), Stmt::absent() });
        instance_records.push_back(record);
    }
}

void Parser::ClassLowering::lower_private_member(const Property& prop, bool moves)
{
    const bool is_static = prop.flags & Property::is_static;
    if (prop.flags & Property::is_method) {
        const Ref fn = private_function(prop);
        if (!keep_super_function(prop, fn))
            storage_stmts.push_back(expr_stmt(p.assign_expr(fn, prop.value.is_present() ? prop.value : undefined(), loc)));
        return;
    }
    PrivateLowering record;
    record.storage = storage_symbol(prefixed(bare_private_name(prop)));
    privates[p.name_of_ref(prop.key.ref())] = record;
    storage_stmts.push_back(p.var_stmt(record.storage, new_global("WeakMap"), loc));
    const Expr init = prop.initializer.is_present() ? prop.initializer : undefined();
    if (is_static && moves) {
        // Behind the class, in source order with the other static initialisers there.
        List<Stmt> block;
        block.append(expr_stmt(runtime("__privateAdd", { Expr::init_tag(ExprTag::e_this, loc), id(record.storage), init })));
        static_order.push_back(StaticEntry { uint32_t(static_blocks.size()), false });
        static_blocks.push_back(block);
        return;
    }
    emit_private_add(is_static, record.storage, init);
}

void Parser::ClassLowering::lower_auto_accessor(const Property& prop)
{
    const bool is_static = prop.flags & Property::is_static;
    const Ref storage = storage_symbol(accessor_storage_name(prop));
    storage_stmts.push_back(p.var_stmt(storage, new_global("WeakMap"), loc));

    // A computed key is evaluated once: the getter's key stores it, the setter's key reads it.
    Expr getter_key = prop.key;
    Expr setter_key = prop.key;
    if ((prop.flags & Property::is_computed) && !prop.key.is(ExprTag::e_string) && !prop.key.is(ExprTag::e_number)
        && !prop.key.is(ExprTag::e_identifier)) {
        const Ref temp = p.generate_temp_ref("_key", p.current_scope_);
        getter_key = p.assign_expr(temp, prop.key, prop.key.loc);
        setter_key = p.identifier_expr(temp, prop.key.loc);
    }
    const Expr self = Expr::init_tag(ExprTag::e_this, loc);

    Property getter;
    getter.key = getter_key;
    getter.kind = Property::get;
    getter.flags = uint8_t((prop.flags & (Property::is_computed | Property::is_static)) | Property::is_method);
    FunctionDef get_fn;
    get_fn.body.append(append_return(SReturn { runtime("__privateGet", { self, id(storage) }) }, loc));
    get_fn.body_loc = loc;
    getter.value = append_function(EFunction { get_fn }, loc);

    Property setter;
    setter.key = setter_key;
    setter.kind = Property::set;
    setter.flags = getter.flags;
    FunctionDef set_fn;
    const Ref v = p.new_symbol(SymbolKind::other, "v");
    Arg arg;
    arg.binding = Binding::init(BindingTag::b_identifier, BIdentifier { v }, loc);
    set_fn.args.append(arg);
    set_fn.body.append(expr_stmt(runtime("__privateSet", { self, id(storage), id(v) })));
    set_fn.body_loc = loc;
    setter.value = append_function(EFunction { set_fn }, loc);

    if (lower_privates && is_private_key(prop)) {
        // Code moved out of the class names it: lowered as a written private getter and setter are.
        lower_private_member(getter, false);
        lower_private_member(setter, false);
    } else {
        kept.push_back(getter);
        kept.push_back(setter);
    }
    const Expr init = prop.initializer.is_present() ? prop.initializer : undefined();
    if (is_static) {
        // In source order with the other static initialisers behind the class. An accessor's
        // storage belongs to the class a class decorator returned, which reads it through the
        // accessor (its `this` in the initialiser too).
        Expr value = init;
        p.substitute_in_expr(value, Substitution { true, Ref::none(), class_ref });
        List<Stmt> block;
        block.append(expr_stmt(runtime("__privateAdd", { id(class_ref), id(storage), value })));
        static_order.push_back(StaticEntry { uint32_t(static_blocks.size()), false });
        static_blocks.push_back(block);
    } else
        instance_order.push_back(InstanceEntry { -1, expr_stmt(runtime("__privateAdd", { self, id(storage), init })) });
}

Expr Parser::ClassLowering::static_field_init(const FieldRecord& record, uint32_t n)
{
    // An accessor's storage is kept on the class a class decorator returned (see lower_auto_accessor).
    const Ref target = record.is_accessor ? class_ref : this_ref;
    const Expr self = id(target);
    const Expr v = record.prop.initializer.is_present()
        ? runtime("__runInitializers", { id(init_ref), number_expr(8 + 4 * n, loc), self, record.prop.initializer })
        : runtime("__runInitializers", { id(init_ref), number_expr(8 + 4 * n, loc), self });
    if (record.is_accessor || record.is_private) {
        const Expr storage = record.is_accessor && !record.is_private ? record.prop.value : record.prop.key;
        return runtime("__privateAdd", { id(target), storage, v });
    }
    // Defined, not assigned: a setter of the same name on a parent class is not called.
    return define_field(id(this_ref), record.prop, v);
}

void Parser::ClassLowering::instance_field_init(const FieldRecord& record, uint32_t n, std::vector<Stmt>& prologue)
{
    const Expr self = Expr::init_tag(ExprTag::e_this, loc);
    const Expr v = record.prop.initializer.is_present()
        ? runtime("__runInitializers", { id(init_ref), number_expr(8 + 4 * n, loc), self, record.prop.initializer })
        : runtime("__runInitializers", { id(init_ref), number_expr(8 + 4 * n, loc), self });
    Expr store;
    if (record.is_accessor || record.is_private) {
        const Expr storage = record.is_accessor && !record.is_private ? record.prop.value : record.prop.key;
        store = runtime("__privateAdd", { self, storage, v });
    } else {
        store = define_field(self, record.prop, v);
    }
    prologue.push_back(expr_stmt(store));
    prologue.push_back(expr_stmt(runtime("__runInitializers", { id(init_ref), number_expr(11 + 4 * n, loc), self })));
}

void Parser::ClassLowering::rewrite_private_accesses()
{
    auto expr = [&](Expr& e) {
        if (e.is_present())
            p.lower_private_access_expr(e, privates);
    };
    auto stmts = [&](std::vector<Stmt>& list) {
        List<Stmt> view = List<Stmt>::copy_of(list.data(), uint32_t(list.size()));
        p.lower_private_access_stmts(view, privates);
        list.assign(view.begin(), view.end());
    };
    // Besides what the element walk moved, the members that stay and the code added to the
    // constructor and the static blocks may name a lowered member too.
    for (Property& prop : kept) {
        if (prop.flags & Property::is_computed)
            expr(prop.key);
        expr(prop.value);
        expr(prop.initializer);
        if (prop.class_static_block)
            p.lower_private_access_stmts(prop.class_static_block->stmts, privates);
    }
    for (Property& prop : static_additions)
        if (prop.class_static_block)
            p.lower_private_access_stmts(prop.class_static_block->stmts, privates);
    for (FieldRecord& record : static_records)
        expr(record.prop.initializer);
    for (FieldRecord& record : instance_records)
        expr(record.prop.initializer);
    for (List<Stmt>& block : static_blocks)
        p.lower_private_access_stmts(block, privates);
    for (auto* list : { &static_method_calls, &instance_method_calls, &static_field_calls, &instance_field_calls })
        for (Expr& call : *list)
            expr(call);
    for (Expr& e : post_class)
        expr(e);
    each_loose_instance_stmts([&](List<Stmt>& list) { p.lower_private_access_stmts(list, privates); });
    stmts(eval_stmts);
    stmts(storage_stmts);
}

void Parser::ClassLowering::run(Stmt class_stmt, std::vector<Stmt>& out)
{
    const size_t mark = p.temporaries_.size();
    if (!cls.class_name.ref.is_null() && cls.class_name.ref.tag() != Ref::Tag::symbol)
        p.internal_error("infallible: ref bound");
    anonymous = cls.class_name.ref.is_null();
    own_name_ref = cls.class_name.ref;
    std::string_view class_name_text = anonymous ? name_hint.value_or("") : p.name_of_ref(own_name_ref);
    // An unnamed default-exported class carries the default export's symbol; its own name is "default".
    if (!anonymous && own_name_ref == p.default_class_name_ref_) {
        class_name_text = "default";
        if (std::optional<Property> naming = default_class_naming(p, cls, loc))
            static_additions.push_back(*naming);
    }

    if (expr_mode) {
        const Ref class_temp = generated("_class");
        if (anonymous) {
            // Named by a binding only where the body names nothing of that name (it would read the
            // class instead); else the class gets its name first thing in its body: the hint that
            // is no identifier, or the empty name of a class nothing names (not the temporary's).
            if (name_hint && usable_as_class_name(*name_hint) && !class_names(*name_hint))
                cls.class_name = LocRef { loc, p.new_generated_symbol(SymbolKind::other, *name_hint) };
            else if (std::optional<Property> naming = default_class_naming(p, cls, loc, name_hint.value_or("")))
                static_additions.push_back(*naming);
        }
        // Outside the class expression its own name is not bound: everything there uses `_class`.
        class_ref = class_temp;
        inner_ref = class_temp;
    } else {
        if (anonymous)
            p.internal_error("infallible: ref bound");
        class_ref = own_name_ref;
        inner_ref = p.new_generated_symbol(SymbolKind::other, prefixed(class_name_text));
    }

    const List<Expr> class_decorators = cls.ts_decorators;
    cls.ts_decorators = List<Expr> {};
    init_ref = generated("_init");
    if (cls.extends.is_present())
        base_ref = generated("_base");
    if (!class_decorators.empty()) {
        dec_ref = generated("_dec");
        class_dec_array = array_of(class_decorators, loc);
    }

    hoist_decorators(!class_decorators.empty());
    // Hoisted decorators and keys run before the class exists: its name reads the inner binding.
    if (!own_name_ref.is_null() && own_name_ref != inner_ref) {
        const Substitution sub { false, own_name_ref, inner_ref };
        for (Stmt& s : eval_stmts)
            for (Decl& d : s.as<SLocal>()->decls)
                p.substitute_in_expr(d.value, sub);
    }

    const Expr start = runtime("__decoratorStart", { base_ref.is_null() ? undefined() : id(base_ref) });
    if (!base_ref.is_null()) {
        base_value = cls.extends;
        cls.extends = id(base_ref);
    }

    bool any_decorated = false, any_private = false;
    for (const Property& prop : cls.properties) {
        if (is_static_block(prop))
            continue;
        any_decorated |= !prop.ts_decorators.empty();
        any_private |= is_private_key(prop);
    }
    // Static fields and blocks run after every decorator was applied, so in a decorated class they
    // all run behind the class; without decorators, from the first static accessor on (its storage
    // is set up behind the class), in source order with it.
    bool moving = any_decorated || !class_decorators.empty();
    bool moved_names_private = false;
    std::vector<bool> moves(cls.properties.len, false);
    for (uint32_t i = 0; i < cls.properties.len; ++i) {
        const Property& prop = cls.properties[i];
        const bool is_static = prop.flags & Property::is_static;
        if (prop.kind == Property::auto_accessor) {
            moving |= is_static;
            continue;
        }
        const bool static_field = is_static && !(prop.flags & Property::is_method) && prop.kind == Property::normal;
        if (moving && prop.ts_decorators.empty() && (is_static_block(prop) || static_field)) {
            moves[i] = true;
            moved_names_private |= is_private_key(prop) || mentions(prop.initializer, Mention::private_name)
                || (prop.class_static_block && stmts_mention(prop.class_static_block->stmts, Mention::private_name));
        }
    }
    // Code moved out of the class cannot name the body's private members: they are lowered too
    // (only then: a lowered private method leaves the class, and one naming `super` cannot).
    lower_privates = any_private && (any_decorated || moved_names_private);
    // Instance fields initialise in source order, after the method initialisers: once one is set up
    // by the constructor, the plain fields after it (all of them when method initialisers run) are
    // defined there too.
    std::vector<bool> instance_moves(cls.properties.len, false);
    // Assigned fields are all set by the constructor.
    bool instance_moving = assign_fields;
    for (const Property& prop : cls.properties)
        instance_moving |= !(prop.flags & Property::is_static) && (prop.flags & Property::is_method) && !prop.ts_decorators.empty();
    for (uint32_t i = 0; i < cls.properties.len; ++i) {
        const Property& prop = cls.properties[i];
        if ((prop.flags & Property::is_static) || (prop.flags & Property::is_method) || is_static_block(prop))
            continue;
        if (!prop.ts_decorators.empty() || prop.kind == Property::auto_accessor || (lower_privates && is_private_key(prop)))
            instance_moving = true;
        else if (instance_moving && prop.kind == Property::normal && !is_private_key(prop))
            instance_moves[i] = true;
    }

    for (uint32_t i = 0; i < cls.properties.len; ++i) {
        const Property& prop = cls.properties[i];
        if (!prop.ts_decorators.empty() && !is_static_block(prop)) {
            decorate_element(prop, i);
        } else if (is_static_block(prop) && !moves[i]) {
            kept.push_back(prop);
        } else if (is_static_block(prop)) {
            static_order.push_back(StaticEntry { uint32_t(static_blocks.size()), false });
            static_blocks.push_back(prop.class_static_block ? prop.class_static_block->stmts : List<Stmt> {});
        } else if (prop.kind == Property::auto_accessor) {
            lower_auto_accessor(prop);
        } else if (lower_privates && is_private_key(prop)) {
            lower_private_member(prop, moves[i]);
        } else if (instance_moves[i]) {
            const Expr init = prop.initializer.is_present() ? prop.initializer : undefined();
            if (!assign_fields || prop.initializer.is_present())
                instance_order.push_back(InstanceEntry { -1, expr_stmt(define_field(Expr::init_tag(ExprTag::e_this, loc), prop, init)) });
        } else if (moves[i]) {
            // Defined behind the class; a computed key was hoisted and is read here.
            const Expr init = prop.initializer.is_present() ? prop.initializer : undefined();
            if (assign_fields && prop.initializer.is_absent())
                continue;
            List<Stmt> block;
            block.append(expr_stmt(define_field(Expr::init_tag(ExprTag::e_this, loc), prop, init)));
            static_order.push_back(StaticEntry { uint32_t(static_blocks.size()), false });
            static_blocks.push_back(block);
        } else if (assign_fields && is_private_key(prop) && !(prop.flags & Property::is_static) && prop.kind == Property::normal
                   && !(prop.flags & Property::is_method) && prop.initializer.is_present()) {
            // Declared in the body, given its value in the constructor in order with the others.
            Property declared = prop;
            declared.initializer = Expr::absent();
            kept.push_back(declared);
            instance_order.push_back(InstanceEntry {
                -1, Stmt::assign(append_index(EIndex { prop.key, Expr::init_tag(ExprTag::e_this, loc) }, loc), prop.initializer) });
        } else {
            kept.push_back(prop);
        }
    }

    // Static code behind the class runs on the class defined, also after a class decorator
    // returned another one: it is kept aside before the decorators run.
    this_ref = class_ref;
    if (!class_decorators.empty() && !static_order.empty()) {
        this_ref = generated("_classThis");
        if (!expr_mode)
            storage_stmts.push_back(p.var_stmt(this_ref, Expr::absent(), loc));
        post_class.insert(post_class.begin(), p.assign_expr(this_ref, id(expr_mode ? inner_ref : class_ref), loc));
    }

    // Static initialisers moved out of the class keep meaning the class by `this`.
    const Substitution this_to_class { true, Ref::none(), this_ref };
    // A class expression's own name is bound only inside it: moved code names the temporary.
    const bool own_name_inside_only = expr_mode && !own_name_ref.is_null() && own_name_ref != class_ref;
    const Substitution own_name_to_class { false, own_name_ref, class_ref };
    for (FieldRecord& record : static_records)
        if (record.prop.initializer.is_present() && uses_super(record.prop.initializer)) {
            List<Stmt> body;
            body.append(append_return(SReturn { record.prop.initializer }, loc));
            record.prop.initializer = static_thunk_call(body);
        } else if (record.prop.initializer.is_present()) {
            p.substitute_in_expr(record.prop.initializer,
                                 record.is_accessor ? Substitution { true, Ref::none(), class_ref } : this_to_class);
            if (own_name_inside_only)
                p.substitute_in_expr(record.prop.initializer, own_name_to_class);
        }

    if (!privates.empty())
        rewrite_private_accesses();

    for (auto* list : { &static_method_calls, &instance_method_calls, &static_field_calls, &instance_field_calls })
        post_class.insert(post_class.end(), list->begin(), list->end());
    if (!class_decorators.empty()) {
        const Expr call = runtime("__decorateElement", { id(init_ref), number_expr(0, loc), string_expr(class_name_text, loc),
                                                         id(dec_ref), id(expr_mode ? inner_ref : class_ref) });
        post_class.push_back(p.assign_expr(class_ref, call, loc));
        after_class_decorator = post_class.size();
    }
    // Static code reads the metadata through the class: it is defined before that code runs.
    const bool metadata_first = !static_method_calls.empty() || !static_order.empty();
    if (metadata_first)
        post_class.push_back(runtime("__decoratorMetadata", { id(init_ref), id(class_ref) }));
    if (!static_method_calls.empty())
        post_class.push_back(runtime("__runInitializers", { id(init_ref), number_expr(3, loc), id(class_ref) }));
    for (const StaticEntry& entry : static_order) {
        if (entry.is_field) {
            const FieldRecord& record = static_records[entry.index];
            post_class.push_back(static_field_init(record, record_index(record, true)));
            const uint32_t n = record_index(record, true);
            post_class.push_back(runtime("__runInitializers", { id(init_ref), number_expr(11 + 4 * n, loc),
                                                              id(record.is_accessor ? class_ref : this_ref) }));
            continue;
        }
        List<Stmt> block = static_blocks[entry.index];
        if (stmts_use_super(block)) {
            post_class.push_back(static_thunk_call(block));
            continue;
        }
        p.substitute_in_stmts(block, this_to_class);
        if (own_name_inside_only)
            p.substitute_in_stmts(block, own_name_to_class);
        bool all_exprs = true;
        for (const Stmt& s : block)
            all_exprs &= s.is(StmtTag::s_expr);
        if (all_exprs) {
            for (const Stmt& s : block)
                post_class.push_back(s.as<SExpr>()->value);
        } else {
            EArrow arrow;
            arrow.body = block;
            ECall call;
            call.target = append_arrow(arrow, loc);
            post_class.push_back(append_call(call, loc));
        }
    }
    if (!class_decorators.empty())
        post_class.push_back(runtime("__runInitializers", { id(init_ref), number_expr(1, loc), id(class_ref) }));
    if (!metadata_first)
        post_class.push_back(runtime("__decoratorMetadata", { id(init_ref), id(class_ref) }));

    // Inside the class body its own name is bound to the class defined; the language binds it to
    // the class the class decorators returned: the body reads the binding that gets that class.
    if (!class_decorators.empty() && !own_name_ref.is_null()) {
        const Ref result = expr_mode ? class_ref : inner_ref;
        const uint32_t uses_before = p.symbols_[result.inner_index()].use_count_estimate;
        const Substitution own_name_to_result { false, own_name_ref, result };
        auto in_props = [&](std::vector<Property>& props) {
            for (Property& prop : props) {
                if (prop.value.is_present())
                    p.substitute_in_expr(prop.value, own_name_to_result);
                if (prop.initializer.is_present())
                    p.substitute_in_expr(prop.initializer, own_name_to_result);
                if (prop.class_static_block)
                    p.substitute_in_stmts(prop.class_static_block->stmts, own_name_to_result);
            }
        };
        in_props(kept);
        in_props(static_additions);
        for (FieldRecord& record : instance_records)
            if (record.prop.initializer.is_present())
                p.substitute_in_expr(record.prop.initializer, own_name_to_result);
        each_loose_instance_stmts([&](List<Stmt>& list) { p.substitute_in_stmts(list, own_name_to_result); });
        // The body named the class: the binding it reads gets the class once the decorators ran
        // (static code behind the class may call into the body).
        if (!expr_mode && (p.in_dead_code || p.symbols_[result.inner_index()].use_count_estimate != uses_before))
            post_class.insert(post_class.begin() + after_class_decorator, p.assign_expr(inner_ref, id(class_ref), loc));
    }
    std::vector<Stmt> prologue = ctor_additions;
    if (!instance_method_calls.empty())
        prologue.push_back(expr_stmt(runtime("__runInitializers", { id(init_ref), number_expr(5, loc), Expr::init_tag(ExprTag::e_this, loc) })));
    for (const InstanceEntry& entry : instance_order) {
        if (entry.record >= 0)
            instance_field_init(instance_records[entry.record], record_index(instance_records[entry.record], false), prologue);
        else
            prologue.push_back(entry.stmt);
    }
    if (!prologue.empty()) {
        Property* ctor = nullptr;
        for (Property& prop : kept)
            if ((prop.flags & Property::is_method) && prop.key.is(ExprTag::e_string) && prop.key.as<EString>()->eql_bytes("constructor"))
                ctor = &prop;
        if (ctor) {
            if (!ctor->value.is(ExprTag::e_function))
                p.internal_error("internal error: entered unreachable code");
            FunctionDef& fn = ctor->value.as<EFunction>()->func;
            uint32_t at = after_super_call(fn.body);
            // Assigned fields come after the parameter properties' assignments.
            if (assign_fields)
                at = after_parameter_properties(fn, at);
            fn.body = insert_stmts(fn.body, std::min(at, fn.body.len), prologue);
        } else {
            const Expr arguments = cls.extends.is_present() ? p.identifier_expr(p.new_generated_symbol(SymbolKind::unbound, "arguments"), loc) : Expr();
            kept.insert(kept.begin(), made_constructor(arguments, prologue, loc));
        }
    }

    // The functions of lowered private methods are made outside the class expression too (in the
    // element calls and the storage), where its own name is not bound.
    if (own_name_inside_only) {
        for (Expr& e : post_class)
            p.substitute_in_expr(e, own_name_to_class);
        List<Stmt> storage = List<Stmt>::copy_of(storage_stmts.data(), uint32_t(storage_stmts.size()));
        p.substitute_in_stmts(storage, own_name_to_class);
        storage_stmts.assign(storage.begin(), storage.end());
    }

    List<Property> body;
    for (const Property& prop : static_additions)
        body.append(prop);
    for (const Property& prop : kept)
        body.append(prop);
    cls.properties = body;
    cls.has_decorators = false;
    cls.lower_standard_decorators = false;
    if (std::optional<Stmt> temps = p.declare_temps_since(mark, loc))
        storage_stmts.push_back(*temps);

    if (!expr_mode) {
        if (!class_decorators.empty())
            out.push_back(p.var_stmt(dec_ref, class_dec_array, loc));
        if (!base_ref.is_null())
            out.push_back(p.var_stmt(base_ref, base_value, loc));
        out.insert(out.end(), eval_stmts.begin(), eval_stmts.end());
        out.insert(out.end(), storage_stmts.begin(), storage_stmts.end());
        out.push_back(p.var_stmt(init_ref, start, loc));
        out.push_back(class_stmt);
        for (const Expr& e : post_class)
            out.push_back(expr_stmt(e));
        out.push_back(p.var_stmt(inner_ref, id(class_ref), loc));
        return;
    }

    Expr result;
    auto add = [&](Expr e) { result = Expr::join_with_comma(result, e); };
    if (!class_decorators.empty())
        add(p.assign_expr(dec_ref, class_dec_array, loc));
    if (!base_ref.is_null())
        add(p.assign_expr(base_ref, base_value, loc));
    auto add_stmt = [&](const Stmt& s) {
        if (s.is(StmtTag::s_expr)) {
            add(s.as<SExpr>()->value);
            return;
        }
        for (const Decl& d : s.as<SLocal>()->decls) {
            if (d.binding.tag != BindingTag::b_identifier)
                p.internal_error("internal error: entered unreachable code");
            const Ref ref = d.binding.as<BIdentifier>()->ref;
            if (std::find(prologue_decls.begin(), prologue_decls.end(), ref) == prologue_decls.end())
                prologue_decls.push_back(ref);
            if (d.value.is_present())
                add(p.assign_expr(ref, d.value, d.binding.loc));
        }
    };
    for (const Stmt& s : eval_stmts)
        add_stmt(s);
    for (const Stmt& s : storage_stmts)
        add_stmt(s);
    add(p.assign_expr(init_ref, start, loc));
    add(p.assign_expr(inner_ref, append_class(EClass { cls }, loc), loc));
    for (const Expr& e : post_class)
        add(e);
    add(id(class_ref));

    if (p.pending_stmts_for_visit_) {
        SLocal local;
        local.kind = LocalKind::var;
        for (Ref ref : prologue_decls)
            local.decls.append(Decl { Binding::init(BindingTag::b_identifier, BIdentifier { ref }, loc), Expr::absent() });
        p.pending_stmts_for_visit_->push_back(append_local(local, loc));
    } else {
        for (Ref ref : prologue_decls)
            p.temporaries_.emplace_back(ref, Expr::absent());
    }
    out.push_back(expr_stmt(result));
}

void Parser::lower_standard_decorators(ClassDef& class_def, int32_t class_loc, std::optional<std::string_view> name_hint,
                                       bool expr_mode, Stmt class_stmt, std::vector<Stmt>& out)
{
    ClassLowering lowering(*this, class_def, class_loc, expr_mode, name_hint);
    lowering.run(class_stmt, out);
}

Expr Parser::lower_standard_decorators_expr(ClassDef& class_def, int32_t class_loc, std::optional<std::string_view> name_hint)
{
    std::vector<Stmt> out;
    lower_standard_decorators(class_def, class_loc, name_hint, true, Stmt::absent(), out);
    if (out.empty())
        return Expr::init_tag(ExprTag::e_missing, class_loc);
    if (!out[0].is(StmtTag::s_expr))
        internal_error("internal error: entered unreachable code");
    return out[0].as<SExpr>()->value;
}

void Parser::lower_standard_decorators_stmt(Stmt stmt, std::vector<Stmt>& out)
{
    if (!stmt.is(StmtTag::s_class))
        internal_error("internal error: entered unreachable code");
    lower_standard_decorators(stmt.as<SClass>()->class_def, stmt.loc, std::nullopt, false, stmt, out);
}

// ---- dispatch ----

void Parser::lower_class_stmt(Stmt class_stmt, List<Stmt>& out)
{
    ClassDef& def = class_stmt.as<SClass>()->class_def;
    if (const Expr before = ClassLowering::prepare(*this, def, class_stmt.loc); before.is_present())
        out.append(expr_stmt(before));
    if (!class_has_decorators(def) && !def.lower_standard_decorators) {
        out.append(class_stmt);
        return;
    }
    std::vector<Stmt> lowered;
    if (def.lower_standard_decorators || !options_.ts || options_.features.standard_decorators)
        lower_standard_decorators_stmt(class_stmt, lowered);
    else
        lower_legacy_decorators(class_stmt, lowered);
    for (const Stmt& s : lowered)
        out.append(s);
}

void Parser::lower_export_default_class(Stmt export_default, List<Stmt>& out)
{
    SExportDefault* s = export_default.as<SExportDefault>();
    if (s->stmt.is(StmtTag::s_class))
        if (const Expr before = ClassLowering::prepare(*this, s->stmt.as<SClass>()->class_def, s->stmt.loc); before.is_present())
            out.append(expr_stmt(before));
    // Auto-accessors need the lowering as much as decorators do.
    if (!s->stmt.is(StmtTag::s_class)
        || (!class_has_decorators(s->stmt.as<SClass>()->class_def) && !s->stmt.as<SClass>()->class_def.lower_standard_decorators)) {
        out.append(export_default);
        return;
    }
    ClassDef def = s->stmt.as<SClass>()->class_def;
    // The lowering assigns to the class's binding: an unnamed class takes the default export's name.
    if (def.class_name.ref.is_null())
        def.class_name = LocRef { s->stmt.loc, s->default_name.ref };
    lower_class_stmt(Stmt::init(StmtTag::s_class, SClass { def, false }, s->stmt.loc), out);
    ClauseItem item;
    item.alias = Text("default");
    item.alias_loc = s->default_name.loc;
    item.name = LocRef { s->default_name.loc, def.class_name.ref };
    SExportClause clause;
    clause.items.append(item);
    out.append(Stmt::init(StmtTag::s_export_clause, clause, export_default.loc));
}

Expr Parser::lower_class_expr(Expr class_expr, std::optional<std::string_view> name_hint)
{
    ClassDef& def = class_expr.as<EClass>()->class_def;
    const Expr before = ClassLowering::prepare(*this, def, class_expr.loc, def.class_name.ref.is_null());
    return Expr::join_with_comma(before, lower_class_expr_prepared(class_expr, name_hint));
}

Expr Parser::lower_class_expr_prepared(Expr class_expr, std::optional<std::string_view> name_hint)
{
    ClassDef& def = class_expr.as<EClass>()->class_def;
    if (!class_has_decorators(def) && !def.lower_standard_decorators)
        return class_expr;
    // TypeScript's experimental decorators apply to class declarations only; the parse pass
    // reports them elsewhere.
    if (options_.ts && !options_.features.standard_decorators && !def.lower_standard_decorators) {
        // No decorator runs here: what remains of an assigned decorated field is dropped.
        List<Property> kept;
        for (const Property& prop : def.properties)
            if (prop.kind != Property::abstract_)
                kept.append(prop);
        def.properties = kept;
        return class_expr;
    }
    return lower_standard_decorators_expr(def, class_expr.loc, name_hint);
}

// ---- TypeScript experimental decorators ----

Expr Parser::guard_metadata_type(Expr value)
{
    EUnary type_of;
    type_of.op = OpCode::un_typeof;
    type_of.value = value;
    if (value.is(ExprTag::e_identifier))
        type_of.flags |= EUnary::typeof_identifier_in_source;
    const Expr test = append_binary(OpCode::bin_strict_eq, append_unary(type_of, -1), string_expr("undefined", -1), -1);
    const Expr object = global_identifier("Object", -1);
    return Expr::init(ExprTag::e_if, EIf { test, object, value }, -1);
}

Expr Parser::serialize_type_metadata(const TsMetadata& m)
{
    auto global = [&](std::string_view name) { return global_identifier(name, -1); };
    auto reference = [&](Ref ref) {
        const ExprTag tag = import_item_refs_.count(ref.key()) ? ExprTag::e_import_identifier : ExprTag::e_identifier;
        return Expr::identifier(tag, ref, -1);
    };
    switch (m.kind) {
    case 1: case 4: case 5: case 6: return Expr::init_tag(ExprTag::e_undefined, -1);
    case 7: return global("Function");
    case 8: return global("Array");
    case 9: return global("Boolean");
    case 10: return global("String");
    case 12: return global("Number");
    case 13: return guard_metadata_type(global("BigInt"));
    case 14: return guard_metadata_type(global("Symbol"));
    case 15: return global("Promise");
    case TsMetadata::identifier: {
        const Ref ref { m.first };
        record_usage(ref);
        return guard_metadata_type(reference(ref));
    }
    case TsMetadata::dot: {
        if (m.dots.len < 2)
            internal_error("index out of bounds");
        Expr chain = reference(m.dots[0]);
        Expr test;
        for (uint32_t i = 0;; ++i) {
            EUnary type_of;
            type_of.op = OpCode::un_typeof;
            type_of.value = chain;
            if (chain.is(ExprTag::e_identifier) || chain.is(ExprTag::e_import_identifier))
                type_of.flags |= EUnary::typeof_identifier_in_source;
            const Expr one = append_binary(OpCode::bin_strict_eq, append_unary(type_of, -1), string_expr("undefined", -1), -1);
            test = test.is_absent() ? one : append_binary(OpCode::bin_logical_or, test, one, -1);
            if (i + 1 == m.dots.len)
                break;
            chain = append_dot(EDot { Text(name_of_ref(m.dots[i + 1])), chain, -1 }, -1);
        }
        return Expr::init(ExprTag::e_if, EIf { test, global("Object"), chain }, -1);
    }
    default: return global("Object");
    }
}

void Parser::append_member_metadata(const Property& prop, List<Expr>& out, int32_t at)
{
    auto metadata = [&](std::string_view key, Expr value) {
        out.append(call_runtime_with("__legacyMetadataTS", { string_expr(key, -1), value }, at));
    };
    const FunctionDef* fn = nullptr;
    if ((prop.flags & Property::is_method) && prop.value.is_present()) {
        if (!prop.value.is(ExprTag::e_function))
            internal_error("internal error: entered unreachable code");
        fn = &prop.value.as<EFunction>()->func;
    }
    auto param_types = [&]() {
        List<Expr> types;
        if (fn)
            for (const Arg& arg : fn->args)
                types.append(serialize_type_metadata(arg.ts_metadata()));
        return array_of(types, -1);
    };
    switch (prop.kind) {
    case Property::normal:
    case Property::abstract_: {
        // A method's own type is Function whatever the parse recorded for it.
        TsMetadata own = prop.ts_metadata;
        if (prop.flags & Property::is_method)
            own.kind = 7;
        metadata("design:type", serialize_type_metadata(own));
        if (fn) {
            metadata("design:paramtypes", param_types());
            TsMetadata returns = fn->return_ts_metadata;
            if (returns.kind == TsMetadata::none)
                returns.kind = (fn->flags & FunctionDef::is_async) ? 15 : 6;
            metadata("design:returntype", serialize_type_metadata(returns));
        }
        return;
    }
    case Property::get:
        if (!fn)
            return;
        metadata("design:type", serialize_type_metadata(fn->return_ts_metadata));
        if (!accessor_getters_.count(fn))
            metadata("design:paramtypes", array_of(List<Expr> {}, -1));
        return;
    case Property::set:
        if (!fn)
            return;
        metadata("design:paramtypes", param_types());
        if (fn->args.len > 0)
            metadata("design:type", serialize_type_metadata(fn->args[0].ts_metadata()));
        return;
    default:
        return;
    }
}

void Parser::lower_legacy_decorators(Stmt stmt, std::vector<Stmt>& out)
{
    if (!stmt.is(StmtTag::s_class))
        internal_error("internal error: entered unreachable code");
    ClassDef& cls = stmt.as<SClass>()->class_def;
    if (cls.lower_standard_decorators) {
        lower_standard_decorators_stmt(stmt, out);
        return;
    }
    if (cls.class_name.ref.is_null() || cls.class_name.ref.tag() != Ref::Tag::symbol)
        internal_error("infallible: ref bound");
    const Ref class_ref = cls.class_name.ref;
    const int32_t name_loc = cls.class_name.loc;
    const bool metadata_on = options_.features.emit_decorator_metadata;

    std::vector<Stmt> instance_decorators, static_decorators, instance_fields, static_fields;
    // A field defined outside the class body, as the plain fields beside it are: behind the class for
    // a static one (its initialiser still means the class by `this`), in the constructor otherwise.
    auto define_outside = [&](const Property& prop, bool is_static) {
        const int32_t key_loc = prop.key.loc;
        const Expr object = is_static ? identifier_expr(class_ref, name_loc) : Expr::init_tag(ExprTag::e_this, key_loc);
        Expr value = prop.initializer.is_present() ? prop.initializer : Expr::init_tag(ExprTag::e_undefined, key_loc);
        if (is_static)
            substitute_in_expr(value, Substitution { true, Ref::none(), class_ref });
        const Expr define = call_runtime_with("__publicField", { object, prop.key, value }, key_loc);
        (is_static ? static_fields : instance_fields).push_back(expr_stmt(define));
    };
    std::vector<Property> kept;
    FunctionDef* ctor = nullptr;
    List<Expr> class_decorators = cls.ts_decorators;

    // A decorated member's computed key is read again by its decorator call (and a decorated
    // field's on each construction): the keys are evaluated once, before the class, in source order.
    std::vector<Stmt> key_stmts;
    auto dynamic_key = [](const Property& prop) {
        return (prop.flags & Property::is_computed) && prop.key.is_present() && !prop.key.is(ExprTag::e_string)
            && !prop.key.is(ExprTag::e_number) && !prop.key.is(ExprTag::e_identifier) && !is_static_block(prop);
    };
    bool hoist_keys = false;
    for (const Property& prop : cls.properties)
        hoist_keys |= dynamic_key(prop) && !prop.ts_decorators.empty();
    if (hoist_keys) {
        const size_t mark = temporaries_.size();
        // The base class expression runs before the keys: it goes first.
        if (cls.extends.is_present() && !cls.extends.is(ExprTag::e_identifier)) {
            const Ref base = generate_temp_ref(std::nullopt, current_scope_);
            key_stmts.push_back(expr_stmt(assign_expr(base, cls.extends, cls.extends.loc)));
            cls.extends = identifier_expr(base, cls.extends.loc);
        }
        for (Property& prop : cls.properties) {
            if (!dynamic_key(prop))
                continue;
            const Ref temp = generate_temp_ref(std::nullopt, current_scope_);
            key_stmts.push_back(expr_stmt(assign_expr(temp, ClassLowering::property_key(*this, prop.key), prop.key.loc)));
            prop.key = identifier_expr(temp, prop.key.loc);
        }
        if (std::optional<Stmt> decl = declare_temps_since(mark, stmt.loc))
            key_stmts.insert(key_stmts.begin(), *decl);
    }

    bool instance_field_moved = false, static_field_moved = false;
    for (Property prop : cls.properties) {
        const bool is_static = prop.flags & Property::is_static;
        if ((prop.flags & Property::is_method) && prop.value.is_present()) {
            if (!prop.value.is(ExprTag::e_function))
                internal_error("internal error: entered unreachable code");
            FunctionDef& fn = prop.value.as<EFunction>()->func;
            const bool is_ctor = prop.key.is(ExprTag::e_string) && prop.key.as<EString>()->eql_bytes("constructor");
            if (is_ctor)
                ctor = &fn;
            List<Expr>& target = is_ctor ? class_decorators : prop.ts_decorators;
            for (uint32_t i = 0; i < fn.args.len; ++i)
                for (const Expr& d : fn.args[i].ts_decorators())
                    target.append(call_runtime_with("__legacyDecorateParamTS", { number_expr(i, d.loc), d }, d.loc));
        }
        if (!prop.ts_decorators.empty()) {
            if (prop.key.is_absent())
                internal_error("infallible: prop has key");
            const int32_t key_loc = prop.key.loc;
            Expr target = is_static ? identifier_expr(class_ref, name_loc)
                                    : append_dot(EDot { Text("prototype"),
                                                        Expr::identifier(ExprTag::e_identifier, class_ref, name_loc), key_loc }, key_loc);
            List<Expr> decorators = List<Expr>::copy_of(prop.ts_decorators.ptr, prop.ts_decorators.len);
            if (metadata_on)
                append_member_metadata(prop, decorators, key_loc);
            const Expr descriptor = Expr::init_tag((prop.flags & Property::is_method) ? ExprTag::e_null : ExprTag::e_undefined, key_loc);
            const Expr call = call_runtime_with("__legacyDecorateClassTS", { array_of(decorators, key_loc), target, prop.key, descriptor }, key_loc);
            (is_static ? static_decorators : instance_decorators).push_back(expr_stmt(call));
        }
        // A static initialiser naming `super` or a private member means nothing behind the class:
        // that field is defined in the body, as tsc leaves it, and decorated after the class.
        const bool stays_in_body = is_static && prop.initializer.is_present()
            && (uses_super(prop.initializer) || mentions(prop.initializer, Mention::private_name));
        if (!is_static_block(prop) && !(prop.flags & Property::is_method) && !is_private_key(prop) && !prop.ts_decorators.empty()
            && !stays_in_body) {
            // Defined, as the plain fields beside it are: a setter of the base class is not called, a
            // read-only inherited property (a class's name) is shadowed, and a field with no
            // initialiser is still created.
            if (prop.kind == Property::normal)
                define_outside(prop, is_static);
            (is_static ? static_field_moved : instance_field_moved) = true;
            continue;
        }
        // Fields initialise in source order: once a decorated field is defined outside the class
        // body, the plain fields after it are defined there too, behind it (they read it). A field
        // whose key must be evaluated once, or a static one whose initialiser names `super` or a
        // private member, cannot leave the body.
        const bool plain_field = !is_static_block(prop) && !(prop.flags & Property::is_method) && prop.kind == Property::normal
            && !is_private_key(prop) && !(prop.flags & Property::is_computed)
            && (prop.key.is(ExprTag::e_string) || prop.key.is(ExprTag::e_number));
        if (is_static_block(prop) && static_field_moved && prop.class_static_block
            && !stmts_use_super(prop.class_static_block->stmts)
            && !stmts_mention(prop.class_static_block->stmts, Mention::private_name)) {
            // A static block after a moved static field runs behind it, on the class.
            List<Stmt> block = prop.class_static_block->stmts;
            substitute_in_stmts(block, Substitution { true, Ref::none(), class_ref });
            bool all_exprs = true;
            for (const Stmt& s : block)
                all_exprs &= s.is(StmtTag::s_expr);
            if (all_exprs) {
                for (const Stmt& s : block)
                    static_fields.push_back(s);
            } else {
                EArrow arrow;
                arrow.body = block;
                ECall call;
                call.target = append_arrow(arrow, stmt.loc);
                static_fields.push_back(expr_stmt(append_call(call, stmt.loc)));
            }
            continue;
        }
        // An instance private field after a moved decorated field stays declared in the body and
        // gets its value in the constructor, in order behind it.
        if (!is_static && instance_field_moved && is_private_key(prop) && prop.kind == Property::normal
            && !(prop.flags & Property::is_method) && prop.initializer.is_present()) {
            const int32_t key_loc = prop.key.loc;
            const Expr member = append_index(EIndex { prop.key, Expr::init_tag(ExprTag::e_this, key_loc) }, key_loc);
            instance_fields.push_back(Stmt::assign(member, prop.initializer));
            prop.initializer = Expr::absent();
            kept.push_back(prop);
            continue;
        }
        // Moved into the constructor an instance initialiser still reaches `super` and private
        // members; moved after the class a static one would not.
        if (plain_field && (is_static ? static_field_moved : instance_field_moved)
            && (!is_static || (!uses_super(prop.initializer) && !mentions(prop.initializer, Mention::private_name)))) {
            define_outside(prop, is_static);
            continue;
        }
        // Static code that must stay in the body (a private field, an accessor, code naming `super`
        // or a private member) runs behind the moved static code before it: that code goes back into
        // the body as a static block here.
        if (!static_fields.empty() && (is_static_block(prop) || (is_static && !(prop.flags & Property::is_method)))) {
            auto* block = AstAllocator::alloc<ClassStaticBlock>(1);
            new (block) ClassStaticBlock {};
            block->loc = prop.key.is_present() ? prop.key.loc : stmt.loc;
            block->stmts = List<Stmt>::copy_of(static_fields.data(), uint32_t(static_fields.size()));
            Property moved_back;
            moved_back.kind = Property::class_static_block_;
            moved_back.class_static_block = block;
            kept.push_back(moved_back);
            static_fields.clear();
        }
        kept.push_back(prop);
    }
    if (class_ref == default_class_name_ref_)
        if (std::optional<Property> naming = ClassLowering::default_class_naming(*this, cls, stmt.loc))
            kept.insert(kept.begin(), *naming);
    cls.properties = List<Property>::copy_of(kept.data(), uint32_t(kept.size()));

    if (!instance_fields.empty()) {
        if (ctor) {
            ctor->body = insert_stmts(ctor->body, after_super_call(ctor->body), instance_fields);
        } else {
            const Expr arguments = cls.extends.is_present() ? identifier_expr(new_generated_symbol(SymbolKind::unbound, "arguments"), stmt.loc) : Expr();
            List<Property> body;
            body.append(made_constructor(arguments, instance_fields, stmt.loc));
            for (const Property& p : cls.properties)
                body.append(p);
            cls.properties = body;
        }
    }

    std::optional<Stmt> class_decorator_stmt;
    cls.ts_decorators = List<Expr> {};
    if (!class_decorators.empty()) {
        if (metadata_on && ctor) {
            List<Expr> types;
            for (const Arg& arg : ctor->args)
                types.append(serialize_type_metadata(arg.ts_metadata()));
            class_decorators.append(call_runtime_with("__legacyMetadataTS", { string_expr("design:paramtypes", -1), array_of(types, -1) }, stmt.loc));
        }
        const Expr call = call_runtime_with("__legacyDecorateClassTS",
                                            { array_of(class_decorators, stmt.loc), identifier_expr(class_ref, name_loc) }, stmt.loc);
        class_decorator_stmt = Stmt::assign(identifier_expr(class_ref, name_loc), call);
    }
    // Inside the body the class's name means the class the class decorators returned once they
    // ran, and the class defined until then: the body reads an alias set to each in turn.
    std::vector<Stmt> alias_stmts;
    std::optional<Stmt> alias_update;
    if (class_decorator_stmt) {
        const size_t mark = temporaries_.size();
        const Ref alias = generate_temp_ref(std::nullopt, current_scope_);
        const uint32_t uses_before = symbols_[alias.inner_index()].use_count_estimate;
        const Substitution to_alias { false, class_ref, alias };
        for (Property& prop : cls.properties) {
            if (prop.value.is_present())
                substitute_in_expr(prop.value, to_alias);
            if (prop.initializer.is_present())
                substitute_in_expr(prop.initializer, to_alias);
            if (prop.class_static_block)
                substitute_in_stmts(prop.class_static_block->stmts, to_alias);
        }
        if (in_dead_code || symbols_[alias.inner_index()].use_count_estimate != uses_before) {
            List<Property> body;
            body.append(static_block_from_expr(assign_expr(alias, Expr::init_tag(ExprTag::e_this, stmt.loc), stmt.loc), stmt.loc));
            for (const Property& prop : cls.properties)
                body.append(prop);
            cls.properties = body;
            alias_update = expr_stmt(assign_expr(alias, identifier_expr(class_ref, name_loc), stmt.loc));
        }
        if (std::optional<Stmt> decl = declare_temps_since(mark, stmt.loc))
            if (alias_update)
                alias_stmts.push_back(*decl);
    }
    // Members keep their decorator lists for no one: the class is printed without them.
    for (Property& prop : cls.properties) {
        prop.ts_decorators = List<Expr> {};
        if ((prop.flags & Property::is_method) && prop.value.is(ExprTag::e_function))
            for (Arg& arg : prop.value.as<EFunction>()->func.args)
                if (!arg.ts_decorators().empty())
                    arg.typescript_to_change().decorators = List<Expr> {};
    }
    cls.has_decorators = false;

    out.insert(out.end(), key_stmts.begin(), key_stmts.end());
    out.insert(out.end(), alias_stmts.begin(), alias_stmts.end());
    out.push_back(stmt);
    out.insert(out.end(), static_fields.begin(), static_fields.end());
    out.insert(out.end(), instance_decorators.begin(), instance_decorators.end());
    out.insert(out.end(), static_decorators.begin(), static_decorators.end());
    if (class_decorator_stmt)
        out.push_back(*class_decorator_stmt);
    if (alias_update)
        out.push_back(*alias_update);
}

} // namespace kiv::parser
