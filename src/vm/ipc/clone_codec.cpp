/*
 * Turns JavaScript values into a compact byte record and rebuilds them from it. serialize puts the
 * format version first, then Writer walks the value depth first, giving each value a tag byte
 * followed by its data; deserialize checks the version and Reader replays the same steps. Both
 * sides keep a pool of objects and a pool of strings, filled in the same order, so a repeat is
 * stored as an index, and cycles and shared identity survive. A value with no form here makes the
 * whole conversion fail rather than being dropped. serialize_string_record builds a one-property
 * record by hand, without touching the engine.
 */
#include "vm/ipc/clone_codec.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include <JavaScriptCore/BigIntObject.h>
#include <JavaScriptCore/BooleanObject.h>
#include <JavaScriptCore/DateInstance.h>
#include <JavaScriptCore/ErrorInstance.h>
#include <JavaScriptCore/IteratorOperations.h>
#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSBigInt.h>
#include <JavaScriptCore/JSMap.h>
#include <JavaScriptCore/JSMapInlines.h>
#include <JavaScriptCore/JSSet.h>
#include <JavaScriptCore/JSSetInlines.h>
#include <JavaScriptCore/JSTypedArrays.h>
#include <JavaScriptCore/NumberObject.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/RegExpObject.h>
#include <JavaScriptCore/StringObject.h>
#include <JavaScriptCore/YarrFlags.h>
#include <wtf/HashMap.h>
#include <wtf/text/StringHash.h>

#include "engine/bridge_internal.h"
#include "engine/byte_view_create.h"
#include "engine/global_object.h"

