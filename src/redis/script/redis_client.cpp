// RedisClient's methods: settings from the constructor's URL and options, the argument forms of
// the command methods, promises in send order, reply values, subscriber-mode listeners.
#include "redis/script/redis_client.h"

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSMap.h>
#include <JavaScriptCore/JSMapInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/StrongInlines.h>
#include <JavaScriptCore/StringObject.h>
#include <JavaScriptCore/WeakInlines.h>
#include <wtf/URL.h>
#include <wtf/text/StringBuilder.h>

#include <cmath>
#include <cstdlib>

#include "buffer/buffer_class.h"
#include "engine/argument_errors.h"
#include "engine/collection_entries.h"
#include "engine/error_builders.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "engine/promises.h"
#include "net/loop_hold.h"
#include "redis/script/redis_client.generated.h"
#include "vm/event_loop.h"
#include "vm/virtual_machine.h"
#include "web/blob.h"
#include "web/blob.generated.h"

namespace kiv {
// Written by the class generator for this area's definitions.
void register_redis_classes();
}  // namespace kiv

namespace kiv::redis_script {

using JSC::JSValue;
using redis::ErrorKind;

namespace {

// Each form is one way of checking and converting arguments, and run() has a case for each. The
// rows name their form in redis_commands.def, so a new name there needs an enumerator here and a
// case in run().
enum class Form : uint8_t {
    key_only, key_value, three, open_list, key_first, null_skipping, set_options, optional_message, expire_seconds,
    no_arguments, string_three, hash_fields, hash_pairs, key_count, key_members, send_array, publish_strings,
    publish_bytes, channel_subscribe, channel_unsubscribe, pattern_subscribe, pattern_unsubscribe,
};

// A method's texts, read only while compiling: the rows below hold offsets into one character
// array of them instead of pointers, which the loader would rewrite at every start of the
// position-independent executable.
struct RowTexts {
    std::string_view name;
    std::string_view command;
    std::string_view labels[3];
};

// Rows keep the order of redis_commands.def. The kinds in rows are expanded from the same file, so
// both share an index, and CommandRow must follow that order too because run() uses it as that
// index.
constexpr RowTexts row_texts[] = {
#define KIV_REDIS_COMMAND(name, member, length, command, form, flags, label0, label1, label2, failure) \
    { #name, command, { label0, label1, label2 } },
#include "redis/script/redis_commands.def"
#undef KIV_REDIS_COMMAND
};

// Adds up the same five texts per row that row_text copies and rows hands out. A text added to
// RowTexts has to be added in all three places, or the offsets drift.
constexpr size_t row_text_size = [] {
    size_t size = 0;
    for (const RowTexts& row : row_texts)
        size += row.name.size() + row.command.size() + row.labels[0].size() + row.labels[1].size() + row.labels[2].size();
    return size;
}();
// Offsets and sizes are kept in 16 bits. This check fails the build before the narrowing casts in
// rows could cut an offset short.
static_assert(row_text_size < 1 << 16);

// The texts stand back to back with no separator or terminator, so only a TextRange knows where
// one ends. The copy order is name, command, then the three labels of each row.
constexpr std::array<char, row_text_size> row_text = [] {
    std::array<char, row_text_size> out {};
    size_t at = 0;
    for (const RowTexts& row : row_texts)
        for (std::string_view text : { row.name, row.command, row.labels[0], row.labels[1], row.labels[2] })
            for (char c : text)
                out[at++] = c;
    return out;
}();

struct TextRange {
    uint16_t at = 0;
    uint16_t size = 0;
};

// The view points into a constant that lives as long as the program, so it may be kept. It is not
// zero-terminated.
std::string_view text_of(TextRange range) { return { row_text.data() + range.at, range.size }; }

struct RowInfo {
    TextRange name;
    TextRange command;
    TextRange labels[3];
    Form form;
    uint8_t flags;
};

// Replays the copy order of row_text with a running offset instead of searching for the texts. If
// the first row had the name get and the command GET, they would get offsets 0 and 3, and its
// first label would start at 6.
constexpr auto rows = [] {
    constexpr std::pair<Form, uint8_t> kinds[] = {
#define KIV_REDIS_COMMAND(name, member, length, command, form, flags, label0, label1, label2, failure) { Form::form, flags },
#include "redis/script/redis_commands.def"
#undef KIV_REDIS_COMMAND
    };
    std::array<RowInfo, std::size(row_texts)> out {};
    uint16_t at = 0;
    auto range = [&](std::string_view text) {
        TextRange taken { at, static_cast<uint16_t>(text.size()) };
        at = static_cast<uint16_t>(at + text.size());
        return taken;
    };
    for (size_t i = 0; i < out.size(); i++) {
        const RowTexts& texts = row_texts[i];
        out[i].name = range(texts.name);
        out[i].command = range(texts.command);
        for (size_t label = 0; label < 3; label++)
            out[i].labels[label] = range(texts.labels[label]);
        out[i].form = kinds[i].first;
        out[i].flags = kinds[i].second;
    }
    return out;
}();

// Methods that may run in subscriber mode.
bool allowed_while_subscribed(CommandRow row)
{
    // run() asks this before it looks at any argument, so a method refused in subscriber mode runs
    // no script conversions and queues nothing.
    switch (row) {
    case CommandRow::ping:
    case CommandRow::send:
    case CommandRow::subscribe:
    case CommandRow::psubscribe:
    case CommandRow::unsubscribe:
    case CommandRow::punsubscribe:
    case CommandRow::pubsub:
        return true;
    default:
        return false;
    }
}

// The cases are expanded from the same list as the enum, so a new kind brings its code along. The
// last return is reached only by a value that is no enumerator.
ErrorCode code_of(ErrorKind kind)
{
    switch (kind) {
#define KIV_REDIS_KIND_CODE(name, code) \
    case ErrorKind::name:               \
        return ErrorCode::code;
        KIV_REDIS_ERROR_KINDS(KIV_REDIS_KIND_CODE)
#undef KIV_REDIS_KIND_CODE
    }
    return ErrorCode::ERR_REDIS_CONNECTION_CLOSED;
}

// An empty message selects the generic text, such as "Valkey error: IdleTimeout"; a given message
// replaces it whole. The error is built and returned, not thrown, so it can also reject a promise.
JSValue redis_error(JSC::JSGlobalObject* global, ErrorKind kind, std::string_view message)
{
    std::string text = message.empty() ? "Valkey error: " + std::string(redis::error_kind_name(kind)) : std::string(message);
    return JSValue::decode(JSGlobalObject::create_error_with_code(global, code_of(kind), text));
}

JSValue coded_error(JSC::JSGlobalObject* global, ErrorCode code, std::string_view message)
{
    return JSValue::decode(JSGlobalObject::create_error_with_code(global, code, message));
}

// With the label key, the type string or buffer and the method get, the text reads "Expected key
// to be a string or buffer for 'get'." The exception is pending on return, so callers must leave
// at once.
HostCallResult thrown_labelled(JSC::JSGlobalObject* global, std::string_view label, std::string_view type, std::string_view method)
{
    JSGlobalObject::throw_(global, "Expected " + std::string(label) + " to be a " + std::string(type) + " for '" + std::string(method) + "'.");
    return HostCallResult::thrown();
}

HostCallResult thrown_code(JSC::JSGlobalObject* global, ErrorCode code, std::string_view message)
{
    JSGlobalObject::throw_value(global, JSGlobalObject::create_error_with_code(global, code, message));
    return HostCallResult::thrown();
}

HostCallResult thrown_plain(JSC::JSGlobalObject* global, std::string_view message)
{
    JSGlobalObject::throw_value(global, JSGlobalObject::create_error_instance(global, message));
    return HostCallResult::thrown();
}

std::string method_name(CommandRow row) { return std::string(text_of(rows[size_t(row)].name)); }

// The converted arguments of one call: bytes borrowed from the script's strings and buffers for
// the call's duration, with owned UTF-8 only for strings that are not ASCII.
struct Arguments {
    // The list holds plain pointers; the two vectors after it own the characters the text entries
    // point to. A string's characters sit in its own heap buffer, so growing these vectors leaves
    // earlier pointers valid. The list must not outlive the struct.
    WTF::Vector<redis::Argument, 16> list;
    WTF::Vector<WTF::String, 16> strings;
    WTF::Vector<WTF::CString, 4> utf8;

    void add_text(const WTF::String& text)
    {
        // ASCII text is already valid UTF-8 and is borrowed without a copy. Being 8-bit is not
        // enough: é is a single Latin-1 byte but takes two bytes in UTF-8, so such text goes
        // through the conversion below.
        if (text.is8Bit() && WTF::charactersAreAllASCII(text.span8())) {
            strings.append(text);
            auto span = text.span8();
            list.append(redis::Argument(reinterpret_cast<const uint8_t*>(span.data()), span.size()));
            return;
        }
        utf8.append(text.utf8());
        const WTF::CString& bytes = utf8.last();
        list.append(redis::Argument(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.length()));
    }
    // Only the pointer is stored, so the bytes must stay in place until the command has been sent.
    void add_bytes(std::string_view bytes) { list.append(redis::Argument(bytes)); }
};

// With refused no exception is pending and the caller words the error; with thrown one is pending
// and must not be covered by another.
enum class Converted : uint8_t { ok, refused, thrown };

// A string, String object, number (by its script string form), byte view, ArrayBuffer or Blob.
Converted convert(JSC::JSGlobalObject* global, JSValue value, Arguments& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (value.isString()) {
        WTF::String text = asString(value)->value(global).data;
        RETURN_IF_EXCEPTION(scope, Converted::thrown);
        out.add_text(text);
        return Converted::ok;
    }
    if (value.isNumber()) {
        WTF::String text = value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, Converted::thrown);
        out.add_text(text);
        return Converted::ok;
    }
    // Booleans, null and undefined end here as refused. Turning them into text is left to
    // convert_string.
    if (!value.isCell())
        return Converted::refused;
    // Covers typed arrays and DataViews, and takes only the part of the buffer that the view
    // spans.
    if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(value)) {
        auto span = view->span();
        out.list.append(redis::Argument(reinterpret_cast<const uint8_t*>(span.data()), span.size()));
        return Converted::ok;
    }
    if (auto* buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(value)) {
        JSC::ArrayBuffer* impl = buffer->impl();
        out.list.append(redis::Argument(static_cast<const uint8_t*>(impl->data()), impl->byteLength()));
        return Converted::ok;
    }
    if (auto* object = JSC::jsDynamicCast<JSC::StringObject*>(value)) {
        WTF::String text = object->internalValue()->value(global).data;
        RETURN_IF_EXCEPTION(scope, Converted::thrown);
        out.add_text(text);
        return Converted::ok;
    }
    if (web::Blob* blob = Blob__fromJS(JSValue::encode(value))) {
        // A Blob without a store has no bytes; it is sent as an empty argument and not refused.
        if (!blob->store) {
            out.add_bytes({});
            return Converted::ok;
        }
        // A file's content is not in memory, and a command is encoded synchronously, so such a
        // Blob throws.
        if (blob->store->is_file()) {
            JSGlobalObject::throw_value(global, JSGlobalObject::create_error_instance(global, "File blob cannot be used here"));
            return Converted::thrown;
        }
        const std::vector<uint8_t>& bytes = blob->store->bytes;
        // A Blob may be a slice of its store, so both numbers are clamped to the bytes there are.
        // Offset 10 and size 20 over a 15-byte store give offset 10 and length 5.
        size_t offset = std::min(blob->offset, bytes.size());
        size_t length = std::min(blob->size, bytes.size() - offset);
        out.list.append(redis::Argument(bytes.data() + offset, length));
        return Converted::ok;
    }
    return Converted::refused;
}

// The script string conversion (ToString of anything), as UTF-8.
bool convert_string(JSC::JSGlobalObject* global, JSValue value, Arguments& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Unlike convert(), this accepts any value the script can turn into a string. An object's own
    // toString may run here and throw, which is the only way this fails.
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    out.add_text(text);
    return true;
}

// An Array or an instance of a subclass of it; proxies and array-likes are not.
bool is_array(JSValue value) { return value.isCell() && JSC::jsDynamicCast<JSC::JSArray*>(value); }

// ASCII becomes an 8-bit string directly. Other bytes are decoded as UTF-8, with invalid sequences
// replaced, so a binary value survives unchanged only through the as_buffer path of to_js().
JSValue string_from_bytes(JSC::VM& vm, const uint8_t* data, size_t length)
{
    std::span<const uint8_t> bytes(data, length);
    if (WTF::charactersAreAllASCII(std::span<const LChar>(bytes.data(), bytes.size())))
        return JSC::jsString(vm, WTF::String(std::span<const LChar>(bytes.data(), bytes.size())));
    return JSC::jsString(vm, WTF::String::fromUTF8ReplacingInvalidSequences(bytes));
}

// A reply value as script sees it; `as_buffer` turns its strings into Buffers. Depth is bounded
// by the reader.
JSValue to_js(JSC::JSGlobalObject* global, const redis::Reply& reply, uint32_t index, bool as_buffer)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    const redis::Node& node = reply.nodes[index];
    using redis::NodeType;
    // Aggregates start at the node after their own and step with next(), which jumps over a
    // child's whole subtree. Each recursive call may leave an exception pending, so it is checked
    // before the value is stored.
    switch (node.type) {
    case NodeType::SimpleString:
    case NodeType::BulkString:
    case NodeType::Verbatim: {
        if (node.null)
            return JSC::jsNull();
        const uint8_t* data = node.data;
        size_t length = node.length;
        // Drops the three-character format and its colon. The reader has refused verbatim strings
        // shorter than four bytes, so the subtraction cannot wrap.
        if (node.type == NodeType::Verbatim) {
            data += 4;
            length -= 4;
        }
        if (as_buffer) {
            JSC::JSUint8Array* buffer = buffer::create_buffer(global, data, length);
            RETURN_IF_EXCEPTION(scope, {});
            return buffer;
        }
        return string_from_bytes(vm, data, length);
    }
    case NodeType::Null:
        return JSC::jsNull();
    case NodeType::Integer:
        return JSC::jsNumber(double(node.integer));
    case NodeType::Double:
        return JSC::jsDoubleNumber(node.number);
    case NodeType::Boolean:
        return JSC::jsBoolean(node.boolean);
    case NodeType::BigNumber: {
        // A big number that fits 64 bits becomes a script number like any other integer; a larger
        // one stays a string with its digits untouched.
        int64_t value = 0;
        if (redis::parse_integer(node.text(), value))
            return JSC::jsNumber(double(value));
        return string_from_bytes(vm, node.data, node.length);
    }
    case NodeType::Error:
    case NodeType::BlobError:
        // settle() rejects for an error at the root before it converts anything. For command
        // replies this branch therefore serves errors nested in an aggregate, which become error
        // objects among its elements and leave the rest of the reply usable.
        return coded_error(global, ErrorCode::ERR_REDIS_INVALID_RESPONSE, node.text());
    case NodeType::Array:
    case NodeType::Set: {
        JSC::JSArray* array = JSC::constructEmptyArray(global, nullptr, node.count);
        RETURN_IF_EXCEPTION(scope, {});
        unsigned position = 0;
        for (uint32_t child = index + 1; child < node.end; child = reply.next(child)) {
            JSValue value = to_js(global, reply, child, as_buffer);
            RETURN_IF_EXCEPTION(scope, {});
            array->putDirectIndex(global, position++, value);
            RETURN_IF_EXCEPTION(scope, {});
        }
        return array;
    }
    case NodeType::Map: {
        JSC::JSObject* object = JSC::constructEmptyObject(global);
        for (uint32_t key = index + 1; key < node.end;) {
            uint32_t value_index = reply.next(key);
            // Keys are read as strings even when buffers were asked for, since they become
            // property names; as_buffer applies to the values only.
            JSValue key_value = to_js(global, reply, key, false);
            RETURN_IF_EXCEPTION(scope, {});
            JSC::Identifier name = key_value.toPropertyKey(global);
            RETURN_IF_EXCEPTION(scope, {});
            JSValue value = to_js(global, reply, value_index, as_buffer);
            RETURN_IF_EXCEPTION(scope, {});
            // A key such as "0" is an array index and has to go to indexed storage, which a plain
            // putDirect does not handle. When a key repeats, the later value replaces the earlier
            // one.
            object->putDirectMayBeIndex(global, name, value);
            RETURN_IF_EXCEPTION(scope, {});
            key = reply.next(value_index);
        }
        return object;
    }
    case NodeType::Attribute: {
        // The annotated value is the last child, after the pairs, so the walk only remembers where
        // it stopped. The pairs themselves are dropped: with one pair the children are key, value
        // and reply, and only the third is converted.
        uint32_t last = index + 1;
        for (uint32_t child = index + 1; child < node.end; child = reply.next(child))
            last = child;
        return to_js(global, reply, last, as_buffer);
    }
    case NodeType::Push: {
        JSC::JSObject* object = JSC::constructEmptyObject(global);
        uint32_t kind = index + 1;
        // The reader has made sure that the first element exists and is a string that is not null.
        // Its bytes can be used directly, and count - 1 below cannot wrap.
        object->putDirect(vm, JSC::Identifier::fromString(vm, "type"_s), string_from_bytes(vm, reply.nodes[kind].data, reply.nodes[kind].length));
        JSC::JSArray* data = JSC::constructEmptyArray(global, nullptr, node.count - 1);
        RETURN_IF_EXCEPTION(scope, {});
        unsigned position = 0;
        for (uint32_t child = reply.next(kind); child < node.end; child = reply.next(child)) {
            JSValue value = to_js(global, reply, child, as_buffer);
            RETURN_IF_EXCEPTION(scope, {});
            data->putDirectIndex(global, position++, value);
            RETURN_IF_EXCEPTION(scope, {});
        }
        object->putDirect(vm, JSC::Identifier::fromString(vm, "data"_s), data);
        return object;
    }
    }
    return JSC::jsUndefined();
}

