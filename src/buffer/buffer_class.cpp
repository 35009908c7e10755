// The Buffer class of a global object: its prototype, constructor and structures, and the creation
// functions native code hands bytes to scripts with.
#include "buffer/buffer_class.h"

#include <sys/mman.h>

#include <JavaScriptCore/ConstructData.h>
#include <JavaScriptCore/JSCast.h>
#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/InternalFunction.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSDataView.h>
#include <JavaScriptCore/JSGenericTypedArrayViewInlines.h>
#include <JavaScriptCore/CodeBlock.h>
#include <JavaScriptCore/InlineCallFrame.h>
#include <JavaScriptCore/StackVisitor.h>
#include <JavaScriptCore/HeapObserver.h>
#include <JavaScriptCore/StringObject.h>

#include "buffer/buffer_natives.h"
#include "buffer/encodings.h"
#include "buffer/node_buffer_exports.h"
#include "builtin_functions.generated.h"
#include "engine/builtin_functions.h"
#include "engine/error_builders.h"
#include "engine/global_object.h"
#include "engine/kept_byte_arrays.h"
#include "engine/large_result_pacing.h"
#include "engine/vm_client_data.h"

namespace kiv::buffer {

using builtins::BuiltinFunctionId;
using Host::GlobalObject;
using JSC::JSValue;
namespace JSCastingHelpers = JSC::JSCastingHelpers;

// is_buffer recognises a Buffer by casting its prototype to this class, and the cast works from
// this record, not from the name. The name given here is that of the plain typed array.
const JSC::ClassInfo JSBufferPrototype::s_info = { "Uint8Array"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSBufferPrototype) };

JSBufferPrototype* JSBufferPrototype::create(JSC::VM& vm, JSC::Structure* structure)
{
    auto* object = new (NotNull, JSC::allocateCell<JSBufferPrototype>(vm)) JSBufferPrototype(vm, structure);
    object->finishCreation(vm);
    return object;
}

JSC::Structure* JSBufferPrototype::createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSValue prototype)
{
    return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
}

