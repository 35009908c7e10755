// The test runner's pretty formatter: state, classification and dispatch, the primitive printers,
// objects, functions, classes and errors, arrays, format strings, maps, sets, typed arrays and
// buffers, events and JSX elements. One logic serves the string and the writer form: the string
// form is a writer that never fails.

#include "console/pretty_formatter.h"

#include <JavaScriptCore/DateInstance.h>
#include <JavaScriptCore/ErrorInstance.h>
#include <JavaScriptCore/IteratorOperations.h>
#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSBigInt.h>
#include <JavaScriptCore/JSGlobalProxy.h>
#include <JavaScriptCore/JSONObject.h>
#include <JavaScriptCore/ProxyObject.h>
#include <JavaScriptCore/RegExpObject.h>
#include <JavaScriptCore/StringObject.h>
#include <JavaScriptCore/VMInlines.h>
#include <wtf/dtoa.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "console/format_internal.h"
#include "console/visited_set.h"
#include "engine/value_descriptions.h"
#include "engine/byte_views.h"
#include "engine/values.h"

namespace kiv {

using namespace JSC;
using Tag = PrettyFormatter::Tag;

namespace {

FormatStatus status_of_exception(JSGlobalObject* global) { return format::exception_status(global); }

// A writer over a string: appends never fail.
class StringSink final : public FormatWriter {
public:
    // The sink keeps a reference, so the string must outlive it. Text is added after whatever the
    // string already holds.
    explicit StringSink(std::string& out) : out_(out) {}
    bool write(std::string_view bytes) override
    {
        out_.append(bytes);
        return true;
    }

private:
    std::string& out_;
};

// The display name of a function (its `displayName`, else its name); empty for other objects.
WTF::String display_name(VM& vm, JSValue value)
{
    // The null string also counts as empty, so callers can test `isEmpty()` for both a non-object
    // and an object without a name.
    if (!value.isObject())
        return WTF::String();
    return Host::functionDisplayName(vm, asObject(value));
}

// A function's name, or the name an object takes from its constructor, else the engine's class name.
WTF::String class_name(VM& vm, JSObject* object)
{
    // A proxy is named after its target.
    while (auto* proxy = jsDynamicCast<ProxyObject*>(object)) {
        // A proxy with no target ends the walk, and the proxy itself is then named by the code
        // below.
        if (!proxy->target())
            break;
        object = proxy->target();
    }
    if (object->isCallable()) {
        WTF::String name = Host::functionDisplayName(vm, object);
        return name.isNull() ? emptyString() : name;
    }
    return JSObject::calculatedClassName(object);
}

// Decides whether a property key can be printed bare. `a1` and `$x` pass; `1a`, `a-b`, a key with
// an accented letter and the empty key do not, and print_object puts those in quotes.
bool is_ascii_identifier(StringView key)
{
    if (key.isEmpty())
        return false;
    for (unsigned i = 0; i < key.length(); i++) {
        char16_t c = key[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_';
        bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0))
            return false;
    }
    return true;
}

const char* typed_array_name(ByteViewType type)
{
    switch (type) {
    case ByteViewType::ArrayBuffer: return "ArrayBuffer";
    case ByteViewType::Int8Array: return "Int8Array";
    case ByteViewType::Uint8Array: return "Uint8Array";
    case ByteViewType::Uint8ClampedArray: return "Uint8ClampedArray";
    case ByteViewType::Int16Array: return "Int16Array";
    case ByteViewType::Uint16Array: return "Uint16Array";
    case ByteViewType::Int32Array: return "Int32Array";
    case ByteViewType::Uint32Array: return "Uint32Array";
    case ByteViewType::Float16Array: return "Float16Array";
    case ByteViewType::Float32Array: return "Float32Array";
    case ByteViewType::Float64Array: return "Float64Array";
    case ByteViewType::BigInt64Array: return "BigInt64Array";
    case ByteViewType::BigUint64Array: return "BigUint64Array";
    case ByteViewType::DataView: return "DataView";
    }
    // Reached only for a value outside the enumeration, since each listed kind returns above.
    return "ArrayBuffer";
}

// One element of a buffer view in its own format: integers in decimal, floats in plain decimal
// notation ("inf", "nan" for the special values).
std::string element_text(ByteViewType type, const uint8_t* data, uint64_t index)
{
    // Fixed notation can get long: the largest double has 309 digits before the point, and the
    // smallest ones need over 320 characters after it. The buffer must stay larger than that,
    // because the result of `to_chars` is used without looking at its error code.
    char buffer[400];
    auto integer = [&](auto value) { return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr); };
    auto floating = [&](auto value) { return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr); };
    // The argument only carries the element type; its value is not used. Copying the bytes avoids
    // reading through a pointer that may be misaligned for the type. The index counts elements, so
    // index 3 of an Int16Array reads bytes 6 and 7.
    auto load = [&](auto sample) {
        decltype(sample) value;
        std::memcpy(&value, data + index * sizeof value, sizeof value);
        return value;
    };
    switch (type) {
    case ByteViewType::Int8Array: return integer(load(int8_t {}));
    case ByteViewType::Int16Array: return integer(load(int16_t {}));
    case ByteViewType::Uint16Array: return integer(load(uint16_t {}));
    case ByteViewType::Int32Array: return integer(load(int32_t {}));
    case ByteViewType::Uint32Array: return integer(load(uint32_t {}));
    case ByteViewType::Float16Array: {
        uint16_t bits = load(uint16_t {});
        // Half precision widened exactly to single precision.
        uint32_t sign = (bits & 0x8000u) << 16, exponent = (bits >> 10) & 0x1F, mantissa = bits & 0x3FF;
        uint32_t wide;
        // The top exponent means infinity or NaN. Keeping the mantissa bits keeps the two apart:
        // zero stays infinity, anything else stays NaN.
        if (exponent == 0x1F) {
            wide = sign | 0x7F800000u | (mantissa << 13);
        } else if (exponent) {
            // The exponent bias goes from 15 to 127, hence 112, and the mantissa grows from 10 to
            // 23 bits, hence the shift by 13. For 1.5 the bits are 0x3E00: exponent 15 becomes
            // 127, mantissa 0x200 becomes 0x400000, and the result is 0x3FC00000.
            wide = sign | ((exponent + 112) << 23) | (mantissa << 13);
        } else if (!mantissa) {
            wide = sign;
        } else {
            // A half precision subnormal is a normal number in single precision, so its mantissa
            // is shifted until the leading one reaches bit 10. That bit is then implied and masked
            // off. Bits 0x0001 need 10 shifts, giving exponent 103, which is 2 to the power 103 -
            // 127 = -24, the value of the smallest half.
            int shift = 0;
            while (!(mantissa & 0x400)) {
                mantissa <<= 1;
                shift++;
            }
            wide = sign | (static_cast<uint32_t>(113 - shift) << 23) | ((mantissa & 0x3FF) << 13);
        }
        float value;
        std::memcpy(&value, &wide, sizeof value);
        return floating(value);
    }
    case ByteViewType::Float32Array: return floating(load(float {}));
    case ByteViewType::Float64Array: return floating(load(double {}));
    case ByteViewType::BigInt64Array: return integer(load(int64_t {}));
    case ByteViewType::BigUint64Array: return integer(load(uint64_t {}));
    // The remaining kinds (Uint8Array, Uint8ClampedArray, ArrayBuffer and DataView) are shown as
    // unsigned bytes, so here the index is a byte offset.
    default: return integer(static_cast<unsigned>(data[index]));
    }
}

// The property walk of the object printer: own enumerable properties with string or symbol keys,
// in ascending order of their names compared as code units, each read (getters run).
struct PropertyEntry {
    // The key is what print_object reads the property with; the name is what it sorts and prints.
    // For a symbol the name is its text without the `Symbol(...)` around it.
    Identifier key;
    WTF::String name;
};

