#pragma once
// Setting up the Web classes (prototype members, constructor links) and checking the receivers of
// their members. Engine-facing (needs engine_pch.h).

#include <optional>
#include <span>

#include "web/web_classes.h"

namespace kiv::web {

// Operations are enumerable, as the Web's interfaces make them.
void put_function(JSC::VM& vm, Host::GlobalObject* global, JSC::JSObject* object, ASCIILiteral name, unsigned length, JSC::NativeFunction function);
// An attribute: "get <name>" (and "set <name>" when `set` is given) functions.
void put_accessor(JSC::VM& vm, Host::GlobalObject* global, JSC::JSObject* object, ASCIILiteral name, JSC::NativeFunction get, JSC::NativeFunction set);
void put_getter(JSC::VM& vm, Host::GlobalObject* global, JSC::JSObject* object, ASCIILiteral name, JSC::NativeFunction get);
// util.inspect's custom inspector: as node's, a method that enumerations skip.
void put_inspect(JSC::VM& vm, Host::GlobalObject* global, JSC::JSObject* prototype, JSC::NativeFunction inspect);
// `prototype`, `constructor` and the Symbol.toStringTag `name`.
void link_constructor(JSC::VM& vm, JSC::JSObject* constructor, JSC::JSObject* prototype, ASCIILiteral name);
// The structure of a new instance: the class's own, or a script subclass's (new.target's prototype).
JSC::Structure* instance_structure(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame, unsigned slot);
// The structure of an instance of a script subclass (`new_target`) of the class whose own
// structure is `base`, made by `make` with the subclass's prototype, so the instance keeps the
// properties the classes' script fast paths read (the engine makes subclass structures empty, with
// no inline storage). Kept where the engine keeps its own, the function's allocation profile, which
// a new `prototype` resets. Null with an exception pending.
using StructureMaker = JSC::Structure* (*)(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype, const JSC::ClassInfo* info);
JSC::Structure* shaped_subclass_structure(JSC::JSGlobalObject* global, JSC::JSObject* new_target, JSC::Structure* base, StructureMaker make);
// The call path of the constructors: ERR_ILLEGAL_CONSTRUCTOR naming the callee.
JSC_DECLARE_HOST_FUNCTION(callWithoutNew);

// The eight members every sink class has (ArrayBufferSink, FileSink).
struct SinkMembers {
    JSC::NativeFunction close, flush, end, start, write, ref, unref, get_fd;
};
// The rules every sink's write(chunk) shares. `sink_chunk_given`: false, with ERR_MISSING_ARGS or
// ERR_STREAM_NULL_VALUES thrown, when there is no chunk. `sink_chunk_bytes`: an ArrayBuffer's or
// view's bytes, or a string as UTF-8 (kept in `utf8`); false with ERR_INVALID_ARG_TYPE thrown for
// anything else. An empty chunk gives empty bytes (the write answers 0).
struct SinkChunk {
    std::span<const uint8_t> bytes;
    WTF::CString utf8;
};
bool sink_chunk_given(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame);
bool sink_chunk_bytes(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSValue chunk, SinkChunk& out);
// The receiver errors of a sink class `name`: ERR_INVALID_THIS "Expected <name>", or the detached
// sink's "This <name> has already been closed..." error.
void throw_sink_receiver_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ASCIILiteral name, bool detached);
// A byte count as sinks answer it: an int32 below 2^31, a double above.
JSC::JSValue sink_count_value(uint64_t count);

// A sink class's prototype with its members and its constructor (named `name`, `sinkId` on it),
// linked; the constructor is kept in lazy value `constructor_slot`. Defined with ArrayBufferSink.
JSC::JSObject* make_sink_prototype(JSC::VM& vm, Host::GlobalObject* global, ASCIILiteral name, int sink_id, const SinkMembers& members,
    JSC::NativeFunction call, JSC::NativeFunction construct, unsigned constructor_slot);

// A custom inspector's call from util.inspect: (depth, options, inspect), with the options at one
// level deeper for what it shows inside. Null, with a TypeError pending, without those arguments.
struct InspectCall {
    JSC::JSValue depth;
    JSC::JSObject* options = nullptr;
    JSC::JSValue inspect;
    JSC::JSObject* inner = nullptr;  // options one level deeper, for what is shown inside
    bool inner_past_depth = false;  // the inner depth is below 0
};
// The inner depth is the depth argument less one, or with `from_options` the options' depth less one
// (as node's Blob counts it).
std::optional<InspectCall> inspect_call(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame, bool from_options = false);
// `value` through the call's inspect, one level deeper.
WTF::String inspect_text(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const InspectCall& call, JSC::JSValue value);
// `value` through the call's inspect with `options` (none: inspect's defaults).
WTF::String inspect_text_with(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const InspectCall& call, JSC::JSValue value, JSC::JSObject* options);
// The call's depth is below 0.
bool inspect_past_depth(const InspectCall& call);
// The name of the receiver's constructor, as node's views name a subclass; `fallback` when it has none.
WTF::String inspected_class_name(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSValue receiver, ASCIILiteral fallback);
// An object past the depth as util.inspect shows a class instance with state, styled: "[<name>]",
// or "[<name> [<tag>]]" for a subclass.
JSC::JSValue inspect_past_depth_name(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const InspectCall& call, const WTF::String& name, ASCIILiteral tag);

// "The <interface>.<attribute> getter (or setter) can only be used on instances of <interface>".
void throw_attribute_receiver_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ASCIILiteral interface, ASCIILiteral attribute, bool setter);

// The receiver of an operation as `Cell` (subclasses too), else ERR_INVALID_THIS and null.
template<typename Cell>
Cell* operation_receiver(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSValue receiver, ASCIILiteral interface, ASCIILiteral operation)
{
    if (auto* cell = receiver ? JSC::jsDynamicCast<Cell*>(receiver) : nullptr)
        return cell;
    throw_this_error(global, scope, interface, operation);
    return nullptr;
}

// The receiver of an attribute's getter or setter as `Cell`, else the attribute TypeError and null.
template<typename Cell>
Cell* attribute_receiver(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSValue receiver, ASCIILiteral interface, ASCIILiteral attribute, bool setter = false)
{
    if (auto* cell = receiver ? JSC::jsDynamicCast<Cell*>(receiver) : nullptr)
        return cell;
    throw_attribute_receiver_error(global, scope, interface, attribute, setter);
    return nullptr;
}

}  // namespace kiv::web