namespace {

GlobalObject* owner_of(JSC::JSGlobalObject* global)
{
    return Host::defaultGlobalObject(global);
}

constexpr unsigned function_attributes = 0;  // writable, enumerable, configurable
// For properties that scripts must not replace or remove: the constructor's prototype link and the
// private names that built-ins look up. construct_buffer relies on the first when it passes Buffer
// as new.target.
constexpr unsigned fixed_attributes = JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::DontDelete;

// The rows of the prototype: native methods with their length, built-in script functions, and the
// two getters.
enum class RowKind : uint8_t { Native, Script, Getter };
// Which fields count depends on kind. Native rows use length and native and carry an empty id;
// Script and Getter rows use builtin alone, with 0 and nullptr as fillers that make_prototype does
// not read.
struct PrototypeRow {
    ASCIILiteral name;
    RowKind kind;
    unsigned length;
    JSC::NativeFunction native;
    BuiltinFunctionId builtin;
};

#define NATIVE(name, length, function) { name##_s, RowKind::Native, length, function, BuiltinFunctionId {} }
#define SCRIPT(name, id) { name##_s, RowKind::Script, 0, nullptr, BuiltinFunctionId::id }
#define GETTER(name, id) { name##_s, RowKind::Getter, 0, nullptr, BuiltinFunctionId::id }

// Filled at registration: the per-encoding bodies are made by encoding.
WTF::Vector<PrototypeRow>& prototype_rows()
{
    static NeverDestroyed<WTF::Vector<PrototypeRow>> rows;
    return rows;
}

// Has to run before the first make_prototype, which register_buffer_class ensures by calling it
// ahead of registering make_class; with an empty table the aliases would find no source function.
// Multi-byte number names without a byte order use the little-endian body (readInt16 is
// readInt16LE), the ucs2 names use the utf16le bodies, and slice and subarray are one native. The
// lengths of native rows are what scripts read as the function's length.
void fill_prototype_rows()
{
    auto slice = encoding_slice_function;
    auto write = encoding_write_function;
    prototype_rows() = {
        NATIVE("asciiSlice", 2, slice(Encoding::ascii)),
        NATIVE("asciiWrite", 3, write(Encoding::ascii)),
        NATIVE("base64Slice", 2, slice(Encoding::base64)),
        NATIVE("base64Write", 3, write(Encoding::base64)),
        NATIVE("base64urlSlice", 2, slice(Encoding::base64url)),
        NATIVE("base64urlWrite", 3, write(Encoding::base64url)),
        NATIVE("compare", 5, bufferPrototypeCompare),
        NATIVE("copy", 4, bufferPrototypeCopy),
        NATIVE("equals", 1, bufferPrototypeEquals),
        NATIVE("fill", 4, bufferPrototypeFill),
        NATIVE("hexSlice", 2, slice(Encoding::hex)),
        NATIVE("hexWrite", 3, write(Encoding::hex)),
        NATIVE("includes", 3, bufferPrototypeIncludes),
        NATIVE("indexOf", 3, bufferPrototypeIndexOf),
        NATIVE("inspect", 2, bufferPrototypeInspect),
        NATIVE("lastIndexOf", 3, bufferPrototypeLastIndexOf),
        NATIVE("latin1Slice", 2, slice(Encoding::latin1)),
        NATIVE("latin1Write", 3, write(Encoding::latin1)),
        GETTER("offset", bufferPrototypeOffset),
        GETTER("parent", bufferPrototypeParent),
        SCRIPT("readBigInt64", bufferPrototypeReadBigInt64LE),
        SCRIPT("readBigInt64BE", bufferPrototypeReadBigInt64BE),
        SCRIPT("readBigInt64LE", bufferPrototypeReadBigInt64LE),
        SCRIPT("readBigUInt64", bufferPrototypeReadBigUInt64LE),
        SCRIPT("readBigUInt64BE", bufferPrototypeReadBigUInt64BE),
        SCRIPT("readBigUInt64LE", bufferPrototypeReadBigUInt64LE),
        SCRIPT("readDouble", bufferPrototypeReadDoubleLE),
        SCRIPT("readDoubleBE", bufferPrototypeReadDoubleBE),
        SCRIPT("readDoubleLE", bufferPrototypeReadDoubleLE),
        SCRIPT("readFloat", bufferPrototypeReadFloatLE),
        SCRIPT("readFloatBE", bufferPrototypeReadFloatBE),
        SCRIPT("readFloatLE", bufferPrototypeReadFloatLE),
        SCRIPT("readInt16", bufferPrototypeReadInt16LE),
        SCRIPT("readInt16BE", bufferPrototypeReadInt16BE),
        SCRIPT("readInt16LE", bufferPrototypeReadInt16LE),
        SCRIPT("readInt32", bufferPrototypeReadInt32LE),
        SCRIPT("readInt32BE", bufferPrototypeReadInt32BE),
        SCRIPT("readInt32LE", bufferPrototypeReadInt32LE),
        SCRIPT("readInt8", bufferPrototypeReadInt8),
        SCRIPT("readIntBE", bufferPrototypeReadIntBE),
        SCRIPT("readIntLE", bufferPrototypeReadIntLE),
        SCRIPT("readUInt16BE", bufferPrototypeReadUInt16BE),
        SCRIPT("readUInt16LE", bufferPrototypeReadUInt16LE),
        SCRIPT("readUInt32BE", bufferPrototypeReadUInt32BE),
        SCRIPT("readUInt32LE", bufferPrototypeReadUInt32LE),
        SCRIPT("readUInt8", bufferPrototypeReadUInt8),
        SCRIPT("readUIntBE", bufferPrototypeReadUIntBE),
        SCRIPT("readUIntLE", bufferPrototypeReadUIntLE),
        NATIVE("slice", 2, bufferPrototypeSlice),
        NATIVE("subarray", 2, bufferPrototypeSlice),
        NATIVE("swap16", 0, bufferPrototypeSwap16),
        NATIVE("swap32", 0, bufferPrototypeSwap32),
        NATIVE("swap64", 0, bufferPrototypeSwap64),
        SCRIPT("toJSON", bufferPrototypeToJSON),
        NATIVE("toLocaleString", 4, bufferPrototypeToString),
        NATIVE("toString", 4, bufferPrototypeToString),
        NATIVE("ucs2Slice", 2, slice(Encoding::utf16le)),
        NATIVE("ucs2Write", 3, write(Encoding::utf16le)),
        NATIVE("utf16leSlice", 2, slice(Encoding::utf16le)),
        NATIVE("utf16leWrite", 3, write(Encoding::utf16le)),
        NATIVE("utf8Slice", 2, slice(Encoding::utf8)),
        NATIVE("utf8Write", 3, write(Encoding::utf8)),
        NATIVE("write", 4, bufferPrototypeWrite),
        NATIVE("writeBigInt64BE", 3, bufferPrototypeWriteBigInt64BE),
        NATIVE("writeBigInt64LE", 3, bufferPrototypeWriteBigInt64LE),
        NATIVE("writeBigUInt64BE", 3, bufferPrototypeWriteBigUInt64BE),
        NATIVE("writeBigUInt64LE", 3, bufferPrototypeWriteBigUInt64LE),
        SCRIPT("writeDouble", bufferPrototypeWriteDoubleLE),
        SCRIPT("writeDoubleBE", bufferPrototypeWriteDoubleBE),
        SCRIPT("writeDoubleLE", bufferPrototypeWriteDoubleLE),
        SCRIPT("writeFloat", bufferPrototypeWriteFloatLE),
        SCRIPT("writeFloatBE", bufferPrototypeWriteFloatBE),
        SCRIPT("writeFloatLE", bufferPrototypeWriteFloatLE),
        SCRIPT("writeInt16BE", bufferPrototypeWriteInt16BE),
        SCRIPT("writeInt16LE", bufferPrototypeWriteInt16LE),
        SCRIPT("writeInt32BE", bufferPrototypeWriteInt32BE),
        SCRIPT("writeInt32LE", bufferPrototypeWriteInt32LE),
        SCRIPT("writeInt8", bufferPrototypeWriteInt8),
        SCRIPT("writeIntBE", bufferPrototypeWriteIntBE),
        SCRIPT("writeIntLE", bufferPrototypeWriteIntLE),
        SCRIPT("writeUInt16", bufferPrototypeWriteUInt16LE),
        SCRIPT("writeUInt16BE", bufferPrototypeWriteUInt16BE),
        SCRIPT("writeUInt16LE", bufferPrototypeWriteUInt16LE),
        SCRIPT("writeUInt32", bufferPrototypeWriteUInt32LE),
        SCRIPT("writeUInt32BE", bufferPrototypeWriteUInt32BE),
        SCRIPT("writeUInt32LE", bufferPrototypeWriteUInt32LE),
        SCRIPT("writeUInt8", bufferPrototypeWriteUInt8),
        SCRIPT("writeUIntBE", bufferPrototypeWriteUIntBE),
        SCRIPT("writeUIntLE", bufferPrototypeWriteUIntLE),
    };
}

#undef NATIVE
#undef SCRIPT
#undef GETTER

// Lower-case `Uint` spellings: the same function objects as their `UInt` sources.
constexpr std::pair<ASCIILiteral, ASCIILiteral> aliases[] = {
    { "toLocaleString"_s, "toString"_s }, { "readUintBE"_s, "readUIntBE"_s }, { "readUintLE"_s, "readUIntLE"_s },
    { "readUint8"_s, "readUInt8"_s }, { "readUint16BE"_s, "readUInt16BE"_s }, { "readUint16LE"_s, "readUInt16LE"_s },
    { "readUint32BE"_s, "readUInt32BE"_s }, { "readUint32LE"_s, "readUInt32LE"_s },
    { "readBigUint64BE"_s, "readBigUInt64BE"_s }, { "readBigUint64LE"_s, "readBigUInt64LE"_s },
    { "writeUintBE"_s, "writeUIntBE"_s }, { "writeUintLE"_s, "writeUIntLE"_s }, { "writeUint8"_s, "writeUInt8"_s },
    { "writeUint16"_s, "writeUInt16"_s }, { "writeUint16BE"_s, "writeUInt16BE"_s }, { "writeUint16LE"_s, "writeUInt16LE"_s },
    { "writeUint32"_s, "writeUInt32"_s }, { "writeUint32BE"_s, "writeUInt32BE"_s }, { "writeUint32LE"_s, "writeUInt32LE"_s },
    { "writeBigUint64BE"_s, "writeBigUInt64BE"_s }, { "writeBigUint64LE"_s, "writeBigUInt64LE"_s },
};

// Built-in functions can only fail to compile through a fault of the build.
JSC::JSFunction* builtin(GlobalObject* global, BuiltinFunctionId id)
{
    JSC::JSFunction* function = builtins::create_builtin_function(global, id);
    RELEASE_ASSERT(function);
    return function;
}

JSBufferPrototype* make_prototype(GlobalObject* global, JSC::VM& vm)
{
    // Uint8Array.prototype becomes the parent, so methods not in the table, such as set or map,
    // are found through the ordinary typed array chain.
    JSC::JSObject* typed_array_prototype = global->typedArrayPrototype(JSC::TypeUint8);
    auto* prototype = JSBufferPrototype::create(vm, JSBufferPrototype::createStructure(vm, global, typed_array_prototype));
    // The inherited toStringTag is a getter that answers for typed arrays and gives undefined for
    // the prototype object itself; this own data property gives both the same answer.
    // jsNontrivialString is for texts longer than one character.
    prototype->putDirect(vm, vm.propertyNames->toStringTagSymbol, JSC::jsNontrivialString(vm, "Uint8Array"_s), JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontEnum);
    for (const PrototypeRow& row : prototype_rows()) {
        JSC::Identifier name = JSC::Identifier::fromString(vm, row.name);
        switch (row.kind) {
        case RowKind::Native:
            prototype->putDirect(vm, name, JSC::JSFunction::create(vm, global, row.length, row.name, row.native, JSC::ImplementationVisibility::Public), function_attributes);
            break;
        case RowKind::Script:
            prototype->putDirect(vm, name, builtin(global, row.builtin), function_attributes);
            break;
        case RowKind::Getter: {
            // No setter is given, and the attributes below make the property read-only and
            // non-enumerable, unlike the methods, which a script can list and replace.
            auto* accessor = JSC::GetterSetter::create(vm, global, builtin(global, row.builtin), nullptr);
            prototype->putDirectAccessor(global, name, accessor, JSC::PropertyAttribute::Accessor | JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontEnum);
            break;
        }
        }
    }
    for (auto& [alias, source] : aliases) {
        // Reading the function back makes alias and source the identical object. getDirect looks
        // at the prototype's own properties, so each source must be a row already stored above.
        // toLocaleString is a row too; this later pass replaces it with the toString function.
        JSValue function = prototype->getDirect(vm, JSC::Identifier::fromString(vm, source));
        prototype->putDirect(vm, JSC::Identifier::fromString(vm, alias), function, function_attributes);
    }
    JSValue inspect = prototype->getDirect(vm, JSC::Identifier::fromString(vm, "inspect"_s));
    // The symbol comes from the registry, so it is the one a script gets from Symbol.for with the
    // same key.
    JSC::Identifier custom = JSC::Identifier::fromUid(vm.symbolRegistry().symbolForKey("nodejs.util.inspect.custom"_s));
    prototype->putDirect(vm, custom, inspect, function_attributes);
    return prototype;
}

// The constructor's statics, in table order.
struct StaticRow {
    ASCIILiteral name;
    unsigned length;
    JSC::NativeFunction native;
    // True lets new Buffer.alloc(8) run the same native as a plain call; false installs an engine
    // function that throws a TypeError when the static is used with new.
    bool constructible;
};
constexpr StaticRow static_rows[] = {
    { "alloc"_s, 1, bufferAlloc, true },
    { "allocUnsafe"_s, 1, bufferAllocUnsafe, true },
    { "allocUnsafeSlow"_s, 1, bufferAllocUnsafe, true },
    { "byteLength"_s, 2, bufferByteLength, false },
    { "compare"_s, 2, bufferCompareStatic, false },
    { "concat"_s, 2, bufferConcat, false },
    { "copyBytesFrom"_s, 1, bufferCopyBytesFrom, false },
};

JSC_DECLARE_HOST_FUNCTION(bufferConstruct);
JSC_DECLARE_HOST_FUNCTION(bufferConstructForBuiltins);

JSC::JSFunction* make_constructor(GlobalObject* global, JSC::VM& vm, JSBufferPrototype* prototype)
{
    // The one native is given for both call and construct, so Buffer(5) and new Buffer(5) take the
    // same path, including the deprecation check.
    auto* constructor = JSC::JSFunction::create(vm, global, 3, "Buffer"_s, bufferConstruct, JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, bufferConstruct);
    // Statics that are not added below, such as Buffer.of, come from the Uint8Array constructor
    // through this link.
    constructor->setPrototypeDirect(vm, global->typedArrayConstructor(JSC::TypeUint8));
    constructor->putDirect(vm, vm.propertyNames->prototype, prototype, fixed_attributes);
    prototype->putDirect(vm, vm.propertyNames->speciesSymbol, constructor, JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontDelete | JSC::PropertyAttribute::DontEnum);
    constructor->putDirect(vm, JSC::Identifier::fromString(vm, "poolSize"_s), JSC::jsNumber(8192), 0);
    for (const StaticRow& row : static_rows) {
        auto* function = JSC::JSFunction::create(vm, global, row.length, row.name, row.native, JSC::ImplementationVisibility::Public, JSC::NoIntrinsic,
            row.constructible ? row.native : JSC::callHostFunctionAsConstructor);
        constructor->putDirect(vm, JSC::Identifier::fromString(vm, row.name), function, function_attributes);
    }
    constructor->putDirect(vm, JSC::Identifier::fromString(vm, "from"_s), builtin(global, BuiltinFunctionId::bufferConstructorFrom), function_attributes);
    constructor->putDirect(vm, JSC::Identifier::fromString(vm, "isBuffer"_s), builtin(global, BuiltinFunctionId::bufferConstructorIsBuffer), function_attributes);
    constructor->putDirect(vm, JSC::Identifier::fromString(vm, "isEncoding"_s),
        JSC::JSFunction::create(vm, global, 1, "isEncoding"_s, bufferIsEncoding, JSC::ImplementationVisibility::Public), function_attributes);
    // Has to wait until here because the prototype is made before the constructor exists. Unlike
    // the methods it is hidden from enumeration.
    prototype->putDirect(vm, vm.propertyNames->constructor, constructor, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    return constructor;
}

// The private globals the built-in methods reach: the bounds check of the readers and the
// DataView constructor of their cached views (a script may replace the public one).
void install_private_globals(GlobalObject* global, JSC::VM& vm)
{
    auto* client_data = WebCore::JSVMClientData::from(vm);
    if (!client_data)
        return;
    const auto& names = client_data->builtinNames();
    global->putDirect(vm, names.checkBufferReadPrivateName(),
        JSC::JSFunction::create(vm, global, 3, "checkBufferRead"_s, bufferCheckRead, JSC::ImplementationVisibility::Public), fixed_attributes);
    global->putDirect(vm, names.constructBufferPrivateName(),
        JSC::JSFunction::create(vm, global, 3, "constructBuffer"_s, bufferConstructForBuiltins, JSC::ImplementationVisibility::Public), fixed_attributes);
    global->putDirect(vm, names.DataViewPrivateName(), global->typedArrayConstructor(JSC::TypeDataView), fixed_attributes);
    if (auto ensure_modules = Host::runtime_hooks().ensure_builtin_module_globals)
        ensure_modules(global);
}

// The whole class, made at once on the first need of any of its parts.
JSC::JSCell* make_class(GlobalObject* global, JSC::VM& vm)
{
    install_private_globals(global, vm);
    JSBufferPrototype* prototype = make_prototype(global, vm);
    JSC::JSFunction* constructor = make_constructor(global, vm, prototype);
    // This function fills the constructor slot by returning its cell, but the prototype has a slot
    // of its own and must be stored by hand. buffer_prototype and the prototype slot's initialiser
    // read it straight after the constructor is made, and would find nothing without this line.
    global->setLazyValue(buffer_slots::prototype, prototype);
    // `@Buffer` of the built-in functions: the class itself, whatever a script makes of the global.
    if (auto* client_data = WebCore::JSVMClientData::from(vm))
        global->putDirect(vm, client_data->builtinNames().BufferPrivateName(), constructor, fixed_attributes);
    return constructor;
}

JSC::JSUint8Array* out_of_memory(JSC::JSGlobalObject* global, JSC::ThrowScope& scope)
{
    // An allocation can fail with or without an exception already thrown. Throwing only when none
    // is pending keeps the first error, and the null result lets callers write the failure as one
    // return.
    if (!scope.exception())
        JSC::throwOutOfMemoryError(global, scope);
    return nullptr;
}

Ref<JSC::ArrayBuffer> adopted_memory(void* bytes, size_t length, void* context, Deallocator deallocator)
{
    // No bytes are copied: the ArrayBuffer takes over the memory and runs this task when it lets
    // go of it, passing the pointer back together with the caller's context. With a null
    // deallocator nothing is freed, so such memory must stay valid for as long as a view of it
    // lives.
    auto release = createSharedTask<void(void*)>([deallocator, context](void* data) {
        if (deallocator)
            deallocator(data, context);
    });
    return JSC::ArrayBuffer::createFromBytes(std::span(static_cast<const uint8_t*>(bytes), length), WTFMove(release));
}

bool is_zero(double number) { return number == 0; }

// `new Buffer(arrayBuffer, byteOffset, length)`: a view sharing the memory.
JSValue construct_over_array_buffer(GlobalObject* global, JSC::ThrowScope& scope, JSC::JSArrayBuffer* object, JSC::CallFrame* frame)
{
    JSC::ArrayBuffer* memory = object->impl();
    if (memory->isDetached()) {
        JSC::throwTypeError(global, scope, "Buffer is detached"_s);
        return {};
    }
    // Turns an argument into an index: NaN, zero and negative numbers give 0, 3.7 gives 3, and
    // Infinity is held at the upper bound, where the cast to size_t is still defined. An empty
    // optional means the conversion threw and the exception is pending.
    auto to_index = [&](JSValue value) -> std::optional<size_t> {
        double number = value.toNumber(global);
        RETURN_IF_EXCEPTION(scope, std::nullopt);
        if (std::isnan(number) || number <= 0)
            return 0;
        return static_cast<size_t>(std::min(std::trunc(number), 9007199254740991.0));
    };
    size_t offset = 0;
    std::optional<size_t> length;
    if (frame->argumentCount() > 1 && !frame->uncheckedArgument(1).isUndefined()) {
        // A negative offset is refused as the typed array's own start offset is.
        double start = frame->uncheckedArgument(1).toNumber(global);
        RETURN_IF_EXCEPTION(scope, {});
        // Truncation comes first, so -0.5 becomes -0 and is accepted as offset 0, while -1 is
        // refused. NaN fails the comparison and to_index turns it into 0.
        if (std::trunc(start) < 0) {
            JSC::throwRangeError(global, scope, makeString("Start offset "_s, WTF::String::number(start), " is outside the bounds of the buffer"_s));
            return {};
        }
        auto value = to_index(frame->uncheckedArgument(1));
        if (!value)
            return {};
        offset = *value;
    }
    // Read after the offset is converted, since toNumber can run a script's valueOf, which may
    // resize the memory. An offset equal to the length passes and by default gives an empty view.
    size_t byte_length = memory->byteLength();
    if (offset > byte_length) {
        Host::throwBufferOutOfBoundsError(scope, global, "offset"_s);
        return {};
    }
    if (frame->argumentCount() > 2 && !frame->uncheckedArgument(2).isUndefined()) {
        auto value = to_index(frame->uncheckedArgument(2));
        if (!value)
            return {};
        // Converting the length can run script again, so the size is read anew. Taking the smaller
        // of offset and size keeps the unsigned subtraction from wrapping: for 16 bytes and offset
        // 8, a length of 10 is refused as only 8 are left; if the memory has shrunk to 4 bytes, 4
        // - 4 leaves 0 and a length above 0 is refused.
        byte_length = memory->byteLength();
        if (*value > byte_length - std::min(offset, byte_length)) {
            Host::throwBufferOutOfBoundsError(scope, global, "length"_s);
            return {};
        }
        length = *value;
    }
    // A fixed window, as node's, over resizable and growable memory too: it keeps its length as the
    // memory grows, and reads as empty once the memory shrinks below its end.
    if (!length)
        length = byte_length - offset;
    // An explicit length is passed even when the caller gave none, since an empty optional would
    // make the view follow a resizable memory's size. With none given, byte_length is still the
    // value checked against offset, so the difference cannot wrap.
    RELEASE_AND_RETURN(scope, create_view(global, memory, offset, length));
}

JSValue construct_from_number(GlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame, JSValue size)
{
    double number = size.asNumber();
    // Numbers that fail this test go to validate_number: fractions, NaN, -0 and values beyond the
    // bound, Infinity among them. An int32 needs no further test.
    bool plain_integer = size.isInt32() || (std::trunc(number) == number && !(is_zero(number) && std::signbit(number)) && std::abs(number) <= 2251799813685248.0);
    if (plain_integer) {
        // A text encoding makes no sense with a size, so new Buffer(5, "utf8") throws an argument
        // type error instead of ignoring the second value.
        if (frame->argumentCount() > 1 && frame->uncheckedArgument(1).isString()) {
            Host::throwInvalidArgTypeError(scope, global, "string"_s, "string"_s, size);
            return {};
        }
        if (number < 0 || number > double(max_length)) {
            Host::throwOutOfRangeErrorWithBounds(scope, global, "size"_s, size, 0, double(max_length));
            return {};
        }
    } else {
        if (!validate_number(global, scope, size, "size"_s, 0, double(max_length)))
            return {};
        // A fraction that passes validation is cut down, 3.7 to 3. Testing number > 0 sends -0 and
        // NaN to a plain 0, so the integer cast below is not given a NaN.
        number = number > 0 ? std::trunc(number) : 0;
    }
    RELEASE_AND_RETURN(scope, create_zero_filled(global, int64_t(number)));
}

// Who called `Buffer()`, for node's DEP0005 warning: the built-ins (Buffer.of, a JSC built-in's
// construction), a package, or a script of the program. The first frame with a file path decides
// between the last two, as node's check.
enum class BufferCaller : uint8_t { builtins, package, program };

BufferCaller deprecated_constructor_caller(JSC::VM& vm, JSC::CallFrame* frame)
{
    bool first_script_frame = true;
    bool own_frame = true;
    BufferCaller caller = BufferCaller::program;
    JSC::StackVisitor::visit(frame, vm, [&](JSC::StackVisitor& visitor) -> WTF::IterationStatus {
        // The walk starts at the frame of the Buffer native itself; exchange skips that one frame
        // and no other.
        if (std::exchange(own_frame, false))
            return WTF::IterationStatus::Continue;
        bool native = visitor->isNativeFrame() || !visitor->codeBlock();
        // Only the nearest caller can yield builtins. Once an ordinary script frame has been seen,
        // later native frames are skipped and the others are judged by their path alone.
        if (first_script_frame && (native || visitor->codeBlock()->unlinkedCodeBlock()->isBuiltinFunction())) {
            caller = BufferCaller::builtins;
            return WTF::IterationStatus::Done;
        }
        if (native)
            return WTF::IterationStatus::Continue;
        first_script_frame = false;
        WTF::String url = visitor->sourceURL();
        // Sources without a file path, such as a bare name, do not decide. If the walk ends
        // without finding a path, caller still holds its initial program. A path such as
        // /app/node_modules/x/index.js gives package, /app/main.js gives program.
        if (!url.startsWith('/') && !url.contains('\\'))
            return WTF::IterationStatus::Continue;
        bool package = url.contains("/node_modules/"_s) || url.contains("\\node_modules\\"_s);
        caller = package ? BufferCaller::package : BufferCaller::program;
        return WTF::IterationStatus::Done;
    });
    return caller;
}

// A typed array method's species construction comes from the engine's host frame or its built-in
// code (map): node's FastBuffer, not a call of Buffer(). Only the caller frame is read, so it costs
// no stack walk and does not count toward the checked calls. The call site tells the code when the
// compilers inlined a built-in into its caller (a hot loop of Buffer maps would otherwise use up the
// checks and silence a later Buffer() of the program). No caller at all is the event loop's call
// (setTimeout(Buffer)), which node warns for.
bool constructed_by_engine(JSC::VM& vm, JSC::CallFrame* frame)
{
    JSC::EntryFrame* entry = vm.topEntryFrame;
    JSC::CallFrame* caller = frame->callerFrame(entry);
    if (!caller)
        return false;
    JSC::CodeBlock* code = caller->codeBlock();
    if (caller->isNativeCalleeFrame() || !code)
        return true;
    if (JSC::InlineCallFrame* inlined = caller->codeOrigin().inlineCallFrame())
        code = JSC::baselineCodeBlockForInlineCallFrame(inlined);
    return code->unlinkedCodeBlock()->isBuiltinFunction();
}

// --pending-deprecation (or NODE_PENDING_DEPRECATION=1) makes node warn for packages' calls too.
// A process's options do not change, so they are read once.
bool pending_deprecation(GlobalObject* global, JSC::JSObject* process)
{
    // -1 means not yet known; 0 and 1 are the stored answer. Two threads may both work it out,
    // which only costs time, and a single independent value needs no stronger memory order.
    static std::atomic<int> known { -1 };
    int answer = known.load(std::memory_order_relaxed);
    if (answer >= 0)
        return answer;
    JSC::VM& vm = global->vm();
    // A catch scope, because reading properties of process can run script getters that throw. Such
    // an error counts as the option not being set and is cleared, so it does not surface from
    // Buffer().
    auto scope = DECLARE_CATCH_SCOPE(vm);
    bool pending = false;
    JSValue options = process->get(global, JSC::Identifier::fromString(vm, "execArgv"_s));
    if (auto* list = scope.exception() ? nullptr : JSC::jsDynamicCast<JSC::JSArray*>(options)) {
        for (unsigned i = 0, length = list->length(); i < length && !pending && !scope.exception(); i++) {
            JSValue option = list->getIndex(global, i);
            pending = option.isString() && WTF::String(asString(option)->tryGetValue()) == "--pending-deprecation"_s;
        }
    }
    scope.clearException();
    if (!pending) {
        JSValue env = process->get(global, JSC::Identifier::fromString(vm, "env"_s));
        if (!scope.exception() && env.isObject()) {
            JSValue flag = env.get(global, JSC::Identifier::fromString(vm, "NODE_PENDING_DEPRECATION"_s));
            pending = !scope.exception() && flag.isString() && WTF::String(asString(flag)->tryGetValue()) == "1"_s;
        }
        scope.clearException();
    }
    known.store(pending, std::memory_order_relaxed);
    return pending;
}

// Once per process, and as node, the stack is looked at for the first 10,000 calls only; the
// engine's own constructions do not count toward them.
void warn_deprecated_constructor(GlobalObject* global, JSC::CallFrame* frame)
{
    static std::atomic<bool> emitted { false };
    static std::atomic<unsigned> checks { 0 };
    if (emitted.load(std::memory_order_relaxed))
        return;
    JSC::VM& vm = global->vm();
    // The order of the tests matters: the short circuit keeps engine constructions from raising
    // the counter. fetch_add gives the value before adding, so counts 0 to 9999 pass and the call
    // after them is turned away. Calls that then turn out to come from a built-in or a quiet
    // package have used up a check all the same.
    if (constructed_by_engine(vm, frame) || checks.fetch_add(1, std::memory_order_relaxed) >= 10000)
        return;
    BufferCaller caller = deprecated_constructor_caller(vm, frame);
    if (caller == BufferCaller::builtins)
        return;
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Reading process may run a script's getter; an exception from it stays pending, and
    // bufferConstruct tests for it after this function returns.
    JSValue process = global->get(global, JSC::Identifier::fromString(vm, "process"_s));
    RETURN_IF_EXCEPTION(scope, );
    if (!process.isObject())
        return;
    if (caller == BufferCaller::package && !pending_deprecation(global, asObject(process)))
        return;
    // The load at the top is a quick way out; this exchange decides. Of several threads arriving
    // together, one sees false and goes on. Setting the flag before emitWarning runs also means
    // that a Buffer() call made from within the warning does not start another.
    if (emitted.exchange(true))
        return;
    JSValue emit = process.get(global, JSC::Identifier::fromString(vm, "emitWarning"_s));
    RETURN_IF_EXCEPTION(scope, );
    auto call_data = JSC::getCallData(emit);
    if (call_data.type == JSC::CallData::Type::None)
        return;
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsString(vm, WTF::String("Buffer() is deprecated due to security and usability issues. Please use the Buffer.alloc(), Buffer.allocUnsafe(), or Buffer.from() methods instead."_s)));
    arguments.append(JSC::jsNontrivialString(vm, "DeprecationWarning"_s));
    arguments.append(JSC::jsNontrivialString(vm, "DEP0005"_s));
    JSC::call(global, emit, call_data, process, arguments);
}

// The kinds are tried from the specific to the general: number, refused primitives, string, typed
// view, ArrayBuffer, real array, then whatever the engine's own Uint8Array constructor accepts.
// Each branch returns, with an empty value when an exception is pending. An ArrayBuffer's memory
// is shared with the result, while strings, views and arrays are copied or converted into new
// memory.
JSC::EncodedJSValue construct_buffer(GlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame)
{
    if (!frame->argumentCount())
        RELEASE_AND_RETURN(scope, JSValue::encode(create_uninitialized(global, 0)));
    JSValue first = frame->uncheckedArgument(0);
    if (first.isNumber())
        RELEASE_AND_RETURN(scope, JSValue::encode(construct_from_number(global, scope, frame, first)));
    if (first.isUndefinedOrNull() || first.isBoolean()) {
        WTF::String text = first.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
        JSC::throwTypeError(global, scope, makeString("The first argument must be of type string or an instance of Buffer, ArrayBuffer, Array or an Array-like object. Received "_s, text));
        return {};
    }
    // String objects are let in beside primitive strings. A script can replace their toString, so
    // the conversion may throw or give other text.
    if (first.isString() || JSC::jsDynamicCast<JSC::StringObject*>(first)) {
        JSC::JSString* string = first.toString(global);
        RETURN_IF_EXCEPTION(scope, {});
        Encoding::Code encoding = Encoding::utf8;
        // A second argument that is not a string is ignored and the text is written as UTF-8.
        if (frame->argumentCount() > 1 && frame->uncheckedArgument(1).isString()) {
            auto name = JSC::asString(frame->uncheckedArgument(1))->view(global);
            RETURN_IF_EXCEPTION(scope, {});
            // An empty name means UTF-8 here, as in node (toString throws for it).
            if (!name->isEmpty()) {
                auto code = parse_encoding_name(name);
                if (!code)
                    return Host::throwUnknownEncodingError(scope, global, name);
                encoding = *code;
            }
        }
        auto text = string->view(global);
        RETURN_IF_EXCEPTION(scope, {});
        RELEASE_AND_RETURN(scope, JSValue::encode(create_from_string(global, text, encoding)));
    }
    if (auto* view = as_view(first)) {
        if (view->isDetached()) {
            JSC::throwRangeError(global, scope, "Buffer is detached"_s);
            return {};
        }
        JSC::JSType type = view->type();
        // These three hold bytes already, so their range is copied as it is. Other views are
        // converted element by element below, where length counts elements: a Uint16Array of 256
        // and 1 gives a Buffer of two bytes, 0 and 1.
        if (type == JSC::Uint8ArrayType || type == JSC::Uint8ClampedArrayType || type == JSC::DataViewType)
            RELEASE_AND_RETURN(scope, JSValue::encode(create_buffer(global, view_bytes(view), view->byteLength())));
        size_t length = view->length();
        JSC::JSUint8Array* buffer = create_uninitialized(global, length);
        RETURN_IF_EXCEPTION(scope, {});
        if (length && !buffer->setFromTypedArray(global, 0, view, 0, length, JSC::CopyType::Unobservable))
            return {};
        return JSValue::encode(buffer);
    }
    if (auto* array_buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(first))
        RELEASE_AND_RETURN(scope, JSValue::encode(construct_over_array_buffer(global, scope, array_buffer, frame)));
    if (auto* array = JSC::jsDynamicCast<JSC::JSArray*>(first)) {
        size_t length = array->length();
        if (!length)
            RELEASE_AND_RETURN(scope, JSValue::encode(create_uninitialized(global, 0)));
        // The contents start out undefined because setFromArrayLike writes over them. Converting
        // elements can run script and throw; the buffer is returned only after the whole copy has
        // succeeded.
        JSC::JSUint8Array* buffer = create_uninitialized(global, length);
        RETURN_IF_EXCEPTION(scope, {});
        if (!buffer->setFromArrayLike(global, 0, array, 0, length))
            return {};
        return JSValue::encode(buffer);
    }
    // Array-likes and iterables: the engine's typed-array construction, made a Buffer by new.target.
    JSC::JSObject* typed_array_constructor = global->typedArrayConstructor(JSC::TypeUint8);
    auto construct_data = JSC::getConstructData(typed_array_constructor);
    if (construct_data.type == JSC::CallData::Type::None) {
        JSC::throwTypeError(global, scope, "Buffer failed to construct"_s);
        return {};
    }
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(first);
    // With Buffer as new.target the engine takes the result's prototype from Buffer.prototype,
    // which make_constructor made read-only, so a script cannot redirect it.
    RELEASE_AND_RETURN(scope, JSValue::encode(JSC::construct(global, typed_array_constructor, construct_data, arguments, buffer_constructor(global))));
}

JSC_DEFINE_HOST_FUNCTION(bufferConstruct, (JSC::JSGlobalObject * lexical_global, JSC::CallFrame* frame))
{
    GlobalObject* global = owner_of(lexical_global);
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // The warning runs script and may leave an exception, for instance from a replaced
    // emitWarning, so that is tested for before a buffer is made.
    warn_deprecated_constructor(global, frame);
    RETURN_IF_EXCEPTION(scope, {});
    RELEASE_AND_RETURN(scope, construct_buffer(global, scope, frame));
}

// `@constructBuffer(...)`: the built-ins' construction, which is not a script's call of Buffer().
JSC_DEFINE_HOST_FUNCTION(bufferConstructForBuiltins, (JSC::JSGlobalObject * lexical_global, JSC::CallFrame* frame))
{
    GlobalObject* global = owner_of(lexical_global);
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    RELEASE_AND_RETURN(scope, construct_buffer(global, scope, frame));
}

void unmap_memory(void* address, void* context)
{
    // The length travels in the context pointer itself, as create_from_mapped_memory packs it, so
    // no record has to be allocated for it.
    munmap(address, reinterpret_cast<size_t>(context));
}

}  // namespace

