// The script classes Cookie and CookieMap (Kiv.Cookie, Kiv.CookieMap, a served request's
// `cookies`) over web/cookie.h, with the conversions of their arguments and option objects.
#include "web/cookie_classes.h"

#include <JavaScriptCore/DateInstance.h>
#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/PropertyNameArray.h>
#include <JavaScriptCore/IteratorOperations.h>
#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSIteratorPrototype.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/error_builders.h"
#include "engine/error_code_cache.h"
#include "engine/kiv_namespace.h"
#include "web/class_setup.h"
#include "web/cookie.h"
#include "web/url_classes.h"

namespace kiv::web {

using Host::GlobalObject;

namespace {

// What a string's characters take, for the collector's size estimates.
size_t text_bytes(const WTF::String& text)
{
    // An estimate only: 5 characters held 8-bit count as 5 bytes, and 5 held 16-bit count as 10.
    // Text shared between several strings is counted once for each holder.
    return text.isNull() ? 0 : text.length() * (text.is8Bit() ? 1 : 2);
}

// The script object around one Cookie record. The record is reference counted and lives outside
// the collector's heap, so the wrapper may die while a map still holds the cookie, or the other
// way round. Only expires_date points at a collected cell, which is why this class needs
// visitChildren and JSCookieMap does without it.
class JSCookie final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;
    // The cell owns a Ref, so its destructor has to run to give that reference up. This flag, the
    // destructible space in subspaceFor and the static destroy belong together; dropping one of
    // them would leak the record or leave the collector with a cell it can't destroy.
    static constexpr JSC::DestructionMode needsDestruction = JSC::NeedsDestruction;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }

    static JSCookie* create(JSC::VM& vm, JSC::Structure* structure, Ref<Cookie>&& cookie)
    {
        // The constructor only stores the reference. finishCreation must follow before the cell is
        // handed out, as for every JSC cell.
        auto* cell = new (NotNull, JSC::allocateCell<JSCookie>(vm)) JSCookie(vm, structure, WTFMove(cookie));
        cell->finishCreation(vm);
        return cell;
    }
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
    {
        return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
    }
    // The collector calls this through the method table with a plain JSCell pointer, so the cast
    // has to name the exact class for its members to be released.
    static void destroy(JSC::JSCell* cell) { static_cast<JSCookie*>(cell)->~JSCookie(); }
    static size_t estimatedSize(JSC::JSCell* cell, JSC::VM& vm)
    {
        const Cookie& cookie = static_cast<JSCookie*>(cell)->cookie.get();
        // A cookie with name "sid", value "abc", no domain and path "/", all 8-bit, adds 72 + 3 +
        // 3 + 0 + 1 = 79 bytes to the base size.
        return Base::estimatedSize(cell, vm) + 72 + text_bytes(cookie.name) + text_bytes(cookie.value) + text_bytes(cookie.domain) + text_bytes(cookie.path);
    }
    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    // Shared and not copied: after mapSet is given this object, the map's change list refers to
    // the same record, so a setter called here alters what the map later reports and serializes.
    Ref<Cookie> cookie;
    // The Date `expires` last handed out, kept while it still shows the expiry.
    JSC::WriteBarrier<JSC::DateInstance> expires_date;

private:
    JSCookie(JSC::VM& vm, JSC::Structure* structure, Ref<Cookie>&& held)
        : Base(vm, structure)
        , cookie(WTFMove(held))
    {
    }
};

// The script object around a CookieMap. Iterators and forEach take their own reference to the
// inner map, so the map can outlive this wrapper while a walk is going on.
class JSCookieMap final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;
    static constexpr JSC::DestructionMode needsDestruction = JSC::NeedsDestruction;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }

    static JSCookieMap* create(JSC::VM& vm, JSC::Structure* structure, Ref<CookieMap>&& map)
    {
        auto* cell = new (NotNull, JSC::allocateCell<JSCookieMap>(vm)) JSCookieMap(vm, structure, WTFMove(map));
        cell->finishCreation(vm);
        return cell;
    }
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
    {
        return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
    }
    static void destroy(JSC::JSCell* cell) { static_cast<JSCookieMap*>(cell)->~JSCookieMap(); }
    static size_t estimatedSize(JSC::JSCell* cell, JSC::VM& vm)
    {
        const CookieMap& map = static_cast<JSCookieMap*>(cell)->map.get();
        // Only names and values are counted, for incoming pairs and changed cookies alike. One
        // incoming pair "a" and "1" and no changes gives 40 + 2 = 42 bytes above the base size.
        size_t bytes = 40;
        for (const CookiePair& pair : map.incoming)
            bytes += text_bytes(pair.name) + text_bytes(pair.value);
        for (const Ref<Cookie>& cookie : map.changes)
            bytes += text_bytes(cookie->name) + text_bytes(cookie->value);
        return Base::estimatedSize(cell, vm) + bytes;
    }
    DECLARE_INFO;

    Ref<CookieMap> map;

private:
    JSCookieMap(JSC::VM& vm, JSC::Structure* structure, Ref<CookieMap>&& held)
        : Base(vm, structure)
        , map(WTFMove(held))
    {
    }
};

// A live iteration: it reads the map's lists as they are at each step.
class JSCookieMapIterator final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;
    static constexpr JSC::DestructionMode needsDestruction = JSC::NeedsDestruction;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }

    // Chosen once, when the iterator is made. All three kinds walk the map in the same way and
    // differ only in what iteratorNext builds from each pair.
    enum class Kind : uint8_t { Entries, Keys, Values };

    static JSCookieMapIterator* create(JSC::VM& vm, JSC::Structure* structure, Ref<CookieMap>&& map, Kind kind)
    {
        auto* cell = new (NotNull, JSC::allocateCell<JSCookieMapIterator>(vm)) JSCookieMapIterator(vm, structure, WTFMove(map), kind);
        cell->finishCreation(vm);
        return cell;
    }
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
    {
        return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
    }
    static void destroy(JSC::JSCell* cell) { static_cast<JSCookieMapIterator*>(cell)->~JSCookieMapIterator(); }
    DECLARE_INFO;

    RefPtr<CookieMap> map;  // dropped at the end
    // Handed by reference to CookieMap::next, which moves it forward. It belongs to this iterator,
    // so several iterators over one map advance independently.
    uint64_t position = 0;
    Kind kind;

private:
    JSCookieMapIterator(JSC::VM& vm, JSC::Structure* structure, Ref<CookieMap>&& held, Kind how)
        : Base(vm, structure)
        , map(WTFMove(held))
        , kind(how)
    {
    }
};

// The structures and constructors of the two classes, made together in one lazy slot.
class JSCookieClasses final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;
    static constexpr JSC::DestructionMode needsDestruction = JSC::NeedsDestruction;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }

    static JSCookieClasses* create(JSC::VM& vm, JSC::Structure* structure)
    {
        auto* cell = new (NotNull, JSC::allocateCell<JSCookieClasses>(vm)) JSCookieClasses(vm, structure);
        cell->finishCreation(vm);
        return cell;
    }
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global)
    {
        // The null prototype suits a cell that only holds other cells for the native code here:
        // scripts get the constructors out of it, not the cell itself.
        return JSC::Structure::create(vm, global, JSC::jsNull(), JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
    }
    static void destroy(JSC::JSCell* cell) { static_cast<JSCookieClasses*>(cell)->~JSCookieClasses(); }
    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    // Every cell reached from here needs a WriteBarrier field, a `set` with this object as the
    // owner, and a line in visitChildrenImpl. A field left out of the visit could have its cell
    // collected while wrap_cookie, wrap_map or make_iterator still use it.
    JSC::WriteBarrier<JSC::Structure> cookie_structure;
    JSC::WriteBarrier<JSC::Structure> map_structure;
    JSC::WriteBarrier<JSC::Structure> iterator_structure;
    JSC::WriteBarrier<JSC::JSObject> cookie_constructor;
    JSC::WriteBarrier<JSC::JSObject> map_constructor;

private:
    JSCookieClasses(JSC::VM& vm, JSC::Structure* structure) : Base(vm, structure) {}
};