// The listener map of a wrapper's slot, made on first use.
JSC::JSMap* listener_map(JSC::JSGlobalObject* global, JSC::JSObject* wrapper, bool patterns)
{
    // The maps live in cached slots of the wrapper, so the collector reaches them through it and
    // they go when it goes. Channels and patterns have separate maps, so a channel and a pattern
    // with the same text never share listeners.
    EncodedJSValue encoded = JSValue::encode(wrapper);
    JSValue map = JSValue::decode(patterns ? RedisClient__patternCallbackMapGetCachedValue(encoded) : RedisClient__subscriptionCallbackMapGetCachedValue(encoded));
    if (auto* existing = map ? JSC::jsDynamicCast<JSC::JSMap*>(map) : nullptr)
        return existing;
    JSC::JSMap* created = JSC::JSMap::create(global->vm(), global->mapStructure());
    if (patterns)
        RedisClient__patternCallbackMapSetCachedValue(encoded, global, JSValue::encode(created));
    else
        RedisClient__subscriptionCallbackMapSetCachedValue(encoded, global, JSValue::encode(created));
    return created;
}

// The list grows by one entry per call, so a function added twice for a channel is called twice
// for each message. A missing entry is created here, which is what makes the channel known to
// resubscribe().
bool add_listener(JSC::JSGlobalObject* global, JSC::JSMap* map, JSValue channel, JSValue listener)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue existing = map->get(global, channel);
    RETURN_IF_EXCEPTION(scope, false);
    JSC::JSArray* array = existing.isCell() ? JSC::jsDynamicCast<JSC::JSArray*>(existing) : nullptr;
    if (!array) {
        array = JSC::constructEmptyArray(global, nullptr);
        RETURN_IF_EXCEPTION(scope, false);
    }
    array->push(global, listener);
    RETURN_IF_EXCEPTION(scope, false);
    map->set(global, channel, array);
    RETURN_IF_EXCEPTION(scope, false);
    return true;
}

