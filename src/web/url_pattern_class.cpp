// The script class URLPattern over web/url_pattern.h: the constructor with its two overloads, the
// component getters, hasRegExpGroups, test and exec, and the conversions of inputs, options and
// results.
#include "web/class_setup.h"

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "web/url_classes.h"
#include "web/url_pattern.h"
#include "web/web_classes.h"

namespace kiv::web {

using Host::GlobalObject;
using namespace url_pattern;

namespace {

// Exposes compiled URL patterns to script: a garbage-collected cell owns one pattern, and native
// functions construct it, read its parts and match with it. Construction and matching convert the
// script arguments first, then call the engine-facing pattern, then turn a Failure into a thrown
// TypeError or a result into script values. Conversions can run script, so the calls here check
// for a pending exception before going on. The prototype, constructor and structure are built
// together by one lazily run builder that the install function registers.
class JSURLPattern final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;
    // The cell holds a counted reference, so the collector must run its destructor; otherwise that
    // reference would never be released.
    static constexpr JSC::DestructionMode needsDestruction = JSC::NeedsDestruction;

    // Cells that need destruction must live in a space whose sweep calls destroy, so this choice
    // goes together with needsDestruction.
    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }

    static JSURLPattern* create(JSC::VM& vm, JSC::Structure* structure, Ref<URLPattern>&& pattern)
    {
        auto* cell = new (NotNull, JSC::allocateCell<JSURLPattern>(vm)) JSURLPattern(vm, structure, WTFMove(pattern));
        cell->finishCreation(vm);
        return cell;
    }
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
    {
        return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
    }
    // Cells have no virtual destructor; the collector calls this static hook, and the cast makes
    // the derived destructor run and release the pattern.
    static void destroy(JSC::JSCell* cell) { static_cast<JSURLPattern*>(cell)->~JSURLPattern(); }
    DECLARE_INFO;

    // Never null. The compiled expressions inside are held by Strong handles, which are roots of
    // their own, so this cell needs no marking code for them.
    Ref<URLPattern> pattern;

private:
    JSURLPattern(JSC::VM& vm, JSC::Structure* structure, Ref<URLPattern>&& held)
        : Base(vm, structure)
        , pattern(WTFMove(held))
    {
    }
};

const JSC::ClassInfo JSURLPattern::s_info = { "URLPattern"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSURLPattern) };

// Both slots are filled by the one builder registered for the structure, which keeps constructor
// and prototype a matching pair.
constexpr unsigned structure_slot = lazy_value::url_pattern_structure;
constexpr unsigned constructor_slot = lazy_value::url_pattern_constructor;

JSC::EncodedJSValue throw_failure(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const Failure& failure)
{
    // An exception already pending, for instance one raised by the engine during compiling or
    // matching, is kept rather than replaced by the failure's message.
    if (!scope.exception())
        JSC::throwTypeError(global, scope, failure.message);
    return {};
}

// Undefined or null: the empty dictionary; another non-object: a TypeError.
Init convert_init(JSC::JSGlobalObject* global, JSC::JSValue value)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // All nine strings start null, which means absent; only members the object really supplies are
    // set below.
    Init init;
    if (value.isUndefinedOrNull())
        return init;
    if (!value.isObject()) {
        // The returned value carries no sign of the error, so callers must check the scope before
        // using it.
        throw_plain_type_error(global, scope);
        return init;
    }
    JSC::JSObject* object = value.getObject();
    struct Member {
        ASCIILiteral name;
        WTF::String Init::*field;
    };
    // Alphabetical order is the order in which Web IDL reads dictionary members. Script can
    // observe it through getters, so keep it when adding a member.
    static constexpr Member members[] = {
        { "baseURL"_s, &Init::base_url }, { "hash"_s, &Init::hash }, { "hostname"_s, &Init::hostname },
        { "password"_s, &Init::password }, { "pathname"_s, &Init::pathname }, { "port"_s, &Init::port },
        { "protocol"_s, &Init::protocol }, { "search"_s, &Init::search }, { "username"_s, &Init::username },
    };
    for (const Member& member : members) {
        JSC::JSValue given = object->get(global, JSC::Identifier::fromString(vm, member.name));
        // The read may run a getter or proxy trap. When one throws, the later members are never
        // read.
        RETURN_IF_EXCEPTION(scope, init);
        // Undefined leaves the member absent; null is not skipped and goes on to the string
        // conversion.
        if (given.isUndefined())
            continue;
        WTF::String text = usv_argument(global, given);
        RETURN_IF_EXCEPTION(scope, init);
        // A null string would read as absent, so a member that was given is stored as the empty
        // string instead. With { port: "" } the port is present and empty, while the hash stays
        // null.
        init.*member.field = text.isNull() ? emptyString() : text;
    }
    return init;
}

