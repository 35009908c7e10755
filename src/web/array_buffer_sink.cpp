// Kiv.ArrayBufferSink: a sink that collects written strings and bytes into one buffer, handed out
// by end() (and, in stream mode, by flush()) as an ArrayBuffer or a Uint8Array.
#include "web/class_setup.h"

#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSTypedArrays.h>

#include <cstring>
#include <vector>

#include "engine/byte_views.h"
#include "engine/error_code_cache.h"
#include "engine/kiv_namespace.h"
#include "web/web_classes.h"

namespace kiv::web {

using Host::GlobalObject;
using JSC::JSValue;

namespace {

// The script object that owns the collected bytes. Writes append to `bytes`, end() hands them out
// and sets `done`, and start() clears `done` so the same sink can collect again. close() is final:
// nothing resets `detached`, and open_sink then turns away every other member, start() included.
class JSArrayBufferSink final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;
    // The vector keeps its storage outside the garbage-collected heap, so the destructor has to
    // run when the cell is swept; that is also why the cell lives in the destructible object
    // space.
    static constexpr JSC::DestructionMode needsDestruction = JSC::NeedsDestruction;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }

    static JSArrayBufferSink* create(JSC::VM& vm, JSC::Structure* structure)
    {
        auto* cell = new (NotNull, JSC::allocateCell<JSArrayBufferSink>(vm)) JSArrayBufferSink(vm, structure);
        cell->finishCreation(vm);
        return cell;
    }
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
    {
        return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
    }
    // Cells have no virtual destructor, so the collector reaches this one through the class's
    // method table.
    static void destroy(JSC::JSCell* cell) { static_cast<JSArrayBufferSink*>(cell)->~JSArrayBufferSink(); }
    DECLARE_INFO;

    std::vector<uint8_t> bytes;
    bool detached = false; // close() ran
    bool done = false;     // end() ran
    // Set by start(): flush() hands out the bytes gathered so far only when this is true.
    bool stream = false;
    bool as_uint8array = false;

private:
    JSArrayBufferSink(JSC::VM& vm, JSC::Structure* structure) : Base(vm, structure) {}
};

const JSC::ClassInfo JSArrayBufferSink::s_info = { "ArrayBufferSink"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSArrayBufferSink) };

constexpr unsigned structure_slot = lazy_value::array_buffer_sink_structure;
constexpr unsigned constructor_slot = lazy_value::array_buffer_sink_constructor;
// The receiver of every member but close: an open sink, else ERR_INVALID_THIS or the closed error.
JSArrayBufferSink* open_sink(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame)
{
    // The cast gives null for a receiver of another class, so one test covers both a foreign
    // `this` and a closed sink.
    auto* sink = JSC::jsDynamicCast<JSArrayBufferSink*>(frame->thisValue());
    if (!sink || sink->detached) {
        // The pointer is passed as the `detached` flag: null converts to false and picks
        // ERR_INVALID_THIS, while a sink that got here non-null must be closed and picks the
        // closed error.
        throw_sink_receiver_error(global, scope, "ArrayBufferSink"_s, sink);
        return nullptr;
    }
    return sink;
}

// The bytes as a new ArrayBuffer or Uint8Array.
JSValue bytes_value(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const JSArrayBufferSink& sink, std::span<const uint8_t> bytes)
{
    if (sink.as_uint8array) {
        // The array starts with undefined contents, so the copy below must fill all of it before
        // script can see it.
        auto* array = JSC::JSUint8Array::createUninitialized(global, global->typedArrayStructure(JSC::TypeUint8, false), bytes.size());
        RETURN_IF_EXCEPTION(scope, {});
        if (!bytes.empty())
            std::memcpy(array->typedVector(), bytes.data(), bytes.size());
        return array;
    }
    // Copies the bytes, so the result shares no memory with the sink and later writes can't change
    // it. A null result means the allocation failed, which becomes an out-of-memory exception.
    auto buffer = JSC::ArrayBuffer::tryCreate(bytes);
    if (!buffer) {
        JSC::throwOutOfMemoryError(global, scope);
        return {};
    }
    return JSC::JSArrayBuffer::create(global->vm(), global->arrayBufferStructure(JSC::ArrayBufferSharingMode::Default), WTFMove(buffer));
}