// Every occurrence of `listener` leaves the channel's list; the count left, or -1 when the channel
// had no entry, or -2 with an exception pending.
int64_t remove_listener(JSC::JSGlobalObject* global, JSC::JSMap* map, JSValue channel, JSValue listener)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue existing = map->get(global, channel);
    RETURN_IF_EXCEPTION(scope, -2);
    JSC::JSArray* array = existing.isCell() ? JSC::jsDynamicCast<JSC::JSArray*>(existing) : nullptr;
    if (!array)
        return -1;
    // The remaining listeners go into a new list and the old one is left as it was. A message()
    // call that is walking the old list is thus not disturbed when a listener unsubscribes itself.
    JSC::JSArray* kept = JSC::constructEmptyArray(global, nullptr);
    RETURN_IF_EXCEPTION(scope, -2);
    unsigned length = array->length();
    for (unsigned i = 0; i < length; i++) {
        JSValue element = array->getIndex(global, i);
        RETURN_IF_EXCEPTION(scope, -2);
        // Listeners are compared by identity: a second function with the same source does not
        // match.
        if (element != listener) {
            kept->push(global, element);
            RETURN_IF_EXCEPTION(scope, -2);
        }
    }
    // The entry is put back only when listeners remain. The map therefore holds no empty lists
    // from here, and its size can serve as the number of channels to leave.
    map->remove(global, channel);
    RETURN_IF_EXCEPTION(scope, -2);
    if (kept->length())
        map->set(global, channel, kept);
    RETURN_IF_EXCEPTION(scope, -2);
    return kept->length();
}

// The unsigned 32-bit option reader: undefined keeps the default, NaN is 0.
bool read_u32_option(JSC::JSGlobalObject* global, JSC::JSObject* options, ASCIILiteral name, uint32_t& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue value = options->get(global, JSC::Identifier::fromString(vm, name));
    RETURN_IF_EXCEPTION(scope, false);
    if (value.isUndefined())
        return true;
    std::string label(name.characters(), name.length());
    if (!value.isNumber()) {
        JSGlobalObject::throw_invalid_arg_type_received(global, label, "number", JSValue::encode(value));
        return false;
    }
    double number = value.asNumber();
    // Must come before the whole-number test, where NaN would fail the comparison with itself and
    // be reported as not an integer.
    if (std::isnan(number)) {
        out = 0;
        return true;
    }
    if (number != std::trunc(number)) {
        JSGlobalObject::throw_invalid_arg_type_received(global, label, "integer", JSValue::encode(value));
        return false;
    }
    // Infinity equals its own truncation and passes the test above, so it is caught here. The
    // range also makes the cast below well defined.
    if (number < 0 || number > 4294967295.0) {
        Host::throwOutOfRangeErrorWithBounds(scope, global, WTF::String(name), value, 0, 4294967295.0);
        return false;
    }
    out = uint32_t(number);
    return true;
}

bool read_bool_option(JSC::JSGlobalObject* global, JSC::JSObject* options, ASCIILiteral name, bool& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue value = options->get(global, JSC::Identifier::fromString(vm, name));
    RETURN_IF_EXCEPTION(scope, false);
    // Only undefined keeps the default. Null, 0 and the empty string count as given and set the
    // option to false.
    if (!value.isUndefined())
        out = value.toBoolean(global);
    return true;
}

// A PEM option: a string, a buffer, or an array of them.
bool read_pem_list(JSC::JSGlobalObject* global, JSC::JSObject* tls, ASCIILiteral name, std::vector<std::string>& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue value = tls->get(global, JSC::Identifier::fromString(vm, name));
    RETURN_IF_EXCEPTION(scope, false);
    if (value.isUndefinedOrNull())
        return true;
    auto one = [&](JSValue item) -> bool {
        // Numbers are turned away before convert(), which would take them as text. The bytes are
        // then copied into an owned string, because the settings outlive this call and the
        // borrowed buffer.
        Arguments converted;
        Converted result = item.isNumber() ? Converted::refused : convert(global, item, converted);
        if (result == Converted::thrown)
            return false;
        if (result == Converted::refused) {
            JSGlobalObject::throw_invalid_arg_type_received(global, "tls." + std::string(name.characters(), name.length()), "string, Buffer or an array of them", JSValue::encode(item));
            return false;
        }
        out.emplace_back(reinterpret_cast<const char*>(converted.list[0].data), converted.list[0].length);
        return true;
    };
    if (auto* array = value.isCell() ? JSC::jsDynamicCast<JSC::JSArray*>(value) : nullptr) {
        // The length is read again in each round, as getIndex may run script code that changes the
        // array.
        for (unsigned i = 0; i < array->length(); i++) {
            JSValue item = array->getIndex(global, i);
            RETURN_IF_EXCEPTION(scope, false);
            if (!one(item))
                return false;
        }
        return true;
    }
    return one(value);
}

bool feature_flag_disables_pipelining()
{
    // The variable is read once per process, so a later change has no effect. Unset, empty, 0, no,
    // off and false in any letter case leave pipelining on; any other text, such as 1 or yes,
    // turns it off.
    static const bool disabled = [] {
        const char* value = std::getenv("KIV_FEATURE_FLAG_DISABLE_REDIS_AUTO_PIPELINING");
        if (!value || !*value)
            return false;
        std::string text(value);
        for (char& c : text)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return text != "0" && text != "no" && text != "off" && text != "false";
    }();
    return disabled;
}

bool parse_database(std::string_view text, uint32_t& out)
{
    // The minus sign is tested on its own because parse_integer reads "-0" as a valid zero, which
    // the range check would let pass.
    if (text.empty() || text[0] == '-')
        return false;
    int64_t value = 0;
    if (!redis::parse_integer(text, value) || value < 0 || value > 4294967295LL)
        return false;
    out = uint32_t(value);
    return true;
}