Input convert_input(JSC::JSGlobalObject* global, JSC::JSValue value)
{
    // Any object is taken as a dictionary, even a String wrapper object, and primitives such as 5
    // become pattern text. The TypeError for non-objects in convert_init therefore cannot arise by
    // this path.
    if (value.isUndefinedOrNull() || value.isObject())
        return convert_init(global, value);
    WTF::String text = usv_argument(global, value);
    return text.isNull() ? emptyString() : text;
}

bool convert_ignore_case(JSC::JSGlobalObject* global, JSC::JSValue value)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (value.isUndefinedOrNull())
        return false;
    if (!value.isObject()) {
        throw_plain_type_error(global, scope);
        return false;
    }
    JSC::JSValue given = value.getObject()->get(global, JSC::Identifier::fromString(vm, "ignoreCase"_s));
    RETURN_IF_EXCEPTION(scope, false);
    // Conversion to boolean runs no script and cannot throw, so no check follows it.
    return given.toBoolean(global);
}

JSC_DEFINE_HOST_FUNCTION(constructURLPattern, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    size_t count = frame->argumentCount();
    JSC::JSValue second = frame->argument(1);
    // Picks the overload from the argument count and the second argument's type. ("/a", {
    // ignoreCase: true }) and ("/a", null) take options; ("/a", "b") takes a base URL. Three
    // arguments always mean a base URL, even when the second is an object or undefined.
    bool options_overload = count <= 1 || (count == 2 && (second.isUndefinedOrNull() || second.isObject()));
    Input input;
    WTF::String base_url;
    bool ignore_case;
    if (options_overload) {
        input = !count || frame->argument(0).isUndefined() ? Input(Init {}) : convert_input(global, frame->argument(0));
        RETURN_IF_EXCEPTION(scope, {});
        // With fewer than two arguments, second reads as undefined and gives false. The base URL
        // stays null on this path, meaning none was given.
        ignore_case = convert_ignore_case(global, second);
        RETURN_IF_EXCEPTION(scope, {});
    } else {
        input = convert_input(global, frame->argument(0));
        RETURN_IF_EXCEPTION(scope, {});
        base_url = usv_argument(global, second);
        RETURN_IF_EXCEPTION(scope, {});
        // Null means no base URL, but here one was passed, so an empty one must stay distinct from
        // a missing one.
        if (base_url.isNull())
            base_url = emptyString();
        ignore_case = convert_ignore_case(global, frame->argument(2));
        RETURN_IF_EXCEPTION(scope, {});
    }
    auto created = URLPattern::create(global, input, base_url, ignore_case);
    if (auto* failure = std::get_if<Failure>(&created))
        return throw_failure(global, scope, *failure);
    // Looked up only after the pattern has compiled, so a bad pattern is reported first. The
    // lookup can itself throw, hence the check before the cell is allocated.
    JSC::Structure* structure = instance_structure(global, scope, frame, structure_slot);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(JSURLPattern::create(vm, structure, std::get<Ref<URLPattern>>(std::move(created))));
}

JSC_DEFINE_HOST_FUNCTION(callURLPattern, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    return throw_illegal_constructor(global, scope, "URLPattern"_s);
}

