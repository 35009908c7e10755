// Script values bound to a statement's parameters, by position or by name.

#include <cmath>
#include <cstring>

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSBigInt.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSString.h>
#include <JavaScriptCore/PropertySlot.h>
#include <wtf/text/StringBuilder.h>

#include "sql/sqlite/script/sqlite_statement.h"
#include "sql/sqlite/sqlite_library.h"

namespace kiv::sqlite_script {

using JSC::JSValue;
using sqlite::api;

namespace {

// A name after its prefix that is a decimal number (digits, then optional white space, within 64
// bits), as strict binding reads ?1 and :2 by position.
bool decimal_name(const char* text, uint64_t& number)
{
    // number is written just before the true return, so a caller that gets false must not read it.
    // A name starting with anything but a digit, including the empty name, is refused here.
    if (*text < '0' || *text > '9')
        return false;
    uint64_t value = 0;
    const char* at = text;
    for (; *at >= '0' && *at <= '9'; ++at) {
        unsigned digit = static_cast<unsigned>(*at - '0');
        // Tests for overflow before multiplying, since value * 10 + digit would wrap silently.
        // With value 1844674407370955161 a digit of 5 passes and gives 18446744073709551615, the
        // largest 64-bit number, while a digit of 6 lowers the bound to 1844674407370955160 and is
        // refused.
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    // White space may follow the digits but nothing may follow the white space: "12 " reads as 12,
    // "12a" and "1 2" are ordinary names.
    while (*at == ' ' || (*at >= '\t' && *at <= '\r'))
        ++at;
    if (*at)
        return false;
    number = value;
    return true;
}

// Returns false in every case, so a binder can end with `result == SQLITE_OK ||
// throw_bind_failure(...)` and hand its caller one answer: bound, or an exception pending.
bool throw_bind_failure(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, sqlite3* connection)
{
    JSC::throwException(global, scope, JSC::createError(global, WTF::String::fromUTF8(api.sqlite3_errmsg(connection))));
    return false;
}

// Picks the SQLite call by how the engine stores the string. SQLITE_TRANSIENT makes SQLite copy
// the bytes during the call, which is needed because the UTF-8 buffer below is a local and the
// script string may be collected before the statement runs.
bool bind_string(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, sqlite3_stmt* stmt, sqlite3* connection, int position, JSC::JSString* string)
{
    // Resolving a string built by concatenation allocates and can throw, so the exception check
    // has to come before the characters are looked at.
    auto resolved = string->value(global);
    const WTF::String& text = resolved.data;
    if (scope.exception())
        return false;
    if (text.isNull()) {
        JSC::throwException(global, scope, JSC::createError(global, "Out of memory :("_s));
        return false;
    }
    int result;
    if (text.is8Bit()) {
        auto characters = text.span8();
        if (WTF::charactersAreAllASCII(characters)) {
            // An empty text still needs a pointer: a null one binds NULL.
            const char* bytes = characters.empty() ? "" : reinterpret_cast<const char*>(characters.data());
            result = api.sqlite3_bind_text(stmt, position, bytes, static_cast<int>(characters.size()), SQLITE_TRANSIENT);
        } else {
            // An 8-bit string holds Latin-1, which matches UTF-8 for ASCII alone. "é" is the
            // single byte E9 here and must reach SQLite as the two bytes C3 A9, so the length
            // passed is the converted one.
            WTF::CString utf8 = text.utf8();
            result = api.sqlite3_bind_text(stmt, position, utf8.data(), static_cast<int>(utf8.length()), SQLITE_TRANSIENT);
        }
    } else {
        auto units = text.span16();
        // SQLite takes the length in bytes, not in UTF-16 units: a text of 3 units is bound with a
        // length of 6.
        result = api.sqlite3_bind_text16(stmt, position, units.data(), static_cast<int>(units.size() * 2), SQLITE_TRANSIENT);
    }
    return result == SQLITE_OK || throw_bind_failure(global, scope, connection);
}

// Binds one value at a 1-based position and returns false with an exception pending when it can't.
// The int32 test comes before the general number test, so the double branch sees just the numbers
// the engine does not hold as int32.
bool bind_value(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, sqlite3_stmt* stmt, sqlite3* connection, int position, JSValue value, bool safe_integers)
{
    int result;
    if (value.isUndefinedOrNull())
        result = api.sqlite3_bind_null(stmt, position);
    else if (value.isBoolean())
        result = api.sqlite3_bind_int(stmt, position, value.asBoolean() ? 1 : 0);
    else if (value.isInt32())
        result = api.sqlite3_bind_int(stmt, position, value.asInt32());
    else if (value.isNumber()) {
        double number = value.asNumber();
        constexpr double limit = 2251799813685248.0;  // 2^51
        // Whole numbers from -2^51 up to but not including 2^51 are bound as integers, everything
        // else as a double. So 3.0 is bound as the integer 3, 3000000000 goes through the 64-bit
        // call, and 1.5, NaN, the infinities and 2^51 itself stay doubles. Negative zero stays one
        // too, as an integer would lose its sign.
        if (std::isnan(number) || number != std::trunc(number) || (number == 0 && std::signbit(number)) || number < -limit || number >= limit)
            result = api.sqlite3_bind_double(stmt, position, number);
        else if (number >= INT32_MIN && number <= INT32_MAX)
            result = api.sqlite3_bind_int(stmt, position, static_cast<int>(number));
        else
            result = api.sqlite3_bind_int64(stmt, position, static_cast<sqlite3_int64>(number));
    } else if (value.isString())
        return bind_string(global, scope, stmt, connection, position, JSC::asString(value));
    else if (value.isBigInt()) {
        // Range is checked just in safe-integer mode. Without it toBigInt64 keeps the low 64 bits,
        // so 2^64 + 5 is bound as 5.
        if (safe_integers && (JSC::JSBigInt::compare(value, INT64_MIN) == JSC::JSBigInt::ComparisonResult::LessThan
                || JSC::JSBigInt::compare(value, INT64_MAX) == JSC::JSBigInt::ComparisonResult::GreaterThan)) {
            // Drops the values already bound by this call, so the refused statement is not left
            // with half of its parameters set.
            api.sqlite3_clear_bindings(stmt);
            WTF::String digits = value.toWTFString(global);
            if (scope.exception())
                return false;
            JSC::throwException(global, scope, JSC::createRangeError(global, makeString("BigInt value '"_s, digits, "' is out of range"_s)));
            return false;
        }
        result = api.sqlite3_bind_int64(stmt, position, JSC::JSBigInt::toBigInt64(value));
    } else if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(value)) {
        // A null pointer would bind NULL instead of an empty blob, so an empty or detached view
        // passes the address of this byte with length 0.
        static const uint8_t no_bytes = 0;
        size_t length = view->isDetached() ? 0 : view->byteLength();
        const void* bytes = length ? view->vector() : &no_bytes;
        result = api.sqlite3_bind_blob(stmt, position, bytes, static_cast<int>(length), SQLITE_TRANSIENT);
    } else {
        JSC::throwException(global, scope, JSC::createTypeError(global, "Binding expected string, TypedArray, boolean, number, bigint or null"_s));
        return false;
    }
    return result == SQLITE_OK || throw_bind_failure(global, scope, connection);
}

// Fills the cache with one identifier per parameter, stored at position - 1 because SQLite counts
// parameters from 1. The vector is sized at the first named parameter, so a statement without
// names keeps it empty. With no parameters at all, unnamed and count are both 0 and all_positional
// is true.
void build_names(JSC::VM& vm, sqlite3_stmt* stmt, ParameterNames& cache)
{
    cache.valid = true;
    cache.numeric_names = false;
    cache.names.clear();
    unsigned unnamed = 0;
    for (int position = 1; position <= cache.count; ++position) {
        const char* name = api.sqlite3_bind_parameter_name(stmt, position);
        if (!name) {
            ++unnamed;
            if (!cache.names.isEmpty())
                cache.names[position - 1] = vm.propertyNames->emptyIdentifier;
            continue;
        }
        // Strict mode drops the prefix character, so $id is looked up as "id"; otherwise the key
        // keeps it and stays "$id". One decimal name such as ?1 is enough to give up the cached
        // names, and bind_parameters then reads each name from the statement again. It tests
        // numeric_names before all_positional, which this early return leaves as it was.
        if (cache.strict) {
            ++name;
            uint64_t number;
            if (decimal_name(name, number)) {
                cache.numeric_names = true;
                cache.names.clear();
                return;
            }
        }
        if (cache.names.isEmpty())
            cache.names.resize(cache.count);
        auto decoded = WTF::String::fromUTF8ReplacingInvalidSequences(std::span(reinterpret_cast<const char8_t*>(name), std::strlen(name)));
        cache.names[position - 1] = JSC::Identifier::fromString(vm, decoded);
    }
    cache.all_positional = unnamed == cache.count;
}

// An own property, through the object's storage when nothing about it can run script.
JSValue own_property(JSC::JSGlobalObject* global, JSC::JSObject* object, const JSC::Identifier& name, bool& may_run_script)
{
    // getDirect reads the named slots straight from the object. That is right when the class does
    // not override property lookup, no accessor is present, and the name is not an index, as
    // indexed elements are stored apart from named slots. An absent name gives the empty value.
    JSC::Structure* structure = object->structure();
    if (!structure->typeInfo().overridesGetOwnPropertySlot() && !structure->hasAnyKindOfGetterSetterProperties()
        && !parseIndex(name)) {
        may_run_script = false;
        return object->getDirect(global->vm(), name);
    }
    // A getter or a proxy trap can run here, and it may throw or finalize the very statement being
    // bound. The flag tells bind_parameters to check for both before it touches the statement
    // again.
    may_run_script = true;
    JSC::PropertySlot slot(object, JSC::PropertySlot::InternalMethodType::GetOwnProperty);
    if (!object->methodTable()->getOwnPropertySlot(object, global, name, slot))
        return JSValue();
    return slot.getValue(global, name);
}

// Reads an own element, with the empty value standing for an absent one. It has no flag for script
// having run, so bind_parameters treats a lookup through it as if script might have.
JSValue own_index(JSC::JSGlobalObject* global, JSC::JSObject* object, uint32_t index)
{
    if (object->canGetIndexQuickly(index))
        return object->getIndexQuickly(index);
    JSC::PropertySlot slot(object, JSC::PropertySlot::InternalMethodType::GetOwnProperty);
    if (!object->methodTable()->getOwnPropertySlotByIndex(object, global, index, slot))
        return JSValue();
    return slot.getValue(global, index);
}

// To be called after script may have run and before stmt is used again. finalize() sets the
// owner's stmt to null, so a mismatch means the local pointer is dead. With a null owner just the
// pending exception is checked.
bool still_bound(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, SQLStatement* owner, sqlite3_stmt* stmt)
{
    if (scope.exception())
        return false;
    if (owner && owner->stmt != stmt) {
        JSC::throwException(global, scope, JSC::createError(global, "Statement has finalized"_s));
        return false;
    }
    return true;
}

}  // namespace

// Arrays are bound by position and must match the parameter count; other objects are searched by
// name or index. Bindings are cleared first, so a parameter that gets no value runs as NULL rather
// than with the value of an earlier run.
bool bind_parameters(JSC::JSGlobalObject* global, JSC::JSObject* params, sqlite3_stmt* stmt, sqlite3* connection,
    ParameterNames& cache, bool safe_integers, SQLStatement* owner)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    api.sqlite3_clear_bindings(stmt);
    // SQLite reports the largest parameter index, not how many were written: a statement whose
    // sole parameter is ?5 has a count of 5, and positions 1 to 4 have no name.
    uint16_t count = static_cast<uint16_t>(api.sqlite3_bind_parameter_count(stmt));
    if (count != cache.count) {
        cache.names.clear();
        cache.valid = false;
        cache.count = count;
    }