// The client's settings from the constructor's arguments (a URL, options).
bool settings_from_js(JSC::JSGlobalObject* global, JSValue url_value, JSValue options_value, bool options_given, redis::Settings& settings)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String text;
    // The first source present wins: the argument, then REDIS_URL, then VALKEY_URL, then the local
    // default. A variable that is set but empty still counts as present and ends in the invalid
    // URL error below.
    if (!url_value.isUndefinedOrNull()) {
        text = url_value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
    } else if (const char* redis_url = std::getenv("REDIS_URL")) {
        text = WTF::String::fromUTF8(redis_url);
    } else if (const char* valkey_url = std::getenv("VALKEY_URL")) {
        text = WTF::String::fromUTF8(valkey_url);
    } else {
        text = "valkey://127.0.0.1:6379"_s;
    }
    WTF::CString utf8 = text.utf8();
    std::string_view bytes(utf8.data(), utf8.length());
    auto invalid = [&](std::string_view message) {
        JSGlobalObject::throw_(global, message);
        return false;
    };
    if (bytes.empty())
        return invalid("Invalid URL format");
    WTF::String full = text;
    if (!(bytes.size() > 2 && bytes.find("://") != std::string_view::npos)) {
        // The prefix adds 9 bytes, so the longest text accepted here grows to 2048. Text that
        // already has a scheme does not pass this check.
        if (bytes.size() > 2039)
            return invalid("URL is too long.");
        full = makeString("valkey://"_s, text);
    }
    WTF::URL url(WTF::URL(), full);
    if (!url.isValid())
        return invalid("Invalid URL format");
    WTF::String scheme = url.protocol().toString();
    if (scheme == "valkey"_s || scheme == "redis"_s)
        settings.transport = redis::Transport::tcp;
    else if (scheme == "valkeys"_s || scheme == "rediss"_s || scheme == "valkey+tls"_s || scheme == "redis+tls"_s)
        settings.transport = redis::Transport::tls;
    else if (scheme == "valkey+unix"_s || scheme == "redis+unix"_s)
        settings.transport = redis::Transport::unix_socket;
    else if (scheme == "valkey+tls+unix"_s || scheme == "redis+tls+unix"_s)
        settings.transport = redis::Transport::tls_unix;
    else {
        JSGlobalObject::throw_value(global, JSGlobalObject::create_error_instance(global, "Expected url protocol to be one of redis, valkey, rediss, valkeys, redis+tls, redis+unix, redis+tls+unix"));
        return false;
    }
    settings.username = std::string(url.user().utf8().data());
    settings.password = std::string(url.password().utf8().data());
    std::string path(url.path().utf8().data());
    // For socket transports the URL's path names the socket file and host and port are cleared;
    // for the others the path can only name a database.
    bool unix_transport = settings.transport == redis::Transport::unix_socket || settings.transport == redis::Transport::tls_unix;
    if (unix_transport) {
        if (path.empty())
            return invalid("Expected unix socket path after valkey+unix:// or valkey+tls+unix://");
        settings.path = path;
        settings.port = 0;
        settings.host.clear();
    } else {
        settings.host = std::string(url.host().toString().utf8().data());
        std::optional<uint16_t> port = url.port();
        // An absent port falls back to 6379, while an explicit 0 is an error, which is why the
        // optional is tested before its value.
        if (port && *port == 0)
            return invalid("Port 0 is not valid for TCP connections");
        settings.port = port ? *port : 6379;
    }
    // The path "/3" selects database 3. A path that is not a number in range is ignored without an
    // error and leaves the default; a socket path like "/tmp/redis.sock" ends up the same way.
    uint32_t database = 0;
    if (path.size() > 1 && parse_database(std::string_view(path).substr(1), database))
        settings.database = database;

    bool tls_requested = false;
    bool tls_custom = false;
    // A second argument that is not an object is ignored. default_client() passes false here, so
    // it takes only the URL settings.
    if (options_given && options_value.isObject()) {
        JSC::JSObject* options = asObject(options_value);
        // Set before the options are read, so an explicit enableAutoPipelining overrides the
        // environment flag.
        settings.enable_auto_pipelining = !feature_flag_disables_pipelining();
        if (!read_u32_option(global, options, "idleTimeout"_s, settings.idle_timeout_ms)
            || !read_u32_option(global, options, "connectionTimeout"_s, settings.connection_timeout_ms)
            || !read_bool_option(global, options, "autoReconnect"_s, settings.auto_reconnect)
            || !read_u32_option(global, options, "maxRetries"_s, settings.max_retries)
            || !read_bool_option(global, options, "enableOfflineQueue"_s, settings.enable_offline_queue)
            || !read_bool_option(global, options, "enableAutoPipelining"_s, settings.enable_auto_pipelining))
            return false;
        JSValue tls = options->get(global, JSC::Identifier::fromString(vm, "tls"_s));
        RETURN_IF_EXCEPTION(scope, false);
        // True asks for TLS with system settings, an object for custom ones. Functions are objects
        // too, so they are excluded explicitly and end in the error below.
        if (tls.isBoolean()) {
            tls_requested = tls.asBoolean();
        } else if (tls.isObject() && !tls.isCallable()) {
            JSC::JSObject* tls_object = asObject(tls);
            tls_custom = true;
            if (!read_pem_list(global, tls_object, "ca"_s, settings.tls.ca) || !read_pem_list(global, tls_object, "cert"_s, settings.tls.cert)
                || !read_pem_list(global, tls_object, "key"_s, settings.tls.key))
                return false;
            if (!read_bool_option(global, tls_object, "rejectUnauthorized"_s, settings.tls.reject_unauthorized))
                return false;
            for (auto [name, field] : { std::pair { "servername"_s, &settings.tls.server_name }, std::pair { "passphrase"_s, &settings.tls.passphrase } }) {
                JSValue value = tls_object->get(global, JSC::Identifier::fromString(vm, name));
                RETURN_IF_EXCEPTION(scope, false);
                // A value that is not a string is ignored here, unlike the certificate options
                // above, which throw.
                if (value.isString()) {
                    *field = std::string(value.toWTFString(global).utf8().data());
                    RETURN_IF_EXCEPTION(scope, false);
                }
            }
        } else if (!tls.isUndefinedOrNull()) {
            JSGlobalObject::throw_(global, "Expected tls to be a boolean or object for 'tls'.");
            return false;
        }
    }
    // A custom object wins over everything else. A TLS scheme is enough by itself, so tls: false
    // does not turn encryption off for a rediss URL.
    if (tls_custom)
        settings.tls_mode = redis::TlsMode::custom;
    else if (tls_requested || settings.transport == redis::Transport::tls || settings.transport == redis::Transport::tls_unix)
        settings.tls_mode = redis::TlsMode::system;
    if (settings.tls_mode != redis::TlsMode::none && settings.transport == redis::Transport::tcp)
        settings.transport = redis::Transport::tls;
    if (settings.tls_mode != redis::TlsMode::none && settings.transport == redis::Transport::unix_socket)
        settings.transport = redis::Transport::tls_unix;
    return true;
}

}  // namespace

// No socket is opened here; that waits for connect() or the first command. The connection and the
// turn flush both get a raw pointer to this client, so it must not move and must outlive them.
RedisClient::RedisClient(Host::GlobalObject* global, redis::Settings settings)
    : m_global(global)
    , m_connection(std::make_unique<redis::Connection>(std::move(settings), this))
    , m_turn_flush(this, [](void* client) { static_cast<RedisClient*>(client)->m_connection->flush_turn(); })
{
}

RedisClient::~RedisClient()
{
    // The flush goes first, because its callback dereferences the connection that the next line
    // destroys. The event loop hold is released last, and only if it is still taken, so the count
    // stays balanced.
    m_turn_flush.cancel(m_global);
    m_connection.reset();
    if (m_holding)
        net::hold_event_loop(m_global, false);
}

HostCallResult RedisClient::constructor(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper)
{
    redis::Settings settings;
    // All settings are read before the client is allocated, so an exception from an option leaves
    // nothing to free.
    if (!settings_from_js(global, frame->argument(0), frame->argument(1), frame->argumentCount() >= 2, settings))
        return HostCallResult::thrown();
    auto* client = new RedisClient(Host::defaultGlobalObject(global), std::move(settings));
    // The generated code creates the wrapper before this call, so it only has to be linked. After
    // success the client belongs to it, and finalize() starts the destruction.
    client->adopt_wrapper(JSC::asObject(JSValue::decode(wrapper)));
    return HostCallResult::ok_pointer(client);
}

void RedisClient::adopt_wrapper(JSC::JSObject* wrapper)
{
    // A weak reference, so the client alone does not keep its wrapper alive; update_strength()
    // adds a strong one while there is work. The channel map is created right away, the pattern
    // map when first needed.
    m_wrapper = JSC::Weak<JSC::JSObject>(wrapper);
    listener_map(m_global, wrapper, false);
}

// Null once the wrapper is collected, so callers that can run late, such as the connection's
// events, have to check it.
JSC::JSObject* RedisClient::wrapper() const { return m_finalized ? nullptr : m_wrapper.get(); }

void RedisClient::update_strength()
{
    // While a connection exists or work is pending, replies and messages may still arrive and need
    // the wrapper's promises and listeners, even if the script has dropped its reference. Call
    // this after each change of connection state; otherwise the wrapper could be collected early
    // or kept forever.
    bool strong = !m_finalized && (m_connection->status() != redis::Status::disconnected || m_connection->busy());
    if (strong && !m_strong_wrapper) {
        if (JSC::JSObject* object = wrapper())
            m_strong_wrapper.set(m_global->vm(), object);
    } else if (!strong && m_strong_wrapper) {
        m_strong_wrapper.clear();
    }
}

EncodedJSValue RedisClient::get_buffered_amount(JSC::JSGlobalObject*) { return JSValue::encode(JSC::jsNumber(double(uint32_t(m_connection->buffered_amount())))); }

EncodedJSValue RedisClient::get_connected(JSC::JSGlobalObject*) { return JSValue::encode(JSC::jsBoolean(m_connection->status() == redis::Status::connected)); }