// The member token serves both as the field that is read and, turned into text, as the attribute
// name for the receiver check, so it must equal the script-visible name. The value returned is the
// component's stored pattern string, not the text the constructor was given.
#define KIV_URL_PATTERN_GETTER(function, member)                                                                              \
    JSC_DEFINE_HOST_FUNCTION(function, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))                                \
    {                                                                                                                         \
        auto scope = DECLARE_THROW_SCOPE(global->vm());                                                                       \
        auto* cell = attribute_receiver<JSURLPattern>(global, scope, frame->thisValue(), "URLPattern"_s, #member ""_s);       \
        if (!cell)                                                                                                            \
            return {};                                                                                                        \
        return JSC::JSValue::encode(JSC::jsString(global->vm(), cell->pattern->member.pattern_string));                     \
    }
KIV_URL_PATTERN_GETTER(patternProtocol, protocol)
KIV_URL_PATTERN_GETTER(patternUsername, username)
KIV_URL_PATTERN_GETTER(patternPassword, password)
KIV_URL_PATTERN_GETTER(patternHostname, hostname)
KIV_URL_PATTERN_GETTER(patternPort, port)
KIV_URL_PATTERN_GETTER(patternPathname, pathname)
KIV_URL_PATTERN_GETTER(patternSearch, search)
KIV_URL_PATTERN_GETTER(patternHash, hash)
#undef KIV_URL_PATTERN_GETTER

JSC_DEFINE_HOST_FUNCTION(patternHasRegExpGroups, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* cell = attribute_receiver<JSURLPattern>(global, scope, frame->thisValue(), "URLPattern"_s, "hasRegExpGroups"_s);
    if (!cell)
        return {};
    return JSC::JSValue::encode(JSC::jsBoolean(cell->pattern->has_regexp_groups()));
}

// The match of test and exec: the receiver, the input (missing or undefined: the empty
// dictionary) and the base URL (missing or undefined: none).
std::optional<Outcome<std::optional<Result>>> run_match(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame, ASCIILiteral operation)
{
    // The receiver is checked before the arguments are converted, so a wrong this value runs none
    // of their getters.
    auto* cell = operation_receiver<JSURLPattern>(global, scope, frame->thisValue(), "URLPattern"_s, operation);
    // The result has three layers: an outer nullopt means stop and return at once, a Failure is a
    // TypeError the caller still has to throw, and an inner nullopt is an ordinary non-match.
    if (!cell)
        return std::nullopt;
    Input input = Init {};
    if (frame->argumentCount() && !frame->argument(0).isUndefined()) {
        input = convert_input(global, frame->argument(0));
        RETURN_IF_EXCEPTION(scope, std::nullopt);
    }
    WTF::String base_url;
    // Unlike the three-argument constructor, an explicit undefined counts as no base URL here;
    // null does not, and is converted to text.
    if (frame->argumentCount() > 1 && !frame->argument(1).isUndefined()) {
        base_url = usv_argument(global, frame->argument(1));
        RETURN_IF_EXCEPTION(scope, std::nullopt);
        // An empty base URL still counts as given, which matters because a dictionary input
        // combined with a base URL fails.
        if (base_url.isNull())
            base_url = emptyString();
    }
    return cell->pattern->match(global, input, base_url);
}

JSC_DEFINE_HOST_FUNCTION(patternTest, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto outcome = run_match(global, scope, frame, "test"_s);
    if (!outcome)
        return {};
    if (auto* failure = std::get_if<Failure>(&*outcome))
        return throw_failure(global, scope, *failure);
    // Only the presence of a result counts; the captured groups are dropped.
    return JSC::JSValue::encode(JSC::jsBoolean(std::get<std::optional<Result>>(*outcome).has_value()));
}

JSC::JSValue init_object(JSC::JSGlobalObject* global, const Init& init)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    // The reverse of convert_init, with the same names and fields; a member added to one table
    // belongs in the other.
    const std::pair<ASCIILiteral, const WTF::String*> members[] = {
        { "baseURL"_s, &init.base_url }, { "hash"_s, &init.hash }, { "hostname"_s, &init.hostname },
        { "password"_s, &init.password }, { "pathname"_s, &init.pathname }, { "port"_s, &init.port },
        { "protocol"_s, &init.protocol }, { "search"_s, &init.search }, { "username"_s, &init.username },
    };
    for (const auto& [name, value] : members) {
        // Absent members get no property at all, while empty ones do: a pathname of "/a" with an
        // empty hash and the rest null gives an object with exactly two properties.
        if (!value->isNull())
            object->putDirect(vm, JSC::Identifier::fromString(vm, name), JSC::jsString(vm, *value));
    }
    return object;
}