JSC_DEFINE_HOST_FUNCTION(constructArrayBufferSink, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::Structure* structure = instance_structure(global, scope, frame, structure_slot);
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(JSArrayBufferSink::create(global->vm(), structure));
}

// Reached when the constructor is called without `new`, which always throws.
JSC_DEFINE_HOST_FUNCTION(callArrayBufferSink, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    return throw_illegal_constructor(global, scope, "ArrayBufferSink"_s);
}

JSC_DEFINE_HOST_FUNCTION(sinkWrite, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* sink = open_sink(global, scope, frame);
    if (!sink)
        return {};
    // Checked before `done`, so write() with no argument or with null throws even after end().
    if (!sink_chunk_given(global, scope, frame))
        return {};
    // After end() a chunk is dropped without being converted, and the answer is true instead of a
    // count.
    if (sink->done)
        return JSValue::encode(JSC::jsBoolean(true));
    // Holds the UTF-8 copy of a string chunk, which chunk.bytes points into, so it has to live
    // until the insert below has copied the bytes.
    SinkChunk chunk;
    if (!sink_chunk_bytes(global, scope, frame->argument(0), chunk))
        return {};
    if (chunk.bytes.empty())
        return JSValue::encode(JSC::jsNumber(0));
    sink->bytes.insert(sink->bytes.end(), chunk.bytes.begin(), chunk.bytes.end());
    // The count is in bytes, not characters: writing "é" returns 2.
    return JSValue::encode(sink_count_value(chunk.bytes.size()));
}