JSBufferPrototype* buffer_prototype(JSC::JSGlobalObject* global)
{
    GlobalObject* owner = owner_of(global);
    // Asking for the constructor first makes the whole class if it does not exist yet; make_class
    // stores the prototype slot on the way, and the read below finds it filled.
    buffer_constructor(owner);
    return JSC::jsCast<JSBufferPrototype*>(owner->lazyValue(buffer_slots::prototype));
}

JSC::JSObject* buffer_constructor(JSC::JSGlobalObject* global)
{
    // The first read of this slot runs make_class; the initialisers of the other slots lead back
    // to it.
    return JSC::jsCast<JSC::JSObject*>(owner_of(global)->lazyValue(buffer_slots::constructor));
}

JSC::Structure* buffer_structure(JSC::JSGlobalObject* global)
{
    return JSC::jsCast<JSC::Structure*>(owner_of(global)->lazyValue(buffer_slots::structure));
}

JSC::Structure* resizable_buffer_structure(JSC::JSGlobalObject* global)
{
    return JSC::jsCast<JSC::Structure*>(owner_of(global)->lazyValue(buffer_slots::resizable_structure));
}

JSC::JSObject* slow_buffer_function(JSC::JSGlobalObject* global)
{
    return JSC::jsCast<JSC::JSObject*>(owner_of(global)->lazyValue(buffer_slots::slow_buffer));
}