// Collects and sorts the keys only; print_object reads the values afterwards, one at a time. False
// means an exception is pending and `out` is not to be used.
bool sorted_own_properties(JSGlobalObject* global, JSObject* object, std::vector<PropertyEntry>& out)
{
    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    PropertyNameArray names(vm, PropertyNameMode::StringsAndSymbols, PrivateSymbolMode::Exclude);
    // Going through the method table reaches the object's own way of listing keys. For a proxy
    // that can run a script trap, which is why an exception is checked right after.
    object->methodTable()->getOwnPropertyNames(object, global, names, DontEnumPropertiesMode::Exclude);
    RETURN_IF_EXCEPTION(scope, false);
    for (const Identifier& key : names) {
        WTF::String name = key.isSymbol() ? WTF::String(key.impl()) : key.string();
        out.push_back({ key, name.isNull() ? emptyString() : name });
    }
    // Code unit by code unit; a name that is a prefix of another comes first.
    std::stable_sort(out.begin(), out.end(), [](const PropertyEntry& a, const PropertyEntry& b) {
        unsigned common = std::min(a.name.length(), b.name.length());
        for (unsigned i = 0; i < common; i++) {
            if (a.name[i] != b.name[i])
                return a.name[i] < b.name[i];
        }
        return a.name.length() < b.name.length();
    });
    return true;
}

}  // namespace

PrettyFormatter::PrettyFormatter(JSC::JSGlobalObject* global)
    : global_object(global)
{
}

PrettyFormatter::~PrettyFormatter()
{
    // The visited set is borrowed by with_seen when the first container is printed, so a formatter
    // that printed only primitives has nothing to give back.
    if (seen)
        give_back_visited(seen);
}

void PrettyFormatter::write(FormatWriter& sink, std::string_view bytes)
{
    // Failure is sticky: after one refused write the sink is not called again, and all later
    // writes do nothing. Printers can therefore finish their bookkeeping without testing each
    // write. The flag carries the failure; the returned FormatStatus does not.
    if (write_failed || bytes.empty())
        return;
    if (!sink.write(bytes))
        write_failed = true;
}

void PrettyFormatter::write_indentation(FormatWriter& sink)
{
    static constexpr char spaces[] = "                                                                ";
    // Two spaces a level, cut from one fixed literal and so capped at level 32: level 3 gives 6
    // characters, and level 40 gives the same 64 as level 32.
    write(sink, std::string_view(spaces, 2 * std::min<uint32_t>(indentation, 32)));
}

// Takes the console formatter's classification and adjusts it for this printer. False means an
// exception is pending, and the caller must turn it into a status instead of printing.
bool PrettyFormatter::tag_of_value(EncodedJSValue encoded, JSC::JSGlobalObject* global, TagResult& out)
{
    ConsoleFormatter::TagResult coarse = ConsoleFormatter::tag_of_value(encoded, global);
    out.cell_type = coarse.cell_type;
    JSValue value = bridge::decode(encoded);
    if (coarse.tag == ConsoleFormatter::Tag::Exception) {
        out.tag = Tag::Undefined;
        return false;
    }
    if (value.isCell()) {
        JSCell* cell = value.asCell();
        // A proxy takes its target's tag (and is itself printed); the global object has its word.
        if (cell->type() == ProxyObjectType) {
            JSObject* target = jsCast<ProxyObject*>(cell)->target();
            if (!target) {
                out.tag = Tag::Object;
                return true;
            }
            // The recursion replaces the cell type as well, so a proxy around a proxy ends up with
            // the tag and type of the innermost target, while the caller still holds the outer
            // proxy as the value.
            return tag_of_value(bridge::encode(target), global, out);
        }
        JSCell* inner = cell;
        // What scripts see as `globalThis` is a proxy cell standing before the real global object,
        // so it is unwrapped before the type test.
        while (inner->type() == GlobalProxyType)
            inner = jsCast<JSGlobalProxy*>(inner)->target();
        if (inner->type() == GlobalObjectType) {
            out.tag = Tag::GlobalObject;
            out.cell_type = GlobalObjectType;
            return true;
        }
    }
    switch (coarse.tag) {
    case ConsoleFormatter::Tag::Other: out.tag = Tag::Json; break;
    case ConsoleFormatter::Tag::JSX: out.tag = Tag::JsxElement; break;
    // Converting by number relies on both enumerations giving the remaining tags the same values.
    // A tag inserted in one of them alone would silently send values to the wrong printer; those
    // that differ need a case of their own above.
    default: out.tag = static_cast<Tag>(static_cast<uint8_t>(coarse.tag)); break;
    }
    return true;
}

// The way nested values are printed: classify, then dispatch under the current global object. Use
// it when the tag is not already known, since classifying a value can throw.
FormatStatus PrettyFormatter::print_nested(FormatWriter& sink, EncodedJSValue value)
{
    TagResult tag;
    if (!tag_of_value(value, global_object, tag))
        return status_of_exception(global_object);
    return format(tag.tag, tag.cell_type, sink, value, global_object);
}

namespace {

// Entered for every container: the circular check, with the value removed from `seen` afterwards.
template<typename Print>
FormatStatus with_seen(PrettyFormatter& f, FormatWriter& sink, EncodedJSValue value, const Print& print)
{
    if (!f.seen)
        f.seen = acquire_visited();
    // The insert fails when the value is already in the set, which means an enclosing call is
    // still printing it. The set holds only the values on the current path: in `[a, a]` the object
    // `a` is printed twice, while `a.self = a` prints `[Circular]` for the inner one.
    if (!f.seen->insert(value)) {
        f.write(sink, "[Circular]");
        return FormatStatus::done;
    }
    FormatStatus status = print();
    // Removal happens whatever the status, so a failed print does not leave the value marked.
    f.seen->remove(value);
    return status;
}

// Declared ahead because the dispatch in `format` calls them before their definitions further
// down.
FormatStatus print_array(PrettyFormatter& f, FormatWriter& sink, JSValue value);
FormatStatus print_format_string(PrettyFormatter& f, FormatWriter& sink, JSValue value);
FormatStatus print_map_or_set(PrettyFormatter& f, FormatWriter& sink, JSValue value, uint8_t cell_type, bool is_map);
FormatStatus print_typed_array(PrettyFormatter& f, FormatWriter& sink, JSValue value, uint8_t cell_type);
FormatStatus print_event(PrettyFormatter& f, FormatWriter& sink, JSValue value);
FormatStatus print_jsx(PrettyFormatter& f, FormatWriter& sink, JSValue value);
FormatStatus print_class(PrettyFormatter& f, FormatWriter& sink, JSValue value);
FormatStatus print_error(PrettyFormatter& f, FormatWriter& sink, JSValue value);
FormatStatus print_json(PrettyFormatter& f, FormatWriter& sink, JSValue value, uint8_t cell_type);
FormatStatus print_bigint(PrettyFormatter& f, FormatWriter& sink, JSValue value);
FormatStatus print_symbol(PrettyFormatter& f, FormatWriter& sink, JSValue value);

}  // namespace