JSC_DEFINE_HOST_FUNCTION(sinkStart, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* sink = open_sink(global, scope, frame);
    if (!sink)
        return {};
    JSValue options = frame->argument(0);
    std::optional<bool> as_uint8array, stream;
    std::optional<double> high_water_mark;
    // All options are read before the sink is changed, so a getter that throws leaves the
    // collected bytes and flags as they were. A value of the wrong type counts as not given.
    if (options.isObject()) {
        JSC::JSObject* object = JSC::asObject(options);
        JSValue value = object->get(global, JSC::Identifier::fromString(vm, "asUint8Array"_s));
        RETURN_IF_EXCEPTION(scope, {});
        if (value.isBoolean())
            as_uint8array = value.asBoolean();
        value = object->get(global, JSC::Identifier::fromString(vm, "stream"_s));
        RETURN_IF_EXCEPTION(scope, {});
        if (value.isBoolean())
            stream = value.asBoolean();
        value = object->get(global, JSC::Identifier::fromString(vm, "highWaterMark"_s));
        RETURN_IF_EXCEPTION(scope, {});
        // Negative marks become 0, and so does NaN, because std::max keeps its first argument when
        // the comparison is false.
        if (value.isNumber())
            high_water_mark = std::max(0.0, value.asNumber());
    }
    // Bytes not yet handed out are discarded, and a sink that was ended accepts writes again.
    sink->bytes.clear();
    sink->done = false;
    // With no usable option the earlier flags stay; with at least one, each flag not given falls
    // back to false. After start({asUint8Array: true}), start() still yields a Uint8Array, but
    // start({stream: true}) goes back to ArrayBuffer.
    if (as_uint8array || stream || high_water_mark) {
        // The mark is only a hint for reserving storage and doesn't limit writes. Marks of
        // 4294967296 or more are ignored, which also keeps infinity away from the integer cast.
        if (high_water_mark && *high_water_mark > double(sink->bytes.capacity()) && *high_water_mark < 4294967296.0)
            sink->bytes.reserve(static_cast<size_t>(*high_water_mark));
        sink->as_uint8array = as_uint8array.value_or(false);
        sink->stream = stream.value_or(false);
    }
    return JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(sinkFlush, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* sink = open_sink(global, scope, frame);
    if (!sink)
        return {};
    // Outside stream mode the bytes stay in place for end(), and the answer is the number 0.
    if (!sink->stream)
        return JSValue::encode(JSC::jsNumber(0));
    JSValue handed = bytes_value(global, scope, *sink, sink->bytes);
    RETURN_IF_EXCEPTION(scope, {});
    // Cleared only after the copy succeeded, so a failed allocation loses nothing. clear() keeps
    // the capacity for the writes that follow.
    sink->bytes.clear();
    return JSValue::encode(handed);
}

JSC_DEFINE_HOST_FUNCTION(sinkEnd, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* sink = open_sink(global, scope, frame);
    if (!sink)
        return {};
    // A repeated end() gives a new empty buffer of the configured kind, not the earlier result.
    if (sink->done)
        RELEASE_AND_RETURN(scope, JSValue::encode(bytes_value(global, scope, *sink, {})));
    sink->done = true;
    JSValue handed = bytes_value(global, scope, *sink, sink->bytes);
    RETURN_IF_EXCEPTION(scope, {});
    // Swapping with an empty vector releases the storage, which clear() would keep.
    std::vector<uint8_t>().swap(sink->bytes);
    return JSValue::encode(handed);
}

JSC_DEFINE_HOST_FUNCTION(sinkClose, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // Doesn't use open_sink, since closing a closed sink must return undefined and not throw.
    // Bytes that were never handed out are dropped.
    auto* sink = JSC::jsDynamicCast<JSArrayBufferSink*>(frame->thisValue());
    if (!sink)
        return JSC::throwVMTypeError(global, scope, "Expected ArrayBufferSink"_s);
    if (!sink->detached) {
        sink->detached = true;
        std::vector<uint8_t>().swap(sink->bytes);
    }
    return JSValue::encode(JSC::jsUndefined());
}

// ref and unref: the sink holds no event-loop work.
JSC_DEFINE_HOST_FUNCTION(sinkRef, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // The receiver is still checked, so a closed sink throws here too.
    if (!open_sink(global, scope, frame))
        return {};
    return JSValue::encode(JSC::jsUndefined());
}

// _getFd: null, the sink writes to no descriptor.
JSC_DEFINE_HOST_FUNCTION(sinkGetFd, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (!open_sink(global, scope, frame))
        return {};
    return JSValue::encode(JSC::jsNull());
}

}  // namespace

namespace {
// Shared by the errors for a missing, a null and a wrongly typed chunk; they differ only in their
// code.
constexpr ASCIILiteral write_expects = "write() expects a string, ArrayBufferView, or ArrayBuffer"_s;
}

bool sink_chunk_given(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame)
{
    // Tells write() from write(undefined): the first gives ERR_MISSING_ARGS, the second
    // ERR_STREAM_NULL_VALUES.
    if (!frame->argumentCount()) {
        Host::throwErrorWithCode(global, scope, ErrorCode::ERR_MISSING_ARGS, WTF::String(write_expects));
        return false;
    }
    if (frame->argument(0).isUndefinedOrNull()) {
        Host::throwErrorWithCode(global, scope, ErrorCode::ERR_STREAM_NULL_VALUES, WTF::String(write_expects));
        return false;
    }
    return true;
}

// Fills `out` with a view of the chunk's bytes, or returns false with an exception pending. Buffer
// bytes are borrowed from the script object and string bytes belong to out.utf8, so the caller
// must use them while both are alive and unchanged.
bool sink_chunk_bytes(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue chunk, SinkChunk& out)
{
    ArrayBufferViewRecord record;
    if (JSValue__asArrayBuffer(JSValue::encode(chunk), global, &record)) {
        // For a zero length the record's pointer isn't used at all.
        out.bytes = record.byte_len ? std::span<const uint8_t>(record.ptr, record.byte_len) : std::span<const uint8_t>();
        return true;
    }
    if (chunk.isString() || chunk.inherits<JSC::StringObject>()) {
        WTF::String text = chunk.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
        if (!text.isEmpty()) {
            out.utf8 = text.utf8();
            out.bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(out.utf8.data()), out.utf8.length());
        }
        return true;
    }
    // An exception that is already pending is kept, not replaced by the type error below.
    RETURN_IF_EXCEPTION(scope, false);
    Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, WTF::String(write_expects));
    return false;
}