JSValue RedisClient::start_connect(JSC::JSGlobalObject* global)
{
    JSC::JSObject* self = wrapper();
    EncodedJSValue encoded = JSValue::encode(self);
    // An open connection answers with the cached reply to HELLO, so no second handshake is made.
    if (m_connection->status() == redis::Status::connected) {
        JSValue hello = JSValue::decode(RedisClient__helloGetCachedValue(encoded));
        return JSPromise__createFulfilled(global, JSValue::encode(hello ? hello : JSC::jsUndefined()));
    }
    // Calls made while connecting share one promise. The slot is set to undefined once that
    // promise settles, so only a cell here means a connection is still pending.
    if (JSValue pending = JSValue::decode(RedisClient__connectionPromiseGetCachedValue(encoded)); pending && pending.isCell())
        return pending;
    JSC::JSPromise* promise = JSPromise__create(global);
    RedisClient__connectionPromiseSetCachedValue(encoded, global, JSValue::encode(promise));
    m_connection->reset_for_connect();
    // A socket that was opened before takes the reconnect path, and only if it is disconnected
    // now; during an attempt the promise just waits. It is settled later by connected() or
    // closed().
    if (m_connection->socket_opened_once()) {
        if (m_connection->status() == redis::Status::disconnected)
            m_connection->reconnect_now();
        update_strength();
        return promise;
    }
    std::string error_name;
    if (!m_connection->open(error_name)) {
        // Clears the slot before rejecting, so that the next connect() starts afresh and does not
        // return this failed promise. The failure reaches the script through the promise, not as
        // an exception.
        RedisClient__connectionPromiseSetCachedValue(encoded, global, JSValue::encode(JSC::jsUndefined()));
        JSPromise__reject(promise, global, JSValue::encode(coded_error(global, ErrorCode::ERR_SOCKET_CLOSED_BEFORE_CONNECTION, " " + error_name + " connecting to Valkey")));
    }
    update_strength();
    return promise;
}

HostCallResult RedisClient::connect(JSC::JSGlobalObject* global, JSC::CallFrame*, EncodedJSValue) { return HostCallResult::ok(JSValue::encode(start_connect(global))); }

HostCallResult RedisClient::close(JSC::JSGlobalObject*, JSC::CallFrame*)
{
    m_connection->close();
    update_strength();
    return HostCallResult::ok(JSValue::encode(JSC::jsUndefined()));
}

HostCallResult RedisClient::duplicate(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    // The copy takes over the settings, but these two flags come from the connection's chosen_
    // getters and not from what settings() holds.
    redis::Settings settings = m_connection->settings();
    settings.enable_offline_queue = m_connection->chosen_offline_queue();
    settings.enable_auto_pipelining = m_connection->chosen_auto_pipelining();
    auto* copy = new RedisClient(m_global, std::move(settings));
    JSValue object = JSValue::decode(RedisClient__create(global, copy));
    if (!object.isObject())
        return HostCallResult::thrown();
    copy->adopt_wrapper(asObject(object));
    // When this client is connected the copy connects at once, and the returned promise resolves
    // with the copy itself and not with the HELLO reply. Otherwise the promise is already
    // fulfilled, and the copy stays unopened until its first command or connect().
    if (m_connection->status() == redis::Status::connected && !m_connection->closed_by_user()) {
        copy->m_connect_resolves_with_client = true;
        return HostCallResult::ok(JSValue::encode(copy->start_connect(global)));
    }
    return HostCallResult::ok(JSValue::encode(JSPromise__createFulfilled(global, JSValue::encode(object))));
}