// The link to Base::s_info is the chain that jsDynamicCast follows to tell these classes apart.
// CREATE_METHOD_TABLE picks up the static functions of the class by name, such as destroy and
// estimatedSize, so renaming one would silently fall back to the inherited version.
const JSC::ClassInfo JSCookie::s_info = { "Cookie"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSCookie) };
const JSC::ClassInfo JSCookieMap::s_info = { "CookieMap"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSCookieMap) };
const JSC::ClassInfo JSCookieMapIterator::s_info = { "CookieMap Iterator"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSCookieMapIterator) };
const JSC::ClassInfo JSCookieClasses::s_info = { "CookieClasses"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSCookieClasses) };

template<typename Visitor>
void JSCookie::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* self = JSC::jsCast<JSCookie*>(cell);
    Base::visitChildren(self, visitor);
    // The cached Date is reachable only through this field when the script has dropped it. Without
    // this line it could be collected and cookieExpires would then read a dead cell.
    visitor.append(self->expires_date);
}
DEFINE_VISIT_CHILDREN(JSCookie);

template<typename Visitor>
void JSCookieClasses::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* self = JSC::jsCast<JSCookieClasses*>(cell);
    Base::visitChildren(self, visitor);
    // The collector may run while the classes are still being built, when some of these fields are
    // not set yet; appending an empty barrier does nothing.
    visitor.append(self->cookie_structure);
    visitor.append(self->map_structure);
    visitor.append(self->iterator_structure);
    visitor.append(self->cookie_constructor);
    visitor.append(self->map_constructor);
}
DEFINE_VISIT_CHILDREN(JSCookieClasses);

constexpr unsigned classes_slot = lazy_value::cookie_classes;

// Finds the shared holder of structures and constructors for this global. It depends on
// install_cookie_classes having registered the slot, and must not be called from within the slot's
// own factory, where the holder isn't stored yet.
JSCookieClasses* classes_of(JSC::JSGlobalObject* global)
{
    return JSC::jsCast<JSCookieClasses*>(Host::defaultGlobalObject(global)->lazyValue(classes_slot));
}

// Makes a new wrapper at each call and keeps no record-to-wrapper table, so wrapping one record
// twice would give two script objects that are not equal but share their state.
JSCookie* wrap_cookie(JSC::JSGlobalObject* global, Ref<Cookie>&& cookie)
{
    return JSCookie::create(global->vm(), classes_of(global)->cookie_structure.get(), WTFMove(cookie));
}

JSCookieMap* wrap_map(JSC::JSGlobalObject* global, Ref<CookieMap>&& map)
{
    return JSCookieMap::create(global->vm(), classes_of(global)->map_structure.get(), WTFMove(map));
}

// Returns the empty value that goes with a pending exception, so a host function can end with
// `return throw_cookie_error(...)`.
JSC::EncodedJSValue throw_cookie_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const CookieError& error)
{
    JSC::throwTypeError(global, scope, error.message);
    return {};
}

// The created cookie's wrapper, or its error thrown.
JSC::EncodedJSValue cookie_result(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, std::variant<Ref<Cookie>, CookieError>&& created)
{
    // The error case has to be tested first, since std::get for the other alternative would fail
    // on a variant that holds an error.
    if (auto* error = std::get_if<CookieError>(&created))
        return throw_cookie_error(global, scope, *error);
    return JSC::JSValue::encode(wrap_cookie(global, std::get<Ref<Cookie>>(WTFMove(created))));
}

// Seconds or a Date's milliseconds as a 64-bit millisecond count, saturating at the limits.
int64_t truncate_ms(double ms)
{
    // As a double this constant rounds up to 2^63, the first value that doesn't fit, so >= also
    // keeps that one from the cast, where it would be undefined behaviour. NaN passes both
    // comparisons, so callers must have checked std::isfinite or std::isnan before. The cast drops
    // the fraction towards zero: 1500.9 gives 1500 and -1500.9 gives -1500.
    if (ms >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (ms <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(ms);
}

// The expiry of an options object or the setter; nullopt with an exception pending.
std::optional<int64_t> convert_expires(JSC::JSGlobalObject* global, JSC::JSValue value)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Makes `cookie.expires = null` take the expiry away, and lets read_attributes pass a missing
    // property straight in.
    if (value.isUndefinedOrNull())
        return no_expiry;
    if (value.isNumber()) {
        double seconds = value.asNumber();
        if (!std::isfinite(seconds)) {
            JSC::throwRangeError(global, scope, "expires must be a valid Number (or Date)"_s);
            return std::nullopt;
        }
        // A plain number is in seconds while a Date is in milliseconds: 1700000000 becomes
        // 1700000000000, and 1.5 becomes 1500. A positive count so large that the product is
        // infinite ends at the 64-bit maximum.
        return truncate_ms(seconds * 1000);
    }
    if (auto* date = JSC::jsDynamicCast<JSC::DateInstance*>(value)) {
        // An invalid Date holds NaN as its time. It is refused here because NaN has no 64-bit form
        // and must not reach truncate_ms.
        double time = date->internalNumber();
        if (!std::isfinite(time)) {
            JSC::throwRangeError(global, scope, "expires must be a valid Date (or Number)"_s);
            return std::nullopt;
        }
        return truncate_ms(time);
    }
    if (value.isString()) {
        WTF::String text = value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, std::nullopt);
        // Parsing can leave an exception of its own, so that is checked before the NaN test;
        // otherwise a second error would be thrown on top of the first.
        double time = parse_cookie_date(vm, global, text);
        RETURN_IF_EXCEPTION(scope, std::nullopt);
        // Besides NaN, a string that reads as exactly the epoch is refused. The number 0 or a Date
        // at 0 takes the branches above and is accepted as an expiry of 0.
        if (std::isnan(time) || !time) {
            JSC::throwTypeError(global, scope, "Invalid cookie expiration date"_s);
            return std::nullopt;
        }
        return truncate_ms(std::trunc(time));
    }
    // Reached by booleans, symbols, BigInts and objects that aren't a Date. Objects are not
    // converted, so one with its own valueOf is refused as well.
    Host::throwInvalidArgValueError(scope, global, "expires"_s, value, "Invalid expires value. Must be a Date or a number"_s);
    return std::nullopt;
}

// One text for both places that read the attribute, read_attributes and cookieSetSameSite.
constexpr ASCIILiteral same_site_message = "Invalid sameSite value. Must be 'strict', 'lax', or 'none'"_s;

// A full script property read: it follows the prototype chain and can run getters or proxy traps.
// It may therefore throw, and each caller has to check for an exception before using the result.
JSC::JSValue get_property(JSC::JSGlobalObject* global, JSC::JSObject* object, ASCIILiteral name)
{
    return object->get(global, JSC::Identifier::fromString(global->vm(), name));
}