JSC::JSUint8Array* create_with_deallocator(JSC::JSGlobalObject* global, void* bytes, size_t length, void* context, Deallocator deallocator)
{
    // Ownership passes to this function whatever the length. With no bytes there is no ArrayBuffer
    // to run the deallocator later, so it is called at once and an empty Buffer is returned. The
    // caller must not touch or free bytes afterwards.
    if (!length) {
        if (deallocator)
            deallocator(bytes, context);
        return create_uninitialized(global, 0);
    }
    return create_view(global, adopted_memory(bytes, length, context, deallocator), 0, length);
}

JSC::JSUint8Array* create_uninitialized(JSC::JSGlobalObject* global, size_t length)
{
    GlobalObject* owner = owner_of(global);
    // The bytes are not cleared on the route below, so the caller decides what they hold. Sizes
    // from this minimum up go to kept_byte_arrays; smaller ones are reported to
    // large_result_pacing before they are allocated, and a failure there returns null with an
    // exception pending.
    if (length >= kept_byte_arrays::minimum)
        return kept_byte_arrays::create(owner, buffer_structure(owner), length);
    large_result_pacing::note(owner->vm(), length);
    auto scope = DECLARE_THROW_SCOPE(owner->vm());
    JSC::JSUint8Array* buffer = JSC::JSUint8Array::createUninitialized(owner, buffer_structure(owner), length);
    RETURN_IF_EXCEPTION(scope, nullptr);
    if (!buffer)
        return out_of_memory(owner, scope);
    return buffer;
}