// One method call: the subscriber-mode check, the argument form, one command queued.
HostCallResult RedisClient::run(CommandRow row, JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    const RowInfo& info = rows[size_t(row)];
    std::string method = method_name(row);
    bool subscribed = m_connection->subscriber();
    // Checked before any argument is converted, so a refused call has no side effects in script
    // code.
    if (subscribed && !allowed_while_subscribed(row))
        return thrown_code(global, ErrorCode::ERR_REDIS_INVALID_STATE, "RedisClient.prototype." + method + " cannot be called while in subscriber mode.");
    size_t count = frame->argumentCount();
    // Holds the memory the argument pointers refer to and must stay in scope until send() below
    // has returned. The same goes for command_text, which owns the command name when the script
    // supplies it.
    Arguments arguments;
    std::string_view command = text_of(info.command);
    WTF::CString command_text;
    // The server answers a subscribe or unsubscribe command once per channel, so SUBSCRIBE a b
    // brings two confirmations. The number tells the connection how many belong to this one
    // command; other commands keep 1.
    uint32_t confirmations = 1;
    constexpr std::string_view string_or_buffer = "string or buffer";

    // False means that an exception is pending, either from here for a refused type or from
    // convert(). Callers can therefore return thrown() without adding an error.
    auto add_typed = [&](JSValue value, std::string_view label, std::string_view type) -> bool {
        Converted result = convert(global, value, arguments);
        if (result == Converted::refused)
            thrown_labelled(global, label, type, method);
        return result == Converted::ok;
    };
    auto add_value = [&](JSValue value, std::string_view label) { return add_typed(value, label, string_or_buffer); };
    // One argument by its label: required, converted or refused.
    auto take = [&](size_t index, std::string_view label, std::string_view type) -> bool {
        JSValue value = frame->argument(index);
        if (index >= count || value.isUndefinedOrNull()) {
            thrown_labelled(global, label, type, method);
            return false;
        }
        return add_typed(value, label, type);
    };
    // Every argument from `first`: null and undefined dropped or refused, others converted.
    auto take_rest = [&](size_t first, bool drop_nullish, std::string_view label) -> bool {
        for (size_t i = first; i < count; i++) {
            JSValue value = frame->uncheckedArgument(i);
            if (value.isUndefinedOrNull()) {
                if (drop_nullish)
                    continue;
                thrown_labelled(global, label, string_or_buffer, method);
                return false;
            }
            if (!add_value(value, label))
                return false;
        }
        return true;
    };
    // Arguments from `first` up to the first null or undefined one, which ends the list.
    auto take_until_nullish = [&](size_t first, std::string_view label) -> bool {
        for (size_t i = first; i < count; i++) {
            JSValue value = frame->uncheckedArgument(i);
            if (value.isUndefinedOrNull())
                break;
            if (!add_value(value, label))
                return false;
        }
        return true;
    };
    // A channel argument: one channel or an array of them (numbers by their string form), each
    // converted and then handed to `use`.
    auto each_channel = [&](JSValue channels, auto&& use) -> bool {
        auto one = [&](JSValue item) -> bool {
            if (item.isUndefinedOrNull()) {
                thrown_labelled(global, "channel", "string", method);
                return false;
            }
            // A number becomes a string first, so the value handed to use is a string key. Replies
            // name channels as strings, and a numeric key in the listener map would not match
            // them.
            if (item.isNumber()) {
                item = item.toString(global);
                if (scope.exception())
                    return false;
            }
            return add_typed(item, "channel", "string") && use(item);
        };
        if (!is_array(channels))
            return one(channels);
        auto* array = JSC::jsCast<JSC::JSArray*>(channels);
        unsigned length = array->length();
        // An empty array is refused because the command would go out without a channel, and
        // UNSUBSCRIBE without one means all channels.
        if (!length) {
            JSGlobalObject::throw_(global, method + " requires at least one channel");
            return false;
        }
        for (unsigned j = 0; j < length; j++) {
            JSValue item = array->getIndex(global, j);
            if (scope.exception() || !one(item))
                return false;
        }
        return true;
    };
    auto missing_key = [&]() { return thrown_code(global, ErrorCode::ERR_MISSING_ARGS, "The \"key\" argument must be specified"); };

    switch (info.form) {
    case Form::key_only:
        if (!take(0, text_of(info.labels[0]), string_or_buffer))
            return HostCallResult::thrown();
        break;
    case Form::key_value:
        if (!take(0, text_of(info.labels[0]), string_or_buffer) || !take(1, text_of(info.labels[1]), string_or_buffer))
            return HostCallResult::thrown();
        break;
    case Form::three:
        for (size_t i = 0; i < 3; i++)
            if (!take(i, text_of(info.labels[i]), string_or_buffer))
                return HostCallResult::thrown();
        break;
    case Form::open_list:
        if (!take_rest(0, false, "additional arguments"))
            return HostCallResult::thrown();
        break;
    case Form::key_first:
        // Only the first argument must be present. Null and undefined are dropped from the rest,
        // so ("k", null, "v") is sent as k v.
        if (!count || frame->uncheckedArgument(0).isUndefinedOrNull())
            return missing_key();
        if (!take_rest(0, true, "additional arguments"))
            return HostCallResult::thrown();
        break;
    case Form::null_skipping:
        if (!take_rest(0, true, "additional arguments"))
            return HostCallResult::thrown();
        break;
    case Form::set_options:
        // The options end at the first null or undefined one: ("k", "v", undefined, "EX") sends
        // just the key and the value. A caller can thus pass an optional argument through without
        // checking it.
        if (!take(0, "key", string_or_buffer) || !take(1, "value", "string or buffer or number") || !take_until_nullish(2, "arguments"))
            return HostCallResult::thrown();
        break;
    case Form::optional_message:
        // A missing, null or undefined message sends the command without arguments and is not an
        // error.
        if (count && !frame->uncheckedArgument(0).isUndefinedOrNull() && !take(0, "message", string_or_buffer))
            return HostCallResult::thrown();
        break;
    case Form::expire_seconds: {
        if (!take(0, "key", string_or_buffer))
            return HostCallResult::thrown();
        JSValue seconds = frame->argument(1);
        double number = 0;
        // Undefined and NaN both leave 0. Fractions, negative numbers, infinity and anything above
        // 2147483647 throw, so the value is a whole number when it is formatted as an integer
        // below.
        if (!seconds.isUndefined()) {
            if (!seconds.isNumber()) {
                JSGlobalObject::throw_invalid_arg_type_received(global, "seconds", "number", JSValue::encode(seconds));
                return HostCallResult::thrown();
            }
            number = seconds.asNumber();
            if (std::isnan(number))
                number = 0;
            if (number != std::trunc(number)) {
                JSGlobalObject::throw_invalid_arg_type_received(global, "seconds", "integer", JSValue::encode(seconds));
                return HostCallResult::thrown();
            }
            if (number < 0 || number > 2147483647.0) {
                Host::throwOutOfRangeErrorWithText(scope, global, "seconds"_s, ">= 0 and <= 2147483647"_s, seconds);
                return HostCallResult::thrown();
            }
        }
        arguments.add_text(WTF::String::number(int64_t(number)));
        break;
    }
    case Form::no_arguments:
        break;
    case Form::string_three:
        // These take the script's own string conversion, so numbers, booleans and objects are
        // accepted where convert() would refuse some of them.
        for (size_t i = 0; i < 3; i++)
            if (!convert_string(global, frame->argument(i), arguments))
                return HostCallResult::thrown();
        break;
    case Form::hash_fields: {
        if (count < 2)
            return thrown_plain(global, "HMGET requires at least a key and one field");
        if (!take(0, "key", string_or_buffer))
            return HostCallResult::thrown();
        JSValue fields = frame->uncheckedArgument(1);
        // The fields come either as one array, after which further arguments are not looked at, or
        // one by one. Inside an array a null field is an error; in the argument list it ends the
        // fields.
        if (is_array(fields)) {
            auto* array = JSC::jsCast<JSC::JSArray*>(fields);
            unsigned length = array->length();
            if (!length)
                return thrown_plain(global, "HMGET requires at least one field");
            for (unsigned i = 0; i < length; i++) {
                JSValue field = array->getIndex(global, i);
                RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
                if (field.isUndefinedOrNull())
                    return thrown_labelled(global, "field", string_or_buffer, method);
                if (!add_value(field, "field"))
                    return HostCallResult::thrown();
            }
            break;
        }
        if (!take_until_nullish(1, "field"))
            return HostCallResult::thrown();
        break;
    }
    case Form::hash_pairs: {
        // The pairs may come in three shapes that produce the same command: ("k", ["a", 1]), ("k",
        // { a: 1 }) and ("k", "a", 1) all send k a 1. The key always goes first, which the size
        // check at the end relies on.
        if (!convert_string(global, frame->argument(0), arguments))
            return HostCallResult::thrown();
        JSValue pairs = frame->argument(1);
        if (is_array(pairs)) {
            auto* array = JSC::jsCast<JSC::JSArray*>(pairs);
            unsigned length = array->length();
            if (length % 2)
                return thrown_plain(global, "Array must have an even number of elements (field-value pairs)");
            for (unsigned i = 0; i < length; i++) {
                JSValue item = array->getIndex(global, i);
                RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
                if (!convert_string(global, item, arguments))
                    return HostCallResult::thrown();
            }
        } else if (pairs.isObject()) {
            JSC::JSObject* object = asObject(pairs);
            // Takes the object's own enumerable string-named properties, so symbols and inherited
            // ones are left out. Each read may run a getter, hence the check after it.
            JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
            object->getOwnPropertyNames(object, global, names, JSC::DontEnumPropertiesMode::Exclude);
            RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
            for (const JSC::Identifier& name : names) {
                arguments.add_text(name.string());
                JSValue value = object->get(global, name);
                RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
                if (!convert_string(global, value, arguments))
                    return HostCallResult::thrown();
            }
        } else {
            if (count < 3)
                return thrown_plain(global, "HSET requires at least key, field, and value arguments");
            // The count includes the key, so valid calls have an odd number of arguments: 3 for
            // one pair, 5 for two.
            if (count % 2 == 0)
                return thrown_plain(global, "HSET requires field-value pairs (even number of arguments after key)");
            for (size_t i = 1; i < count; i++)
                if (!convert_string(global, frame->uncheckedArgument(i), arguments))
                    return HostCallResult::thrown();
        }
        // Only the key was added. An empty array and an object without properties pass the checks
        // above and are caught here.
        if (arguments.list.size() == 1)
            return thrown_plain(global, "HSET requires at least one field-value pair");
        break;
    }
    case Form::key_count:
        if (!take(0, "key", string_or_buffer))
            return HostCallResult::thrown();
        // The count is optional: leaving it out, or passing null or undefined, sends the key
        // alone.
        if (count > 1 && !frame->uncheckedArgument(1).isUndefinedOrNull() && !take(1, "count", "number or string"))
            return HostCallResult::thrown();
        break;
    case Form::key_members:
        if (count < 2)
            return thrown_plain(global, std::string(text_of(info.command)) + " requires at least a key and one member");
        if (!take(0, "key", string_or_buffer) || !take_until_nullish(1, "member"))
            return HostCallResult::thrown();
        break;
    case Form::send_array: {
        WTF::String name = frame->argument(0).toWTFString(global);
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        // The array is required even when the command has no arguments; an empty one is fine.
        if (count < 2 || !is_array(frame->uncheckedArgument(1))) {
            JSGlobalObject::throw_(global, "Arguments must be an array");
            return HostCallResult::thrown();
        }
        // The view set next points into this buffer, so it is stored in the variable declared
        // outside the switch and not in a temporary.
        command_text = name.utf8();
        command = std::string_view(command_text.data(), command_text.length());
        auto* array = JSC::jsCast<JSC::JSArray*>(frame->uncheckedArgument(1));
        unsigned length = array->length();
        for (unsigned i = 0; i < length; i++) {
            JSValue item = array->getIndex(global, i);
            RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
            if (item.isUndefinedOrNull())
                return thrown_labelled(global, "argument", string_or_buffer, "sendCommand");
            Converted result = convert(global, item, arguments);
            if (result == Converted::refused)
                return thrown_labelled(global, "argument", string_or_buffer, "sendCommand");
            if (result == Converted::thrown)
                return HostCallResult::thrown();
        }
        break;
    }
    case Form::publish_strings:
        for (size_t i = 0; i < 2; i++) {
            JSValue value = frame->argument(i);
            // Only primitive strings pass, not buffers, numbers or String objects. convert()
            // cannot refuse a string, so any result but ok means that an exception is pending.
            if (!value.isString())
                return thrown_labelled(global, text_of(info.labels[i]), "string", method);
            if (convert(global, value, arguments) != Converted::ok)
                return HostCallResult::thrown();
        }
        break;
    case Form::publish_bytes:
        if (!take(0, "channel", string_or_buffer) || !take(1, "message", string_or_buffer))
            return HostCallResult::thrown();
        break;
    case Form::channel_subscribe:
    case Form::pattern_subscribe: {
        bool patterns = info.form == Form::pattern_subscribe;
        // subscribe(channels, listener); psubscribe(patterns..., listener) with the listener
        // last, or without one (the patterns' messages then reach nobody).
        JSValue listener = patterns ? (count ? frame->uncheckedArgument(count - 1) : JSC::jsUndefined()) : frame->argument(1);
        // For patterns the last argument is the listener only if it can be called: ("a*", "b*",
        // fn) has two patterns, ("a*", "b*") has two as well and no listener. For channels the
        // listener is required in second place.
        bool has_listener = listener.isCallable();
        if (!patterns && !has_listener)
            return thrown_labelled(global, "listener", "function", method);
        size_t channel_count = patterns ? (has_listener ? count - 1 : count) : 1;
        // Kept visible to the collector: numbers' channel strings are made here.
        JSC::MarkedArgumentBuffer keys;
        for (size_t i = 0; i < channel_count; i++) {
            JSValue channels = frame->argument(i);
            // Patterns also accept buffers and other objects here and leave the exact check to
            // convert(). A function in any place but the last is refused.
            if (!is_array(channels) && !channels.isString() && !(patterns && channels.isCell() && !channels.isCallable()))
                return thrown_labelled(global, patterns ? "additional arguments" : "channel", patterns ? string_or_buffer : "string or array", method);
            // The keys are only collected at this stage. If a later channel turns out to be
            // invalid, the call throws before the listener map has been touched.
            if (!each_channel(channels, [&](JSValue item) {
                    keys.append(item);
                    return true;
                }))
                return HostCallResult::thrown();
        }
        // Listeners are registered before the command is sent, so a message that comes right
        // behind the confirmation already finds them.
        if (has_listener) {
            if (JSC::JSObject* self = wrapper()) {
                JSC::JSMap* map = listener_map(global, self, patterns);
                for (size_t k = 0; k < keys.size(); k++)
                    if (!add_listener(global, map, keys.at(k), listener))
                        return HostCallResult::thrown();
            }
        }
        confirmations = uint32_t(std::max<size_t>(1, arguments.list.size()));
        break;
    }
    case Form::channel_unsubscribe:
    case Form::pattern_unsubscribe: {
        bool patterns = info.form == Form::pattern_unsubscribe;
        // Leaving channels needs subscriber mode, while the pattern form has no such condition.
        if (!patterns && !subscribed)
            return thrown_code(global, ErrorCode::ERR_REDIS_INVALID_STATE, "RedisClient.prototype." + method + " can only be called while in subscriber mode.");
        JSC::JSObject* self = wrapper();
        JSC::JSMap* map = self ? listener_map(global, self, patterns) : nullptr;
        // Without arguments the server drops all subscriptions and confirms each one. The count is
        // therefore taken from the map before it is cleared, and is at least 1 because the server
        // also answers when there was nothing to leave.
        if (!count) {
            confirmations = map ? uint32_t(std::max<size_t>(1, map->size())) : 1;
            if (map) {
                map->clear(global);
            }
            break;
        }
        JSValue first = frame->uncheckedArgument(0);
        // With a listener given, only that function is removed from the one channel. The server is
        // asked to unsubscribe just when no listener is left for it.
        if (!patterns && count >= 2 && first.isString()) {
            JSValue listener = frame->uncheckedArgument(1);
            if (!listener.isCallable())
                return thrown_labelled(global, "listener", "function", method);
            int64_t left = map ? remove_listener(global, map, first, listener) : -1;
            if (left == -2)
                return HostCallResult::thrown();
            // Other listeners remain, or the channel had no entry (-1). The subscription must stay
            // as it is, so the promise is fulfilled at once and no command is sent.
            if (left != 0)
                return HostCallResult::ok(JSValue::encode(JSPromise__createFulfilled(global, JSValue::encode(JSC::jsUndefined()))));
            if (convert(global, first, arguments) != Converted::ok)
                return HostCallResult::thrown();
            break;
        }
        size_t given = patterns ? count : 1;
        for (size_t i = 0; i < given; i++) {
            JSValue channels = frame->uncheckedArgument(i);
            if (!is_array(channels) && !channels.isString() && !patterns)
                return thrown_labelled(global, "channel", "string or array", method);
            // Without a listener the whole entry goes, with all its functions. This happens as
            // each channel is converted, before the command is queued.
            if (!each_channel(channels, [&](JSValue item) {
                    if (map)
                        map->remove(global, item);
                    return !scope.exception();
                }))
                return HostCallResult::thrown();
        }
        confirmations = uint32_t(std::max<size_t>(1, arguments.list.size()));
        break;
    }
    }

    // The first command opens the connection. If that fails the command is not queued, and the
    // error comes back as a rejected promise, like a failure of the command itself.
    if (!m_connection->socket_opened_once()) {
        std::string error_name;
        if (!m_connection->open(error_name)) {
            JSC::JSPromise* rejected = JSPromise__createAndReject(global, JSValue::encode(coded_error(global, ErrorCode::ERR_SOCKET_CLOSED_BEFORE_CONNECTION, " " + error_name + " connecting to Valkey")));
            return HostCallResult::ok(JSValue::encode(rejected));
        }
    }
    JSC::JSPromise* promise = JSPromise__create(global);
    redis::Accepted accepted = m_connection->send(command, std::span<const redis::Argument>(arguments.list.span()), info.flags, confirmations);
    switch (accepted) {
    // Promises are matched to replies by position alone. Each accepted command adds exactly one
    // entry, in send order, even when it expects several confirmations; settle(), confirm() and
    // reject() take entries from the front.
    case redis::Accepted::queued:
        m_promises.emplace_back(vm, promise);
        break;
    // A command that was not accepted gets no reply, so its promise is rejected here and must stay
    // out of the queue. An entry for it would shift each later reply to the wrong promise.
    case redis::Accepted::failed:
        JSPromise__reject(promise, global, JSValue::encode(redis_error(global, ErrorKind::ConnectionClosed, "Connection has failed")));
        break;
    case redis::Accepted::offline_refused:
        JSPromise__reject(promise, global, JSValue::encode(redis_error(global, ErrorKind::ConnectionClosed, "Connection is closed and offline queue is disabled")));
        break;
    }
    // A queued command makes the connection busy, which may now have to keep the wrapper alive.
    update_strength();
    return HostCallResult::ok(JSValue::encode(promise));
}