// domain, path, expires, maxAge, secure, httpOnly, partitioned and sameSite of an object, in
// that order; false with an exception pending.
bool read_attributes(JSC::JSGlobalObject* global, JSC::JSObject* object, CookieInit& init)
{
    // Each property is read and converted before the next one is touched, so scripts can observe
    // the order through getters, and an error stops the later reads. The domain and path are
    // stored without a character check, which Cookie::create makes afterwards. On false, init may
    // be half filled and the callers drop it.
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue domain = get_property(global, object, "domain"_s);
    RETURN_IF_EXCEPTION(scope, false);
    // Nullish keeps what init already holds, by default a null domain and the path "/". An empty
    // string is not nullish and replaces the default.
    if (!domain.isUndefinedOrNull()) {
        init.domain = usv_argument(global, domain);
        RETURN_IF_EXCEPTION(scope, false);
    }
    JSC::JSValue path = get_property(global, object, "path"_s);
    RETURN_IF_EXCEPTION(scope, false);
    if (!path.isUndefinedOrNull()) {
        init.path = usv_argument(global, path);
        RETURN_IF_EXCEPTION(scope, false);
    }
    JSC::JSValue expires = get_property(global, object, "expires"_s);
    RETURN_IF_EXCEPTION(scope, false);
    auto ms = convert_expires(global, expires);
    RETURN_IF_EXCEPTION(scope, false);
    // The optional is empty only when an exception is pending, so the check just above is what
    // makes this dereference valid. A missing property arrives as no_expiry, not as an empty
    // optional.
    init.expires = *ms;
    // The string "60" leaves NaN here, which means no max age, while assigning "60" to the maxAge
    // property of a Cookie goes through toNumber in cookieSetMaxAge and gives 60.
    JSC::JSValue max_age = get_property(global, object, "maxAge"_s);
    RETURN_IF_EXCEPTION(scope, false);
    // No numeric conversion: only a number counts.
    init.max_age = max_age.isNumber() ? max_age.asNumber() : JSC::PNaN;
    // The table fixes the order of the three reads. A missing flag reads as undefined and is
    // stored as false; any other value follows script truthiness, so the string "false" counts as
    // true.
    const std::pair<ASCIILiteral, bool CookieInit::*> flags[] = {
        { "secure"_s, &CookieInit::secure }, { "httpOnly"_s, &CookieInit::http_only }, { "partitioned"_s, &CookieInit::partitioned },
    };
    for (const auto& [name, field] : flags) {
        JSC::JSValue flag = get_property(global, object, name);
        RETURN_IF_EXCEPTION(scope, false);
        init.*field = flag.toBoolean(global);
    }
    JSC::JSValue same_site = get_property(global, object, "sameSite"_s);
    RETURN_IF_EXCEPTION(scope, false);
    if (!same_site.isUndefinedOrNull()) {
        // The comparison is exact: "Strict" is refused here, while the property setter
        // cookieSetSameSite ignores ASCII case. A nullish value doesn't get this far and leaves
        // the default, Lax.
        WTF::String text = usv_argument(global, same_site);
        RETURN_IF_EXCEPTION(scope, false);
        if (text == "strict"_s)
            init.same_site = SameSite::Strict;
        else if (text == "lax"_s)
            init.same_site = SameSite::Lax;
        else if (text == "none"_s)
            init.same_site = SameSite::None;
        else {
            JSC::throwTypeError(global, scope, same_site_message);
            return false;
        }
    }
    return true;
}

// `new Cookie(object)` and `set(object)`: the name is required, the value optional.
bool read_cookie_object(JSC::JSGlobalObject* global, JSC::JSObject* object, CookieInit& init)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::Identifier name_key = JSC::Identifier::fromString(vm, "name"_s);
    // Asking for the property first tells a missing name from one that is present but undefined.
    // hasProperty can run a proxy trap, hence the exception check before its answer is used.
    bool has_name = object->hasProperty(global, name_key);
    RETURN_IF_EXCEPTION(scope, false);
    if (!has_name) {
        JSC::throwTypeError(global, scope, "name is required"_s);
        return false;
    }
    JSC::JSValue name = object->get(global, name_key);
    RETURN_IF_EXCEPTION(scope, false);
    init.name = usv_argument(global, name);
    RETURN_IF_EXCEPTION(scope, false);
    // Catches a name that is present but converts to an empty text, giving the same message as a
    // missing one. Which characters a name may hold is decided later, in Cookie::create.
    if (init.name.isEmpty()) {
        JSC::throwTypeError(global, scope, "name is required"_s);
        return false;
    }
    JSC::Identifier value_key = JSC::Identifier::fromString(vm, "value"_s);
    bool has_value = object->hasProperty(global, value_key);
    RETURN_IF_EXCEPTION(scope, false);
    // Without a value property init.value stays a null string. A property that is present is
    // converted whatever it holds, undefined included.
    if (has_value) {
        JSC::JSValue value = object->get(global, value_key);
        RETURN_IF_EXCEPTION(scope, false);
        init.value = usv_argument(global, value);
        RETURN_IF_EXCEPTION(scope, false);
    }
    // The scope is released because read_attributes checks its own exceptions; its false, and any
    // pending exception, pass straight on to the caller.
    RELEASE_AND_RETURN(scope, read_attributes(global, object, init));
}

// The name and value arguments of the constructor, `from` and `set`.
bool read_name_value(JSC::JSGlobalObject* global, JSC::CallFrame* frame, CookieInit& init)
{
    // Callers check first that at least two arguments were given, since a missing argument would
    // only read as undefined here. The name is converted and tested before the value is touched,
    // so a bad name stops the call before any conversion of the value can run script.
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    init.name = usv_argument(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, false);
    if (init.name.isEmpty()) {
        JSC::throwTypeError(global, scope, "name is required"_s);
        return false;
    }
    init.value = usv_argument(global, frame->argument(1));
    RETURN_IF_EXCEPTION(scope, false);
    return true;
}

// The options argument of the constructor and `set`: nullish gives the defaults.
bool read_options(JSC::JSGlobalObject* global, JSC::JSValue options, CookieInit& init)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // On this path init keeps its member defaults: no domain, path "/", no expiry, Lax and all
    // flags off. Other non-objects, such as a string or a number, are an error here, though
    // cookieFrom ignores them.
    if (options.isUndefinedOrNull())
        return true;
    if (!options.isObject()) {
        JSC::throwTypeError(global, scope, "Options must be an object"_s);
        return false;
    }
    RELEASE_AND_RETURN(scope, read_attributes(global, options.getObject(), init));
}

// A text a header could not carry: blank at either end, NUL, CR or LF, or a 16-bit non-ASCII unit.
bool valid_header_text(const WTF::String& text)
{
    // Has to come first, because the tests below index the first and the last character.
    if (text.isEmpty())
        return true;
    auto blank = [](char16_t c) { return c == '\t' || c == ' '; };
    if (blank(text[0]) || blank(text[text.length() - 1]))
        return false;
    // A WTF string holds either 8-bit or 16-bit units, and each span function is valid only for
    // its own form. The 8-bit loop sets no upper limit, so Latin-1 characters above 127 pass in
    // that form.
    if (text.is8Bit()) {
        for (LChar c : text.span8()) {
            if (!c || c == '\n' || c == '\r')
                return false;
        }
        return true;
    }
    // Characters outside ASCII are refused in this form, so a string containing a euro sign, which
    // needs 16-bit units, gives false.
    for (char16_t c : text.span16()) {
        if (!c || c == '\n' || c == '\r' || c > 127)
            return false;
    }
    return true;
}