JSC::JSUint8Array* create_buffer(JSC::JSGlobalObject* global, const uint8_t* bytes, size_t length)
{
    JSC::JSUint8Array* buffer = create_uninitialized(global, length);
    // A null buffer means the allocation failed and is passed on. With a null source the copy is
    // skipped and the new Buffer's bytes are left for the caller to write.
    if (buffer && bytes && length)
        copy_bytes(buffer->typedVector(), bytes, length);
    return buffer;
}

JSC::JSUint8Array* create_zero_filled(JSC::JSGlobalObject* global, int64_t length)
{
    GlobalObject* owner = owner_of(global);
    auto scope = DECLARE_THROW_SCOPE(owner->vm());
    // The length is signed so that a negative one can be seen here; casting first would turn -1
    // into a huge size and report the other error. The unsigned cast in the next test relies on
    // this order.
    if (length < 0) {
        Host::throwErrorWithCode(owner, scope, ErrorCode::ERR_OUT_OF_RANGE, "Invalid array length"_s);
        return nullptr;
    }
    if (uint64_t(length) > max_length) {
        Host::throwOutOfRangeErrorWithBounds(scope, owner, "size"_s, JSC::jsNumber(double(length)), 0, double(max_length));
        return nullptr;
    }
    JSC::JSUint8Array* buffer = JSC::JSUint8Array::create(owner, buffer_structure(owner), size_t(length));
    RETURN_IF_EXCEPTION(scope, nullptr);
    if (!buffer)
        return out_of_memory(owner, scope);
    return buffer;
}