FormatStatus PrettyFormatter::format(Tag tag, uint8_t cell_type, FormatWriter& sink, EncodedJSValue encoded, JSC::JSGlobalObject* global)
{
    // The printers take the global object from the formatter, so it is switched for the duration
    // of this call and put back on both ways out.
    JSGlobalObject* saved_global = global_object;
    global_object = global;
    JSValue value = bridge::decode(encoded);
    FormatStatus status = FormatStatus::done;
    // A recursive descent this deep is stopped by the engine's stack check.
    VM& vm = global->vm();
    // The circular check stops cycles, but not plain depth, such as an array nested many thousands
    // of levels. Here that ends as a script-visible stack overflow error instead of a crash.
    if (!vm.isSafeToRecurseSoft()) {
        auto scope = DECLARE_THROW_SCOPE(vm);
        throwStackOverflowError(global, scope);
        global_object = saved_global;
        return status_of_exception(global);
    }
    switch (tag) {
    case Tag::FormatString:
        // With the writer already failed, the printer is not entered at all, so no getters or
        // conversions run for text nobody receives. The member printers called without this test
        // make it themselves.
        if (!write_failed)
            status = print_format_string(*this, sink, value);
        break;
    case Tag::String:
        status = print_string(sink, encoded, cell_type);
        break;
    case Tag::Undefined:
        write(sink, "undefined");
        // The estimate is a rough count of characters on the current line. It need not be exact:
        // these printers only compare it with 80, and just the Promise case changes its output
        // because of it.
        add_estimate(9);
        break;
    case Tag::Null:
        write(sink, "null");
        add_estimate(4);
        break;
    case Tag::Boolean:
        // A Boolean wrapper object has this tag too, but it is a cell and is printed as an object.
        if (value.isCell()) {
            status = print_object(sink, encoded);
        } else {
            bool truth = value.isTrue();
            write(sink, truth ? "true" : "false");
            add_estimate(truth ? 4 : 5);
        }
        break;
    case Tag::Double:
        status = print_double(sink, encoded);
        break;
    case Tag::Integer:
        status = print_integer(sink, encoded);
        break;
    case Tag::Array:
        // print_array does not enter the value in `seen` itself, so it is wrapped here, as are
        // maps and sets. print_object does its own wrapping; doing it here as well would make the
        // object find itself and print `[Circular]`.
        if (!write_failed)
            status = with_seen(*this, sink, encoded, [&] { return print_array(*this, sink, value); });
        break;
    case Tag::Object:
        status = print_object(sink, encoded);
        break;
    case Tag::NativeWrapper:
        status = print_native(sink, encoded, cell_type);
        break;
    case Tag::Function:
        status = print_function(sink, encoded);
        break;
    case Tag::Class:
        if (!write_failed)
            status = print_class(*this, sink, value);
        break;
    case Tag::Error:
        if (!write_failed)
            status = print_error(*this, sink, value);
        break;
    case Tag::TypedArray:
    case Tag::TypedArrayAlias:
        if (!write_failed)
            status = print_typed_array(*this, sink, value, cell_type);
        break;
    case Tag::Map:
    case Tag::Set:
        // Both collections share a printer. The tag tells maps from sets, and the cell type tells
        // the weak kinds from the ordinary ones.
        if (!write_failed)
            status = with_seen(*this, sink, encoded, [&] { return print_map_or_set(*this, sink, value, cell_type, tag == Tag::Map); });
        break;
    case Tag::Symbol:
        if (!write_failed)
            status = print_symbol(*this, sink, value);
        break;
    case Tag::BigInt:
        if (!write_failed)
            status = print_bigint(*this, sink, value);
        break;
    case Tag::GlobalObject:
        // A fixed word instead of a walk over the global object's properties.
        write(sink, "[this.globalThis]");
        add_estimate(17);
        break;
    case Tag::Promise:
        if (!write_failed) {
            // On a line estimated at more than 80 characters the promise moves to a new, indented
            // line. Neither its state nor its result is shown.
            if (line_estimate > 80) {
                write(sink, "\n");
                write_indentation(sink);
                line_estimate = 2 * uint64_t(indentation);
            }
            write(sink, "Promise {}");
        }
        break;
    case Tag::Json:
        if (!write_failed)
            status = print_json(*this, sink, value, cell_type);
        break;
    case Tag::NativeCode:
        write(sink, "[native code]");
        break;
    case Tag::JsxElement:
        if (!write_failed)
            status = print_jsx(*this, sink, value);
        break;
    case Tag::Event:
        if (!write_failed)
            status = print_event(*this, sink, value);
        break;
    }
    global_object = saved_global;
    return status;
}

// --- strings and numbers ---

FormatStatus PrettyFormatter::print_string(FormatWriter& sink, EncodedJSValue encoded, uint8_t cell_type)
{
    if (write_failed)
        return FormatStatus::done;
    JSGlobalObject* global = global_object;
    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue value = bridge::decode(encoded);
    bool regexp = false;
    WTF::String text;
    // The text of a String object is taken from its wrapped value, without calling a script's
    // `toString`. A regular expression gives its source form, slashes and flags included. The last
    // branch serves other values handed over by `%s`, and that conversion can run script code.
    if (value.isString()) {
        text = asString(value)->value(global);
    } else if (auto* object = jsDynamicCast<StringObject*>(value)) {
        text = object->internalValue()->value(global);
    } else if (auto* pattern = jsDynamicCast<RegExpObject*>(value)) {
        regexp = true;
        text = pattern->regExp()->toSourceString();
    } else {
        text = value.toWTFString(global);
    }
    // One check covers the branches above, since resolving a string and converting a value can
    // both fail.
    RETURN_IF_EXCEPTION(scope, status_of_exception(global));
    add_estimate(text.length());
    bool string_object = cell_type == StringObjectType || cell_type == DerivedStringObjectType;
    // String objects are listed one code unit a line under their index. At the top level `new
    // String("ab")` gives an empty first line, then `String {`, `"0": "a",` and `"1": "b",` each
    // indented by two spaces, and `}`.
    if (string_object) {
        if (text.isEmpty()) {
            write(sink, "String {}");
            return FormatStatus::done;
        }
        if (!indentation)
            write(sink, "\n");
        write(sink, "String {\n");
        indentation++;
        line_estimate = 2 * uint64_t(indentation);
        write_indentation(sink);
        for (unsigned i = 0; i < text.length(); i++) {
            std::string line = "\"" + std::to_string(i) + "\": \"" + bridge::utf8_from_string(text.substring(i, 1)) + "\",\n";
            write(sink, line);
            // The first entry was indented before the loop, so this indents the next one and
            // leaves nothing after the last.
            if (i + 1 < text.length())
                write_indentation(sink);
        }
        line_estimate = 2 * uint64_t(indentation);
        write(sink, "}\n");
        if (indentation)
            indentation--;
        return FormatStatus::done;
    }
    // Containers turn quoting on for what they hold, and JSX child lists turn it off. A regular
    // expression stays bare in either case, which keeps `/a/` distinct from the string `"/a/"`.
    if (quoting && !regexp) {
        if (text.isEmpty()) {
            write(sink, "\"\"");
            return FormatStatus::done;
        }
        // Text with a line break gets a line feed before the opening quote and another after the
        // closing one, so its first line starts at the margin like the lines that follow.
        bool breaks = text.find('\n') != WTF::notFound || text.find('\r') != WTF::notFound;
        if (breaks)
            write(sink, "\n");
        write(sink, "\"");
        std::string bytes = bridge::utf8_from_string(text);
        std::string cleaned;
        cleaned.reserve(bytes.size());
        // Line ends are unified so that the output does not depend on them: `a\r\nb\rc` becomes
        // `a\nb\nc`. Scanning bytes is enough, because a carriage return byte cannot occur inside
        // a longer UTF-8 sequence.
        for (size_t i = 0; i < bytes.size(); i++) {
            if (bytes[i] == '\r') {
                // "\r\n" keeps its line feed only; a lone "\r" becomes one.
                if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
                    continue;
                cleaned.push_back('\n');
                continue;
            }
            cleaned.push_back(bytes[i]);
        }
        write(sink, cleaned);
        write(sink, "\"");
        if (breaks)
            write(sink, "\n");
        return FormatStatus::done;
    }
    write(sink, bridge::utf8_from_string(text));
    return FormatStatus::done;
}