JSC::EncodedJSValue parse_cookie_text(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const WTF::String& text)
{
    // Runs before Cookie::parse so that a line break or NUL gives this message and the parser
    // doesn't see such text. Shared by `new Cookie(text)` and Cookie.parse.
    if (!valid_header_text(text)) {
        JSC::throwTypeError(global, scope, "cookie string is not a valid HTTP header value"_s);
        return {};
    }
    RELEASE_AND_RETURN(scope, cookie_result(global, scope, Cookie::parse(global->vm(), global, text)));
}

// --- Cookie ---

JSC_DEFINE_HOST_FUNCTION(constructCookie, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // The number of arguments picks the form, even when some are undefined: `new Cookie("a",
    // undefined)` takes the name and value branch, while `new Cookie("a=1")` is parsed as a
    // Set-Cookie string. No arguments, or a single one that is neither string nor object, counts
    // as too few.
    size_t count = frame->argumentCount();
    CookieInit init;
    if (count >= 2) {
        if (!read_name_value(global, frame, init))
            return {};
        if (count >= 3 && !read_options(global, frame->argument(2), init))
            return {};
    } else if (count == 1 && frame->argument(0).isString()) {
        WTF::String text = frame->argument(0).toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
        // The parsed form returns from here, since Cookie::parse builds the record itself; `init`
        // serves only the other two forms.
        RELEASE_AND_RETURN(scope, parse_cookie_text(global, scope, text));
    } else if (count == 1 && frame->argument(0).isObject()) {
        if (!read_cookie_object(global, frame->argument(0).getObject(), init))
            return {};
    } else {
        return throw_not_enough_arguments(global, scope);
    }
    // The name, path and domain are checked here, after every property has been read and
    // converted, so an error thrown by a getter comes before a complaint about characters.
    RELEASE_AND_RETURN(scope, cookie_result(global, scope, Cookie::create(WTFMove(init))));
}

JSC_DEFINE_HOST_FUNCTION(callCookie, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    // Runs when Cookie is called without `new`; make_cookie_class gives the function separate
    // entry points for calling and constructing.
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    return throw_illegal_constructor(global, scope, "Cookie"_s);
}

JSC_DEFINE_HOST_FUNCTION(cookieParse, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (!frame->argumentCount())
        return throw_not_enough_arguments(global, scope);
    WTF::String text = usv_argument(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    // An empty text passes valid_header_text, so it is turned away here with the name error.
    if (text.isEmpty())
        return throw_cookie_error(global, scope, { invalid_name_message });
    RELEASE_AND_RETURN(scope, parse_cookie_text(global, scope, text));
}

JSC_DEFINE_HOST_FUNCTION(cookieFrom, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // The count covers name and value only. With two arguments, argument(2) reads as undefined,
    // isn't an object, and the defaults stay in place.
    if (frame->argumentCount() < 2)
        return throw_not_enough_arguments(global, scope);
    CookieInit init;
    if (!read_name_value(global, frame, init))
        return {};
    // Anything but an object as the options is ignored here.
    if (frame->argument(2).isObject() && !read_attributes(global, frame->argument(2).getObject(), init))
        return {};
    RELEASE_AND_RETURN(scope, cookie_result(global, scope, Cookie::create(WTFMove(init))));
}

// Finds the wrapper behind `this` for the methods and accessors of Cookie. Callers leave with an
// empty value when it gives null, before they read any argument.
JSCookie* cookie_receiver(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame, ASCIILiteral member)
{
    return operation_receiver<JSCookie>(global, scope, frame->thisValue(), "Cookie"_s, member);
}

// A record may hold a null string for a text that was never given; scripts see that as "". The
// domain getter doesn't use this helper, because it reports null instead.
JSC::JSValue string_value(JSC::VM& vm, const WTF::String& text)
{
    return JSC::jsString(vm, text.isNull() ? emptyString() : text);
}

// Body shared by the members that only read the record. The expression may use `cookie` and `vm`;
// the void casts quiet the warning where an expression uses just one of them. It is evaluated
// after the receiver check, so `cookie` always refers to a live record.
#define KIV_COOKIE_GETTER(function, member, expression)                                          \
    JSC_DEFINE_HOST_FUNCTION(function, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))   \
    {                                                                                            \
        JSC::VM& vm = global->vm();                                                              \
        auto scope = DECLARE_THROW_SCOPE(vm);                                                    \
        JSCookie* self = cookie_receiver(global, scope, frame, member);                          \
        if (!self)                                                                               \
            return {};                                                                           \
        const Cookie& cookie = self->cookie.get();                                               \
        (void)cookie;                                                                            \
        (void)vm;                                                                                \
        return JSC::JSValue::encode(expression);                                                 \
    }
// Three ways of saying "absent" meet here: a null path becomes "", a null domain becomes null, and
// a NaN max age becomes undefined. A domain that is empty but not null still shows as "". The last
// three entries are installed as ordinary methods, not as accessors.
KIV_COOKIE_GETTER(cookieName, "name"_s, string_value(vm, cookie.name))
KIV_COOKIE_GETTER(cookieValue, "value"_s, string_value(vm, cookie.value))
KIV_COOKIE_GETTER(cookiePath, "path"_s, string_value(vm, cookie.path))
KIV_COOKIE_GETTER(cookieDomain, "domain"_s, cookie.domain.isNull() ? JSC::jsNull() : JSC::jsString(vm, cookie.domain))
KIV_COOKIE_GETTER(cookieMaxAge, "maxAge"_s, std::isnan(cookie.max_age) ? JSC::jsUndefined() : JSC::jsNumber(cookie.max_age))
KIV_COOKIE_GETTER(cookieSecure, "secure"_s, JSC::jsBoolean(cookie.secure))
KIV_COOKIE_GETTER(cookieHttpOnly, "httpOnly"_s, JSC::jsBoolean(cookie.http_only))
KIV_COOKIE_GETTER(cookiePartitioned, "partitioned"_s, JSC::jsBoolean(cookie.partitioned))
KIV_COOKIE_GETTER(cookieIsExpired, "isExpired"_s, JSC::jsBoolean(cookie.is_expired()))
KIV_COOKIE_GETTER(cookieToString, "toString"_s, JSC::jsString(vm, cookie.set_cookie_text()))
KIV_COOKIE_GETTER(cookieSerialize, "serialize"_s, JSC::jsString(vm, cookie.set_cookie_text()))
#undef KIV_COOKIE_GETTER

JSC_DEFINE_HOST_FUNCTION(cookieSameSite, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSCookie* self = cookie_receiver(global, scope, frame, "sameSite"_s);
    if (!self)
        return {};
    // There is no default case, so compilers that check enum switches can point out a new SameSite
    // value that isn't handled. Lax leaves the switch and shares the final return.
    switch (self->cookie->same_site) {
    case SameSite::Strict: return JSC::JSValue::encode(JSC::jsNontrivialString(vm, "strict"_s));
    case SameSite::None: return JSC::JSValue::encode(JSC::jsNontrivialString(vm, "none"_s));
    case SameSite::Lax: break;
    }
    return JSC::JSValue::encode(JSC::jsNontrivialString(vm, "lax"_s));
}