JSC::JSUint8Array* create_from_array_buffer(JSC::JSGlobalObject* global, Ref<JSC::ArrayBuffer>&& memory)
{
    // No length means the view follows the memory as it grows or shrinks, unlike a Buffer built by
    // construct_over_array_buffer, whose window is fixed.
    if (memory->isResizableOrGrowableShared())
        return create_view(global, WTFMove(memory), 0, std::nullopt);
    // Read before the move, since the order in which arguments are evaluated is not fixed and
    // memory is empty once it has been passed on.
    size_t length = memory->byteLength();
    return create_view(global, WTFMove(memory), 0, length);
}

JSC::JSUint8Array* create_from_mapped_memory(JSC::JSGlobalObject* global, void* address, size_t length)
{
    // address and length must describe a mapping the caller owns and gives up here; it is unmapped
    // when the memory behind the Buffer is released. The length is passed twice, as the size and
    // as the context that unmap_memory reads back.
    return create_with_deallocator(global, address, length, reinterpret_cast<void*>(length), unmap_memory);
}

namespace {

// Copies this large first give the dead ones a chance to go: see collect_for_large_copy.
constexpr size_t collecting_copy_minimum = size_t(64) << 20;

// What the cells of one VM's heap held, and the memory outside the heap they held, after its last
// full collection (counting live cells anew costs milliseconds on a large heap).
// It outlives its VM (a few bytes) but says when that VM went, so that a new VM at the same address
// gets a watch of its own.
class ExtraMemoryWatch final : public JSC::HeapObserver, public WebCore::VMDestructionObserver {
public:
    explicit ExtraMemoryWatch(JSC::VM& vm) : m_heap(vm.heap), m_data(WebCore::JSVMClientData::ensure(vm))
    {
        // Heap and client data both keep this pointer, so the object has to stay alive as long as
        // they may call it; collect_for_large_copy makes it with new and does not delete it.
        m_heap.addObserver(this);
        m_data.add_observer(*this);
    }
    void willDestroyVM() override
    {
        // After this the two references no longer lead to a live VM and must not be used; vm_gone
        // makes collect_for_large_copy start a new watch. The heap goes away with its VM, so the
        // heap observer is not removed.
        m_data.remove_observer(*this);
        vm_gone = true;
    }
    void willGarbageCollect() override {}
    void didGarbageCollect(JSC::CollectionScope scope) override
    {
        if (scope != JSC::CollectionScope::Full)
            return;
        const size_t outside = m_heap.extraMemorySize();
        const size_t total = m_heap.sizeAfterLastFullCollection();
        outside_after_full.store(outside, std::memory_order_relaxed);
        // The total is taken to cover cells and outside memory together, so the difference is the
        // cells: 300 MB in all with 260 MB outside gives 40 MB. The inner min gives 0 instead of a
        // wrapped number if outside is the larger.
        cells_after_full.store(total - std::min(total, outside), std::memory_order_relaxed);
    }
    // Both stay 0 until the first full collection. They are estimates read on their own, so
    // relaxed order is enough.
    std::atomic<size_t> outside_after_full { 0 };
    std::atomic<size_t> cells_after_full { 0 };
    bool vm_gone = false;

private:
    JSC::Heap& m_heap;
    WebCore::JSVMClientData& m_data;
};

// A copy of tens of MB made while the last ones wait, dead, for a collection takes new memory each
// time, and new memory faults in page by page (a loop of 256 MiB bodies: ~250 ms a copy against
// ~30 ms into memory freed before). So once the memory held outside the heap has grown by the
// copy's size since the last full collection, a full collection frees what died first, as node's
// engine starts one once 64 MB more is held outside its heap; unless the heap is large.
void collect_for_large_copy(JSC::VM& vm, size_t length)
{
    // One VM per thread at a time.
    thread_local JSC::VM* watched = nullptr;
    thread_local ExtraMemoryWatch* watch = nullptr;
    // On a thread's first call watched is null, so the left test is true and watch is not
    // dereferenced. The second test catches a new VM placed at the address of one that is gone.
    if (watched != &vm || watch->vm_gone) {
        watched = &vm;
        watch = new ExtraMemoryWatch(vm);
    }
    // With 100 MiB held after the last full collection, a 256 MiB copy goes ahead without
    // collecting until 356 MiB is held. A new watch starts from 0, so there the mark is the copy's
    // own size.
    if (vm.heap.extraMemorySize() < watch->outside_after_full.load(std::memory_order_relaxed) + length)
        return;
    // A full collection walks every cell: on a heap of cells over half the copy's size it costs
    // more than the faults it saves. A young collection would not do: a copy this large makes the
    // engine collect while it lives, and the dead copies are old by now.
    if (watch->cells_after_full.load(std::memory_order_relaxed) * 2 >= length)
        return;
    // Synchronous, so that the freed memory is there when the caller allocates. The watch records
    // new figures from this collection, and the next one waits until memory has grown again.
    vm.heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
}

}  // namespace