FormatStatus PrettyFormatter::print_double(FormatWriter& sink, EncodedJSValue encoded)
{
    if (write_failed)
        return FormatStatus::done;
    JSValue value = bridge::decode(encoded);
    // A cell is not a plain number: it may be a Number wrapper, or an argument of another type
    // that came through `%f`.
    if (value.isCell())
        return print_object(sink, encoded);
    double number;
    // `%f` can bring values that are not numbers. They follow JavaScript's conversion: null and
    // false count as 0, true as 1. Undefined is also taken as 0 here.
    if (value.isNumber())
        number = value.asNumber();
    else if (value.isUndefinedOrNull() || value.isFalse())
        number = 0;
    else if (value.isTrue())
        number = 1;
    else
        number = std::numeric_limits<double>::quiet_NaN();
    std::string text;
    if (std::isinf(number)) {
        text = number > 0 ? "Infinity" : "-Infinity";
    } else if (std::isnan(number)) {
        // The sign of zero needs its own test, because `0 == -0` holds and JavaScript's usual
        // number text writes both as `0`.
        text = "NaN";
    } else if (number == 0 && std::signbit(number)) {
        text = "-0";
    } else {
        NumberToStringBuffer buffer;
        auto span = WTF::numberToStringAndSize(number, buffer);
        text.assign(span.data(), span.size());
    }
    write(sink, text);
    add_estimate(text.size());
    return FormatStatus::done;
}

FormatStatus PrettyFormatter::print_integer(FormatWriter& sink, EncodedJSValue encoded)
{
    if (write_failed)
        return FormatStatus::done;
    JSValue value = bridge::decode(encoded);
    // Zero is also the answer for what no branch below accepts, so `%d` with undefined or a string
    // prints 0.
    int64_t number = 0;
    if (value.isInt32())
        number = value.asInt32();
    else if (value.isNumber() || value.isBigInt())
        number = JSValue__toInt64(encoded);
    else if (value.isBoolean())
        number = value.isTrue() ? 1 : 0;
    std::string text = std::to_string(number);
    write(sink, text);
    add_estimate(text.size());
    return FormatStatus::done;
}

// --- objects, functions, classes and errors ---

FormatStatus PrettyFormatter::print_object(FormatWriter& sink, EncodedJSValue encoded)
{
    if (write_failed)
        return FormatStatus::done;
    // The walk runs inside the circular check. The lambda returns from many places, and each of
    // them must restore `quoting` first, since the formatter is shared with the enclosing
    // container.
    return with_seen(*this, sink, encoded, [&]() -> FormatStatus {
        JSGlobalObject* global = global_object;
        VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        JSValue value = bridge::decode(encoded);
        bool saved_quoting = quoting;
        quoting = true;
        if (line_estimate > 80)
            line_estimate = 2 * uint64_t(indentation);
        // Counts the properties actually written. The header waits for the first of them, so an
        // object whose properties are all skipped still gets the short `{}` form at the end.
        uint64_t printed = 0;
        FormatStatus status = FormatStatus::done;
        if (value.isObject()) {
            JSObject* object = asObject(value);
            std::vector<PropertyEntry> properties;
            if (!sorted_own_properties(global, object, properties)) {
                quoting = saved_quoting;
                return status_of_exception(global);
            }
            for (const PropertyEntry& property : properties) {
                // Leaving the loop, not the function, lets the code below restore the indentation;
                // its writes do nothing by then.
                if (write_failed)
                    break;
                // An own property called `constructor` is left out, while a symbol with that
                // description is kept.
                if (!property.key.isSymbol() && property.name == "constructor"_s)
                    continue;
                // The read can run a getter or a proxy trap, and so throw or change the object.
                // The key list was taken beforehand and is not refreshed.
                JSValue property_value = object->get(global, property.key);
                if (scope.exception()) {
                    quoting = saved_quoting;
                    return status_of_exception(global);
                }
                TagResult tag;
                if (!tag_of_value(bridge::encode(property_value), global, tag)) {
                    quoting = saved_quoting;
                    return status_of_exception(global);
                }
                // Cells the engine uses internally are not script values, so such a property is
                // passed over without a trace, not even a comma.
                if (tag.tag == Tag::NativeCode && property_value.isCell() && format::is_internal_cell_type(tag.cell_type))
                    continue;
                if (!printed) {
                    // The header: a display name, the class name and the opening brace.
                    if (!object->isCallable()) {
                        // The header can carry two words: a display name, looked for on the object
                        // and then on its prototype, and the class name written further down.
                        // `Object` is dropped in both places, so a plain object starts with its
                        // brace alone. Callable objects skip the first word.
                        WTF::String name = display_name(vm, object);
                        if (name.isEmpty() || name == "Object"_s) {
                            JSValue prototype = object->getPrototype(global);
                            // Asking a proxy for its prototype can run a trap, so this step can
                            // throw too.
                            if (scope.exception()) {
                                quoting = saved_quoting;
                                return status_of_exception(global);
                            }
                            name = display_name(vm, prototype);
                        }
                        if (!name.isEmpty() && name != "Object"_s) {
                            write(sink, bridge::utf8_from_string(name));
                            write(sink, " ");
                        }
                    }
                    line_estimate = 2 * uint64_t(indentation) + 1;
                    // At the top level the object stands between two line feeds, the other being
                    // written after the closing brace. For `{a: 1}` the whole text is a line feed,
                    // `{`, the indented line `a: 1,`, then `}` and a line feed.
                    if (!indentation)
                        write(sink, "\n");
                    WTF::String own_class = class_name(vm, object);
                    if (!own_class.isEmpty() && own_class != "Object"_s) {
                        write(sink, bridge::utf8_from_string(own_class));
                        write(sink, " ");
                    }
                    write(sink, "{\n");
                    indentation++;
                    write_indentation(sink);
                } else {
                    // The separator is written when a next property is known to follow. The last
                    // property gets its comma after the loop, so the list ends with a trailing
                    // comma.
                    write(sink, ",");
                    add_estimate(1);
                    write(sink, "\n");
                    write_indentation(sink);
                    line_estimate = 2 * uint64_t(indentation);
                }
                if (property.key.isSymbol()) {
                    write(sink, "[Symbol(");
                    write(sink, bridge::utf8_from_string(property.name));
                    write(sink, ")]: ");
                    // The 12 covers the fixed part around the name: 8 characters for `[Symbol(`
                    // and 4 for `)]: `.
                    add_estimate(property.name.length() + 12);
                } else {
                    // Keys that could not stand bare in source are quoted, as in `"a-b": 1`.
                    if (is_ascii_identifier(property.name)) {
                        write(sink, bridge::utf8_from_string(property.name));
                    } else {
                        write(sink, "\"");
                        write(sink, bridge::utf8_from_string(property.name));
                        write(sink, "\"");
                    }
                    write(sink, ": ");
                    add_estimate(property.name.length() + 2);
                }
                status = format(tag.tag, tag.cell_type, sink, bridge::encode(property_value), global);
                printed++;
                if (status != FormatStatus::done) {
                    quoting = saved_quoting;
                    return status;
                }
            }
        }
        quoting = saved_quoting;
        if (printed) {
            write(sink, ",");
            add_estimate(1);
            // The level is unsigned, so it is never lowered below zero, where it would wrap around
            // to a huge value.
            if (indentation)
                indentation--;
            // The level was lowered just before, so the brace lines up with the line the object
            // started on.
            write(sink, "\n");
            write_indentation(sink);
            write(sink, "}");
            add_estimate(1);
            if (!indentation)
                write(sink, "\n");
            return FormatStatus::done;
        }
        if (!value.isCell()) {
            // Primitives that are not cells arrive here through `%O`, which calls this printer
            // without classifying the argument: `%O` with 5 prints this text.
            write(sink, "[not a class] {}");
            return FormatStatus::done;
        }
        // Nothing was printed, so only the class is named: an empty plain object gives `{}`, an
        // instance of a class `Foo` without properties gives `Foo {}`.
        WTF::String name = value.isObject() ? class_name(vm, asObject(value)) : WTF::String();
        if (name == "Object"_s) {
            write(sink, "{}");
        } else {
            write(sink, bridge::utf8_from_string(name));
            write(sink, " {}");
        }
        return FormatStatus::done;
    });
}