JSC_DEFINE_HOST_FUNCTION(patternExec, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto outcome = run_match(global, scope, frame, "exec"_s);
    if (!outcome)
        return {};
    if (auto* failure = std::get_if<Failure>(&*outcome))
        return throw_failure(global, scope, *failure);
    auto& matched = std::get<std::optional<Result>>(*outcome);
    // A non-match is a normal answer, reported as null and not as an exception.
    if (!matched)
        return JSC::JSValue::encode(JSC::jsNull());
    JSC::JSObject* result = JSC::constructEmptyObject(global);
    // Keeps the new values visible to the collector while later iterations allocate; an ordinary
    // heap vector would not be scanned.
    JSC::MarkedArgumentBuffer inputs;
    for (const Input& input : matched->inputs) {
        if (auto* text = std::get_if<WTF::String>(&input))
            inputs.append(JSC::jsString(vm, *text));
        else
            inputs.append(init_object(global, std::get<Init>(input)));
    }
    JSC::JSArray* array = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), inputs);
    RETURN_IF_EXCEPTION(scope, {});
    result->putDirect(vm, JSC::Identifier::fromString(vm, "inputs"_s), array);
    // Must follow the order of Result::components, where port is at index 4 and pathname at 5. The
    // fields of URLPattern are declared the other way round, so do not copy their order.
    static constexpr ASCIILiteral names[8] = { "protocol"_s, "username"_s, "password"_s, "hostname"_s, "port"_s, "pathname"_s, "search"_s, "hash"_s };
    for (unsigned i = 0; i < 8; i++) {
        const ComponentResult& component = matched->components[i];
        JSC::JSObject* object = JSC::constructEmptyObject(global);
        object->putDirect(vm, JSC::Identifier::fromString(vm, "input"_s), JSC::jsString(vm, component.input));
        JSC::JSObject* groups = JSC::constructEmptyObject(global);
        for (const auto& [name, value] : component.groups) {
            // Unnamed groups are named by number, such as "0", and index-like keys need indexed
            // storage, which plain putDirect does not handle. A group that took no part in the
            // match becomes undefined, distinct from one that matched empty text.
            groups->putDirectMayBeIndex(global, JSC::Identifier::fromString(vm, name), value ? JSC::JSValue(JSC::jsString(vm, *value)) : JSC::jsUndefined());
            RETURN_IF_EXCEPTION(scope, {});
        }
        object->putDirect(vm, JSC::Identifier::fromString(vm, "groups"_s), groups);
        result->putDirect(vm, JSC::Identifier::fromString(vm, names[i]), object);
    }
    return JSC::JSValue::encode(result);
}

}  // namespace

void install_url_pattern_class()
{
    // Registration only stores the builder; the prototype and functions are allocated when it
    // runs.
    Host::register_lazy_value(structure_slot, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        JSC::JSObject* prototype = JSC::constructEmptyObject(global);
        struct Getter {
            ASCIILiteral name;
            JSC::NativeFunction get;
        };
        const Getter getters[] = {
            { "protocol"_s, patternProtocol }, { "username"_s, patternUsername }, { "password"_s, patternPassword },
            { "hostname"_s, patternHostname }, { "port"_s, patternPort }, { "pathname"_s, patternPathname },
            { "search"_s, patternSearch }, { "hash"_s, patternHash }, { "hasRegExpGroups"_s, patternHasRegExpGroups },
        };
        for (const Getter& getter : getters)
            put_getter(vm, global, prototype, getter.name, getter.get);
        // The zero is the function's length: both arguments of test and exec are optional.
        put_function(vm, global, prototype, "test"_s, 0, patternTest);
        put_function(vm, global, prototype, "exec"_s, 0, patternExec);
        // One function object with two native entries: a plain call reaches callURLPattern, which
        // throws, and new reaches constructURLPattern.
        auto* constructor = JSC::JSFunction::create(vm, global, 0, "URLPattern"_s, callURLPattern, JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, constructURLPattern);
        link_constructor(vm, constructor, prototype, "URLPattern"_s);
        // Stored here as a by-product, because the builder can return only the structure. A
        // constructor made separately would not be the one linked to this prototype.
        global->setLazyValue(constructor_slot, constructor);
        return JSURLPattern::createStructure(vm, global, prototype);
    });
    // Passes both slots because the constructor comes into being only when the structure's builder
    // runs.
    Host::register_lazy_value(constructor_slot, [](GlobalObject* global, JSC::VM&) -> JSC::JSCell* {
        return constructor_made_with(global, structure_slot, constructor_slot);
    });
    Host::register_lazy_global("URLPattern", Host::LazyGlobalKind::Value, constructor_slot);
}

}  // namespace kiv::web
