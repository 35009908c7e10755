#include "vm/ipc/clone_codec.h"

#include <cstring>

#include <JavaScriptCore/BooleanObject.h>
#include <JavaScriptCore/DateInstance.h>
#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/NumberObject.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/StringObject.h>
#include <wtf/HashMap.h>
#include <wtf/text/StringHash.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"

namespace kiv::clone_codec {

namespace {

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
    object_reference_tag = 19,
    true_object_tag = 24,
    false_object_tag = 25,
    string_object_tag = 26,
    empty_string_object_tag = 27,
    number_object_tag = 28,
};
constexpr uint32_t terminator = 0xFFFFFFFF;
constexpr uint32_t string_pool_tag = 0xFFFFFFFE;
constexpr uint32_t latin1_flag = 0x80000000;
// Nesting deeper than this is refused rather than risking the native stack.
constexpr unsigned max_depth = 2000;

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Indexes into a pool are as wide as the pool's size needs.
void put_index(std::vector<uint8_t>& out, uint32_t index, size_t pool_size)
{
    if (pool_size <= 0xFF) {
        out.push_back(static_cast<uint8_t>(index));
    } else if (pool_size <= 0xFFFF) {
        out.push_back(static_cast<uint8_t>(index));
        out.push_back(static_cast<uint8_t>(index >> 8));
    } else {
        put32(out, index);
    }
}

class Writer {
public:
    explicit Writer(JSC::JSGlobalObject* global) : global_(global), vm_(global->vm()) {}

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
            if (number == 0)
                return tag(zero_tag);
            if (number == 1)
                return tag(one_tag);
            tag(int_tag);
            put32(out, static_cast<uint32_t>(number));
            return true;
        }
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
        if (!value.isObject())
            return false;  // symbols, big integers
        JSC::JSObject* object = value.getObject();
        if (auto found = objects_.find(object); found != objects_.end()) {
            tag(object_reference_tag);
            put_index(out, found->value, objects_.size());
            return true;
        }
        if (auto* date = JSC::jsDynamicCast<JSC::DateInstance*>(object)) {
            objects_.add(object, static_cast<uint32_t>(objects_.size()));
            tag(date_tag);
            put_double(date->internalNumber());
            return true;
        }
        if (auto* boolean = JSC::jsDynamicCast<JSC::BooleanObject*>(object)) {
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
        auto scope = DECLARE_THROW_SCOPE(vm_);
        if (auto* array = JSC::jsDynamicCast<JSC::JSArray*>(object)) {
            objects_.add(object, static_cast<uint32_t>(objects_.size()));
            uint32_t length = array->length();
            tag(array_tag);
            put32(out, length);
            for (uint32_t i = 0; i < length; ++i) {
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
        objects_.add(object, static_cast<uint32_t>(objects_.size()));
        tag(object_tag);
        JSC::PropertyNameArray names(vm_, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
        object->methodTable()->getOwnPropertyNames(object, global_, names, JSC::DontEnumPropertiesMode::Exclude);
        if (scope.exception())
            return false;
        for (const JSC::Identifier& name : names) {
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

    void put_string(const WTF::String& text)
    {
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
            for (UChar character : text.span16()) {
                out.push_back(static_cast<uint8_t>(character));
                out.push_back(static_cast<uint8_t>(character >> 8));
            }
        }
    }

    std::vector<uint8_t> out;

private:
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
    WTF::HashMap<JSC::JSObject*, uint32_t> objects_;
    WTF::HashMap<WTF::String, uint32_t> strings_;
};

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

    JSC::JSValue read(unsigned depth)
    {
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
            JSC::JSObject* date = JSC::DateInstance::create(vm_, global_->dateStructure(), time);
            objects_.append(date);
            return date;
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
            objects_.append(array);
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
            auto scope = DECLARE_THROW_SCOPE(vm_);
            JSC::JSObject* object = JSC::constructEmptyObject(global_);
            objects_.append(object);
            for (;;) {
                uint32_t length;
                if (!peek32(length))
                    return {};
                if (length == terminator) {
                    at_ += 4;
                    break;
                }
                WTF::String key;
                if (!get_string(key))
                    return {};
                JSC::JSValue property = read(depth + 1);
                if (!property)
                    return {};
                object->putDirectMayBeIndex(global_, JSC::Identifier::fromString(vm_, key), property);
                if (scope.exception())
                    return {};
            }
            return object;
        }
        default:
            return {};
        }
    }

private:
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
        size_t bytes = latin1 ? length : length * 2;
        if (static_cast<size_t>(end_ - at_) < bytes)
            return false;
        if (latin1) {
            text = WTF::String(std::span<const LChar>(at_, length));
        } else {
            std::vector<UChar> characters(length);
            for (size_t i = 0; i < length; ++i)
                characters[i] = static_cast<UChar>(at_[2 * i] | at_[2 * i + 1] << 8);
            text = WTF::String(std::span<const UChar>(characters.data(), length));
        }
        at_ += bytes;
        strings_.append(text);
        return true;
    }

    JSC::JSGlobalObject* global_;
    JSC::VM& vm_;
    const uint8_t* at_;
    const uint8_t* end_;
    JSC::MarkedArgumentBuffer objects_;
    WTF::Vector<WTF::String> strings_;
};

}  // namespace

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
    if (!value || !reader.done())
        return js_value::empty;
    return bridge::encode(value);
}

std::vector<uint8_t> serialize_string_record(std::string_view key, std::string_view value)
{
    std::vector<uint8_t> out;
    put32(out, format_version);
    out.push_back(object_tag);
    put32(out, static_cast<uint32_t>(key.size()) | latin1_flag);
    out.insert(out.end(), key.begin(), key.end());
    out.push_back(string_tag);
    put32(out, static_cast<uint32_t>(value.size()) | latin1_flag);
    out.insert(out.end(), value.begin(), value.end());
    put32(out, terminator);
    return out;
}

}  // namespace kiv::clone_codec