FormatStatus PrettyFormatter::print_function(FormatWriter& sink, EncodedJSValue encoded)
{
    if (write_failed)
        return FormatStatus::done;
    WTF::String name = display_name(global_object->vm(), bridge::decode(encoded));
    if (name.isEmpty()) {
        write(sink, "[Function]");
        return FormatStatus::done;
    }
    write(sink, "[Function: ");
    write(sink, bridge::utf8_from_string(name));
    write(sink, "]");
    return FormatStatus::done;
}

namespace {

// One pointer shared by all formatters, null until a printer is set. It is read and written
// without locking.
PrettyFormatter::MessagePrinter message_printer = nullptr;

}  // namespace

void PrettyFormatter::set_message_printer(MessagePrinter printer) { message_printer = printer; }

// Tries the special forms in order and stops at the first that fits: timers, then the registered
// message printer, then functions, and an ordinary object as the last resort.
FormatStatus PrettyFormatter::print_native(FormatWriter& sink, EncodedJSValue encoded, uint8_t cell_type)
{
    if (write_failed)
        return FormatStatus::done;
    JSValue value = bridge::decode(encoded);
    if (value.isCell()) {
        TimerObjectDescription timer;
        // There may be no identifier function, hence the null test before the call. The
        // description is read only after the call has said yes.
        if (TimerObjectIdentifier identify = timer_object_identifier(); identify && identify(encoded, timer)) {
            std::string id = std::to_string(timer.id);
            uint64_t digits = timer.id < 1 ? id.size() + 1 : id.size();
            if (timer.is_immediate) {
                write(sink, "Immediate (#" + id + ")");
                add_estimate(digits + 14);
            } else if (timer.kind == 1) {
                // Kind 1 is the one printed as repeating; other timers that are not immediates
                // share the plain form below.
                write(sink, "Timeout (#" + id + ", repeats)");
                add_estimate(digits + 12 + digits + 8);
            } else {
                write(sink, "Timeout (#" + id + ")");
                add_estimate(digits + 12);
            }
            return FormatStatus::done;
        }
        // A true result means the message printer has taken care of the value, so nothing more may
        // be written for it.
        if (message_printer && message_printer(global_object, encoded, sink, write_failed))
            return FormatStatus::done;
    }
    // A callable wrapper prints like a function, except cell type 238, which goes on to the object
    // printer even when it is callable.
    if (cell_type != 238 && value.isCallable())
        return print_function(sink, encoded);
    return print_object(sink, encoded);
}

namespace {

FormatStatus print_class(PrettyFormatter& f, FormatWriter& sink, JSValue value)
{
    WTF::String name = value.isObject() ? class_name(f.global_object->vm(), asObject(value)) : WTF::String();
    // The name goes through a 512-byte scratch buffer.
    std::string text = bridge::utf8_from_string(name).substr(0, 512);
    f.add_estimate(text.size());
    if (text.empty()) {
        f.write(sink, "[class]");
        return FormatStatus::done;
    }
    f.write(sink, "[class ");
    f.write(sink, text);
    f.write(sink, "]");
    return FormatStatus::done;
}

// Prints the class and the message only: `new TypeError("bad")` gives `[TypeError: bad]`. The
// stack and other properties are left out, so the text does not vary with the place the error was
// made.
FormatStatus print_error(PrettyFormatter& f, FormatWriter& sink, JSValue value)
{
    JSGlobalObject* global = f.global_object;
    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSObject* object = value.getObject();
    if (!object)
        return FormatStatus::done;
    WTF::String name = class_name(vm, object);
    // A normal property read, so an inherited message counts and a getter may run. Converting the
    // result to text can run script code as well, hence the second check.
    JSValue message = object->get(global, vm.propertyNames->message);
    RETURN_IF_EXCEPTION(scope, status_of_exception(global));
    WTF::String message_text;
    // An undefined message leaves the text null, which then prints like an empty one: the name
    // without a colon.
    if (!message.isUndefined()) {
        message_text = message.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, status_of_exception(global));
    }
    f.write(sink, "[");
    f.write(sink, bridge::utf8_from_string(name));
    if (!message_text.isEmpty()) {
        f.write(sink, ": ");
        f.write(sink, bridge::utf8_from_string(message_text));
    }
    f.write(sink, "]");
    return FormatStatus::done;
}

// --- other primitives ---

FormatStatus print_bigint(PrettyFormatter& f, FormatWriter& sink, JSValue value)
{
    JSGlobalObject* global = f.global_object;
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    WTF::String digits = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, status_of_exception(global));
    f.add_estimate(std::min<uint64_t>(digits.length(), UINT32_MAX));
    f.write(sink, bridge::utf8_from_string(digits));
    // The suffix keeps `10n` apart from the number 10. It is not part of the digits, so the
    // estimate is one short.
    f.write(sink, "n");
    return FormatStatus::done;
}

FormatStatus print_symbol(PrettyFormatter& f, FormatWriter& sink, JSValue value)
{
    WTF::String description;
    if (value.isSymbol())
        description = asSymbol(value)->description();
    // A symbol without a description and one with an empty description look the same here: both
    // print `Symbol` without parentheses.
    if (description.isEmpty()) {
        f.write(sink, "Symbol");
        f.add_estimate(6);
        return FormatStatus::done;
    }
    f.write(sink, "Symbol(");
    f.write(sink, bridge::utf8_from_string(description));
    f.write(sink, ")");
    // For `Symbol(x)` this is 6 + 1 + 2 = 9: the word, the description and the two parentheses.
    f.add_estimate(6 + description.length() + 2);
    return FormatStatus::done;
}

FormatStatus print_json(PrettyFormatter& f, FormatWriter& sink, JSValue value, uint8_t cell_type)
{
    JSGlobalObject* global = f.global_object;
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // The current nesting level is passed as the indent width of the JSON text. Stringifying can
    // call a script's `toJSON`, so it can throw.
    WTF::String text = JSONStringify(global, value, f.indentation);
    RETURN_IF_EXCEPTION(scope, status_of_exception(global));
    // JSON has no text for some values, such as undefined; those print nothing at all.
    if (text.isNull())
        return FormatStatus::done;
    f.add_estimate(text.length());
    std::string bytes = bridge::utf8_from_string(text);
    if (cell_type == JSDateType) {
        // Through a 36-byte buffer: a valid date's quoted ISO text loses its quotes.
        if (bytes.size() > 36)
            return FormatStatus::done;
        // `new Date(0)` arrives as 26 bytes, `"1970-01-01T00:00:00.000Z"` with its quotes, and
        // leaves as 24. An invalid date becomes `null`, which has no quotes to lose.
        if (bytes.size() >= 2 && bytes.front() == '"' && bytes.back() == '"')
            bytes = bytes.substr(1, bytes.size() - 2);
    }
    f.write(sink, bytes);
    return FormatStatus::done;
}

// --- arrays ---

// The length of an array-like as the array printer takes it; none for the largest finite double.
std::optional<uint32_t> array_length(JSGlobalObject* global, JSObject* object)
{
    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    double length = 0;
    // A real array gives its length directly. Anything else has the property read and converted,
    // which can run script code and throw; callers must check for an exception before using the
    // result.
    if (auto* array = jsDynamicCast<JSArray*>(object)) {
        length = array->length();
    } else {
        JSValue value = object->get(global, vm.propertyNames->length);
        RETURN_IF_EXCEPTION(scope, std::nullopt);
        length = value.toNumber(global);
        RETURN_IF_EXCEPTION(scope, std::nullopt);
    }
    if (length == std::numeric_limits<double>::max())
        return std::nullopt;
    // Written as a negated comparison so that NaN ends up here together with zero and negative
    // lengths.
    if (!(length > 0))
        return 0u;
    // The cap, 2 to the power 51 minus 1, also brings Infinity into the range where converting a
    // double to an integer is defined.
    length = std::min(length, 2251799813685247.0);
    return static_cast<uint32_t>(static_cast<uint64_t>(length));
}