void RedisClient::settle(const redis::Reply& reply, uint8_t flags)
{
    if (m_promises.empty())
        return;
    // The entry is removed before anything can return early, so the queue stays in step with the
    // replies. Moving it into a local handle keeps the promise alive during the conversion.
    JSC::Strong<JSC::JSPromise> held = WTFMove(m_promises.front());
    m_promises.pop_front();
    JSC::JSPromise* promise = held.get();
    // An entry without a promise belongs to a command sent by resubscribe().
    if (m_finalized || !promise)
        return;
    JSC::JSGlobalObject* global = m_global;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    const redis::Node& root = reply.root();
    if (root.type == redis::NodeType::Error || root.type == redis::NodeType::BlobError) {
        JSPromise__reject(promise, global, JSValue::encode(coded_error(global, ErrorCode::ERR_REDIS_INVALID_RESPONSE, root.text())));
        return;
    }
    JSValue value;
    // Turns a counter into a yes or no: 0 gives false, 1 or more gives true. A reply of another
    // type is converted as usual even when the flag is set.
    if ((flags & redis::reply_as_boolean) && root.type == redis::NodeType::Integer)
        value = JSC::jsBoolean(root.integer > 0);
    else
        value = to_js(global, reply, 0, flags & redis::reply_as_buffer);
    if (JSC::Exception* exception = scope.exception()) {
        // A pending termination must stay in place so that the script really stops. Any other
        // exception from the conversion is cleared and becomes the reason of the rejection.
        if (vm.hasPendingTerminationException())
            return;
        scope.clearException();
        JSPromise__reject(promise, global, JSValue::encode(exception->value()));
        return;
    }
    JSPromise__resolve(promise, global, JSValue::encode(value));
}

// Settles a subscribe or unsubscribe command in place of settle(), taking one entry from the same
// queue. Subscribing resolves with the given count, unsubscribing with undefined.
void RedisClient::confirm(bool removal, int64_t count)
{
    if (m_promises.empty())
        return;
    JSC::Strong<JSC::JSPromise> held = WTFMove(m_promises.front());
    m_promises.pop_front();
    if (JSC::JSPromise* promise = held.get(); promise && !m_finalized)
        JSPromise__resolve(promise, m_global, JSValue::encode(removal ? JSC::jsUndefined() : JSC::jsNumber(double(count))));
}

void RedisClient::reject(size_t count, ErrorKind kind, std::string_view message)
{
    // After finalization no script object may be touched, so the entries are just dropped. The
    // number is clamped because count may be larger than the queue.
    if (m_finalized) {
        m_promises.erase(m_promises.begin(), m_promises.begin() + std::min(count, m_promises.size()));
        return;
    }
    // One error object is created and shared by all promises rejected in this call, so scripts see
    // the same instance on each of them.
    JSValue error = redis_error(m_global, kind, message);
    for (size_t i = 0; i < count && !m_promises.empty(); i++) {
        JSC::Strong<JSC::JSPromise> held = WTFMove(m_promises.front());
        m_promises.pop_front();
        if (JSC::JSPromise* promise = held.get())
            JSPromise__reject(promise, m_global, JSValue::encode(error));
    }
}

void RedisClient::message(const redis::Reply& reply, uint32_t channel, uint32_t payload, uint32_t pattern)
{
    JSC::JSObject* self = wrapper();
    if (!self)
        return;
    JSC::JSGlobalObject* global = m_global;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // A pattern index of 0 means that there is none, as node 0 is the reply's root. Pattern
    // messages are looked up by pattern and not by channel: for "news.*" and a message on
    // "news.tech" the key is "news.*", and the listener still receives "news.tech" as the channel.
    JSC::JSMap* map = listener_map(global, self, pattern != 0);
    const redis::Node& key_node = reply.nodes[pattern ? pattern : channel];
    // Map lookup compares strings by content, so a key built from the reply's bytes finds the
    // entry made from the script's string.
    JSValue key = string_from_bytes(vm, key_node.data, key_node.length);
    JSValue listeners = map->get(global, key);
    if (scope.exception() || !listeners.isCell())
        return;
    auto* array = JSC::jsDynamicCast<JSC::JSArray*>(listeners);
    if (!array)
        return;
    // Both values are converted once, before any listener runs, and all listeners get the same
    // two. If that fails, the message is dropped and the exception cleared, as there is no caller
    // to receive it.
    JSValue message_value = to_js(global, reply, payload, false);
    JSValue channel_value = to_js(global, reply, channel, false);
    if (scope.exception()) {
        scope.clearException();
        return;
    }
    EventLoop* loop = m_global->virtualMachine()->loop();
    // The length is fixed before the first call. A listener added to this channel during delivery
    // is pushed onto the same list but waits for the next message.
    unsigned length = array->length();
    for (unsigned i = 0; i < length; i++) {
        JSValue listener = array->getIndex(global, i);
        if (scope.exception()) {
            scope.clearException();
            return;
        }
        if (!listener.isCallable())
            continue;
        EncodedJSValue arguments[] = { static_cast<EncodedJSValue>(JSValue::encode(message_value)), static_cast<EncodedJSValue>(JSValue::encode(channel_value)) };
        loop->run_callback(JSValue::encode(listener), m_global, JSValue::encode(JSC::jsUndefined()), arguments, 2);
    }
}