void throw_sink_receiver_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ASCIILiteral name, bool detached)
{
    if (!detached) {
        Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_THIS, makeString("Expected "_s, name));
        return;
    }
    JSC::throwException(global, scope, JSC::createError(global, makeString("This "_s, name, " has already been closed. A \"direct\" ReadableStream terminates its underlying socket once `async pull()` returns."_s)));
}

JSValue sink_count_value(uint64_t count)
{
    // Counts up to 2147483647 fit an int32 value; from 2147483648 on the number is stored as a
    // double.
    return count < (uint64_t(1) << 31) ? JSC::jsNumber(static_cast<int32_t>(count)) : JSC::jsNumber(static_cast<double>(count));
}

// Builds the prototype and its constructor as a pair, returning the first and storing the second
// in constructor_slot.
JSC::JSObject* make_sink_prototype(JSC::VM& vm, GlobalObject* global, ASCIILiteral name, int sink_id, const SinkMembers& members,
    JSC::NativeFunction call, JSC::NativeFunction construct, unsigned constructor_slot)
{
    JSC::JSObject* prototype = JSC::constructEmptyObject(global);
    put_function(vm, global, prototype, "close"_s, 0, members.close);
    put_function(vm, global, prototype, "flush"_s, 1, members.flush);
    put_function(vm, global, prototype, "end"_s, 0, members.end);
    put_function(vm, global, prototype, "start"_s, 1, members.start);
    put_function(vm, global, prototype, "write"_s, 1, members.write);
    put_function(vm, global, prototype, "ref"_s, 0, members.ref);
    put_function(vm, global, prototype, "unref"_s, 0, members.unref);
    put_function(vm, global, prototype, "_getFd"_s, 0, members.get_fd);
    // One function object carries two native entries: `call` for a plain call and `construct` for
    // `new`.
    auto* constructor = JSC::JSFunction::create(vm, global, 0, name, call, JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, construct);
    constructor->putDirect(vm, JSC::Identifier::fromString(vm, "sinkId"_s), JSC::jsNumber(sink_id), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::ReadOnly));
    link_constructor(vm, constructor, prototype, name);
    global->setLazyValue(constructor_slot, constructor);
    return prototype;
}

void install_array_buffer_sink()
{
    // Registers initializers only; the prototype, constructor and structure are made when the
    // structure slot's initializer runs.
    Host::register_lazy_value(structure_slot, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        // The values are positional, so they must follow the field order of SinkMembers. sinkRef
        // appears twice because it serves both ref and unref.
        const SinkMembers members { sinkClose, sinkFlush, sinkEnd, sinkStart, sinkWrite, sinkRef, sinkRef, sinkGetFd };
        JSC::JSObject* prototype = make_sink_prototype(vm, global, "ArrayBufferSink"_s, 0, members, callArrayBufferSink, constructArrayBufferSink, constructor_slot);
        return JSArrayBufferSink::createStructure(vm, global, prototype);
    });
    // The constructor is a by-product of the structure's initializer, so this one names both slots
    // and builds no second constructor with a prototype of its own.
    Host::register_lazy_value(constructor_slot, [](GlobalObject* global, JSC::VM&) -> JSC::JSCell* {
        return constructor_made_with(global, structure_slot, constructor_slot);
    });
    Host::register_kiv_lazy("ArrayBufferSink", [](GlobalObject* global, JSC::JSObject*) -> JSValue {
        return global->lazyValue(constructor_slot);
    });
}

}  // namespace kiv::web