FormatStatus print_array(PrettyFormatter& f, FormatWriter& sink, JSValue value)
{
    JSGlobalObject* global = f.global_object;
    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSObject* object = value.getObject();
    std::optional<uint32_t> count = object ? array_length(global, object) : std::optional<uint32_t>(0u);
    RETURN_IF_EXCEPTION(scope, status_of_exception(global));
    // No length and a length of zero print alike, on the current line and without the line feeds a
    // filled array gets at the top level.
    if (!count || !*count) {
        f.write(sink, "[]");
        f.add_estimate(2);
        return FormatStatus::done;
    }
    // At the top level `[1, "a"]` gives a line feed, `[`, the indented lines `1,` and `"a",`, then
    // `]` and a line feed. Nested arrays start right where they are.
    if (!f.indentation)
        f.write(sink, "\n");
    f.indentation++;
    f.add_estimate(2);
    bool saved_quoting = f.quoting;
    f.quoting = true;
    // Undoes the changes to quoting and level. Each return after this point goes through it, so a
    // failed element does not shift the output of the enclosing value.
    auto finish = [&](FormatStatus status) {
        f.quoting = saved_quoting;
        if (f.indentation)
            f.indentation--;
        return status;
    };
    for (uint32_t k = 0; k < *count; k++) {
        // The count was fixed before the loop. A hole, or an element removed meanwhile by a
        // getter, is read as undefined and printed that way.
        JSValue element = object->get(global, k);
        if (scope.exception())
            return finish(status_of_exception(global));
        PrettyFormatter::TagResult tag;
        if (!PrettyFormatter::tag_of_value(bridge::encode(element), global, tag))
            return finish(status_of_exception(global));
        // The opening bracket waits until the first element has been read and classified, so an
        // element that throws leaves no half-open bracket.
        if (!k) {
            f.line_estimate = 2 * uint64_t(f.indentation) + 1;
            f.write(sink, "[");
            f.write(sink, "\n");
            f.write_indentation(sink);
        } else {
            f.write(sink, ",");
            f.add_estimate(1);
            f.write(sink, "\n");
            f.write_indentation(sink);
        }
        FormatStatus status = f.format(tag.tag, tag.cell_type, sink, bridge::encode(element), global);
        if (status != FormatStatus::done)
            return finish(status);
    }
    f.write(sink, ",");
    // The level must drop before the closing line is indented, or the bracket would line up with
    // the elements.
    finish(FormatStatus::done);
    f.line_estimate = 2 * uint64_t(f.indentation);
    f.write(sink, "\n");
    f.write_indentation(sink);
    f.write(sink, "]");
    if (!f.indentation)
        f.write(sink, "\n");
    f.line_estimate = 2 * uint64_t(f.indentation) + 1;
    return FormatStatus::done;
}

// --- format strings ---

FormatStatus print_format_string(PrettyFormatter& f, FormatWriter& sink, JSValue value)
{
    JSGlobalObject* global = f.global_object;
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    WTF::String source = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, status_of_exception(global));
    std::string text = bridge::utf8_from_string(source);
    f.add_estimate(text.size());
    // Everything before this offset has been printed. Text is not copied character by character:
    // the stretch from here to the next directive is written in one go.
    size_t written = 0;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '%') {
            // A percent sign at the very end is ordinary text and is printed with the rest after
            // the loop.
            if (i + 1 >= text.size())
                break;
            char letter = text[i + 1];
            bool specifier = letter == 's' || letter == 'd' || letter == 'i' || letter == 'f' || letter == 'o' || letter == 'O';
            // Unknown pairs stay in the text, both characters. Skipping the pair as a whole
            // matters for `%%d`: the second percent sign does not begin a directive there.
            if (!specifier) {
                i += 2;
                continue;
            }
            // With no arguments left, this directive and all the text after it are printed as they
            // stand: `a %s` without an argument stays `a %s`.
            if (!f.pending_count)
                break;
            f.write(sink, std::string_view(text).substr(written, i - written));
            // The argument leaves the list before it is printed, so nothing printed inside it can
            // take it a second time.
            EncodedJSValue argument = f.pending_args[0];
            f.pending_args++;
            f.pending_count--;
            JSValue decoded = bridge::decode(argument);
            FormatStatus status = FormatStatus::done;
            switch (letter) {
            case 's':
                // `%s` goes straight to the string printer with the value's own cell type, so a
                // String object still gets its indexed form, while a number is simply converted to
                // text.
                status = f.print_string(sink, argument, decoded.isCell() ? decoded.asCell()->type() : 0);
                break;
            case 'd':
            case 'i':
                status = f.print_integer(sink, argument);
                break;
            case 'f':
                status = f.print_double(sink, argument);
                break;
            case 'o':
                // `%o` prints by the value's own kind, while `%O` below uses the object printer
                // whatever the value is.
                status = f.print_nested(sink, argument);
                break;
            default:
                status = f.print_object(sink, argument);
                break;
            }
            if (status != FormatStatus::done)
                return status;
            // Two characters are consumed. For `x %d y` with 5, the text `x ` is written first,
            // then 5, and both offsets move to 4, leaving ` y` for the end.
            i += 2;
            written = i;
            if (!f.pending_count)
                break;
            continue;
        }
        if (c == '\\') {
            if (i + 1 >= text.size())
                break;
            // The skipped characters stay in the text, backslash included, and take no argument:
            // `\%d` is printed as it was written. The offset may pass the end of the text, which
            // simply ends the loop.
            i += text[i + 1] == '%' ? 4 : 2;
            continue;
        }
        i++;
    }
    // Arguments that no directive used are still in `pending_args`, with their number in
    // `pending_count`, for the caller to deal with.
    if (written < text.size())
        f.write(sink, std::string_view(text).substr(written));
    return FormatStatus::done;
}

// --- maps, sets, buffers and events ---

FormatStatus print_map_or_set(PrettyFormatter& f, FormatWriter& sink, JSValue value, uint8_t cell_type, bool is_map)
{
    JSGlobalObject* global = f.global_object;
    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSObject* object = value.getObject();
    if (!object)
        return FormatStatus::done;
    // The property is read instead of an internal count, so a subclass can override it and the
    // read can throw.
    JSValue size = object->get(global, vm.propertyNames->size);
    RETURN_IF_EXCEPTION(scope, status_of_exception(global));
    bool empty;
    // Weak collections have no `size` and cannot be walked, so they take this path and print as
    // `WeakMap {}` or `WeakSet {}`.
    if (size.isUndefined())
        empty = true;
    else if (size.isNumber())
        empty = !JSC::toInt32(size.asNumber());
    else
        empty = false;
    if (!is_map && f.indentation)
        f.write_indentation(sink);
    bool saved_quoting = f.quoting;
    f.quoting = true;
    const char* name = is_map ? (cell_type == JSWeakMapType ? "WeakMap" : "Map") : (cell_type == JSWeakSetType ? "WeakSet" : "Set");
    if (empty) {
        f.quoting = saved_quoting;
        f.write(sink, name);
        f.write(sink, " {}");
        return FormatStatus::done;
    }
    // A filled collection starts on a new line at any level. `new Map([["a", 1]])` at the top
    // level gives a line feed, `Map {`, the indented line `"a" => 1,`, then `}` and a line feed.
    f.write(sink, "\n");
    f.write(sink, name);
    f.write(sink, " {\n");
    f.indentation++;
    FormatStatus entry_status = FormatStatus::done;
    // Follows the iteration protocol, so it can run script code and throw. The callback has no
    // result with which to stop the walk, so after a refused write or a failed entry it returns at
    // once for the items that remain.
    forEachInIterable(global, value, [&](VM& vm, JSGlobalObject* global, JSValue item) {
        if (f.write_failed || entry_status != FormatStatus::done)
            return;
        auto scope = DECLARE_THROW_SCOPE(vm);
        f.write_indentation(sink);
        if (is_map) {
            // A map yields each entry as a pair, with the key at index 0 and the value at index 1.
            // Both are read before either is printed, so a failing read leaves no half entry.
            JSValue key = item.get(global, 0u);
            RETURN_IF_EXCEPTION(scope, void());
            JSValue entry_value = item.get(global, 1u);
            RETURN_IF_EXCEPTION(scope, void());
            entry_status = f.print_nested(sink, bridge::encode(key));
            if (entry_status != FormatStatus::done)
                return;
            f.write(sink, " => ");
            entry_status = f.print_nested(sink, bridge::encode(entry_value));
        } else {
            entry_status = f.print_nested(sink, bridge::encode(item));
        }
        if (entry_status != FormatStatus::done)
            return;
        f.write(sink, ",");
        f.write(sink, "\n");
    });
    // Level and quoting are restored before the two tests below, so both the failing and the
    // normal way out leave the formatter as it was found.
    if (f.indentation)
        f.indentation--;
    f.quoting = saved_quoting;
    if (scope.exception())
        return status_of_exception(global);
    if (entry_status != FormatStatus::done)
        return entry_status;
    if (f.indentation)
        f.write_indentation(sink);
    f.write(sink, "}");
    f.write(sink, "\n");
    return FormatStatus::done;
}