namespace kiv::clone_codec {

namespace {

// The tag byte that starts each value. These numbers are the record's format: Writer emits them
// and Reader switches on them, so changing one means existing records no longer read back the same
// way.
enum Tag : uint8_t {
    array_tag = 1,
    object_tag = 2,
    undefined_tag = 3,
    null_tag = 4,
    int_tag = 5,
    zero_tag = 6,
    one_tag = 7,
    false_tag = 8,
    true_tag = 9,
    double_tag = 10,
    date_tag = 11,
    string_tag = 16,
    empty_string_tag = 17,
    regexp_tag = 18,
    object_reference_tag = 19,
    array_buffer_tag = 21,
    array_buffer_view_tag = 22,
    true_object_tag = 24,
    false_object_tag = 25,
    string_object_tag = 26,
    empty_string_object_tag = 27,
    number_object_tag = 28,
    set_tag = 29,
    map_tag = 30,
    // The two end tags are not values: they close the entry list of a map or set, and Reader looks
    // for them before it reads the next entry.
    map_end_tag = 31,
    set_end_tag = 32,
    bigint_tag = 47,
    bigint_object_tag = 48,
    error_tag = 55,
};
// The view kinds of the record, by index.
constexpr ByteViewType view_kinds[] = {
    ByteViewType::DataView, ByteViewType::Int8Array, ByteViewType::Uint8Array, ByteViewType::Uint8ClampedArray,
    ByteViewType::Int16Array, ByteViewType::Uint16Array, ByteViewType::Int32Array, ByteViewType::Uint32Array,
    ByteViewType::Float32Array, ByteViewType::Float64Array, ByteViewType::BigInt64Array, ByteViewType::BigUint64Array,
    ByteViewType::Float16Array,
};
// Error kinds of the record, by their type byte.
constexpr JSC::ErrorType error_kinds[] = {
    JSC::ErrorType::Error, JSC::ErrorType::EvalError, JSC::ErrorType::RangeError, JSC::ErrorType::ReferenceError,
    JSC::ErrorType::SyntaxError, JSC::ErrorType::TypeError, JSC::ErrorType::URIError,
};
// Runs parallel to error_kinds: the position of a name here is the type byte Reader uses to index
// that table, so both must keep the same order and length.
constexpr ASCIILiteral error_names[] = { "Error"_s, "EvalError"_s, "RangeError"_s, "ReferenceError"_s, "SyntaxError"_s, "TypeError"_s, "URIError"_s };
// A record never grows past this.
constexpr size_t max_record = 0x7FFFFFFF;
// Ends an array's index list and an object's property list. It can't be mistaken for an element,
// because the highest JavaScript array index is 0xFFFFFFFE.
constexpr uint32_t terminator = 0xFFFFFFFF;
// Stands where a string's length header would be and says that a pool index follows instead of
// characters.
constexpr uint32_t string_pool_tag = 0xFFFFFFFE;
// The flag word before an optional string: 1 means no string follows, 0 means one does.
constexpr uint32_t optional_absent = 1;
// The top bit of a string header marks one-byte characters and leaves 31 bits for the length, so
// "abc" has the header 0x80000003. The bit with a zero length is the empty string.
constexpr uint32_t latin1_flag = 0x80000000;
// Nesting deeper than this is refused rather than risking the native stack.
constexpr unsigned max_depth = 2000;

// Appends the value low byte first whatever the host's byte order: 0x01020304 goes out as 04 03 02
// 01, which is how get32 puts it together again.
void put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void put64(std::vector<uint8_t>& out, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Indexes into a pool are as wide as the pool's size needs.
void put_index(std::vector<uint8_t>& out, uint32_t index, size_t pool_size)
{
    // The width follows the size of the pool, not the index: index 5 takes one byte in a pool of
    // 255 entries but two (05 00) in a pool of 256. Writer and Reader must therefore hold equally
    // many entries when a reference is written and read.
    if (pool_size <= 0xFF) {
        out.push_back(static_cast<uint8_t>(index));
    } else if (pool_size <= 0xFFFF) {
        out.push_back(static_cast<uint8_t>(index));
        out.push_back(static_cast<uint8_t>(index >> 8));
    } else {
        put32(out, index);
    }
}

// Appends the record of one value to out. Use a fresh Writer per record, since the pools number
// objects and strings from its start. After a failed write, out holds a partial record that must
// be thrown away.
class Writer {
public:
    explicit Writer(JSC::JSGlobalObject* global) : global_(global), vm_(global->vm()) {}

    // Tests run from primitives to objects, and the first match decides the form. False means the
    // value has no form, nests too deeply, or script threw; in the last case the exception stays
    // pending for the caller. Property reads can run getters, so arbitrary script may execute
    // during the walk.
    bool write(JSC::JSValue value, unsigned depth)
    {
        if (depth > max_depth)
            return false;
        if (value.isUndefined())
            return tag(undefined_tag);
        if (value.isNull())
            return tag(null_tag);
        if (value.isBoolean())
            return tag(value.asBoolean() ? true_tag : false_tag);
        if (value.isInt32()) {
            int32_t number = value.asInt32();
            // Zero and one have tags of their own and take one byte instead of five.
            if (number == 0)
                return tag(zero_tag);
            if (number == 1)
                return tag(one_tag);
            tag(int_tag);
            put32(out, static_cast<uint32_t>(number));
            return true;
        }
        // Negative zero also lands here, since the engine keeps it as a double and not as an
        // int32; its sign bit survives in the raw bits.
        if (value.isNumber()) {
            tag(double_tag);
            put_double(value.asNumber());
            return true;
        }
        if (value.isString()) {
            WTF::String text = asString(value)->value(global_);
            if (text.isEmpty())
                return tag(empty_string_tag);
            tag(string_tag);
            put_string(text);
            return true;
        }
        if (value.isBigInt()) {
            tag(bigint_tag);
            put_bigint(value);
            return true;
        }
        if (!value.isObject())
            return false;  // symbols
        JSC::JSObject* object = value.getObject();
        // An object already in the pool becomes its index, which ends cycles and keeps identity.
        // For an object o whose property self is o, the inner value is object_reference_tag
        // followed by the byte 0, because o entered the pool as entry 0 before its properties were
        // written.
        if (auto found = objects_.find(object); found != objects_.end()) {
            tag(object_reference_tag);
            put_index(out, found->value, objects_.size());
            return true;
        }
        // Dates, regular expressions and errors are written again each time they appear.
        if (auto* date = JSC::jsDynamicCast<JSC::DateInstance*>(object)) {
            tag(date_tag);
            put_double(date->internalNumber());
            return true;
        }
        if (auto* boolean = JSC::jsDynamicCast<JSC::BooleanObject*>(object)) {
            // The new entry's index is the pool size before the add, so numbering starts at 0
            // without gaps. Reader appends its object at the matching point; pooling on one side
            // alone would shift each later reference.
            objects_.add(object, static_cast<uint32_t>(objects_.size()));
            return tag(boolean->internalValue().asBoolean() ? true_object_tag : false_object_tag);
        }
        if (auto* number = JSC::jsDynamicCast<JSC::NumberObject*>(object)) {
            objects_.add(object, static_cast<uint32_t>(objects_.size()));
            tag(number_object_tag);
            put_double(number->internalValue().asNumber());
            return true;
        }
        if (auto* string = JSC::jsDynamicCast<JSC::StringObject*>(object)) {
            objects_.add(object, static_cast<uint32_t>(objects_.size()));
            WTF::String text = string->internalValue()->value(global_);
            if (text.isEmpty())
                return tag(empty_string_object_tag);
            tag(string_object_tag);
            put_string(text);
            return true;
        }
        if (auto* wrapper = JSC::jsDynamicCast<JSC::BigIntObject*>(object)) {
            objects_.add(object, static_cast<uint32_t>(objects_.size()));
            tag(bigint_object_tag);
            put_bigint(wrapper->internalValue());
            return true;
        }
        auto scope = DECLARE_THROW_SCOPE(vm_);
        if (auto* regexp = JSC::jsDynamicCast<JSC::RegExpObject*>(object)) {
            // The flags come from the object's flags property, so this lookup can run script and
            // throw. It happens before the tag goes out. The lastIndex is not recorded.
            JSC::JSValue flags = object->get(global_, JSC::Identifier::fromString(vm_, "flags"_s));
            if (scope.exception())
                return false;
            WTF::String flag_text = flags.toWTFString(global_);
            if (scope.exception())
                return false;
            tag(regexp_tag);
            put_string(regexp->regExp()->pattern());
            put_string(flag_text);
            return true;
        }
        if (auto* error = JSC::jsDynamicCast<JSC::ErrorInstance*>(object))
            return write_error(error);
        if (auto* buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(object)) {
            // Shared and resizable memory has no copy that keeps its meaning in another process.
            JSC::ArrayBuffer* contents = buffer->impl();
            if (!contents || contents->isDetached() || contents->isShared() || contents->isResizableOrGrowableShared())
                return false;
            size_t length = contents->byteLength();
            // The 9 is the tag byte plus the eight-byte length that precede the contents.
            if (out.size() + length + 9 > max_record)
                return false;
            objects_.add(object, static_cast<uint32_t>(objects_.size()));
            tag(array_buffer_tag);
            put64(out, length);
            auto bytes = contents->span();
            out.insert(out.end(), bytes.begin(), bytes.end());
            return true;
        }
        if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(object)) {
            // The kind byte is the view type's position in view_kinds; a type missing from that
            // table is refused.
            std::optional<ByteViewType> type = JSValue__byteViewType(bridge::encode(view));
            auto kind = type ? std::find(std::begin(view_kinds), std::end(view_kinds), *type) : std::end(view_kinds);
            if (kind == std::end(view_kinds) || view->isDetached() || view->isResizableOrGrowableShared())
                return false;
            JSC::JSArrayBuffer* buffer = view->possiblySharedJSBuffer(global_);
            if (scope.exception() || !buffer)
                return false;
            tag(array_buffer_view_tag);
            out.push_back(static_cast<uint8_t>(kind - std::begin(view_kinds)));
            // Offset and length, both in bytes, come before the buffer, because Reader needs all
            // three to make the view.
            put64(out, view->byteOffset());
            put64(out, view->byteLength());
            // The buffer goes through write like any other object, so two views on one buffer
            // share it: the first writes the bytes, the second a reference. A buffer with no form
            // makes the view fail too.
            if (!write(buffer, depth + 1))
                return false;
            // After its buffer's: the reader makes the view once the buffer exists.
            objects_.add(object, static_cast<uint32_t>(objects_.size()));
            return true;
        }
        if (auto* map = JSC::jsDynamicCast<JSC::JSMap*>(object)) {
            // Pooled before its entries, so a map that contains itself finds its own index.
            objects_.add(object, static_cast<uint32_t>(objects_.size()));
            tag(map_tag);
            bool ok = true;
            JSC::forEachInIterable(global_, map, [&](JSC::VM&, JSC::JSGlobalObject* global, JSC::JSValue entry) {
                // The callback has no way to stop the iteration, so after a failure the remaining
                // entries are passed over.
                if (!ok)
                    return;
                auto inner = DECLARE_THROW_SCOPE(global->vm());
                JSC::JSValue key = entry.get(global, 0u);
                RETURN_IF_EXCEPTION(inner, void(ok = false));
                JSC::JSValue item = entry.get(global, 1u);
                RETURN_IF_EXCEPTION(inner, void(ok = false));
                ok = write(key, depth + 1) && write(item, depth + 1);
            });
            if (scope.exception() || !ok)
                return false;
            // The end tag closes the entries; then come properties that script set on the map
            // object itself, under their own terminator.
            out.push_back(map_end_tag);
            return write_properties(object, depth);
        }
        // Same layout as a map, but with a single value per entry and set_end_tag at the end.
        if (auto* set = JSC::jsDynamicCast<JSC::JSSet*>(object)) {
            objects_.add(object, static_cast<uint32_t>(objects_.size()));
            tag(set_tag);
            bool ok = true;
            JSC::forEachInIterable(global_, set, [&](JSC::VM&, JSC::JSGlobalObject*, JSC::JSValue item) {
                if (ok)
                    ok = write(item, depth + 1);
            });
            if (scope.exception() || !ok)
                return false;
            out.push_back(set_end_tag);
            return write_properties(object, depth);
        }
        if (auto* array = JSC::jsDynamicCast<JSC::JSArray*>(object)) {
            // Arrays store the length, then pairs of index and value, then the terminator. The
            // array [7, , 9] becomes length 3, index 0 with 7, index 2 with 9. Named properties on
            // an array are not recorded.
            objects_.add(object, static_cast<uint32_t>(objects_.size()));
            uint32_t length = array->length();
            tag(array_tag);
            put32(out, length);
            for (uint32_t i = 0; i < length; ++i) {
                // A hole is left out instead of being written as undefined, so it is still a hole
                // after reading. hasProperty can throw, which must be told apart from a plain
                // absence.
                if (!array->hasProperty(global_, i)) {
                    if (scope.exception())
                        return false;
                    continue;
                }
                JSC::JSValue element = array->get(global_, i);
                if (scope.exception())
                    return false;
                put32(out, i);
                if (!write(element, depth + 1))
                    return false;
            }
            put32(out, terminator);
            return true;
        }
        // Plain objects only: functions, class instances with native state and the other built-in
        // kinds have no form here.
        if (object->isCallable() || object->type() != JSC::FinalObjectType)
            return false;
        // The prototype is not recorded, so an instance of a script class that passes the test
        // above comes back as an ordinary object with the same properties.
        objects_.add(object, static_cast<uint32_t>(objects_.size()));
        tag(object_tag);
        return write_properties(object, depth);
    }

    // The own enumerable string-keyed properties, then the terminator.
    bool write_properties(JSC::JSObject* object, unsigned depth)
    {
        auto scope = DECLARE_THROW_SCOPE(vm_);
        // Names are gathered before any value is read. A getter that adds properties during the
        // walk does not extend the list, and one that removes a later property leaves its name in
        // it, with whatever get then returns.
        JSC::PropertyNameArray names(vm_, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
        object->methodTable()->getOwnPropertyNames(object, global_, names, JSC::DontEnumPropertiesMode::Exclude);
        if (scope.exception())
            return false;
        for (const JSC::Identifier& name : names) {
            // An accessor is stored as the value its getter returns and is read back as a plain
            // data property.
            JSC::JSValue property = object->get(global_, name);
            if (scope.exception())
                return false;
            put_string(name.string());
            if (!write(property, depth + 1))
                return false;
        }
        put32(out, terminator);
        return true;
    }

    // Sign byte, digit count, then the 64-bit digits from the least significant.
    void put_bigint(JSC::JSValue value)
    {
        // Small BigInts may be held inline rather than as heap cells; both kinds get the same
        // layout. For -5 that is the sign byte 1, count 1, and the digit 5.
        if (!value.isHeapBigInt()) {
            int64_t small = JSC::JSBigInt::toBigInt64(value);
            out.push_back(small < 0);
            put32(out, small != 0);
            // Zero has count 0 and no digits. Negating after the cast to unsigned is defined even
            // for the lowest int64, whose magnitude doesn't fit in int64.
            if (small)
                put64(out, small < 0 ? -static_cast<uint64_t>(small) : static_cast<uint64_t>(small));
            return;
        }
        JSC::JSBigInt* big = value.asHeapBigInt();
        out.push_back(big->sign());
        put32(out, big->length());
        for (unsigned i = 0; i < big->length(); ++i)
            put64(out, static_cast<uint64_t>(big->digit(i)));
    }

    // The error's kind by its name, then its own message, position and stack when it has them.
    bool write_error(JSC::ErrorInstance* error)
    {
        auto scope = DECLARE_THROW_SCOPE(vm_);
        // The lookup goes through the prototype chain, so an ordinary TypeError finds its name
        // there. Script can change it, which is why both the read and the string conversion are
        // checked for exceptions.
        JSC::JSValue name = error->get(global_, vm_.propertyNames->name);
        if (scope.exception())
            return false;
        WTF::String name_text = name.toWTFString(global_);
        if (scope.exception())
            return false;
        // Kind 0, a plain Error, also covers names that match nothing in the table, such as that
        // of a custom subclass. "TypeError" gives 5.
        uint8_t kind = 0;
        for (uint8_t i = 1; i < std::size(error_names); ++i) {
            if (WTF::equalIgnoringASCIICase(name_text, error_names[i]))
                kind = i;
        }
        // Fetches an own data property; accessors and inherited values count as absent. False can
        // mean absent or thrown, so the callers below look at the scope to tell the two apart.
        auto own = [&](ASCIILiteral key, JSC::JSValue& value) {
            JSC::PropertySlot slot(error, JSC::PropertySlot::InternalMethodType::GetOwnProperty);
            if (!error->methodTable()->getOwnPropertySlot(error, global_, JSC::Identifier::fromString(vm_, key), slot) || !slot.isValue())
                return false;
            value = slot.getValue(global_, JSC::Identifier::fromString(vm_, key));
            return !scope.exception();
        };
        auto optional_text = [&](ASCIILiteral key, std::optional<WTF::String>& text) {
            JSC::JSValue value;
            if (own(key, value)) {
                text = value.toWTFString(global_);
                if (scope.exception())
                    return false;
            }
            return !scope.exception();
        };
        // Converts to a 32-bit number by clamping: 3.7 gives 3, -1 and NaN give 0, and anything
        // from 4294967295 up gives 0xFFFFFFFF. The range tests come first because casting an
        // out-of-range double is undefined.
        auto position = [&](ASCIILiteral key, uint32_t& number) {
            JSC::JSValue value;
            number = 0;
            if (own(key, value)) {
                double read = value.toNumber(global_);
                if (scope.exception())
                    return false;
                number = read >= 4294967295.0 ? 0xFFFFFFFF : read > 0 ? static_cast<uint32_t>(read) : 0;
            }
            return !scope.exception();
        };
        std::optional<WTF::String> message, source, stack;
        uint32_t line, column;
        // Everything that can throw is read before the tag is written; from there on the bytes are
        // appended in the order Reader takes them.
        if (!optional_text("message"_s, message) || !position("line"_s, line) || !position("column"_s, column)
            || !optional_text("sourceURL"_s, source) || !optional_text("stack"_s, stack))
            return false;
        tag(error_tag);
        out.push_back(kind);
        put_optional_string(message);
        put32(out, line);
        put32(out, column);
        put_optional_string(source);
        put_optional_string(stack);
        return true;
    }

    void put_optional_string(const std::optional<WTF::String>& text)
    {
        if (!text) {
            put32(out, optional_absent);
            return;
        }
        put32(out, 0);
        put_string(*text);
    }

    // Writes one string in one of four shapes: the empty marker, a pool reference, Latin-1 bytes
    // or UTF-16 units. Property names, string values, patterns and error texts share one pool, so
    // a key repeated across many objects has its characters written once.
    void put_string(const WTF::String& text)
    {
        // Empty strings never enter the pool; Reader leaves them out for this marker as well,
        // which keeps the numbering equal.
        if (text.isEmpty()) {
            put32(out, latin1_flag);
            return;
        }
        if (auto found = strings_.find(text); found != strings_.end()) {
            put32(out, string_pool_tag);
            put_index(out, found->value, strings_.size());
            return;
        }
        strings_.add(text, static_cast<uint32_t>(strings_.size()));
        uint32_t length = text.length();
        if (text.is8Bit()) {
            put32(out, length | latin1_flag);
            auto characters = text.span8();
            out.insert(out.end(), characters.begin(), characters.end());
        } else {
            put32(out, length);
            // The header counts 16-bit units, not bytes. The units are copied unchanged, low byte
            // first, so unpaired surrogates survive.
            for (UChar character : text.span16()) {
                out.push_back(static_cast<uint8_t>(character));
                out.push_back(static_cast<uint8_t>(character >> 8));
            }
        }
    }

    std::vector<uint8_t> out;

private:
    // Returns true so that values made of a tag alone can end write in one statement.
    bool tag(uint8_t value)
    {
        out.push_back(value);
        return true;
    }
    void put_double(double number)
    {
        uint64_t bits;
        std::memcpy(&bits, &number, sizeof bits);
        for (int i = 0; i < 8; ++i)
            out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }

    JSC::JSGlobalObject* global_;
    JSC::VM& vm_;
    // Maps each object to its position in the order of first appearance. Dates, regular
    // expressions and errors are absent from it, on the reading side too.
    WTF::HashMap<JSC::JSObject*, uint32_t> objects_;
    WTF::HashMap<WTF::String, uint32_t> strings_;
};

// Rebuilds a value from a record with a cursor that moves from at_ towards end_. Each getter
// checks the bytes left before it consumes them, so a record cut short ends in a failure. The
// bytes are not owned and must outlive the Reader.
class Reader {
public:
    Reader(JSC::JSGlobalObject* global, const uint8_t* bytes, size_t length) : global_(global), vm_(global->vm()), at_(bytes), end_(bytes + length) {}

    bool done() const { return at_ == end_; }

    bool get32(uint32_t& value)
    {
        if (end_ - at_ < 4)
            return false;
        value = uint32_t(at_[0]) | uint32_t(at_[1]) << 8 | uint32_t(at_[2]) << 16 | uint32_t(at_[3]) << 24;
        at_ += 4;
        return true;
    }

    // An empty JSValue means failure, which differs from undefined, a valid result; callers test
    // for emptiness and pass it upwards. An engine exception may be pending as well. Objects must
    // join the pool at the same point of the walk as in Writer::write.
    JSC::JSValue read(unsigned depth)
    {
        // The depth grows at the same places as in Writer, so a nesting that was accepted for
        // writing is accepted here too.
        if (depth > max_depth || at_ == end_)
            return {};
        uint8_t tag = *at_++;
        switch (tag) {
        case undefined_tag: return JSC::jsUndefined();
        case null_tag: return JSC::jsNull();
        case false_tag: return JSC::jsBoolean(false);
        case true_tag: return JSC::jsBoolean(true);
        case zero_tag: return JSC::jsNumber(0);
        case one_tag: return JSC::jsNumber(1);
        case int_tag: {
            uint32_t bits;
            if (!get32(bits))
                return {};
            return JSC::jsNumber(static_cast<int32_t>(bits));
        }
        case double_tag: {
            double number;
            if (!get_double(number))
                return {};
            return JSC::jsNumber(number);
        }
        case empty_string_tag: return JSC::jsEmptyString(vm_);
        case string_tag: {
            WTF::String text;
            if (!get_string(text))
                return {};
            return JSC::jsString(vm_, text);
        }
        case date_tag: {
            double time;
            if (!get_double(time))
                return {};
            return JSC::DateInstance::create(vm_, global_->dateStructure(), time);
        }
        case true_object_tag:
        case false_object_tag: {
            auto* object = JSC::BooleanObject::create(vm_, global_->booleanObjectStructure());
            object->setInternalValue(vm_, JSC::jsBoolean(tag == true_object_tag));
            objects_.append(object);
            return object;
        }
        case number_object_tag: {
            double number;
            if (!get_double(number))
                return {};
            JSC::JSObject* object = JSC::constructNumber(global_, JSC::jsNumber(number));
            objects_.append(object);
            return object;
        }
        case empty_string_object_tag:
        case string_object_tag: {
            WTF::String text = WTF::emptyString();
            if (tag == string_object_tag && !get_string(text))
                return {};
            JSC::JSObject* object = JSC::constructString(vm_, global_, JSC::jsString(vm_, text));
            objects_.append(object);
            return object;
        }
        case object_reference_tag: {
            uint32_t index;
            // The index's width comes from the pool size at this moment, and the index may only
            // name an object already created.
            if (!get_index(index, objects_.size()) || index >= objects_.size())
                return {};
            return objects_.at(index);
        }
        case array_tag: {
            uint32_t length;
            if (!get32(length))
                return {};
            auto scope = DECLARE_THROW_SCOPE(vm_);
            JSC::JSArray* array = JSC::constructEmptyArray(global_, nullptr);
            if (scope.exception() || !array)
                return {};
            // Pooled while still empty, so an element that refers back to the array resolves.
            objects_.append(array);
            // Setting the length first keeps holes at the end: new Array(3) is stored as length 3
            // and no elements, and comes back with three holes.
            array->setLength(global_, length);
            if (scope.exception())
                return {};
            for (;;) {
                uint32_t index;
                if (!get32(index))
                    return {};
                if (index == terminator)
                    break;
                if (index >= length)
                    return {};
                JSC::JSValue element = read(depth + 1);
                if (!element)
                    return {};
                array->putDirectIndex(global_, index, element);
                if (scope.exception())
                    return {};
            }
            return array;
        }
        case object_tag: {
            JSC::JSObject* object = JSC::constructEmptyObject(global_);
            // The object enters the pool before its properties are read, as in Writer, so children
            // can refer to it.
            objects_.append(object);
            return read_properties(object, depth) ? object : JSC::JSValue();
        }
        case regexp_tag: {
            WTF::String pattern, flag_text;
            if (!get_string(pattern) || !get_string(flag_text))
                return {};
            auto flags = JSC::Yarr::parseFlags(flag_text);
            if (!flags)
                return {};
            JSC::RegExp* regexp = JSC::RegExp::create(vm_, pattern, *flags);
            // RegExp::create returns an object even for a pattern that doesn't compile, so
            // validity needs its own test.
            if (!regexp->isValid())
                return {};
            return JSC::RegExpObject::create(vm_, global_->regExpStructure(), regexp);
        }
        case bigint_tag:
            return get_bigint();
        case bigint_object_tag: {
            JSC::JSValue big = get_bigint();
            if (!big)
                return {};
            JSC::JSObject* object = JSC::BigIntObject::create(vm_, global_, big);
            objects_.append(object);
            return object;
        }
        case array_buffer_tag: {
            uint64_t length;
            // The length is compared with the bytes left before anything is allocated, so a huge
            // length in a short record fails at once.
            if (!get64(length) || static_cast<uint64_t>(end_ - at_) < length)
                return {};
            RefPtr<JSC::ArrayBuffer> contents = JSC::ArrayBuffer::tryCreate(std::span<const uint8_t>(at_, length));
            if (!contents)
                return {};
            at_ += length;
            JSC::JSObject* buffer = JSC::JSArrayBuffer::create(vm_, global_->arrayBufferStructure(JSC::ArrayBufferSharingMode::Default), WTFMove(contents));
            objects_.append(buffer);
            return buffer;
        }
        case array_buffer_view_tag:
            return get_view(depth);
        case map_tag:
        case set_tag: {
            auto scope = DECLARE_THROW_SCOPE(vm_);
            JSC::JSMap* map = tag == map_tag ? JSC::JSMap::create(vm_, global_->mapStructure()) : nullptr;
            JSC::JSSet* set = tag == set_tag ? JSC::JSSet::create(vm_, global_->setStructure()) : nullptr;
            // Exactly one of map and set is non-null, and that choice also selects the end tag and
            // whether an entry holds one value or two.
            JSC::JSObject* object = map ? static_cast<JSC::JSObject*>(map) : set;
            objects_.append(object);
            uint8_t end = map ? map_end_tag : set_end_tag;
            for (;;) {
                if (at_ == end_)
                    return {};
                // The end tag is looked for before each entry, since read has no case for it and
                // would report a failure.
                if (*at_ == end) {
                    ++at_;
                    break;
                }
                JSC::JSValue key = read(depth + 1);
                if (!key)
                    return {};
                if (map) {
                    JSC::JSValue item = read(depth + 1);
                    if (!item)
                        return {};
                    map->set(global_, key, item);
                } else {
                    set->add(global_, key);
                }
                if (scope.exception())
                    return {};
            }
            return read_properties(object, depth) ? object : JSC::JSValue();
        }
        case error_tag: {
            if (at_ == end_ || *at_ >= std::size(error_kinds))
                return {};
            JSC::ErrorType kind = error_kinds[*at_++];
            std::optional<WTF::String> message, source, stack;
            uint32_t line, column;
            if (!get_optional_string(message) || !get32(line) || !get32(column) || !get_optional_string(source) || !get_optional_string(stack))
                return {};
            JSC::JSObject* error = JSC::createError(global_, kind, message.value_or(WTF::String()));
            // The stack is set as a non-enumerable own property. Without a recorded stack the
            // error stays as createError made it.
            if (stack)
                error->putDirect(vm_, vm_.propertyNames->stack, JSC::jsString(vm_, *stack), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
            return error;
        }
        default:
            return {};
        }
    }

private:
    bool get64(uint64_t& value)
    {
        uint32_t low, high;
        if (!get32(low) || !get32(high))
            return false;
        value = uint64_t(low) | uint64_t(high) << 32;
        return true;
    }
    // Reads the flag word and, for 0, the string after it. When the string is absent the call
    // still succeeds and text stays unset, so false always means a malformed record.
    bool get_optional_string(std::optional<WTF::String>& text)
    {
        uint32_t flag;
        if (!peek32(flag))
            return false;
        if (flag == optional_absent || (flag & latin1_flag)) {
            at_ += 4;
            return true;
        }
        if (flag != 0)
            return false;
        at_ += 4;
        WTF::String read_text;
        if (!get_string(read_text))
            return false;
        text = read_text;
        return true;
    }
    JSC::JSValue get_bigint()
    {
        uint32_t count;
        if (at_ == end_)
            return {};
        bool negative = *at_++ != 0;
        // Each digit takes eight bytes, and the product is computed in 64 bits so that a large
        // count can't wrap. This check is also why the get64 results in the loop below need no
        // test.
        if (!get32(count) || static_cast<uint64_t>(end_ - at_) < uint64_t(count) * 8)
            return {};
        auto scope = DECLARE_THROW_SCOPE(vm_);
        if (!count) {
            JSC::JSBigInt* zero = JSC::JSBigInt::createZero(global_);
            return scope.exception() ? JSC::JSValue() : zero;
        }
        JSC::JSBigInt* big = JSC::JSBigInt::createWithLength(global_, count);
        if (scope.exception() || !big)
            return {};
        for (uint32_t i = 0; i < count; ++i) {
            uint64_t digit;
            get64(digit);
            big->setDigit(i, static_cast<JSC::JSBigInt::Digit>(digit));
        }
        big->setSign(negative);
        // Drops zero digits at the top, giving the BigInt its normal form even if the record has
        // more digits than needed.
        JSC::JSBigInt* trimmed = big->rightTrim(global_);
        return scope.exception() ? JSC::JSValue() : trimmed;
    }
    // Kind, byte offset and length, then the buffer (its bytes or a reference); the view is pooled
    // after its buffer.
    JSC::JSValue get_view(unsigned depth)
    {
        auto scope = DECLARE_THROW_SCOPE(vm_);
        uint64_t offset, length;
        if (at_ == end_ || *at_ >= std::size(view_kinds))
            return {};
        ByteViewType kind = view_kinds[*at_++];
        if (!get64(offset) || !get64(length))
            return {};
        JSC::JSValue buffer = read(depth + 1);
        if (!buffer)
            return {};
        JSC::JSValue view = bridge::decode(JSArrayBufferView__createOver(global_, kind, bridge::encode(buffer), offset, length));
        if (scope.exception() || !view)
            return {};
        // Appended after the buffer, matching Writer: for a view on a new buffer in an empty pool,
        // the buffer is entry 0 and the view entry 1.
        objects_.append(view);
        return view;
    }
    // Reads key and value pairs until the terminator. The word is peeked first because it is
    // either the terminator or the header of a key that get_string has to read itself.
    bool read_properties(JSC::JSObject* object, unsigned depth)
    {
        auto scope = DECLARE_THROW_SCOPE(vm_);
        for (;;) {
            uint32_t length;
            if (!peek32(length))
                return false;
            if (length == terminator) {
                at_ += 4;
                return true;
            }
            WTF::String key;
            if (!get_string(key))
                return false;
            JSC::JSValue property = read(depth + 1);
            if (!property)
                return false;
            // Defines an own property directly, so no setter runs and a key such as __proto__
            // becomes plain data. Keys that look like array indexes, such as "0", need the
            // index-aware variant.
            object->putDirectMayBeIndex(global_, JSC::Identifier::fromString(vm_, key), property);
            if (scope.exception())
                return false;
        }
    }

    bool peek32(uint32_t& value)
    {
        if (!get32(value))
            return false;
        at_ -= 4;
        return true;
    }
    bool get_double(double& number)
    {
        if (end_ - at_ < 8)
            return false;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= uint64_t(at_[i]) << (8 * i);
        at_ += 8;
        std::memcpy(&number, &bits, sizeof number);
        return true;
    }
    // The counterpart of put_index, with the same limits of 0xFF and 0xFFFF; changing one side
    // alone makes references unreadable.
    bool get_index(uint32_t& index, size_t pool_size)
    {
        if (pool_size <= 0xFF) {
            if (at_ == end_)
                return false;
            index = *at_++;
            return true;
        }
        if (pool_size <= 0xFFFF) {
            if (end_ - at_ < 2)
                return false;
            index = uint32_t(at_[0]) | uint32_t(at_[1]) << 8;
            at_ += 2;
            return true;
        }
        return get32(index);
    }
    // The two special headers are tested before the general case, since both have the top bit set
    // and would otherwise pass for Latin-1 lengths.
    bool get_string(WTF::String& text)
    {
        uint32_t header;
        if (!get32(header))
            return false;
        if (header == string_pool_tag) {
            uint32_t index;
            if (!get_index(index, strings_.size()) || index >= strings_.size())
                return false;
            text = strings_[index];
            return true;
        }
        if (header == latin1_flag) {
            text = WTF::emptyString();
            return true;
        }
        bool latin1 = header & latin1_flag;
        size_t length = header & ~latin1_flag;
        // The header counts characters, so two-byte text needs twice as many bytes: a length of 3
        // takes 6.
        size_t bytes = latin1 ? length : length * 2;
        if (static_cast<size_t>(end_ - at_) < bytes)
            return false;
        if (latin1) {
            text = WTF::String(std::span<const LChar>(at_, length));
        } else {
            // Units are assembled from single bytes because the cursor may stand at an odd
            // address.
            std::vector<UChar> characters(length);
            for (size_t i = 0; i < length; ++i)
                characters[i] = static_cast<UChar>(at_[2 * i] | at_[2 * i + 1] << 8);
            text = WTF::String(std::span<const UChar>(characters.data(), length));
        }
        at_ += bytes;
        // Strings read in full join the pool; references and the empty marker return earlier and
        // add nothing, just as in put_string.
        strings_.append(text);
        return true;
    }

    JSC::JSGlobalObject* global_;
    JSC::VM& vm_;
    const uint8_t* at_;
    const uint8_t* end_;
    // Also keeps the objects visible to the garbage collector while they are not yet attached to a
    // parent.
    JSC::MarkedArgumentBuffer objects_;
    WTF::Vector<WTF::String> strings_;
};

}  // namespace

// Returns nothing on failure. If script threw, the exception is left pending, so the caller can
// tell that from a value with no form, where none is pending.
std::optional<std::vector<uint8_t>> serialize(Host::GlobalObject* global, EncodedJSValue value)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    Writer writer(global);
    put32(writer.out, format_version);
    bool ok = writer.write(bridge::decode(value), 0);
    if (scope.exception())
        return std::nullopt;
    if (!ok)
        return std::nullopt;
    return std::move(writer.out);
}

// Returns the empty value on failure. Unlike serialize, it clears an exception raised while
// reading, so the result is the caller's sole sign of failure.
EncodedJSValue deserialize(Host::GlobalObject* global, const uint8_t* bytes, size_t length)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    Reader reader(global, bytes, length);
    uint32_t version;
    if (!reader.get32(version) || version != format_version)
        return js_value::empty;
    JSC::JSValue value = reader.read(0);
    if (scope.exception()) {
        scope.clearException();
        return js_value::empty;
    }
    // Bytes left over after the value make the record invalid, even though the value itself was
    // read.
    if (!value || !reader.done())
        return js_value::empty;
    return bridge::encode(value);
}

// Produces the record of an object with one string property. Key "a" and value "hi" give 21 bytes:
// the version, object_tag, a header and one byte, string_tag, a header and two bytes, and the
// terminator. Bytes are taken as Latin-1, so UTF-8 text beyond ASCII would read back as separate
// characters, and both sizes must fit in 31 bits.
std::vector<uint8_t> serialize_string_record(std::string_view key, std::string_view value)
{
    std::vector<uint8_t> out;
    put32(out, format_version);
    out.push_back(object_tag);
    // An empty key or value needs no special case, since a zero size with the flag is exactly the
    // empty-string marker.
    put32(out, static_cast<uint32_t>(key.size()) | latin1_flag);
    out.insert(out.end(), key.begin(), key.end());
    out.push_back(string_tag);
    put32(out, static_cast<uint32_t>(value.size()) | latin1_flag);
    out.insert(out.end(), value.begin(), value.end());
    put32(out, terminator);
    return out;
}

}  // namespace kiv::clone_codec