JSC_DEFINE_HOST_FUNCTION(cookieExpires, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSCookie* self = cookie_receiver(global, scope, frame, "expires"_s);
    if (!self)
        return {};
    int64_t expires = self->cookie->expires;
    // The marker is tested before any conversion, as turned into a double it would come out as an
    // invalid Date instead of undefined.
    if (expires == no_expiry)
        return JSC::JSValue::encode(JSC::jsUndefined());
    // Handing out the same Date makes `cookie.expires === cookie.expires` hold. A script can
    // change that Date in place, for example with setTime, without touching the cookie, so it is
    // reused only while its time still equals the stored expiry; otherwise a fresh one is made.
    if (JSC::DateInstance* cached = self->expires_date.get()) {
        double time = cached->internalNumber();
        if (std::isfinite(time) && truncate_ms(time) == expires)
            return JSC::JSValue::encode(cached);
    }
    double time = static_cast<double>(expires);
    // 8.64e15 milliseconds either side of 1970 is the range of a script Date. An expiry beyond it,
    // such as the 64-bit maximum from truncate_ms, gives an invalid Date. That one fails the
    // isfinite test above, so each read makes a new one.
    auto* date = JSC::DateInstance::create(vm, global->dateStructure(), std::abs(time) > 8.64e15 ? JSC::PNaN : time);
    self->expires_date.set(vm, self, date);
    return JSC::JSValue::encode(date);
}

JSC_DEFINE_HOST_FUNCTION(cookieToJSON, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSCookie* self = cookie_receiver(global, scope, frame, "toJSON"_s);
    if (!self)
        return {};
    JSC::JSObject* object = self->cookie->to_json(global);
    // to_json gives null when it throws, so the check must come before the pointer is encoded.
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(object);
}