FormatStatus print_typed_array(PrettyFormatter& f, FormatWriter& sink, JSValue value, uint8_t cell_type)
{
    JSGlobalObject* global = f.global_object;
    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    ArrayBufferViewRecord record;
    // Fills in the data pointer, the length and the kind of view. A value that is not a buffer or
    // view prints nothing.
    if (!JSValue__asArrayBuffer(bridge::encode(value), global, &record))
        return FormatStatus::done;
    // Without a data pointer the length is not trusted and the view prints as empty, so the loops
    // below do not read through null.
    uint64_t count = record.ptr ? record.len : 0;
    if (count && !f.indentation)
        f.write(sink, "\n");
    uint32_t level = f.indentation;
    // A Buffer is a Uint8Array underneath and is told apart by its class name alone. It prints in
    // the shape of its JSON form. One byte 7 gives `"data": [`, then `7,` two levels in, `],` and
    // `"type": "Buffer",`, all inside braces.
    if (cell_type == Uint8ArrayType && value.isObject()) {
        WTF::String name = class_name(vm, asObject(value));
        RETURN_IF_EXCEPTION(scope, status_of_exception(global));
        if (name == "Buffer"_s) {
            // The line feed above is written only for views with content; an empty top-level
            // Buffer gets its leading line feed here.
            if (!count && !level)
                f.write(sink, "\n");
            f.write(sink, "{\n");
            f.indentation = level + 1;
            f.write_indentation(sink);
            f.write(sink, "\"data\": [");
            f.indentation = level + 2;
            for (uint64_t i = 0; i < count; i++) {
                f.write(sink, "\n");
                f.write_indentation(sink);
                f.write(sink, std::to_string(record.ptr[i]));
                f.write(sink, ",");
            }
            f.indentation = level + 1;
            // Without bytes the closing bracket stays on the line of the opening one, as `"data":
            // [],`.
            if (count) {
                f.write(sink, "\n");
                f.write_indentation(sink);
            }
            f.write(sink, "],\n");
            f.write_indentation(sink);
            f.write(sink, "\"type\": \"Buffer\",\n");
            f.indentation = level;
            if (level)
                f.write_indentation(sink);
            f.write(sink, "}");
            if (!level)
                f.write(sink, "\n");
            return FormatStatus::done;
        }
    }
    // The name comes from the kind of storage, not from the constructor, so an instance of a
    // subclass prints under the built-in name.
    f.write(sink, typed_array_name(record.cell_type));
    f.write(sink, " [");
    if (!count) {
        f.write(sink, "]");
        return FormatStatus::done;
    }
    f.indentation = level + 1;
    // Views can be very long, so the loop ends as soon as the writer has failed.
    for (uint64_t i = 0; i < count && !f.write_failed; i++) {
        f.write(sink, "\n");
        f.write_indentation(sink);
        f.write(sink, element_text(record.cell_type, record.ptr, i));
        f.write(sink, ",");
    }
    f.indentation = level;
    f.write(sink, "\n");
    // The level is back at its old value, so the bracket lines up with the surrounding container.
    // At level 0 there is nothing to indent.
    if (level)
        f.write_indentation(sink);
    f.write(sink, "]");
    if (!level)
        f.write(sink, "\n");
    return FormatStatus::done;
}

FormatStatus print_event(PrettyFormatter& f, FormatWriter& sink, JSValue value)
{
    JSGlobalObject* global = f.global_object;
    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSObject* object = value.getObject();
    if (!object)
        return FormatStatus::done;
    JSValue type = object->get(global, vm.propertyNames->type);
    RETURN_IF_EXCEPTION(scope, status_of_exception(global));
    WTF::String type_text;
    // Another kind of value in `type` is not converted; the text stays null, and the event falls
    // through to the object printer.
    if (type.isString() || jsDynamicCast<StringObject*>(type)) {
        type_text = type.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, status_of_exception(global));
    }
    bool message = type_text == "message"_s;
    bool error = type_text == "error"_s;
    // Just these two types have a form of their own. Every other event is printed property by
    // property.
    if (!message && !error)
        return f.print_object(sink, bridge::encode(value));
    f.write(sink, message ? "MessageEvent" : "ErrorEvent");
    f.write(sink, " {\n");
    bool saved_quoting = f.quoting;
    f.quoting = true;
    f.indentation++;
    // From here on each way out must pass through this, since both quoting and the level have been
    // changed.
    auto finish = [&](FormatStatus status) {
        f.quoting = saved_quoting;
        if (f.indentation)
            f.indentation--;
        return status;
    };
    f.write_indentation(sink);
    f.write(sink, message ? "type: \"message\",\n" : "type: \"error\",\n");
    JSValue text = object->get(global, vm.propertyNames->message);
    if (scope.exception())
        return finish(status_of_exception(global));
    // The line is left out unless the message is a string, so an event without one simply has one
    // line fewer.
    if (text.isString()) {
        f.write_indentation(sink);
        f.write(sink, "message: ");
        FormatStatus status = f.print_nested(sink, bridge::encode(text));
        if (status != FormatStatus::done)
            return finish(status);
        f.write(sink, ", \n");
    }
    if (message) {
        f.write_indentation(sink);
        f.write(sink, "data: ");
        JSValue data = object->get(global, Identifier::fromString(vm, "data"_s));
        if (scope.exception())
            return finish(status_of_exception(global));
        FormatStatus status = f.print_nested(sink, bridge::encode(data));
        if (status != FormatStatus::done)
            return finish(status);
        f.write(sink, ", \n");
    } else {
        JSValue thrown = object->get(global, Identifier::fromString(vm, "error"_s));
        if (scope.exception())
            return finish(status_of_exception(global));
        // An undefined error is left out, while null is a value and is printed.
        if (!thrown.isUndefined()) {
            f.write_indentation(sink);
            f.write(sink, "error: ");
            FormatStatus status = f.print_nested(sink, bridge::encode(thrown));
            if (status != FormatStatus::done)
                return finish(status);
            f.write(sink, "\n");
        }
    }
    // Called before the closing brace so that the brace is indented at the level of the event and
    // not of its fields.
    finish(FormatStatus::done);
    f.write_indentation(sink);
    f.write(sink, "}");
    return FormatStatus::done;
}

// --- JSX elements ---