RefPtr<JSC::ArrayBuffer> copy_to_array_buffer(JSC::JSGlobalObject* global, std::span<const uint8_t> bytes)
{
    const size_t length = bytes.size();
    if (length >= collecting_copy_minimum)
        collect_for_large_copy(global->vm(), length);
    // The try form answers null when memory cannot be had and throws nothing, so the caller has to
    // test the result and raise its own error.
    auto copy = JSC::ArrayBuffer::tryCreateUninitialized(length, 1);
    if (copy && length)
        copy_bytes(static_cast<uint8_t*>(copy->data()), bytes.data(), length);
    return copy;
}

JSC::JSUint8Array* create_view(JSC::JSGlobalObject* global, RefPtr<JSC::ArrayBuffer>&& memory, size_t offset, std::optional<size_t> length)
{
    GlobalObject* owner = owner_of(global);
    auto scope = DECLARE_THROW_SCOPE(owner->vm());
    // The kind of memory decides the structure and has to be asked for before the pointer is moved
    // away, so memory must not be null. An empty length leaves the extent to the engine, which
    // runs to the end and, for resizable memory, follows its size.
    bool resizable = memory->isResizableOrGrowableShared();
    JSC::Structure* structure = resizable ? resizable_buffer_structure(owner) : buffer_structure(owner);
    JSC::JSUint8Array* buffer = JSC::JSUint8Array::create(owner, structure, WTFMove(memory), offset, length);
    RETURN_IF_EXCEPTION(scope, nullptr);
    if (!buffer)
        return out_of_memory(owner, scope);
    return buffer;
}