    if (JSC::isJSArray(params)) {
        auto* array = JSC::jsCast<JSC::JSArray*>(params);
        uint32_t length = array->length();
        // An empty array, or one without indexed storage, is accepted whatever the count and
        // leaves the parameters NULL. The length check below applies to the rest.
        if (!length || !JSC::hasIndexedProperties(array->indexingType()))
            return true;
        if (length != count) {
            JSC::throwException(global, scope, JSC::createError(global, makeString("SQLite query expected "_s, count, " values, received "_s, length)));
            return false;
        }
        for (uint32_t i = 0; i < length; ++i) {
            JSValue value;
            // A hole in the array fails the quick test and goes through the ordinary get, which
            // looks along the prototype chain and may run script, hence the check that follows it.
            if (array->canGetIndexQuickly(i))
                value = array->getIndexQuickly(i);
            else {
                value = array->get(global, i);
                if (!still_bound(global, scope, owner, stmt))
                    return false;
            }
            if (!bind_value(global, scope, stmt, connection, static_cast<int>(i + 1), value, safe_integers))
                return false;
        }
        return true;
    }

    if (!cache.valid)
        build_names(vm, stmt, cache);
    for (int position = 1; position <= count; ++position) {
        JSValue value;
        bool may_run_script = true;
        const char* reported_name = nullptr;
        if (cache.numeric_names) {
            // A decimal name picks the element by its number, not by where it stands: in SELECT
            // ?2, ?1 the first name SQLite reports for index 1 is ?1, which reads element 0, and
            // ?2 reads element 1. An unnamed parameter uses its own position instead.
            reported_name = api.sqlite3_bind_parameter_name(stmt, position);
            uint64_t number;
            if (!reported_name)
                value = own_index(global, params, static_cast<uint32_t>(position - 1));
            else if (decimal_name(reported_name + 1, number))
                value = own_index(global, params, static_cast<uint32_t>(number - 1));
            else {
                auto rest = WTF::String::fromUTF8ReplacingInvalidSequences(std::span(reinterpret_cast<const char8_t*>(reported_name + 1), std::strlen(reported_name + 1)));
                value = own_property(global, params, JSC::Identifier::fromString(vm, rest), may_run_script);
            }
        } else if (cache.all_positional || cache.names.isEmpty() || cache.names[position - 1].isEmpty())
            value = own_index(global, params, static_cast<uint32_t>(position - 1));
        else
            value = own_property(global, params, cache.names[position - 1], may_run_script);
        if (may_run_script && !still_bound(global, scope, owner, stmt))
            return false;
        // The empty value means the property is absent, which is an error in strict mode alone. A
        // property that is present but undefined is not missing: bind_value binds it as NULL in
        // both modes.
        if (!value) {
            if (!cache.strict)
                continue;
            // The label follows the way the value was looked up: the name as written for
            // decimal-name statements, the 1-based position when nothing is named, the cached
            // name, and for an unnamed parameter among named ones the zero-based index that was
            // read. reported_name points into the statement, which still_bound has just confirmed
            // is alive.
            WTF::String label;
            if (cache.numeric_names)
                label = reported_name ? WTF::String::fromUTF8ReplacingInvalidSequences(std::span(reinterpret_cast<const char8_t*>(reported_name), std::strlen(reported_name))) : WTF::String::number(position);
            else if (cache.all_positional)
                label = WTF::String::number(position);
            else if (!cache.names.isEmpty() && !cache.names[position - 1].isEmpty())
                label = cache.names[position - 1].string();
            else
                label = WTF::String::number(position - 1);
            JSC::throwException(global, scope, JSC::createError(global, makeString("Missing parameter \""_s, label, "\""_s)));
            return false;
        }
        if (!bind_value(global, scope, stmt, connection, position, value, safe_integers))
            return false;
    }
    return true;
}

}  // namespace kiv::sqlite_script