FormatStatus print_jsx(PrettyFormatter& f, FormatWriter& sink, JSValue value)
{
    JSGlobalObject* global = f.global_object;
    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSObject* element = value.getObject();
    if (!element)
        return FormatStatus::done;
    f.write(sink, "<");
    JSValue type = element->get(global, vm.propertyNames->type);
    RETURN_IF_EXCEPTION(scope, status_of_exception(global));
    std::string name;
    if (type.isUndefined()) {
        name = "unknown";
    } else if (type.isString() || jsDynamicCast<StringObject*>(type)) {
        name = bridge::utf8_from_string(type.toWTFString(global));
    } else if (type.isSymbol()) {
        name.clear();
    } else if (type.isObject()) {
        name = bridge::utf8_from_string(display_name(vm, type));
        // A component without a name still needs a tag, so it gets this placeholder in the opening
        // and closing tags alike.
        if (name.empty())
            name = "NoName";
    } else {
        name = bridge::utf8_from_string(type.toWTFString(global));
    }
    // Covers the conversions above, which can run script code when the type is an object or not a
    // plain string.
    RETURN_IF_EXCEPTION(scope, status_of_exception(global));
    f.write(sink, name);

    JSValue key = element->get(global, Identifier::fromString(vm, "key"_s));
    RETURN_IF_EXCEPTION(scope, status_of_exception(global));
    // A null key is how an element says that it has none. Otherwise the key is printed like an
    // attribute, with strings in quotes: `key="a"`.
    if (!key.isUndefinedOrNull()) {
        f.write(sink, " key=");
        bool saved = f.quoting;
        f.quoting = true;
        FormatStatus status = f.print_nested(sink, bridge::encode(key));
        f.quoting = saved;
        if (status != FormatStatus::done)
            return status;
    }
    JSValue props = element->get(global, Identifier::fromString(vm, "props"_s));
    RETURN_IF_EXCEPTION(scope, status_of_exception(global));
    if (!props.isObject()) {
        f.write(sink, " />");
        return FormatStatus::done;
    }
    JSObject* props_object = asObject(props);
    bool saved_quoting = f.quoting;
    f.quoting = true;
    auto finish = [&](FormatStatus status) {
        f.quoting = saved_quoting;
        return status;
    };
    // Attributes keep the order in which the props were defined, unlike object properties, which
    // print_object sorts. Symbol keys are not listed.
    PropertyNameArray names(vm, PropertyNameMode::Strings, PrivateSymbolMode::Exclude);
    props_object->methodTable()->getOwnPropertyNames(props_object, global, names, DontEnumPropertiesMode::Exclude);
    if (scope.exception())
        return finish(status_of_exception(global));
    JSValue children = props_object->get(global, Identifier::fromString(vm, "children"_s));
    if (scope.exception())
        return finish(status_of_exception(global));
    bool has_children = !children.isUndefined();
    if (names.size()) {
        f.indentation++;
        bool first = true;
        // Counts every name, including `children` and the ones skipped, and not just the
        // attributes printed. With props `a, b, c, d` the first three share the tag's line and `d`
        // starts a new one; with `children, a, b, c` it is `c` that does.
        unsigned position = 0;
        for (const Identifier& property : names) {
            position++;
            if (property.string() == "children"_s)
                continue;
            JSValue property_value = props_object->get(global, property);
            if (scope.exception()) {
                f.indentation--;
                return finish(status_of_exception(global));
            }
            // Such cells are engine internals, not values a script could have passed, so the
            // attribute is dropped together with its name.
            if (property_value.isCell() && format::is_internal_cell_type(property_value.asCell()->type()))
                continue;
            if (first)
                f.write(sink, " ");
            else if (position >= 4) {
                f.write(sink, "\n");
                f.write_indentation(sink);
            } else {
                f.write(sink, " ");
            }
            first = false;
            // Long attribute names are cut to their first 128 characters.
            f.write(sink, bridge::utf8_from_string(property.string().string().left(128)));
            f.write(sink, "=");
            FormatStatus status = f.print_nested(sink, bridge::encode(property_value));
            if (status != FormatStatus::done) {
                f.indentation--;
                return finish(status);
            }
        }
        f.indentation--;
    }
    // Uses the name worked out for the opening tag, so the two tags match without reading the type
    // again.
    auto closing = [&] {
        f.write(sink, "</");
        f.write(sink, name);
        f.write(sink, ">");
    };
    // Undefined children count as none, and the tag closes itself, as in `<div id="x" />`.
    if (!has_children) {
        f.write(sink, " />");
        return finish(FormatStatus::done);
    }
    PrettyFormatter::TagResult tag;
    if (!PrettyFormatter::tag_of_value(bridge::encode(children), global, tag))
        return finish(status_of_exception(global));
    if (tag.tag == Tag::String && children.isString()) {
        WTF::String text = asString(children)->value(global);
        if (scope.exception())
            return finish(status_of_exception(global));
        if (text.isEmpty())
            return finish(FormatStatus::done);
        f.write(sink, ">");
        // Up to 127 characters the text sits between the tags, as in `<b>hi</b>`. Longer text gets
        // a line of its own, one level deeper than the tags.
        if (text.length() > 127) {
            f.indentation++;
            f.write(sink, "\n");
            f.write_indentation(sink);
            // Lowered at once, since only the first line of the text is indented deeper; the
            // closing tag belongs to the element's own level.
            f.indentation--;
            f.write(sink, bridge::utf8_from_string(text));
            f.write(sink, "\n");
            f.write_indentation(sink);
        } else {
            f.write(sink, bridge::utf8_from_string(text));
        }
        closing();
        return finish(FormatStatus::done);
    }
    if (tag.tag == Tag::Array) {
        JSObject* list = asObject(children);
        std::optional<uint32_t> length = array_length(global, list);
        if (scope.exception())
            return finish(status_of_exception(global));
        if (!length || !*length)
            return finish(FormatStatus::done);
        f.write(sink, ">\n");
        f.indentation++;
        f.write_indentation(sink);
        bool inner_quoting = f.quoting;
        // Quoting is off for the list, so strings among the children read as text in markup and
        // not as string literals.
        f.quoting = false;
        for (uint32_t i = 0; i < *length; i++) {
            if (i) {
                f.write(sink, "\n");
                f.write_indentation(sink);
            }
            JSValue child = list->get(global, i);
            // A failed read and a failed print share one status, so the clean-up below is written
            // once. It must restore the inner quoting and the level before `finish` restores the
            // outer quoting.
            FormatStatus status = scope.exception() ? status_of_exception(global) : f.print_nested(sink, bridge::encode(child));
            if (status != FormatStatus::done) {
                f.quoting = inner_quoting;
                f.indentation--;
                return finish(status);
            }
        }
        f.quoting = inner_quoting;
        f.indentation--;
        f.write(sink, "\n");
        f.write_indentation(sink);
        closing();
        return finish(FormatStatus::done);
    }
    if (tag.tag == Tag::JsxElement) {
        f.write(sink, ">\n");
        f.indentation++;
        f.write_indentation(sink);
        // The tag is already known from the test above, so the child goes straight to `format`
        // instead of being classified again.
        FormatStatus status = f.format(tag.tag, tag.cell_type, sink, bridge::encode(children), global);
        f.indentation--;
        if (status != FormatStatus::done)
            return finish(status);
        f.write(sink, "\n");
        f.write_indentation(sink);
        closing();
        return finish(FormatStatus::done);
    }
    f.write(sink, " />");
    return finish(FormatStatus::done);
}

}  // namespace

// --- the entry ---

FormatStatus PrettyFormatter::format_value(JSC::JSGlobalObject* global, EncodedJSValue value, FormatWriter& out)
{
    // A fresh formatter for every call, so nesting level, visited values and a failed write from
    // one value cannot affect the next. Its destructor returns the visited set on each way out.
    PrettyFormatter formatter(global);
    TagResult tag;
    if (!tag_of_value(value, global, tag))
        return status_of_exception(global);
    return formatter.format(tag.tag, tag.cell_type, out, value, global);
}

FormatStatus PrettyFormatter::format_value(JSC::JSGlobalObject* global, EncodedJSValue value, std::string& out)
{
    // Text is appended as it is produced, so after a failed status the string may hold the part
    // printed before the failure.
    StringSink sink(out);
    return format_value(global, value, sink);
}

}  // namespace kiv