// Setters: the receiver, then the conversion; the cookie is left as it was on an exception.
JSC_DEFINE_HOST_FUNCTION(cookieSetValue, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSCookie* self = cookie_receiver(global, scope, frame, "value"_s);
    if (!self)
        return {};
    // The text is converted into a local first, and the record is written only after the exception
    // check. The conversion may throw, and assigning directly would overwrite the old value with
    // whatever came back.
    WTF::String text = usv_argument(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    self->cookie->value = WTFMove(text);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(cookieSetDomain, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSCookie* self = cookie_receiver(global, scope, frame, "domain"_s);
    if (!self)
        return {};
    WTF::String text = usv_argument(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    // The same rule that Cookie::create applies, so a later assignment can't bring in a domain the
    // constructor would refuse. An empty text passes and is stored as an empty domain, not a null
    // one. The name needs no such setter check because it is read-only for scripts.
    if (!valid_cookie_domain(text))
        return throw_cookie_error(global, scope, { invalid_domain_message });
    self->cookie->domain = WTFMove(text);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(cookieSetPath, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSCookie* self = cookie_receiver(global, scope, frame, "path"_s);
    if (!self)
        return {};
    WTF::String text = usv_argument(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    // Tested while `text` still owns the string; the move below happens only when the path is
    // accepted.
    if (!valid_cookie_path(text))
        return throw_cookie_error(global, scope, { invalid_path_message });
    self->cookie->path = WTFMove(text);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(cookieSetExpires, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSCookie* self = cookie_receiver(global, scope, frame, "expires"_s);
    if (!self)
        return {};
    auto ms = convert_expires(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    self->cookie->expires = *ms;
    // The cached Date belongs to the old expiry. Dropping it lets the collector have it and makes
    // the next read build a new Date, so even after assigning a Date the getter returns a
    // different object with the same time.
    self->expires_date.clear();
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(cookieSetMaxAge, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSCookie* self = cookie_receiver(global, scope, frame, "maxAge"_s);
    if (!self)
        return {};
    JSC::JSValue value = frame->argument(0);
    // NaN is the record's mark for no max age, and the maxAge getter shows it as undefined.
    if (value.isUndefinedOrNull()) {
        self->cookie->max_age = JSC::PNaN;
        return JSC::JSValue::encode(JSC::jsUndefined());
    }
    double seconds = value.toNumber(global);
    RETURN_IF_EXCEPTION(scope, {});
    // Texts such as "abc" convert to NaN, which would otherwise be stored as the mark for no max
    // age and lose the mistake. Infinity is refused too.
    if (!std::isfinite(seconds)) {
        JSC::throwTypeError(global, scope, "The provided value is non-finite"_s);
        return {};
    }
    self->cookie->max_age = seconds;
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// Truthiness conversion can't throw, so unlike the other setters this one needs no exception check
// between converting and storing.
#define KIV_COOKIE_FLAG_SETTER(function, member, field)                                          \
    JSC_DEFINE_HOST_FUNCTION(function, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))   \
    {                                                                                            \
        auto scope = DECLARE_THROW_SCOPE(global->vm());                                          \
        JSCookie* self = cookie_receiver(global, scope, frame, member);                          \
        if (!self)                                                                               \
            return {};                                                                           \
        self->cookie->field = frame->argument(0).toBoolean(global);                              \
        return JSC::JSValue::encode(JSC::jsUndefined());                                         \
    }
KIV_COOKIE_FLAG_SETTER(cookieSetSecure, "secure"_s, secure)
KIV_COOKIE_FLAG_SETTER(cookieSetHttpOnly, "httpOnly"_s, http_only)
KIV_COOKIE_FLAG_SETTER(cookieSetPartitioned, "partitioned"_s, partitioned)
#undef KIV_COOKIE_FLAG_SETTER

JSC_DEFINE_HOST_FUNCTION(cookieSetSameSite, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSCookie* self = cookie_receiver(global, scope, frame, "sameSite"_s);
    if (!self)
        return {};
    WTF::String text = usv_argument(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    // Ignores ASCII case, so "Strict" and "STRICT" are both accepted; the getter always answers in
    // lower case. On any other text the record keeps its former setting.
    if (equalLettersIgnoringASCIICase(text, "strict"_s))
        self->cookie->same_site = SameSite::Strict;
    else if (equalLettersIgnoringASCIICase(text, "lax"_s))
        self->cookie->same_site = SameSite::Lax;
    else if (equalLettersIgnoringASCIICase(text, "none"_s))
        self->cookie->same_site = SameSite::None;
    else {
        JSC::throwTypeError(global, scope, same_site_message);
        return {};
    }
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// --- CookieMap ---

// An array of [name, value] arrays, or the own enumerable string keys of another object. A pair
// must be two strings as given: anything else is refused, not converted.
bool convert_map_init(JSC::JSGlobalObject* global, JSC::JSObject* object, WTF::Vector<CookiePair>& pairs)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // isArray can throw, for instance on a revoked proxy, and then answers false. That is why both
    // this branch and the code after it begin with an exception check.
    if (JSC::isArray(global, JSC::JSValue(object))) {
        RETURN_IF_EXCEPTION(scope, false);
        // Read once, before the loop. Elements added by a getter during the walk are not visited,
        // and elements removed read as undefined, which ends in the TypeError below.
        uint64_t length = JSC::toLength(global, object);
        RETURN_IF_EXCEPTION(scope, false);
        for (uint64_t i = 0; i < length; i++) {
            JSC::JSValue element = object->get(global, static_cast<unsigned>(i));
            RETURN_IF_EXCEPTION(scope, false);
            bool is_array = element.isObject() && JSC::isArray(global, element);
            RETURN_IF_EXCEPTION(scope, false);
            // Starting with undefined sends every bad shape to the single check below: an element
            // that is no array, one whose length isn't 2, and one with a member that isn't a
            // string. So ["a", "1"] is taken, while ["a"], ["a", 1] and "ab" are refused.
            JSC::JSValue first = JSC::jsUndefined(), second = JSC::jsUndefined();
            if (is_array) {
                JSC::JSObject* inner = element.getObject();
                uint64_t inner_length = JSC::toLength(global, inner);
                RETURN_IF_EXCEPTION(scope, false);
                if (inner_length == 2) {
                    first = inner->get(global, 0u);
                    RETURN_IF_EXCEPTION(scope, false);
                    second = inner->get(global, 1u);
                    RETURN_IF_EXCEPTION(scope, false);
                }
            }
            if (!first.isString() || !second.isString()) {
                JSC::throwTypeError(global, scope, "Invalid cookie string: expected name=value pair"_s);
                return false;
            }
            WTF::String name = first.toWTFString(global);
            RETURN_IF_EXCEPTION(scope, false);
            WTF::String value = second.toWTFString(global);
            RETURN_IF_EXCEPTION(scope, false);
            // Pairs are appended as they come, with no look at earlier names, so duplicates reach
            // CookieMap::from_pairs in their original order.
            pairs.append({ WTFMove(name), WTFMove(value) });
        }
        return true;
    }
    RETURN_IF_EXCEPTION(scope, false);
    // Symbol keys are left out by the Strings mode and non-enumerable ones by the call below.
    // Inherited properties are not listed either, since only own names are asked for.
    JSC::PropertyNameArray keys(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
    object->methodTable()->getOwnPropertyNames(object, global, keys, JSC::DontEnumPropertiesMode::Exclude);
    RETURN_IF_EXCEPTION(scope, false);
    for (const JSC::Identifier& key : keys) {
        JSC::JSValue value = object->get(global, key);
        RETURN_IF_EXCEPTION(scope, false);
        // In this form values are converted like any script string: { a: 1 } gives the pair "a"
        // and "1", though the array form refuses ["a", 1]. The conversion can run script and
        // throw.
        WTF::String text = value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
        pairs.append({ key.string(), WTFMove(text) });
    }
    return true;
}

JSC_DEFINE_HOST_FUNCTION(constructCookieMap, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::JSValue init = frame->argument(0);
    // The empty braces make a null string, for which from_header returns an empty map. `new
    // CookieMap()` and `new CookieMap(null)` both come here.
    if (init.isUndefinedOrNull())
        return JSC::JSValue::encode(wrap_map(global, CookieMap::from_header({})));
    if (init.isString()) {
        WTF::String text = init.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
        return JSC::JSValue::encode(wrap_map(global, CookieMap::from_header(text)));
    }
    // Numbers, booleans, symbols and BigInts stop here. A String object is an object, so it goes
    // on to convert_map_init instead of being read as a header.
    if (!init.isObject()) {
        JSC::throwTypeError(global, scope, "Invalid initializer type"_s);
        return {};
    }
    WTF::Vector<CookiePair> pairs;
    // The pairs are collected in a local list, so an error halfway through leaves no partly filled
    // map behind.
    if (!convert_map_init(global, init.getObject(), pairs))
        return {};
    return JSC::JSValue::encode(wrap_map(global, CookieMap::from_pairs(WTFMove(pairs))));
}

JSC_DEFINE_HOST_FUNCTION(callCookieMap, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    return throw_illegal_constructor(global, scope, "CookieMap"_s);
}

// The counterpart of cookie_receiver for CookieMap methods. The size getter does its own cast
// because it reports a wrong receiver with a different error.
JSCookieMap* map_receiver(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame, ASCIILiteral member)
{
    return operation_receiver<JSCookieMap>(global, scope, frame->thisValue(), "CookieMap"_s, member);
}

// The name argument of get, has and delete.
WTF::String name_argument(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame)
{
    // The null string returned here also accompanies a pending exception, so callers have to look
    // at the exception and not at the text.
    if (!frame->argumentCount()) {
        throw_not_enough_arguments(global, scope);
        return {};
    }
    RELEASE_AND_RETURN(scope, usv_argument(global, frame->argument(0)));
}

JSC_DEFINE_HOST_FUNCTION(mapGet, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSCookieMap* self = map_receiver(global, scope, frame, "get"_s);
    if (!self)
        return {};
    WTF::String name = name_argument(global, scope, frame);
    RETURN_IF_EXCEPTION(scope, {});
    // Null means absent or deleted, and an empty string is a real value: a cookie sent as "a="
    // with nothing behind it can give "" while an unknown name gives null.
    WTF::String value = self->map->get(name);
    return JSC::JSValue::encode(value.isNull() ? JSC::jsNull() : JSC::jsString(vm, value));
}

JSC_DEFINE_HOST_FUNCTION(mapHas, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSCookieMap* self = map_receiver(global, scope, frame, "has"_s);
    if (!self)
        return {};
    WTF::String name = name_argument(global, scope, frame);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(JSC::jsBoolean(self->map->has(name)));
}

// set(cookie), set({ name, value, ...attributes }) or set(name, value, options).
JSC_DEFINE_HOST_FUNCTION(mapSet, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSCookieMap* self = map_receiver(global, scope, frame, "set"_s);
    if (!self)
        return {};
    JSC::JSValue first = frame->argument(0);
    // Tested before isObject, as a Cookie wrapper is an object too and would otherwise be read
    // property by property into a separate record, losing the sharing.
    if (auto* given = JSC::jsDynamicCast<JSCookie*>(first)) {
        // Shared: later changes to the Cookie object show in the map.
        self->map->set(given->cookie.copyRef());
        return JSC::JSValue::encode(JSC::jsUndefined());
    }
    CookieInit init;
    if (first.isObject()) {
        if (!read_cookie_object(global, first.getObject(), init))
            return {};
    } else {
        // Only the name and value form has a minimum count; a call without arguments also ends
        // here, because undefined is not an object. In the object form any further arguments are
        // ignored.
        if (frame->argumentCount() < 2)
            return throw_not_enough_arguments(global, scope);
        // The || keeps the order: options are read only once the name and value have been
        // converted. A missing third argument is undefined, which read_options takes as the
        // defaults.
        if (!read_name_value(global, frame, init) || !read_options(global, frame->argument(2), init))
            return {};
    }
    // Validation comes before the map is touched, so a refused cookie leaves both of its lists as
    // they were.
    auto created = Cookie::create(WTFMove(init));
    if (auto* error = std::get_if<CookieError>(&created))
        return throw_cookie_error(global, scope, *error);
    self->map->set(std::get<Ref<Cookie>>(WTFMove(created)));
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// delete(name) or delete({ name, domain, path }).
JSC_DEFINE_HOST_FUNCTION(mapDelete, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSCookieMap* self = map_receiver(global, scope, frame, "delete"_s);
    if (!self)
        return {};
    if (!frame->argumentCount())
        return throw_not_enough_arguments(global, scope);
    JSC::JSValue first = frame->argument(0);
    WTF::String name;
    WTF::String domain;
    // The same default path as in CookieInit. Browsers drop a stored cookie only when the deletion
    // carries the same name, domain and path, so a cookie set with another path needs that path
    // given here as well.
    WTF::String path = "/"_s;
    if (first.isObject()) {
        JSC::JSObject* options = first.getObject();
        // The table points at the locals above, so nullish members simply leave their default in
        // place. Reads happen in the order name, domain, path, and the first one that throws ends
        // the call before the map is changed.
        const std::pair<ASCIILiteral, WTF::String*> members[] = { { "name"_s, &name }, { "domain"_s, &domain }, { "path"_s, &path } };
        for (const auto& [key, field] : members) {
            JSC::JSValue value = get_property(global, options, key);
            RETURN_IF_EXCEPTION(scope, {});
            if (value.isUndefinedOrNull())
                continue;
            *field = usv_argument(global, value);
            RETURN_IF_EXCEPTION(scope, {});
        }
        // Missing, nullish and empty names all end here. The test applies to the object form; a
        // plain argument goes to CookieMap::remove as converted.
        if (name.isEmpty()) {
            JSC::throwTypeError(global, scope, "name is required"_s);
            return {};
        }
    } else {
        name = usv_argument(global, first);
        RETURN_IF_EXCEPTION(scope, {});
    }
    if (auto error = self->map->remove(name, domain, path))
        return throw_cookie_error(global, scope, *error);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(mapToSetCookieHeaders, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSCookieMap* self = map_receiver(global, scope, frame, "toSetCookieHeaders"_s);
    if (!self)
        return {};
    // The buffer keeps the strings alive for the collector until the array holds them. Nothing in
    // the loop runs script, so the change list can be walked directly, unlike in mapForEach. A map
    // without changes gives an empty array.
    JSC::MarkedArgumentBuffer texts;
    for (const Ref<Cookie>& cookie : self->map->changes)
        texts.append(JSC::jsString(vm, cookie->set_cookie_text()));
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), texts)));
}

JSC_DEFINE_HOST_FUNCTION(mapToJSON, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSCookieMap* self = map_receiver(global, scope, frame, "toJSON"_s);
    if (!self)
        return {};
    JSC::JSObject* object = self->map->to_json(global);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(object);
}

JSC_DEFINE_HOST_FUNCTION(mapSize, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* self = JSC::jsDynamicCast<JSCookieMap*>(frame->thisValue());
    if (!self)
        return throw_plain_type_error(global, scope);
    return JSC::JSValue::encode(JSC::jsNumber(self->map->size()));
}

JSC_DEFINE_HOST_FUNCTION(mapForEach, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSCookieMap* self = map_receiver(global, scope, frame, "forEach"_s);
    if (!self)
        return {};
    JSC::JSValue callback = frame->argument(0);
    // Checked before the walk starts, so a value that can't be called is reported even for an
    // empty map.
    auto call_data = JSC::getCallData(callback);
    if (call_data.type == JSC::CallData::Type::None)
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "The \"callback\" argument must be of type function"_s);
    JSC::JSValue this_value = frame->argument(1);
    // The callback may change the map: keep it and walk it as the iterators do.
    Ref<CookieMap> map = self->map.copyRef();
    uint64_t position = 0;
    CookiePair pair;
    // The position is kept by the map's own `next`, so changes made by the callback affect the
    // steps still to come.
    while (map->next(position, pair)) {
        JSC::MarkedArgumentBuffer arguments;
        // Value first, then name, then the map object, the same order as Map.prototype.forEach.
        // The buffer is made anew for every call so that arguments of the previous step don't pile
        // up.
        arguments.append(JSC::jsString(vm, pair.value));
        arguments.append(JSC::jsString(vm, pair.name));
        arguments.append(self);
        JSC::call(global, callback, call_data, this_value, arguments);
        // An exception from the callback ends the walk at once and passes to the caller of
        // forEach.
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC::EncodedJSValue make_iterator(JSC::JSGlobalObject* global, JSC::CallFrame* frame, ASCIILiteral operation, JSCookieMapIterator::Kind kind)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSCookieMap* self = map_receiver(global, scope, frame, operation);
    if (!self)
        return {};
    // The iterator gets its own reference to the inner map and not to the script object, so it
    // goes on working after the CookieMap wrapper has been collected.
    return JSC::JSValue::encode(JSCookieMapIterator::create(global->vm(), classes_of(global)->iterator_structure.get(), self->map.copyRef(), kind));
}

JSC_DEFINE_HOST_FUNCTION(mapEntries, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return make_iterator(global, frame, "entries"_s, JSCookieMapIterator::Kind::Entries);
}

JSC_DEFINE_HOST_FUNCTION(mapKeys, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return make_iterator(global, frame, "keys"_s, JSCookieMapIterator::Kind::Keys);
}

JSC_DEFINE_HOST_FUNCTION(mapValues, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return make_iterator(global, frame, "values"_s, JSCookieMapIterator::Kind::Values);
}

JSC_DEFINE_HOST_FUNCTION(iteratorNext, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* self = operation_receiver<JSCookieMapIterator>(global, scope, frame->thisValue(), "CookieMap Iterator"_s, "next"_s);
    if (!self)
        return {};
    CookiePair pair;
    // Reaching the end drops the map, which frees it early if nothing else holds it. It also makes
    // the end final: cookies added afterwards don't revive the iterator, because the null test
    // then answers before `next` is asked.
    if (!self->map || !self->map->next(self->position, pair)) {
        self->map = nullptr;
        RELEASE_AND_RETURN(scope, JSC::JSValue::encode(JSC::createIteratorResultObject(global, JSC::jsUndefined(), true)));
    }
    JSC::JSValue value;
    switch (self->kind) {
    case JSCookieMapIterator::Kind::Keys:
        value = JSC::jsString(vm, pair.name);
        break;
    case JSCookieMapIterator::Kind::Values:
        value = JSC::jsString(vm, pair.value);
        break;
    case JSCookieMapIterator::Kind::Entries: {
        // Holds both strings for the collector while the two-element array is allocated, since
        // each allocation may start a collection.
        JSC::MarkedArgumentBuffer entry;
        entry.append(JSC::jsString(vm, pair.name));
        entry.append(JSC::jsString(vm, pair.value));
        value = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), entry);
        RETURN_IF_EXCEPTION(scope, {});
        break;
    }
    }
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(JSC::createIteratorResultObject(global, value, false)));
}

// --- Setup ---

JSC::JSObject* make_cookie_class(JSC::VM& vm, GlobalObject* global, JSCookieClasses* classes)
{
    // Builds prototype, constructor and structure for Cookie. It is given `classes` as an argument
    // because it runs inside the slot's factory, before classes_of could find the holder.
    JSC::JSObject* prototype = JSC::constructEmptyObject(global);
    struct Accessor {
        ASCIILiteral name;
        JSC::NativeFunction get;
        JSC::NativeFunction set;
    };
    // A null setter, as for the name, makes the property read-only. A name checked at creation
    // therefore stays valid for as long as scripts hold the cookie.
    const Accessor accessors[] = {
        { "name"_s, cookieName, nullptr }, { "value"_s, cookieValue, cookieSetValue }, { "domain"_s, cookieDomain, cookieSetDomain },
        { "path"_s, cookiePath, cookieSetPath }, { "expires"_s, cookieExpires, cookieSetExpires }, { "maxAge"_s, cookieMaxAge, cookieSetMaxAge },
        { "secure"_s, cookieSecure, cookieSetSecure }, { "httpOnly"_s, cookieHttpOnly, cookieSetHttpOnly },
        { "sameSite"_s, cookieSameSite, cookieSetSameSite }, { "partitioned"_s, cookiePartitioned, cookieSetPartitioned },
    };
    for (const Accessor& accessor : accessors)
        put_accessor(vm, global, prototype, accessor.name, accessor.get, accessor.set);
    put_function(vm, global, prototype, "isExpired"_s, 0, cookieIsExpired);
    put_function(vm, global, prototype, "toString"_s, 0, cookieToString);
    put_function(vm, global, prototype, "toJSON"_s, 0, cookieToJSON);
    put_function(vm, global, prototype, "serialize"_s, 0, cookieSerialize);
    // callCookie answers plain calls and constructCookie answers `new`. The 2 is the function's
    // script-visible length, not a limit: one argument or three are handled too.
    auto* constructor = JSC::JSFunction::create(vm, global, 2, "Cookie"_s, callCookie, JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, constructCookie);
    // With DontDelete alone, `parse` and `from` can't be deleted but stay enumerable and writable.
    const unsigned statics = static_cast<unsigned>(JSC::PropertyAttribute::DontDelete);
    constructor->putDirect(vm, JSC::Identifier::fromString(vm, "parse"_s), JSC::JSFunction::create(vm, global, 1, "parse"_s, cookieParse, JSC::ImplementationVisibility::Public), statics);
    constructor->putDirect(vm, JSC::Identifier::fromString(vm, "from"_s), JSC::JSFunction::create(vm, global, 3, "from"_s, cookieFrom, JSC::ImplementationVisibility::Public), statics);
    link_constructor(vm, constructor, prototype, "Cookie"_s);
    // A structure carries its prototype, so it is created after the prototype. From then on
    // wrap_cookie gives every new Cookie these members.
    classes->cookie_structure.set(vm, classes, JSCookie::createStructure(vm, global, prototype));
    return constructor;
}

JSC::JSObject* make_map_class(JSC::VM& vm, GlobalObject* global, JSCookieClasses* classes)
{
    JSC::JSObject* prototype = JSC::constructEmptyObject(global);
    put_function(vm, global, prototype, "get"_s, 1, mapGet);
    put_function(vm, global, prototype, "toSetCookieHeaders"_s, 0, mapToSetCookieHeaders);
    put_function(vm, global, prototype, "has"_s, 1, mapHas);
    put_function(vm, global, prototype, "set"_s, 2, mapSet);
    put_function(vm, global, prototype, "delete"_s, 1, mapDelete);
    put_function(vm, global, prototype, "entries"_s, 0, mapEntries);
    put_function(vm, global, prototype, "keys"_s, 0, mapKeys);
    put_function(vm, global, prototype, "values"_s, 0, mapValues);
    put_function(vm, global, prototype, "forEach"_s, 1, mapForEach);
    put_function(vm, global, prototype, "toJSON"_s, 0, mapToJSON);
    // Built by hand under the name "get size", the form script engines use for getter functions.
    // The null setter below leaves the size read-only.
    auto* size = JSC::JSFunction::create(vm, global, 0, "get size"_s, mapSize, JSC::ImplementationVisibility::Public);
    prototype->putDirectAccessor(global, JSC::Identifier::fromString(vm, "size"_s), JSC::GetterSetter::create(vm, global, size, nullptr), JSC::PropertyAttribute::Accessor | JSC::PropertyAttribute::DontDelete);
    // Stores the very function installed as `entries`, so looping over a map with for-of gives
    // [name, value] pairs. It is looked up on the prototype and so must come after the
    // put_function for "entries".
    prototype->putDirect(vm, vm.propertyNames->iteratorSymbol, prototype->getDirect(vm, JSC::Identifier::fromString(vm, "entries"_s)), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    auto* constructor = JSC::JSFunction::create(vm, global, 1, "CookieMap"_s, callCookieMap, JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, constructCookieMap);
    link_constructor(vm, constructor, prototype, "CookieMap"_s);
    classes->map_structure.set(vm, classes, JSCookieMap::createStructure(vm, global, prototype));

    // Inheriting from the engine's iterator prototype supplies the Symbol.iterator method that
    // returns the iterator itself. That is what lets the results of entries(), keys() and values()
    // be used directly in for-of.
    JSC::JSObject* iterator = JSC::constructEmptyObject(vm, JSC::JSFinalObject::createStructure(vm, global, JSC::JSValue(global->iteratorPrototype()), JSC::JSFinalObject::defaultInlineCapacity));
    iterator->putDirect(vm, vm.propertyNames->next, JSC::JSFunction::create(vm, global, 0, "next"_s, iteratorNext, JSC::ImplementationVisibility::Public), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    iterator->putDirect(vm, vm.propertyNames->toStringTagSymbol, JSC::jsNontrivialString(vm, "CookieMap Iterator"_s), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::ReadOnly));
    classes->iterator_structure.set(vm, classes, JSCookieMapIterator::createStructure(vm, global, iterator));
    return constructor;
}

// The functions the server's script half uses on a request's cookies.
JSC_DEFINE_HOST_FUNCTION(bindingFromHeader, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::JSValue header = frame->argument(0);
    WTF::String text;
    // Anything that isn't a string leaves the text null, so a request without a Cookie header ends
    // up with an empty map and not an error. Reading a script string can still throw, for instance
    // when a joined string can't be allocated in memory.
    if (header.isString()) {
        text = header.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSC::JSValue::encode(wrap_map(global, CookieMap::from_header(text)));
}

JSC_DEFINE_HOST_FUNCTION(bindingCopy, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    // A value that isn't a CookieMap gives null instead of an exception, so the calling script has
    // to test for it.
    auto* source = JSC::jsDynamicCast<JSCookieMap*>(frame->argument(0));
    if (!source)
        return JSC::JSValue::encode(JSC::jsNull());
    return JSC::JSValue::encode(wrap_map(global, CookieMap::copy(source->map.get())));
}

// The Set-Cookie texts of a map's changes, or null when it has none (the common case).
JSC_DEFINE_HOST_FUNCTION(bindingSetCookieHeaders, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* map = JSC::jsDynamicCast<JSCookieMap*>(frame->argument(0));
    // Also gives null when the argument is no CookieMap at all. The script method
    // toSetCookieHeaders differs: it answers an empty array when there are no changes.
    if (!map || map->map->changes.isEmpty())
        return JSC::JSValue::encode(JSC::jsNull());
    JSC::MarkedArgumentBuffer texts;
    for (const Ref<Cookie>& cookie : map->map->changes)
        texts.append(JSC::jsString(vm, cookie->set_cookie_text()));
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), texts)));
}

}  // namespace

// Makes a new plain object at each call, holding functions that take the map as an argument and
// not as `this`. They are separate from the members of the script class, so scripts that replace
// methods on CookieMap.prototype don't affect them.
JSC::JSValue create_cookie_binding(GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    const auto put = [&](ASCIILiteral name, unsigned length, JSC::NativeFunction function) {
        object->putDirect(vm, JSC::Identifier::fromString(vm, name), JSC::JSFunction::create(vm, global, length, name, function, JSC::ImplementationVisibility::Public));
    };
    put("fromHeader"_s, 1, bindingFromHeader);
    put("copy"_s, 1, bindingCopy);
    put("setCookieHeaders"_s, 1, bindingSetCookieHeaders);
    return object;
}

// Only registers factories; no class is built here. It has to run before classes_of is first used,
// and so before any cookie or map is wrapped.
void install_cookie_classes()
{
    Host::register_lazy_value(classes_slot, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        auto* classes = JSCookieClasses::create(vm, JSCookieClasses::createStructure(vm, global));
        // The holder is created first because both builders store structures in it. Each returns
        // its constructor, which is kept here so that later reads of Kiv.Cookie or Kiv.CookieMap
        // give the same function.
        classes->cookie_constructor.set(vm, classes, make_cookie_class(vm, global, classes));
        classes->map_constructor.set(vm, classes, make_map_class(vm, global, classes));
        return classes;
    });
    // Both names go through the one slot, so touching either of them builds both classes, and
    // wrapping a request's cookies from native code builds them as well.
    Host::register_kiv_lazy("Cookie", [](GlobalObject* global, JSC::JSObject*) -> JSC::JSValue { return classes_of(global)->cookie_constructor.get(); });
    Host::register_kiv_lazy("CookieMap", [](GlobalObject* global, JSC::JSObject*) -> JSC::JSValue { return classes_of(global)->map_constructor.get(); });
}

}  // namespace kiv::web