void RedisClient::connected(const redis::Reply& hello)
{
    JSC::JSObject* self = wrapper();
    if (!self)
        return;
    JSC::JSGlobalObject* global = m_global;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    EncodedJSValue encoded = JSValue::encode(self);
    JSValue value = to_js(global, hello, 0, false);
    // A HELLO reply that cannot be converted does not fail the connection; script just sees
    // undefined in its place.
    if (scope.exception()) {
        scope.clearException();
        value = JSC::jsUndefined();
    }
    // Kept for connect() calls made while connected, which resolve with it.
    RedisClient__helloSetCachedValue(encoded, global, JSValue::encode(value));
    JSValue pending = JSValue::decode(RedisClient__connectionPromiseGetCachedValue(encoded));
    if (auto* promise = pending && pending.isCell() ? JSC::jsDynamicCast<JSC::JSPromise*>(pending) : nullptr) {
        // The slot is emptied before the promise resolves, so it never holds a settled promise and
        // a later connect() can start a new one.
        RedisClient__connectionPromiseSetCachedValue(encoded, global, JSValue::encode(JSC::jsUndefined()));
        JSValue result = m_connect_resolves_with_client ? JSValue(self) : value;
        // Applies once: only the promise returned by duplicate() resolves with the client, and
        // later connects give the HELLO value again.
        m_connect_resolves_with_client = false;
        JSPromise__resolve(promise, global, JSValue::encode(result));
    }
    // A new connection has no subscriptions: the listeners' channels and patterns are asked for
    // again, ahead of what script queues from now on.
    if (m_connected_before)
        resubscribe(global, self);
    // Set after the check, so the first connection skips the resubscription. Subscriptions made
    // before it have their own commands from run(), and repeating them would ask for each channel
    // twice.
    m_connected_before = true;
    JSValue callback = JSValue::decode(RedisClient__onconnectGetCachedValue(encoded));
    if (callback && callback.isCallable()) {
        // The callback gets the client both as this and as its first argument, followed by the
        // HELLO value. It runs after the resubscription was queued, so commands it sends come
        // later.
        EncodedJSValue arguments[] = { encoded, static_cast<EncodedJSValue>(JSValue::encode(value)) };
        m_global->virtualMachine()->loop()->run_callback(JSValue::encode(callback), m_global, encoded, arguments, 2);
    }
}

void RedisClient::resubscribe(JSC::JSGlobalObject* global, JSC::JSObject* self)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    for (bool patterns : { false, true }) {
        JSC::MarkedArgumentBuffer entries;
        collection_entries(vm, listener_map(global, self, patterns), entries);
        Arguments arguments;
        // The entries alternate between key and value, so a step of 2 visits the channels and
        // passes over their listener lists. A channel that fails to convert is left out and its
        // exception cleared.
        for (size_t i = 0; i < entries.size(); i += 2)
            if (convert(global, entries.at(i), arguments) != Converted::ok)
                scope.clearException();
        // SUBSCRIBE needs at least one channel, so nothing is sent for a map without entries.
        if (arguments.list.isEmpty())
            continue;
        // The whole list goes out as one command with one confirmation per channel. It takes a
        // single place in the promise queue, filled below with an empty handle so that the entries
        // behind it still match their own replies.
        redis::Accepted accepted = m_connection->send(patterns ? "PSUBSCRIBE" : "SUBSCRIBE", std::span<const redis::Argument>(arguments.list.span()),
            redis::subscription | redis::pipelinable, uint32_t(arguments.list.size()));
        // Nobody waits for these confirmations.
        if (accepted == redis::Accepted::queued)
            m_promises.emplace_back();
    }
}

void RedisClient::closed()
{
    JSC::JSObject* self = wrapper();
    if (!self)
        return;
    JSC::JSGlobalObject* global = m_global;
    EncodedJSValue encoded = JSValue::encode(self);
    // The same error object rejects a waiting connect() and is passed to onclose. Promises of
    // queued commands are not touched here; those go through reject().
    JSValue error = redis_error(global, ErrorKind::ConnectionClosed, "Connection closed");
    JSValue pending = JSValue::decode(RedisClient__connectionPromiseGetCachedValue(encoded));
    if (auto* promise = pending && pending.isCell() ? JSC::jsDynamicCast<JSC::JSPromise*>(pending) : nullptr) {
        // Emptied before the rejection, for the same reason as in connected(): the next connect()
        // must not be given a promise that has already failed.
        RedisClient__connectionPromiseSetCachedValue(encoded, global, JSValue::encode(JSC::jsUndefined()));
        JSPromise__reject(promise, global, JSValue::encode(error));
    }
    JSValue callback = JSValue::decode(RedisClient__oncloseGetCachedValue(encoded));
    if (callback && callback.isCallable()) {
        EncodedJSValue arguments[] = { static_cast<EncodedJSValue>(JSValue::encode(error)) };
        m_global->virtualMachine()->loop()->run_callback(JSValue::encode(callback), m_global, encoded, arguments, 1);
    }
}

void RedisClient::reconnect_failed(std::string_view error_name)
{
    JSC::JSObject* self = wrapper();
    if (!self)
        return;
    EncodedJSValue encoded = JSValue::encode(self);
    // Only the onclose callback hears of a failed attempt. A waiting connect() promise is left
    // alone, so a later attempt can still settle it.
    JSValue callback = JSValue::decode(RedisClient__oncloseGetCachedValue(encoded));
    if (callback && callback.isCallable()) {
        JSValue error = coded_error(m_global, ErrorCode::ERR_SOCKET_CLOSED_BEFORE_CONNECTION, std::string(error_name) + " reconnecting");
        EncodedJSValue arguments[] = { static_cast<EncodedJSValue>(JSValue::encode(error)) };
        m_global->virtualMachine()->loop()->run_callback(JSValue::encode(callback), m_global, encoded, arguments, 1);
    }
}

void RedisClient::hold_loop(bool on)
{
    // The loop is held at most once per client: repeated calls with the same value change nothing,
    // and the destructor can release exactly what is still taken. The strength is updated in any
    // case, as the connection's state may have changed without the hold.
    if (m_holding != on) {
        m_holding = on;
        net::hold_event_loop(m_global, on);
    }
    update_strength();
}

void RedisClient::want_turn_flush(bool on)
{
    // finalize() has cancelled the flush; a request coming after it must not schedule a callback
    // on a client about to be destroyed.
    if (!m_finalized)
        m_turn_flush.want(m_global, on);
}

void RedisClient::enter_event() { net::enter_loop_event(m_global); }

void RedisClient::exit_event() { net::exit_loop_event(m_global); }

void RedisClient::finalize()
{
    // Set first, so wrapper() returns null and the promise methods leave script objects alone from
    // here on. The client itself lives until a later turn of the loop, so events can still reach
    // it in between.
    m_finalized = true;
    m_strong_wrapper.clear();
    m_turn_flush.cancel(m_global);
    net::destroy_on_later_turn(m_global, this);
}

size_t RedisClient::estimated_size() const
{
    return 480 + m_connection->memory_cost();
}

namespace {

JSValue redis_constructor(Host::GlobalObject* global, JSC::JSObject*) { return JSValue::decode(RedisClient__getConstructor(global)); }

JSValue default_client(Host::GlobalObject* global, JSC::JSObject*)
{
    redis::Settings settings;
    // No arguments and no options: the address comes from the environment or the local default. An
    // invalid URL there leaves the exception pending, and the empty value reports it. No
    // connection is opened yet.
    if (!settings_from_js(global, JSC::jsUndefined(), JSC::jsUndefined(), false, settings))
        return {};
    auto* client = new RedisClient(global, std::move(settings));
    JSValue object = JSValue::decode(RedisClient__create(global, client));
    if (!object.isObject())
        return {};
    client->adopt_wrapper(asObject(object));
    return object;
}

}  // namespace

void register_kiv_redis()
{
    // The static makes registration happen once, however often this is called. Both names are
    // registered as lazy, so the shared client and its URL are not looked at until script first
    // uses it.
    static const bool registered = [] {
        kiv::register_redis_classes();
        Host::register_kiv_lazy("RedisClient", redis_constructor);
        Host::register_kiv_lazy("redis", default_client);
        return true;
    }();
    (void)registered;
}

}  // namespace kiv::redis_script