bool is_buffer(JSValue value)
{
    auto* array = as_uint8_array(value);
    if (!array)
        return false;
    // Only the direct prototype counts. A plain Uint8Array gives false, and so does an instance of
    // a class that extends Buffer, whose direct prototype is that class's ordinary object. Testing
    // the class of the prototype and not its identity also accepts Buffers of another global.
    JSValue prototype = array->getPrototypeDirect();
    return prototype.isCell() && JSC::jsDynamicCast<JSBufferPrototype*>(prototype.asCell());
}

void register_buffer_class()
{
    // A function-local static runs the registration once, even if threads arrive together; later
    // calls do nothing.
    static const bool registered = [] {
        fill_prototype_rows();
        register_node_buffer_exports();
        Host::register_lazy_value(buffer_slots::constructor, make_class);
        Host::register_lazy_value(buffer_slots::prototype, [](GlobalObject* global, JSC::VM&) -> JSC::JSCell* {
            // Made with the constructor, which stores it.
            global->lazyValue(buffer_slots::constructor);
            // Read with lazyValueIfMade because this slot's own initialiser is running right now;
            // make_class has set the slot by then.
            return global->lazyValueIfMade(buffer_slots::prototype);
        });
        Host::register_lazy_value(buffer_slots::structure, [](GlobalObject* global, JSC::VM&) -> JSC::JSCell* {
            auto* constructor = buffer_constructor(global);
            // Derives from the engine's Uint8Array structure one whose prototype is
            // Buffer.prototype, so the cells stay ordinary Uint8Arrays to the engine.
            return JSC::InternalFunction::createSubclassStructure(global, constructor, global->typedArrayStructure(JSC::TypeUint8, false));
        });
        Host::register_lazy_value(buffer_slots::resizable_structure, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            return JSC::JSResizableOrGrowableSharedUint8Array::createStructure(vm, global, buffer_prototype(global));
        });
        Host::register_lazy_value(buffer_slots::slow_buffer, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            auto* function = JSC::JSFunction::create(vm, global, 0, "SlowBuffer"_s, bufferSlowBuffer, JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, bufferSlowBuffer);
            // SlowBuffer shares Buffer.prototype, so instanceof SlowBuffer holds for ordinary
            // Buffers of this global too.
            function->putDirect(vm, vm.propertyNames->prototype, buffer_prototype(global), fixed_attributes);
            return function;
        });
        Host::register_lazy_global("Buffer", Host::LazyGlobalKind::Value, buffer_slots::constructor);
        // The hooks are read, changed and written back whole, so the ones already set stay in
        // place.
        Host::RuntimeHooks hooks = Host::runtime_hooks();
        hooks.buffer_structure = [](GlobalObject* global) { return buffer_structure(global); };
        Host::set_runtime_hooks(hooks);
        return true;
    }();
    (void)registered;
}

}  // namespace kiv::buffer
