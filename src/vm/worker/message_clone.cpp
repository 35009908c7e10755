/*
 * Copies script values by writing them as tagged bytes and building them anew in the receiving
 * global object. Writer and Reader walk a value in the same order and number its objects alike, so
 * a repeated object or a cycle is just an index. What cannot be bytes, such as moved buffers,
 * shared memory, ports and blobs, travels in Extras, and the bytes hold its index there.
 * serialize_message checks the transfer list, writes the value, calls the transfer methods and
 * only then detaches buffers and ports. deserialize_message reads the value first and lists the
 * ports after it.
 */
#include "vm/worker/message_clone.h"
#include "vm/worker/plain_values.h"
#include "engine/error_code_cache.h"

#include <cstring>
#include <unistd.h>
#include <unordered_map>

#include <JavaScriptCore/BigIntObject.h>
#include <JavaScriptCore/BooleanObject.h>
#include <JavaScriptCore/DateInstance.h>
#include <JavaScriptCore/IteratorOperations.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSBigInt.h>
#include <JavaScriptCore/JSDataView.h>
#include <JavaScriptCore/JSGenericTypedArrayViewInlines.h>
#include <JavaScriptCore/JSMap.h>
#include <JavaScriptCore/JSMapInlines.h>
#include <JavaScriptCore/JSSet.h>
#include <JavaScriptCore/JSSetInlines.h>
#include <JavaScriptCore/JSTypedArrays.h>
#include <JavaScriptCore/JSWebAssemblyMemory.h>
#include <JavaScriptCore/JSWebAssemblyModule.h>
#include <JavaScriptCore/WasmMemory.h>
#include <JavaScriptCore/WasmModule.h>
#include <JavaScriptCore/NumberObject.h>
#include <JavaScriptCore/PropertyNameArray.h>
#include <JavaScriptCore/RegExpObject.h>
#include <JavaScriptCore/StringObject.h>
#include <wtf/text/SymbolRegistry.h>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/byte_view_create.h"
#include "engine/collection_entries.h"
#include "engine/byte_views.h"
#include "engine/vm_client_data.h"
#include "engine/vm_setup.h"
#include "engine/web_exceptions.h"
#include "engine/global_object.h"
#include "vm/worker/message_port.h"
#include "web/web_classes.h"
#include "web/web_globals.h"

namespace kiv::message_clone {

namespace {
// Set once at start-up, before any thread clones.
HostObjectReviver host_object_reviver = nullptr;
TransferableReviver transferable_reviver = nullptr;
}

// Gives back the reviver that was in place, so a caller can chain to it or restore it. While none
// is set, Writer does not ask objects for a description and Reader fails on TagHostObject.
HostObjectReviver register_host_object_reviver(HostObjectReviver reviver)
{
    return std::exchange(host_object_reviver, reviver);
}

// The sending side depends on this too: without a reviver, serialize_message refuses a script
// object in the transfer list even if it has a transfer method.
void register_transferable_reviver(TransferableReviver reviver)
{
    transferable_reviver = reviver;
}

// Only leaves a DataCloneError pending on the global; the caller still has to return its own
// failure value.
void throw_data_clone_error(JSC::JSGlobalObject* global, std::string_view message)
{
    JSGlobalObject::throw_value(global, JSGlobalObject::create_dom_exception(global, uint8_t(WebExceptionCode::DataCloneError), message));
}

namespace {

// The numbers are part of the byte format. They count up from 1 (TagNull is 2, TagTrue is 3), and
// a zero byte matches no case in Reader. A tag put in the middle would shift all that follow it
// and make bytes written earlier read as something else, so a new one belongs at the end.
enum Tag : uint8_t {
    TagUndefined = 1,
    TagNull,
    TagTrue,
    TagFalse,
    TagInt32,
    TagDouble,
    TagString,
    TagBigInt,
    TagObject,
    TagArray,
    // Marks a missing element inside a TagArray list. The array branch of Reader consumes it;
    // read() itself has no case for it and fails.
    TagHole,
    TagDate,
    TagRegExp,
    TagMap,
    TagSet,
    TagArrayBuffer,
    TagView,
    TagError,
    TagBackReference,
    // Closes the entries of maps and sets as well as property lists. Like TagHole it is consumed
    // by the loop that expects it, not by read().
    TagEndOfProperties,
    TagSparseArray,
    TagWrapper,
    // An index into the message's transferred contents, shared memory or ports.
    TagTransferredBuffer,
    TagSharedBuffer,
    TagSharedCopy,
    TagPort,
    TagBlob,
    TagWasmModule,
    TagWasmMemory,
    // A built-in class's object: its description follows.
    TagHostObject,
    // A transferred script object: its place in the transfer list, deserializeInfo and data.
    TagTransferable,
    // A DOMException: name, message and stack.
    TagDOMException,
};

// The method a transferable script object keeps under this registered symbol.
JSC::Identifier transfer_method_name(JSC::VM& vm)
{
    // The registry behind Symbol.for: script asking Symbol.for with this key gets the very same
    // symbol, so its classes can define the method without help from native code.
    Ref<WTF::RegisteredSymbolImpl> symbol = vm.symbolRegistry().symbolForKey("messaging_transfer_symbol"_s);
    return JSC::Identifier::fromUid(vm, &symbol.get());
}

// Goes out ahead of the root value. A change to what follows a tag needs a higher number here and
// a branch on m_version in Reader, as maps and sets have for their count.
constexpr uint32_t format_version = 3;
// Arrays longer than this with fewer elements than half their length travel as their elements only.
constexpr uint64_t sparse_array_length = 1024;
// Deeper structures fail instead of exhausting the native stack.
constexpr unsigned max_depth = 2000;

// Turns engine text into UTF-8 for the overload outside this unnamed namespace. The qualified call
// is needed, since the bare name would find only this function from here. The local CString must
// live until the call returns, as the view points into it.
void throw_data_clone_error(JSC::JSGlobalObject* global, const WTF::String& message)
{
    CString text = message.utf8();
    message_clone::throw_data_clone_error(global, std::string_view(text.data(), text.length()));
}

// A view counts as detached once its buffer is, because the memory it looked at is gone. An object
// that is neither a buffer nor a view gives false.
bool is_detached_buffer(JSC::JSObject* object)
{
    if (auto* buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(object))
        return buffer->impl()->isDetached();
    if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(object))
        return view->isDetached();
    return false;
}

// What a transfer list names, in its order.
struct TransferSet {
    // A buffer's place here is the index TagTransferredBuffer records. serialize_message later
    // fills Extras::transferred in this same order, so the two lists must stay in step.
    std::vector<JSC::JSArrayBuffer*> buffers;
    // Runs parallel to ports: entry i here is the script object of endpoint i there. Ports carried
    // by transferred script objects are appended behind those of the caller's list.
    std::vector<JSC::JSObject*> port_objects;
    std::vector<RefPtr<message_port::Endpoint>> ports;
    // Transferable script objects (kept alive by `results`), what their transfer method gave,
    // and the descriptors that now belong to the message: closed here unless the message took them.
    std::vector<JSC::JSObject*> script_objects;
    // Entry i belongs to script_objects[i]. The method is looked up once, while the list is
    // checked, and held here for the collector until it is called after the value has been
    // written.
    JSC::MarkedArgumentBuffer methods;
    // One entry for each script object whose transfer method has run, with -1 for an object that
    // gave no descriptor, so that places keep matching.
    std::vector<int> descriptors;

    // Covers the early returns of serialize_message: if the second of two script objects refuses,
    // the first one's descriptor is closed here. On success the list has been emptied by then and
    // nothing is closed.
    ~TransferSet()
    {
        for (int descriptor : descriptors)
            if (descriptor >= 0)
                ::close(descriptor);
    }
};

// Appends one value, depth first, to m_out. A false result comes with an exception pending and may
// leave half a value in the bytes, which the callers discard. Each message needs a Writer of its
// own, since object numbers start from zero in m_seen.
class Writer {
public:
    // Without extras nothing can travel beside the bytes, so WebAssembly modules and memories are
    // refused and shared memory is copied. With no transfer set, the checks for transferable
    // objects are skipped as well.
    Writer(JSC::JSGlobalObject* global, Bytes& out) : m_global(global), m_vm(global->vm()), m_out(out) {}
    Writer(JSC::JSGlobalObject* global, Bytes& out, Extras* extras, const TransferSet* transfer, Context context, Purpose purpose = {})
        : m_global(global), m_vm(global->vm()), m_out(out), m_extras(extras), m_transfer(transfer), m_context(context), m_purpose(purpose)
    {
    }

    // The version comes first, so that Reader can settle the layout before it meets a tag.
    bool write_root(JSC::JSValue value)
    {
        write_u32(format_version);
        return write(value, 0);
    }

private:
    void byte(uint8_t b) { m_out.push_back(b); }
    void write_u32(uint32_t v) { raw(&v, sizeof v); }
    void write_u64(uint64_t v) { raw(&v, sizeof v); }
    void write_double(double v) { raw(&v, sizeof v); }
    // Copies memory as it lies: numbers go out in the machine's own byte order and without
    // alignment, which is why the reading side uses memcpy instead of a cast pointer.
    void raw(const void* p, size_t n)
    {
        const auto* bytes = static_cast<const uint8_t*>(p);
        m_out.insert(m_out.end(), bytes, bytes + n);
    }
    // Length in code units, a width flag, then the units. The text "ab" takes 4 + 1 + 2 = 7 bytes,
    // and as 16-bit text 9. A null string goes out with length 0, so the bytes do not tell null
    // from empty.
    void write_string(const WTF::String& s)
    {
        bool latin1 = s.is8Bit();
        write_u32(s.length());
        byte(latin1 ? 1 : 0);
        if (latin1)
            raw(s.span8().data(), s.length());
        else
            raw(s.span16().data(), s.length() * sizeof(char16_t));
    }

    // "<shown> could not be cloned." in the wording scripts know.
    bool refuse(JSC::JSValue value)
    {
        // The symbol, function and proxy cases must come first: the last branch asks an object for
        // its class name, and a symbol is no object.
        auto scope = DECLARE_THROW_SCOPE(m_vm);
        WTF::String shown;
        if (value.isSymbol()) {
            shown = JSC::asSymbol(value)->descriptiveString();
        } else if (value.isCallable()) {
            // A function is shown by its source text. Getting that can throw, and then that
            // exception stands in place of the clone error.
            shown = value.toWTFString(m_global);
            RETURN_IF_EXCEPTION(scope, false);
        } else if (JSC::asObject(value)->type() == JSC::ProxyObjectType) {
            shown = "#<Object>"_s;
        } else {
            shown = makeString("#<"_s, JSC::asObject(value)->calculatedClassName(JSC::asObject(value)), '>');
        }
        // The scope hands over its duty to check before a call that throws. The engine's exception
        // validation would otherwise count the new exception as one this scope failed to look at.
        // The same pattern returns at the throws below.
        scope.release();
        throw_data_clone_error(m_global, makeString(shown, " could not be cloned."_s));
        return false;
    }

    // Writes a tag and its contents, calling itself with depth + 1 for nested values. The order of
    // the tests matters: primitives, then objects already seen, then the depth limit, then the
    // numbering, then special classes, and plain objects last. A new class has to be tested before
    // the plain object branch, or it would be refused there or lose its native state.
    bool write(JSC::JSValue value, unsigned depth)
    {
        auto scope = DECLARE_THROW_SCOPE(m_vm);
        if (value.isUndefined()) {
            byte(TagUndefined);
            return true;
        }
        if (value.isNull()) {
            byte(TagNull);
            return true;
        }
        if (value.isBoolean()) {
            byte(value.isTrue() ? TagTrue : TagFalse);
            return true;
        }
        // Small integers take 5 bytes instead of the 9 of a double. The bits are kept: -1 goes out
        // as 0xFFFFFFFF and Reader casts it back. Negative zero is not an int32 in the engine, so
        // it takes the double branch and keeps its sign.
        if (value.isInt32()) {
            byte(TagInt32);
            write_u32(static_cast<uint32_t>(value.asInt32()));
            return true;
        }
        if (value.isNumber()) {
            byte(TagDouble);
            write_double(value.asNumber());
            return true;
        }
        if (value.isString()) {
            // Text joined from pieces is put together only now, which can run out of memory, hence
            // the exception check.
            WTF::String text = JSC::asString(value)->value(m_global);
            RETURN_IF_EXCEPTION(scope, false);
            byte(TagString);
            write_string(text);
            return true;
        }
        if (value.isBigInt()) {
            // Decimal text of any length, parsed again by stringToBigInt in Reader.
            WTF::String text = value.toWTFString(m_global);
            RETURN_IF_EXCEPTION(scope, false);
            byte(TagBigInt);
            write_string(text);
            return true;
        }
        if (value.isSymbol() || value.isCallable())
            return refuse(value);
        if (!value.isObject())
            return refuse(value);

        JSC::JSObject* object = JSC::asObject(value);
        // Looked up before the depth test, so a cycle ends here at any depth. For an object a with
        // a.self = a, the object is number 0 and its property is written as a reference to 0.
        auto seen = m_seen.find(object);
        if (seen != m_seen.end()) {
            byte(TagBackReference);
            write_u32(seen->second);
            return true;
        }
        // The root has depth 0, so objects are written at depths 0 to 1999 and one first met at
        // 2000 fails. Primitives and references to earlier objects still pass at that depth.
        if (depth >= max_depth) {
            scope.release();
            throw_data_clone_error(m_global, "The object is nested too deeply to be cloned."_s);
            return false;
        }
        // The number is the count of objects seen before this one, given before the contents are
        // written. Reader has to add an entry for the same objects in the same order; a branch
        // that skips this or does it late would bend all later back references.
        m_seen.emplace(object, static_cast<uint32_t>(m_seen.size()));
        // A getter's fresh object is referenced by nothing else once written: a collection could
        // reuse its address for a later object, which would then be written as a back reference.
        m_seen_cells.append(object);

        if (web::Blob* blob = m_extras ? web::blob_of(bridge::encode(object)) : nullptr) {
            // A blob's bytes stay in this process.
            if (m_purpose.for_cross_process)
                return write_placeholder();
            // fs.openAsBlob's blobs watch their file from this thread: node does not clone them.
            if (blob->store && blob->store->has_snapshot()) {
                auto scope = DECLARE_THROW_SCOPE(m_vm);
                Host::throwErrorWithCode(m_global, scope, ErrorCode::ERR_INVALID_STATE_TypeError, "Invalid state: File-backed Blobs are not cloneable"_s);
                return false;
            }
            // Only a reference to the store and the window into it travel: a slice of 10 bytes at
            // offset 100 sends those two numbers, not the bytes. The index is taken before the
            // push, so it names the place about to be filled. The field order must match
            // read_blob.
            byte(TagBlob);
            write_u32(static_cast<uint32_t>(m_extras->blobs.size()));
            m_extras->blobs.push_back(blob->store);
            write_u64(blob->offset);
            write_u64(blob->size);
            write_string(blob->type.isNull() ? emptyString() : blob->type);
            byte(blob->is_file ? 1 : 0);
            // Tells a blob without a name from one whose name is empty. The name is written in
            // both cases, so the layout stays fixed.
            byte(blob->name.isNull() ? 0 : 1);
            write_string(blob->name.isNull() ? emptyString() : blob->name);
            write_double(blob->last_modified);
            return true;
        }
        // Compiled modules go to other threads and windows, shared memories to other threads only,
        // as references.
        if (auto* module = JSC::jsDynamicCast<JSC::JSWebAssemblyModule*>(object)) {
            // Needs the extras list to ride in; the bytes hold just its index. A copy within one
            // thread is refused like a value that cannot be cloned.
            if (!m_extras || m_context == Context::same_thread) {
                scope.release();
                return refuse(value);
            }
            byte(TagWasmModule);
            write_u32(static_cast<uint32_t>(m_extras->wasm_modules.size()));
            m_extras->wasm_modules.push_back(&module->module());
            return true;
        }
        if (auto* memory = JSC::jsDynamicCast<JSC::JSWebAssemblyMemory*>(object)) {
            JSC::SharedArrayBufferContents* contents = memory->memory().shared();
            // Only a memory created as shared, going to another thread, qualifies. An ordinary
            // memory has no shared contents that both sides could hold.
            if (!m_extras || m_context != Context::other_thread || memory->sharingMode() != JSC::MemorySharingMode::Shared || !contents) {
                scope.release();
                return refuse(value);
            }
            byte(TagWasmMemory);
            write_u32(static_cast<uint32_t>(m_extras->wasm_memories.size()));
            m_extras->wasm_memories.push_back(contents);
            return true;
        }
        // The raw double keeps an invalid date as well, since its NaN time passes through
        // unchanged.
        if (auto* date = JSC::jsDynamicCast<JSC::DateInstance*>(object)) {
            byte(TagDate);
            write_double(date->internalNumber());
            return true;
        }
        if (auto* regexp = JSC::jsDynamicCast<JSC::RegExpObject*>(object)) {
            byte(TagRegExp);
            write_string(regexp->regExp()->pattern());
            // Read as a property, so a replaced getter may run and throw. Only pattern and flags
            // travel; lastIndex is left out, and the copy starts at 0.
            JSC::JSValue flags = object->get(m_global, JSC::Identifier::fromString(m_vm, "flags"_s));
            RETURN_IF_EXCEPTION(scope, false);
            WTF::String flag_text = flags.toWTFString(m_global);
            RETURN_IF_EXCEPTION(scope, false);
            write_string(flag_text);
            return true;
        }
        // Has its own branch because message and stack are normally not enumerable, so
        // write_properties would pass over them.
        if (auto* error = JSC::jsDynamicCast<JSC::ErrorInstance*>(object))
            return write_error(error, depth);
        if (web::is_dom_exception(bridge::encode(object)))
            return write_dom_exception(object);

        // Objects with engine state that a plain copy would lose without a word.
        if (object->type() == JSC::ObjectType) {
            // The test for plain objects near the end accepts ObjectType, so these classes have to
            // be caught here by name, or they would arrive as objects without their inner state.
            const ASCIILiteral class_name = object->classInfo()->className;
            // URL and URLSearchParams are platform objects the standard does not let be copied.
            if (class_name == "Symbol"_s || class_name == "WeakRef"_s || class_name == "FinalizationRegistry"_s
                || class_name == "URL"_s || class_name == "URLSearchParams"_s) {
                scope.release();
                return refuse(value);
            }
        }
        // Asked before any bytes are read: a detached buffer has length 0 and could pass for an
        // empty one.
        if (is_detached_buffer(object)) {
            scope.release();
            throw_data_clone_error(m_global, "An ArrayBuffer is detached and could not be cloned."_s);
            return false;
        }

        EncodedJSValue encoded = bridge::encode(value);
        ArrayBufferViewRecord view;
        if (JSValue__asArrayBuffer(encoded, m_global, &view)) {
            // One call describes buffers and views alike; the cell type tells a buffer itself from
            // a view over one.
            if (view.cell_type == ByteViewType::ArrayBuffer) {
                auto* buffer = JSC::jsCast<JSC::JSArrayBuffer*>(object);
                if (view.shared) {
                    // Both sides then hold the same memory and see each other's writes. Any other
                    // context, or a writer without extras, falls through to the copy below.
                    if (m_extras && m_context == Context::other_thread) {
                        JSC::ArrayBufferContents contents;
                        if (!buffer->impl()->shareWith(contents)) {
                            scope.release();
                            return refuse(value);
                        }
                        byte(TagSharedBuffer);
                        write_u32(static_cast<uint32_t>(m_extras->shared.size()));
                        m_extras->shared.push_back(WTFMove(contents));
                        return true;
                    }
                    // Within one thread the memory is copied into a new SharedArrayBuffer.
                    byte(TagSharedCopy);
                    write_u64(view.byte_len);
                    raw(view.ptr, view.byte_len);
                    return true;
                }
                if (m_transfer) {
                    auto& moved = m_transfer->buffers;
                    // Compared by identity, not by contents. The buffer still has its bytes at
                    // this point, because serialize_message moves them only after writing
                    // succeeded, so a failure halfway leaves the sender's buffer usable. A view
                    // over a listed buffer gets here too, through the write of its buffer.
                    auto found = std::find(moved.begin(), moved.end(), buffer);
                    if (found != moved.end()) {
                        // The contents follow once the whole value is written.
                        byte(TagTransferredBuffer);
                        write_u32(static_cast<uint32_t>(found - moved.begin()));
                        return true;
                    }
                }
                byte(TagArrayBuffer);
                write_u64(view.byte_len);
                raw(view.ptr, view.byte_len);
                return true;
            }
            // A view travels as its place in its buffer, and the buffer as a value of its own, so
            // views over one buffer still share one.
            auto* array_view = JSC::jsCast<JSC::JSArrayBufferView*>(object);
            // A typed array may have no buffer object yet; asking for it makes one, and null
            // without an exception means there was no memory for it.
            JSC::JSArrayBuffer* buffer = array_view->possiblySharedJSBuffer(m_global);
            RETURN_IF_EXCEPTION(scope, false);
            if (!buffer) {
                JSC::throwOutOfMemoryError(m_global, scope);
                return false;
            }
            // Kind, offset and length, then the buffer as the next value. If the view is object 4,
            // a buffer not seen before becomes object 5. The whole buffer travels, not just the
            // window: a view of 4 bytes over a buffer of 1024 sends all 1024.
            byte(TagView);
            byte(static_cast<uint8_t>(view.cell_type));
            write_u64(array_view->byteOffset());
            write_u64(view.byte_len);
            scope.release();
            return write(buffer, depth + 1);
        }

        // A map's or set's entries as its table holds them (script cannot reach them through a
        // replaced iterator), copied first: writing one may run a getter that changes the table.
        if (auto* map = JSC::jsDynamicCast<JSC::JSMap*>(object)) {
            JSC::MarkedArgumentBuffer entries;
            collection_entries(m_vm, map, entries);
            // The marked buffer does not throw when it cannot grow, it only remembers that it
            // failed. Without this check a shortened list would be written as if it were complete.
            if (entries.hasOverflowed()) {
                JSC::throwOutOfMemoryError(m_global, scope);
                return false;
            }
            byte(TagMap);
            // Keys and values lie side by side, so 6 slots make 3 entries. Reader uses the number
            // to size its table; the end tag is what closes the list.
            write_u32(static_cast<uint32_t>(entries.size() / 2));
            for (size_t i = 0; i < entries.size(); i++) {
                if (!write(entries.at(i), depth + 1))
                    return false;
            }
            byte(TagEndOfProperties);
            return true;
        }
        if (auto* set = JSC::jsDynamicCast<JSC::JSSet*>(object)) {
            JSC::MarkedArgumentBuffer items;
            collection_entries(m_vm, set, items);
            if (items.hasOverflowed()) {
                JSC::throwOutOfMemoryError(m_global, scope);
                return false;
            }
            byte(TagSet);
            // One slot for each item here, so unlike a map's the count is not halved.
            write_u32(static_cast<uint32_t>(items.size()));
            for (size_t i = 0; i < items.size(); i++) {
                if (!write(items.at(i), depth + 1))
                    return false;
            }
            byte(TagEndOfProperties);
            return true;
        }

        // Proxies stay behind, also those of arrays.
        if (object->type() == JSC::ProxyObjectType) {
            // An array test looks through a proxy at its target, so proxies have to be turned away
            // before the array branch below.
            scope.release();
            return refuse(value);
        }
        // Number, String, Boolean and BigInt objects: the primitive they wrap, wrapped again.
        if (object->inherits<JSC::NumberObject>() || object->inherits<JSC::StringObject>() || object->inherits<JSC::BooleanObject>() || object->inherits<JSC::BigIntObject>()) {
            // The wrapper has taken its number already, and the primitive inside takes none.
            // Reader can therefore add the wrapper after reading the inner value and still agree
            // on the numbering.
            byte(TagWrapper);
            return write(JSC::jsCast<JSC::JSWrapperObject*>(object)->internalValue(), depth + 1);
        }

        if (JSC::isArray(m_global, object)) {
            RETURN_IF_EXCEPTION(scope, false);
            uint64_t length = object->get(m_global, m_vm.propertyNames->length).toLength(m_global);
            RETURN_IF_EXCEPTION(scope, false);
            // Only arrays the engine stores with array storage can be sparse: others hold every
            // element below their length, and listing their names would cost as much as the copy.
            if (length > sparse_array_length && JSC::hasAnyArrayStorage(object->indexingType())) {
                JSC::PropertyNameArray names(m_vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
                JSC::JSObject::getOwnPropertyNames(object, m_global, names, JSC::DontEnumPropertiesMode::Exclude);
                RETURN_IF_EXCEPTION(scope, false);
                // Counts only names that are array indices, such as "7" but not "label". With
                // length 5000 and 3 elements, 3 < 2500 chooses the sparse form; with 3000 elements
                // the dense form is kept, and holes cost one byte each.
                uint64_t elements = 0;
                for (const JSC::Identifier& name : names)
                    elements += JSC::parseIndex(name).has_value();
                if (elements < length / 2) {
                    // Its length, then every property, elements included, as an object's.
                    byte(TagSparseArray);
                    // An array's length is at most 2^32 - 1, so 32 bits hold it.
                    write_u32(static_cast<uint32_t>(length));
                    scope.release();
                    return write_properties(object, depth, false);
                }
            }
            byte(TagArray);
            // The length is fixed from here on, and exactly that many entries must follow. If a
            // getter shortens the array meanwhile, the missing elements are written as holes.
            write_u32(static_cast<uint32_t>(length));
            for (uint64_t i = 0; i < length; ++i) {
                bool has = object->hasProperty(m_global, static_cast<uint32_t>(i));
                RETURN_IF_EXCEPTION(scope, false);
                // A hole is kept apart from an element that is undefined: [1, , undefined] becomes
                // an integer, a hole and an undefined.
                if (!has) {
                    byte(TagHole);
                    continue;
                }
                JSC::JSValue element = object->get(m_global, static_cast<uint32_t>(i));
                RETURN_IF_EXCEPTION(scope, false);
                if (!write(element, depth + 1))
                    return false;
            }
            // Named properties of an array travel with it, as for objects.
            return write_properties(object, depth, true);
        }

        // Transferred script objects: by their place in the transfer list (what their transfer
        // method gives travels beside the bytes).
        if (m_transfer) {
            auto& objects = m_transfer->script_objects;
            auto found = std::find(objects.begin(), objects.end(), object);
            if (found != objects.end()) {
                byte(TagTransferable);
                // Counts script objects only: in a transfer list of a buffer, a port and this
                // object, the index is 0. It picks the entry of transferable_data that
                // serialize_message adds later.
                write_u32(static_cast<uint32_t>(found - objects.begin()));
                return true;
            }
        }
        // Message ports: by their place in the transfer list; one not listed cannot travel.
        if (m_transfer) {
            auto& ports = m_transfer->port_objects;
            auto found = std::find(ports.begin(), ports.end(), object);
            if (found != ports.end()) {
                byte(TagPort);
                // An index among the ports alone, matching Extras::ports. Buffers and script
                // objects in the same transfer list do not count.
                write_u32(static_cast<uint32_t>(found - ports.begin()));
                return true;
            }
        }
        if (auto* host = JSC::jsDynamicCast<Host::GlobalObject*>(m_global); host && message_port::is_port(host, object)) {
            scope.release();
            throw_missing_transferable();
            return false;
        }

        // Plain objects only: native wrappers, promises, weak collections and proxies stay behind.
        JSC::JSType type = object->type();
        // Classes with an engine type of their own stop here. Some engine classes share ObjectType
        // with ordinary objects, which is why class names were checked earlier.
        if (type != JSC::ObjectType && type != JSC::FinalObjectType) {
            scope.release();
            return refuse(value);
        }
        // An object directly under Object.prototype is taken for plain data and not asked, which
        // spares literals the lookup. For others the method may be inherited; having it means the
        // object wanted to be moved but was not in the transfer list. The listed ones have
        // returned already.
        if (m_transfer && object->getPrototypeDirect() != m_global->objectPrototype()) {
            JSC::JSValue transfer = object->get(m_global, transfer_method_name(m_vm));
            RETURN_IF_EXCEPTION(scope, false);
            if (transfer.isCallable()) {
                scope.release();
                throw_missing_transferable();
                return false;
            }
        }
        // The method sits under a private name, which script cannot reach by a string or a symbol
        // of its own. Its answer is an ordinary value that stands for the object, and undefined
        // means there is nothing special, so the object goes on as a plain one.
        if (host_object_reviver && object->getPrototypeDirect() != m_global->objectPrototype()) {
            JSC::JSValue describe = object->get(m_global, WebCore::JSVMClientData::from(m_vm)->builtinNames().kivStructuredClonePrivateName());
            RETURN_IF_EXCEPTION(scope, false);
            if (describe.isCallable()) {
                JSC::MarkedArgumentBuffer none;
                JSC::JSValue description = JSC::call(m_global, describe, JSC::getCallData(describe), object, none);
                RETURN_IF_EXCEPTION(scope, false);
                if (!description.isUndefined()) {
                    switch (host_object_fit(description)) {
                    case HostObjectFit::Written:
                        break;
                    case HostObjectFit::Placeholder:
                        return write_placeholder();
                    case HostObjectFit::Refused:
                        scope.release();
                        return refuse(value);
                    case HostObjectFit::Thrown:
                        return false;
                    }
                    // The object keeps the number it got above, and the description gets the next
                    // one if it is an object. Reader reserves a place to match.
                    byte(TagHostObject);
                    scope.release();
                    return write(description, depth + 1);
                }
            }
        }
        byte(TagObject);
        return write_properties(object, depth, false);
    }

    // An empty plain object in the place of a value that may not go where the copy goes.
    bool write_placeholder()
    {
        // Reader makes one object from this, which answers to the number the replaced value
        // already took. Leaving the value out altogether would shift the later numbers.
        byte(TagObject);
        byte(TagEndOfProperties);
        return true;
    }

    // A description is [kind, ...]: a BlockList's rules live in this process only, and a key that
    // cannot be extracted may not be kept ([3] of a CryptoKey's is its extractable flag).
    enum class HostObjectFit : uint8_t { Written, Placeholder, Refused, Thrown };
    // An ordinary message passes without a look at the description. For storage, a description
    // with "CryptoKey" first and false at index 3 is Refused, while going to another process it is
    // Written. A "BlockList" gives Placeholder for either purpose. Thrown means an exception is
    // already pending and must not be replaced by another.
    HostObjectFit host_object_fit(JSC::JSValue description)
    {
        if (!m_purpose.for_storage && !m_purpose.for_cross_process)
            return HostObjectFit::Written;
        auto scope = DECLARE_THROW_SCOPE(m_vm);
        auto* array = JSC::jsDynamicCast<JSC::JSArray*>(description);
        if (!array)
            return HostObjectFit::Written;
        JSC::JSValue kind = array->getIndex(m_global, 0);
        RETURN_IF_EXCEPTION(scope, HostObjectFit::Thrown);
        if (!kind.isString())
            return HostObjectFit::Written;
        WTF::String name = JSC::asString(kind)->value(m_global);
        RETURN_IF_EXCEPTION(scope, HostObjectFit::Thrown);
        if (name == "BlockList"_s)
            return HostObjectFit::Placeholder;
        if (name == "CryptoKey"_s && m_purpose.for_storage) {
            JSC::JSValue extractable = array->getIndex(m_global, 3);
            RETURN_IF_EXCEPTION(scope, HostObjectFit::Thrown);
            if (!extractable.toBoolean(m_global))
                return HostObjectFit::Refused;
        }
        return HostObjectFit::Written;
    }

    // A TypeError with a code property of its own, so a script can recognise the case without
    // comparing the message text.
    void throw_missing_transferable()
    {
        JSC::JSObject* error = JSC::createTypeError(m_global, "Object that needs transfer was found in message but not listed in transferList"_s);
        error->putDirect(m_vm, JSC::Identifier::fromString(m_vm, "code"_s), JSC::jsString(m_vm, WTF::String("ERR_MISSING_TRANSFERABLE_IN_TRANSFER_LIST"_s)));
        JSGlobalObject::throw_value(m_global, bridge::encode(error));
    }

    // Writes own enumerable properties with string names; symbol keys are left out. Values are
    // read with get, so a getter runs and the copy receives its result as plain data. The names
    // are collected first, so properties a getter adds meanwhile are not visited.
    bool write_properties(JSC::JSObject* object, unsigned depth, bool skip_indices)
    {
        auto scope = DECLARE_THROW_SCOPE(m_vm);
        JSC::PropertyNameArray names(m_vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
        // An array's elements went before: listing them again would make a name for each.
        if (skip_indices)
            object->getOwnNonIndexPropertyNames(m_global, names, JSC::DontEnumPropertiesMode::Exclude);
        else
            JSC::JSObject::getOwnPropertyNames(object, m_global, names, JSC::DontEnumPropertiesMode::Exclude);
        RETURN_IF_EXCEPTION(scope, false);
        for (const JSC::Identifier& name : names) {
            if (skip_indices && JSC::parseIndex(name))
                continue;
            JSC::JSValue property = object->get(m_global, name);
            RETURN_IF_EXCEPTION(scope, false);
            // The tag in front lets Reader tell another name from the end of the list. An object
            // with a = 1 takes 14 bytes: 1 for TagObject, 1 + 4 + 1 + 1 for the name, 1 + 4 for
            // the number and 1 for the end tag.
            byte(TagString);
            write_string(name.string());
            if (!write(property, depth + 1))
                return false;
        }
        byte(TagEndOfProperties);
        return true;
    }

    // Serializable by the standard: the copy is a DOMException of the same name and message (its
    // legacy code follows from the name).
    bool write_dom_exception(JSC::JSObject* exception)
    {
        // All fields are read before the tag goes out. Name and message are fetched with get,
        // which finds accessors on the prototype.
        auto scope = DECLARE_THROW_SCOPE(m_vm);
        WTF::String text[2];
        const JSC::Identifier* names[] = { &m_vm.propertyNames->name, &m_vm.propertyNames->message };
        for (size_t i = 0; i < 2; ++i) {
            JSC::JSValue field = exception->get(m_global, *names[i]);
            RETURN_IF_EXCEPTION(scope, false);
            text[i] = field.toWTFString(m_global);
            RETURN_IF_EXCEPTION(scope, false);
        }
        // Looks only at the exception's own storage. If there is no string there, an empty one is
        // written and Reader leaves the copy's stack alone.
        JSC::JSValue stack = exception->getDirect(m_vm, m_vm.propertyNames->stack);
        WTF::String stack_text;
        if (stack && stack.isString()) {
            stack_text = stack.toWTFString(m_global);
            RETURN_IF_EXCEPTION(scope, false);
        }
        byte(TagDOMException);
        write_string(text[0]);
        write_string(text[1]);
        write_string(stack_text);
        return true;
    }

    // Writes name, message, stack and an optional cause. Other own properties of the error, such
    // as a code, do not travel.
    bool write_error(JSC::ErrorInstance* error, unsigned depth)
    {
        auto scope = DECLARE_THROW_SCOPE(m_vm);
        // The early returns leave the lambda, not write_error, so its result has to be tested. A
        // field that is undefined leaves the text null and is written with length 0.
        auto read = [&](const JSC::Identifier& name, WTF::String& text) {
            JSC::JSValue field = error->get(m_global, name);
            RETURN_IF_EXCEPTION(scope, false);
            if (field.isUndefined())
                return true;
            text = field.toWTFString(m_global);
            RETURN_IF_EXCEPTION(scope, false);
            return true;
        };
        WTF::String name, message, stack;
        if (!read(m_vm.propertyNames->name, name) || !read(m_vm.propertyNames->message, message) || !read(m_vm.propertyNames->stack, stack))
            return false;
        byte(TagError);
        write_string(name);
        write_string(message);
        write_string(stack);
        // An own cause of undefined still counts, since only a missing property gives an empty
        // value. The byte that follows keeps that difference.
        JSC::JSValue cause = error->getDirect(m_vm, m_vm.propertyNames->cause);
        byte(cause ? 1 : 0);
        if (cause)
            return write(cause, depth + 1);
        return true;
    }

    JSC::JSGlobalObject* m_global;
    JSC::VM& m_vm;
    Bytes& m_out;
    // Null when only bytes may be produced. It is appended to while writing, and a Writer for a
    // nested description shares it, so indices run on across both.
    Extras* m_extras = nullptr;
    // Borrowed from serialize_message, which must keep it alive as long as the Writer. It also
    // grows between the root's Writer and those of the descriptions.
    const TransferSet* m_transfer = nullptr;
    Context m_context = Context::same_thread;
    Purpose m_purpose;
    // From an object to the number it was given when first met.
    std::unordered_map<JSC::JSObject*, uint32_t> m_seen;
    // Keeps every object of m_seen alive until the message is written.
    JSC::MarkedArgumentBuffer m_seen_cells;
};

// Rebuilds a value from what Writer produced. An empty JSValue means failure with an exception
// pending, while undefined is a proper result. Branches that make an object add it to m_objects
// once, in the place Writer numbered it. Reading moves ports and transferred buffers out of the
// extras, so those can be had only once.
class Reader {
public:
    Reader(JSC::JSGlobalObject* global, const Bytes& bytes, Extras* extras = nullptr) : m_global(global), m_vm(global->vm()), m_bytes(bytes), m_extras(extras) {}

    JSC::JSValue read_root()
    {
        uint32_t version = 0;
        // Version 2 bytes (written before maps and sets carried their entry count) still read.
        if (!read_u32(version) || version < 2 || version > format_version)
            return fail();
        // Kept for the map and set branches, the places where versions 2 and 3 differ.
        m_version = version;
        JSC::JSValue value = read(0);
        // Bytes left over mean the two sides disagree on the layout somewhere, so the value is not
        // handed out even though it was read to its end.
        if (value && m_at != m_bytes.size())
            return fail();
        return value;
    }

    // Every port of the transfer list in its order, those the value holds and those it does not:
    // an array, or undefined when the message moved no port. Empty with an exception pending.
    JSC::JSValue ports()
    {
        // Carried ports lie at the end of the list and belong to script objects, so they are not
        // reported: of 3 ports with 1 carried, the first 2 are listed. The comparison also keeps
        // the subtraction below from going under zero.
        if (!m_extras || m_extras->ports.size() <= m_extras->carried_ports)
            return JSC::jsUndefined();
        auto scope = DECLARE_THROW_SCOPE(m_vm);
        auto* host = JSC::jsDynamicCast<Host::GlobalObject*>(m_global);
        JSC::MarkedArgumentBuffer list;
        for (size_t i = 0; i < m_extras->ports.size() - m_extras->carried_ports; ++i) {
            // A port the value already holds is reused, so script finds the same object in both
            // places. Its endpoint has been moved out, so it could not be made a second time. This
            // is why ports() has to run after read_root().
            JSC::JSValue port = i < m_made_ports.size() && m_made_ports[i] ? JSC::JSValue(m_made_ports[i]) : JSC::jsNull();
            if (port.isNull() && m_extras->ports[i] && host) {
                port = message_port::make_port(host, WTFMove(m_extras->ports[i]));
                RETURN_IF_EXCEPTION(scope, JSC::JSValue());
                if (!port.isObject())
                    port = JSC::jsNull();
            }
            list.append(port);
        }
        if (list.hasOverflowed()) {
            JSC::throwOutOfMemoryError(m_global, scope);
            return JSC::JSValue();
        }
        return JSC::constructArray(m_global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), list);
    }

private:
    JSC::JSValue fail()
    {
        // Only the first failure throws, and an exception already pending is kept. Callers can
        // thus return fail() at any level without hiding the first cause.
        if (!m_failed) {
            m_failed = true;
            auto scope = DECLARE_THROW_SCOPE(m_vm);
            if (!scope.exception())
                throw_data_clone_error(m_global, "The message could not be read."_s);
        }
        return JSC::JSValue();
    }

    // Subtracts instead of adding: m_at stays within the size, whereas m_at + n could wrap for a
    // huge length taken from the bytes.
    bool has(size_t n) const { return m_bytes.size() - m_at >= n; }
    bool read_byte(uint8_t& b)
    {
        if (!has(1))
            return false;
        b = m_bytes[m_at++];
        return true;
    }
    // Consumes nothing when too few bytes are left. memcpy is needed because the value may start
    // at any address.
    template<typename T> bool read_raw(T& v)
    {
        if (!has(sizeof v))
            return false;
        std::memcpy(&v, m_bytes.data() + m_at, sizeof v);
        m_at += sizeof v;
        return true;
    }
    bool read_u32(uint32_t& v) { return read_raw(v); }
    bool read_string(WTF::String& out)
    {
        uint32_t length = 0;
        uint8_t latin1 = 0;
        if (!read_u32(length) || !read_byte(latin1))
            return false;
        // Widened before the multiplication, so a length of 0xFFFFFFFF does not wrap in 32 bits.
        // The size is then held against the bytes left before anything is allocated for it.
        size_t size = latin1 ? length : size_t(length) * sizeof(char16_t);
        if (!has(size))
            return false;
        if (latin1) {
            out = WTF::String(std::span<const LChar>(reinterpret_cast<const LChar*>(m_bytes.data() + m_at), length));
        } else {
            // The units may start at an odd address in the message, so they are copied into
            // aligned storage before being read as 16-bit values.
            std::vector<char16_t> units(length);
            std::memcpy(units.data(), m_bytes.data() + m_at, size);
            out = WTF::String(std::span<const char16_t>(units.data(), length));
        }
        m_at += size;
        return true;
    }

    // A new map's or set's table made big enough for the `count` entries written, so that
    // reading them grows it no more. The count only sizes it: at most one entry per two bytes
    // left (each takes at least that), and the entries read are what the map holds.
    template<typename Table>
    bool reserve(Table* table, uint32_t count)
    {
        using Helper = typename Table::Helper;
        // With 100 bytes left, a count of a million is cut to 50, so a wrong count cannot ask for
        // a huge table. A version 2 message leaves the count at 0 and keeps the table it has.
        count = std::min<size_t>(count, (m_bytes.size() - m_at) / 2);
        if (count <= Helper::InitialCapacity / 2)
            return true;
        // The table grows once it is half full, three quarters from LargeCapacity on.
        typename Helper::TableSize capacity = Helper::InitialCapacity;
        // Doubles until the count fits without another growth. Starting from 8 and below
        // LargeCapacity, 20 entries go over 16 and 32 to 64, the first size of which 20 is at most
        // half. The upper limit stops the doubling before it could wrap.
        while (capacity < (1u << 30) && (capacity < Helper::LargeCapacity ? count > capacity / 2 : count > capacity / 4 * 3))
            capacity *= 2;
        auto scope = DECLARE_THROW_SCOPE(m_vm);
        auto* storage = Helper::tryCreate(m_global, 0, 0, capacity);
        RETURN_IF_EXCEPTION(scope, false);
        // Replaces the storage outright, so this is right only for a new table without entries;
        // the callers reserve before they read the first one.
        table->m_storage.set(m_vm, table, storage);
        return true;
    }

    // Gives the object the next number and keeps it alive for the collector. Containers have to be
    // remembered before their contents are read, so that a member can refer back to them.
    JSC::JSValue remember(JSC::JSObject* object)
    {
        m_objects.append(object);
        return object;
    }

    // The counterpart of Writer's write: one tag, then what that tag promises. Nested calls that
    // fail have thrown already, so their empty result is passed on without a new fail().
    JSC::JSValue read(unsigned depth)
    {
        auto scope = DECLARE_THROW_SCOPE(m_vm);
        // Slightly looser than Writer, which stops objects at max_depth, so what Writer accepts is
        // not turned away here. It bounds the recursion for any other bytes.
        if (depth > max_depth + 1)
            return fail();
        uint8_t tag = 0;
        if (!read_byte(tag))
            return fail();
        switch (tag) {
        case TagUndefined: return JSC::jsUndefined();
        case TagNull: return JSC::jsNull();
        case TagTrue: return JSC::jsBoolean(true);
        case TagFalse: return JSC::jsBoolean(false);
        case TagInt32: {
            uint32_t v = 0;
            if (!read_u32(v))
                return fail();
            return JSC::jsNumber(static_cast<int32_t>(v));
        }
        case TagDouble: {
            double v = 0;
            if (!read_raw(v))
                return fail();
            return JSC::jsNumber(v);
        }
        case TagString: {
            WTF::String text;
            if (!read_string(text))
                return fail();
            return JSC::jsString(m_vm, text);
        }
        case TagBigInt: {
            WTF::String text;
            if (!read_string(text))
                return fail();
            JSC::JSValue big = JSC::JSBigInt::stringToBigInt(m_global, text);
            RETURN_IF_EXCEPTION(scope, JSC::JSValue());
            if (!big)
                return fail();
            return big;
        }
        case TagBackReference: {
            uint32_t index = 0;
            // Only objects numbered so far can be named; an index beyond them fails.
            if (!read_u32(index) || index >= m_objects.size())
                return fail();
            return m_objects.at(index);
        }
        case TagDate: {
            double time = 0;
            if (!read_raw(time))
                return fail();
            return remember(JSC::DateInstance::create(m_vm, m_global->dateStructure(), time));
        }
        case TagRegExp: {
            WTF::String pattern, flag_text;
            if (!read_string(pattern) || !read_string(flag_text))
                return fail();
            auto flags = JSC::Yarr::parseFlags(flag_text);
            if (!flags)
                return fail();
            JSC::RegExp* regexp = JSC::RegExp::create(m_vm, pattern, *flags);
            // The engine creates a RegExp even for a pattern that does not compile and keeps the
            // error inside, so validity has to be asked before an object is made from it.
            if (!regexp->isValid())
                return fail();
            return remember(JSC::RegExpObject::create(m_vm, m_global->regExpStructure(), regexp));
        }
        case TagError: return read_error(depth);
        case TagDOMException: return read_dom_exception();
        case TagArrayBuffer: {
            uint64_t length = 0;
            // The length comes from the bytes and is compared with what is left before the pointer
            // is passed on.
            if (!read_raw(length) || !has(length))
                return fail();
            EncodedJSValue buffer = JSArrayBuffer__createFromBytes(m_global, m_bytes.data() + m_at, length);
            RETURN_IF_EXCEPTION(scope, JSC::JSValue());
            m_at += length;
            return remember(JSC::asObject(bridge::decode(buffer)));
        }
        case TagTransferredBuffer:
        case TagSharedBuffer: {
            uint32_t index = 0;
            if (!read_u32(index) || !m_extras)
                return fail();
            RefPtr<JSC::ArrayBuffer> buffer;
            if (tag == TagSharedBuffer) {
                if (index >= m_extras->shared.size())
                    return fail();
                JSC::ArrayBufferContents contents;
                // Takes another reference and leaves the entry in place, so several receivers of
                // the same extras can each open the memory.
                m_extras->shared[index].shareWith(contents);
                buffer = JSC::ArrayBuffer::create(WTFMove(contents));
            } else {
                if (index >= m_extras->transferred.size() || !m_extras->transferred[index])
                    return fail();
                // Moved out, not shared: the receiver becomes the only owner of the memory. The
                // test above turns away an entry whose contents are gone.
                buffer = JSC::ArrayBuffer::create(WTFMove(m_extras->transferred[index]));
            }
            JSC::Structure* structure = m_global->arrayBufferStructure(buffer->sharingMode());
            return remember(JSC::JSArrayBuffer::create(m_vm, structure, WTFMove(buffer)));
        }
        case TagSharedCopy: {
            uint64_t length = 0;
            if (!read_raw(length) || !has(length))
                return fail();
            // Copies the bytes and gives null when memory is short, which is reported as such and
            // not as an unreadable message.
            RefPtr<JSC::ArrayBuffer> buffer = JSC::ArrayBuffer::tryCreate(std::span<const uint8_t>(m_bytes.data() + m_at, length));
            if (!buffer) {
                JSC::throwOutOfMemoryError(m_global, scope);
                return JSC::JSValue();
            }
            // Has to happen before the wrapper is made, whose structure is the one for shared
            // buffers.
            buffer->makeShared();
            m_at += length;
            return remember(JSC::JSArrayBuffer::create(m_vm, m_global->arrayBufferStructure(JSC::ArrayBufferSharingMode::Shared), WTFMove(buffer)));
        }
        case TagPort: {
            uint32_t index = 0;
            auto* host = JSC::jsDynamicCast<Host::GlobalObject*>(m_global);
            if (!read_u32(index) || !m_extras || index >= m_extras->ports.size() || !m_extras->ports[index] || !host)
                return fail();
            JSC::JSValue port = message_port::make_port(host, WTFMove(m_extras->ports[index]));
            RETURN_IF_EXCEPTION(scope, JSC::JSValue());
            if (!port.isObject())
                return fail();
            // Ports appear in the order the value holds them, which need not be the list's. If
            // port 2 comes first, the list grows to 3 with null at 0 and 1, and ports() fills
            // those later.
            if (m_made_ports.size() <= index)
                m_made_ports.resize(index + 1, nullptr);
            m_made_ports[index] = JSC::asObject(port);
            return remember(JSC::asObject(port));
        }
        case TagBlob: return read_blob();
        case TagWasmModule:
        case TagWasmMemory: {
            uint32_t index = 0;
            if (!read_u32(index) || !m_extras)
                return fail();
            if (tag == TagWasmModule) {
                if (index >= m_extras->wasm_modules.size() || !m_extras->wasm_modules[index])
                    return fail();
                // Takes a reference to the compiled module, so the receiver does not compile it
                // again and the extras keep theirs.
                Ref<JSC::Wasm::Module> module = *m_extras->wasm_modules[index];
                auto* result = JSC::JSWebAssemblyModule::create(m_vm, m_global->webAssemblyModuleStructure(), WTFMove(module));
                RETURN_IF_EXCEPTION(scope, JSC::JSValue());
                return remember(result);
            }
            if (index >= m_extras->wasm_memories.size() || !m_extras->wasm_memories[index])
                return fail();
            auto* result = JSC::JSWebAssemblyMemory::create(m_vm, m_global->webAssemblyMemoryStructure());
            RETURN_IF_EXCEPTION(scope, JSC::JSValue());
            // A local reference, so that the callback captures the VM and not this Reader, which
            // is gone by the time the memory grows.
            JSC::VM& vm = m_vm;
            Ref<JSC::Wasm::Memory> memory = JSC::Wasm::Memory::create(m_vm, *m_extras->wasm_memories[index], [&vm, result](JSC::Wasm::Memory::GrowSuccess, JSC::PageCount old_count, JSC::PageCount new_count) {
                result->growSuccessCallback(vm, old_count, new_count);
            });
            // The script object comes first because the callback needs it, and the memory is
            // attached to it last.
            result->adopt(WTFMove(memory));
            return remember(result);
        }
        case TagView: return read_view(depth);
        case TagHostObject: {
            if (!host_object_reviver)
                return fail();
            // The object's place comes before its description's, as when it was written.
            size_t place = m_objects.size();
            // Holds the number until the revived object exists. If the object is number 0, an
            // array describing it has to become number 1; adding the object afterwards would swap
            // the two. Until then the place reads as undefined.
            m_objects.append(JSC::jsUndefined());
            JSC::JSValue description = read(depth + 1);
            if (!description)
                return JSC::JSValue();
            JSC::JSValue revived = bridge::decode(host_object_reviver(m_global, bridge::encode(description)));
            RETURN_IF_EXCEPTION(scope, JSC::JSValue());
            if (!revived)
                return fail();
            m_objects.set(place, revived);
            return revived;
        }
        case TagTransferable: {
            uint32_t index = 0;
            if (!read_u32(index) || !transferable_reviver || !m_extras || index >= m_extras->transferable_data.size())
                return fail();
            // The description is a message of its own, with a version and object numbers from
            // zero, hence a second Reader. It shares the extras, so indices of ports and buffers
            // inside it mean the same lists.
            Reader described(m_global, m_extras->transferable_data[index], m_extras);
            JSC::JSValue description = described.read_root();
            if (!description)
                return JSC::JSValue();
            // Element 0 is deserializeInfo and element 1 is data, as serialize_message paired
            // them.
            JSC::JSValue info = description.get(m_global, 0u);
            RETURN_IF_EXCEPTION(scope, JSC::JSValue());
            JSC::JSValue data = description.get(m_global, 1u);
            RETURN_IF_EXCEPTION(scope, JSC::JSValue());
            if (!info.isString())
                return fail();
            JSC::JSValue revived = bridge::decode(transferable_reviver(m_global, bridge::encode(info), bridge::encode(data)));
            RETURN_IF_EXCEPTION(scope, JSC::JSValue());
            if (!revived || !revived.isObject())
                return fail();
            // The new object owns the descriptor now.
            m_extras->descriptors[index] = -1;
            return remember(JSC::asObject(revived));
        }
        case TagWrapper: {
            JSC::JSValue inner = read(depth + 1);
            if (!inner)
                return JSC::JSValue();
            // An object here would have taken a number before its wrapper, and undefined or null
            // cannot be wrapped, so only the four primitive kinds that Writer sends are let
            // through.
            if (!inner.isNumber() && !inner.isString() && !inner.isBoolean() && !inner.isBigInt())
                return fail();
            JSC::JSObject* wrapper = inner.toObject(m_global);
            RETURN_IF_EXCEPTION(scope, JSC::JSValue());
            return remember(wrapper);
        }
        case TagMap: {
            uint32_t count = 0;
            // Version 2 bytes have no count at this place. Reading one anyway would swallow the
            // first key.
            if (m_version >= 3 && !read_u32(count))
                return fail();
            JSC::JSMap* map = JSC::JSMap::create(m_vm, m_global->mapStructure());
            // Remembered while still empty, so a map that contains itself finds its own number.
            remember(map);
            if (!reserve(map, count))
                return JSC::JSValue();
            while (true) {
                if (!has(1))
                    return fail();
                // Only looked at, not consumed, because any other value is the tag of the next
                // key, which read() has to see.
                if (m_bytes[m_at] == TagEndOfProperties) {
                    ++m_at;
                    return map;
                }
                JSC::JSValue key = read(depth + 1);
                if (!key)
                    return JSC::JSValue();
                JSC::JSValue item = read(depth + 1);
                if (!item)
                    return JSC::JSValue();
                map->set(m_global, key, item);
                RETURN_IF_EXCEPTION(scope, JSC::JSValue());
            }
        }
        case TagSet: {
            uint32_t count = 0;
            if (m_version >= 3 && !read_u32(count))
                return fail();
            JSC::JSSet* set = JSC::JSSet::create(m_vm, m_global->setStructure());
            remember(set);
            if (!reserve(set, count))
                return JSC::JSValue();
            // As for a map, but with a single value in each round.
            while (true) {
                if (!has(1))
                    return fail();
                if (m_bytes[m_at] == TagEndOfProperties) {
                    ++m_at;
                    return set;
                }
                JSC::JSValue item = read(depth + 1);
                if (!item)
                    return JSC::JSValue();
                set->add(m_global, item);
                RETURN_IF_EXCEPTION(scope, JSC::JSValue());
            }
        }
        case TagArray:
        case TagSparseArray: {
            uint32_t length = 0;
            if (!read_u32(length))
                return fail();
            // Starts empty and grows with the elements read, so a large length costs nothing until
            // elements really follow.
            JSC::JSArray* array = JSC::constructEmptyArray(m_global, nullptr, 0);
            RETURN_IF_EXCEPTION(scope, JSC::JSValue());
            remember(array);
            // A sparse array's elements come with its other properties.
            for (uint32_t i = 0; tag == TagArray && i < length; ++i) {
                // The index moves on without a store, which leaves a real hole in the copy.
                if (has(1) && m_bytes[m_at] == TagHole) {
                    ++m_at;
                    continue;
                }
                JSC::JSValue element = read(depth + 1);
                if (!element)
                    return JSC::JSValue();
                // Defines an own element directly, so setters or frozen indices on the prototype
                // play no part.
                array->putDirectIndex(m_global, i, element);
                RETURN_IF_EXCEPTION(scope, JSC::JSValue());
            }
            // Trailing holes leave the array short: for [1, , ] only index 0 is stored, giving
            // length 1, and this raises it to 2. A sparse array gets its whole length here, before
            // its elements arrive as properties.
            if (array->length() < length) {
                array->setLength(m_global, length);
                RETURN_IF_EXCEPTION(scope, JSC::JSValue());
            }
            if (!read_properties(array, depth))
                return JSC::JSValue();
            return array;
        }
        case TagObject: {
            JSC::JSObject* object = JSC::constructEmptyObject(m_global);
            // Before the properties, so that one of them can refer to the object itself.
            remember(object);
            if (!read_properties(object, depth))
                return JSC::JSValue();
            return object;
        }
        default:
            return fail();
        }
    }

    bool read_properties(JSC::JSObject* object, unsigned depth)
    {
        auto scope = DECLARE_THROW_SCOPE(m_vm);
        while (true) {
            uint8_t tag = 0;
            if (!read_byte(tag))
                return bool(fail());
            if (tag == TagEndOfProperties)
                return true;
            WTF::String name;
            if (tag != TagString || !read_string(name))
                return bool(fail());
            JSC::JSValue property = read(depth + 1);
            if (!property)
                return false;
            // The engine keeps index names such as "3" apart from other names, and putDirect is
            // not meant for them, so the two kinds go different ways below.
            JSC::Identifier id = JSC::Identifier::fromString(m_vm, name);
            // Own data properties, never setters of the prototype ("__proto__" included).
            if (std::optional<uint32_t> index = JSC::parseIndex(id))
                object->putDirectIndex(m_global, *index, property);
            else
                object->putDirect(m_vm, id, property);
            RETURN_IF_EXCEPTION(scope, false);
        }
    }

    // Kind, byte offset and byte length, then the buffer (its bytes or a back reference).
    JSC::JSValue read_view(unsigned depth)
    {
        auto scope = DECLARE_THROW_SCOPE(m_vm);
        uint8_t kind = 0;
        uint64_t offset = 0, length = 0;
        if (!read_byte(kind) || !read_raw(offset) || !read_raw(length))
            return fail();
        // The cast further down needs a valid kind. The test relies on the view kinds forming one
        // unbroken range from Int8Array to DataView in the enum.
        if (kind < static_cast<uint8_t>(ByteViewType::Int8Array) || kind > static_cast<uint8_t>(ByteViewType::DataView))
            return fail();
        // The view's place among the objects comes before its buffer's, as when it was written.
        size_t place = m_objects.size();
        m_objects.append(JSC::jsUndefined());
        JSC::JSValue read_buffer = read(depth + 1);
        if (!read_buffer)
            return JSC::JSValue();
        // The buffer value may be new or a back reference, which is how two views come to share
        // one buffer. An exception or an empty result for an offset or length that does not fit
        // ends the read.
        JSC::JSValue view = bridge::decode(JSArrayBufferView__createOver(m_global, static_cast<ByteViewType>(kind), bridge::encode(read_buffer), offset, length));
        RETURN_IF_EXCEPTION(scope, JSC::JSValue());
        if (!view)
            return fail();
        // The reserved place now holds the view, so later references to it resolve.
        m_objects.set(place, view);
        return view;
    }

    // A Blob or File over the sender's bytes.
    JSC::JSValue read_blob()
    {
        auto scope = DECLARE_THROW_SCOPE(m_vm);
        uint32_t index = 0;
        uint64_t offset = 0, size = 0;
        uint8_t is_file = 0, has_name = 0;
        double last_modified = 0;
        WTF::String type, name;
        if (!read_u32(index) || !read_raw(offset) || !read_raw(size) || !read_string(type) || !read_byte(is_file) || !read_byte(has_name) || !read_string(name) || !read_raw(last_modified))
            return fail();
        if (!m_extras || index >= m_extras->blobs.size() || !m_extras->blobs[index])
            return fail();
        // Copies the reference, so other receivers still find the store. The bounds are then
        // tested as size against bytes left after offset, since a sum could wrap: offset 10 plus
        // size 2^64 - 5 would come out as 5.
        RefPtr<web::BlobStore> store = m_extras->blobs[index];
        // A file's window is measured against the file when read, not here.
        if (!store->is_file() && (offset > store->bytes.size() || size > store->bytes.size() - offset))
            return fail();
        auto* blob = new web::Blob;
        blob->store = WTFMove(store);
        blob->offset = offset;
        blob->size = size;
        blob->type = type;
        // Restores null for a blob without a name, which an empty string would not express.
        blob->name = has_name ? name : WTF::String();
        blob->last_modified = last_modified;
        blob->is_file = is_file;
        JSC::JSValue wrapper = bridge::decode(web::create_blob(m_global, blob));
        RETURN_IF_EXCEPTION(scope, JSC::JSValue());
        if (is_file && wrapper.isObject()) {
            // create_blob gives an object with Blob's prototype. A File gets the prototype of this
            // global's File constructor instead, so instanceof holds for the copy; without a
            // usable one it stays a Blob.
            JSC::JSValue file = bridge::decode(web::file_constructor(m_global));
            JSC::JSValue prototype = file.isObject() ? JSC::asObject(file)->get(m_global, m_vm.propertyNames->prototype) : JSC::JSValue();
            RETURN_IF_EXCEPTION(scope, JSC::JSValue());
            if (prototype && prototype.isObject())
                JSC::asObject(wrapper)->setPrototypeDirect(m_vm, prototype);
        }
        return wrapper.isObject() ? remember(JSC::asObject(wrapper)) : fail();
    }

    JSC::JSValue read_dom_exception()
    {
        auto scope = DECLARE_THROW_SCOPE(m_vm);
        WTF::String name, message, stack;
        if (!read_string(name) || !read_string(message) || !read_string(stack))
            return fail();
        JSC::JSObject* exception = web::create_dom_exception(m_global, name, message);
        RETURN_IF_EXCEPTION(scope, JSC::JSValue());
        remember(exception);
        // An empty text means the sender had no stack string. Otherwise the sender's trace is
        // stored, hidden from enumeration.
        if (!stack.isEmpty())
            exception->putDirect(m_vm, m_vm.propertyNames->stack, JSC::jsString(m_vm, stack), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
        return exception;
    }

    JSC::JSValue read_error(unsigned depth)
    {
        auto scope = DECLARE_THROW_SCOPE(m_vm);
        WTF::String name, message, stack;
        uint8_t has_cause = 0;
        if (!read_string(name) || !read_string(message) || !read_string(stack))
            return fail();
        // The name picks the constructor: "RangeError" gives a true RangeError of the receiving
        // global, while an unknown name such as "MyError" stays a plain Error and gets the name as
        // a property further down.
        JSC::ErrorType type = JSC::ErrorType::Error;
        static constexpr std::pair<ASCIILiteral, JSC::ErrorType> kinds[] = {
            { "EvalError"_s, JSC::ErrorType::EvalError }, { "RangeError"_s, JSC::ErrorType::RangeError },
            { "ReferenceError"_s, JSC::ErrorType::ReferenceError }, { "SyntaxError"_s, JSC::ErrorType::SyntaxError },
            { "TypeError"_s, JSC::ErrorType::TypeError }, { "URIError"_s, JSC::ErrorType::URIError },
        };
        for (auto& [kind_name, kind] : kinds)
            if (name == kind_name)
                type = kind;
        JSC::JSObject* error = JSC::createError(m_global, type, message);
        RETURN_IF_EXCEPTION(scope, JSC::JSValue());
        // Ahead of the cause, which may lead back to this error.
        remember(error);
        auto dont_enum = static_cast<unsigned>(JSC::PropertyAttribute::DontEnum);
        // Stored only when it differs from what the prototype already says, so a TypeError gets no
        // name property of its own.
        if (!name.isNull() && name != JSC::errorTypeName(type))
            error->putDirect(m_vm, m_vm.propertyNames->name, JSC::jsString(m_vm, name), dont_enum);
        if (!stack.isNull()) {
            // The copy's own stack is made lazily and would later replace the original's.
            if (auto* instance = JSC::jsDynamicCast<JSC::ErrorInstance*>(error))
                instance->materializeErrorInfoIfNeeded(m_vm);
            error->putDirect(m_vm, m_vm.propertyNames->stack, JSC::jsString(m_vm, stack), dont_enum);
        }
        // Read after the texts, in the order Writer used. A cause of undefined is still stored, as
        // the flag says it was there.
        if (!read_byte(has_cause))
            return fail();
        if (has_cause) {
            JSC::JSValue cause = read(depth + 1);
            if (!cause)
                return JSC::JSValue();
            error->putDirect(m_vm, m_vm.propertyNames->cause, cause, dont_enum);
        }
        return error;
    }

    JSC::JSGlobalObject* m_global;
    JSC::VM& m_vm;
    // Borrowed, so the bytes must outlive the Reader.
    const Bytes& m_bytes;
    Extras* m_extras = nullptr;
    // Position of the next unread byte. It moves only after has() or an equal check, and so stays
    // at or below the size.
    size_t m_at = 0;
    uint32_t m_version = format_version;
    bool m_failed = false;
    // Visible to the collector: objects made so far may not yet hang from the root.
    JSC::MarkedArgumentBuffer m_objects;
    // The ports made while reading, by their place in the transfer list (also in m_objects).
    std::vector<JSC::JSObject*> m_made_ports;
};

}  // namespace

// Bytes alone, without transfer or extras. On failure the output is emptied again, so a
// half-written value is not left to be stored or sent; the exception stays pending.
bool serialize(JSC::JSGlobalObject* global, EncodedJSValue value, Bytes& out)
{
    out.clear();
    Writer writer(global, out);
    if (!writer.write_root(bridge::decode(value))) {
        out.clear();
        return false;
    }
    return true;
}

// Gives js_value::empty with an exception pending on failure. As there are no extras, tags that
// need them, such as ports and blobs, fail.
EncodedJSValue deserialize(JSC::JSGlobalObject* global, const Bytes& bytes)
{
    Reader reader(global, bytes);
    JSC::JSValue value = reader.read_root();
    return value ? bridge::encode(value) : js_value::empty;
}

}  // namespace kiv::message_clone

namespace kiv::message_clone {

// The bytes are copied but the extras are shared between the receivers. Shared memory, blobs and
// modules can be opened by all of them, whereas a transferred buffer or port goes to the first
// that reads it.
Message copy_for_receiver(const Message& message)
{
    return Message { message.bytes, message.extras, message.plain ? copy_plain_value(*message.plain) : nullptr };
}

// An ordinary message: neither for storage nor for another process, so host objects are written as
// they describe themselves.
bool serialize_message(JSC::JSGlobalObject* global, EncodedJSValue value, EncodedJSValue transfer, Context context, Message& out)
{
    return serialize_message(global, value, transfer, context, Purpose {}, out);
}

// Works in an order that lets most failures leave the sender unharmed: check the whole transfer
// list, write the value, call the transfer methods, and last detach buffers and ports. Steps that
// may fail belong before the detaching, because nothing here can give moved contents back.
bool serialize_message(JSC::JSGlobalObject* global, EncodedJSValue value, EncodedJSValue transfer, Context context, Purpose purpose, Message& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    out = {};
    TransferSet set;
    auto* host = JSC::jsDynamicCast<Host::GlobalObject*>(global);
    JSC::JSValue list = bridge::decode(transfer);
    bool transfers = list.isObject() && JSC::isJSArray(list) && JSC::jsCast<JSC::JSArray*>(list)->length() > 0;
    // A quick way for simple values, tried only when no list or purpose has a say. No result
    // without an exception means the value does not suit it, and the full Writer takes over.
    if (context == Context::other_thread && !transfers && !purpose.for_storage && !purpose.for_cross_process) {
        if ((out.plain = take_plain_value(global, value)))
            return true;
        RETURN_IF_EXCEPTION(scope, false);
    }
    if (list.isObject() && JSC::isJSArray(list)) {
        auto* array = JSC::jsCast<JSC::JSArray*>(list);
        // The length is read anew in each round, since a getter run by getIndex may change the
        // array.
        for (unsigned i = 0; i < array->length(); ++i) {
            JSC::JSValue item = array->getIndex(global, i);
            RETURN_IF_EXCEPTION(scope, false);
            if (!item.isObject())
                continue;
            JSC::JSObject* object = JSC::asObject(item);
            // A SharedArrayBuffer does not match: it is shared by being in the value, not moved.
            // Listed here, it falls to the tests below and is refused unless it has a transfer
            // method.
            if (auto* buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(object); buffer && !buffer->isShared()) {
                // Contents can be moved out only once, so a second mention is an error instead of
                // being ignored.
                if (std::find(set.buffers.begin(), set.buffers.end(), buffer) != set.buffers.end()) {
                    scope.release();
                    throw_data_clone_error(global, "Transfer list contains duplicate ArrayBuffer");
                    return false;
                }
                if (buffer->impl()->isDetached()) {
                    scope.release();
                    throw_data_clone_error(global, "An ArrayBuffer is detached and could not be cloned.");
                    return false;
                }
                // Found out now, while nothing has been written or moved.
                if (!buffer->impl()->isDetachable()) {
                    scope.release();
                    throw_data_clone_error(global, "An ArrayBuffer could not be transferred.");
                    return false;
                }
                set.buffers.push_back(buffer);
                continue;
            }
            if (RefPtr<message_port::Endpoint> endpoint = host ? message_port::endpoint_of(host, object) : nullptr) {
                if (std::find(set.port_objects.begin(), set.port_objects.end(), object) != set.port_objects.end()) {
                    scope.release();
                    throw_data_clone_error(global, "Transfer list contains duplicate MessagePort");
                    return false;
                }
                bool gone;
                {
                    // Both flags are read under the endpoint's lock, since the other end may
                    // belong to another thread. The inner block lets go of the lock before
                    // anything is thrown.
                    std::lock_guard<std::mutex> guard(endpoint->lock);
                    // A port whose other end closed counts as closed at once, as its own close
                    // is only on its way.
                    gone = endpoint->closed || endpoint->peer_closed;
                }
                if (gone) {
                    scope.release();
                    throw_data_clone_error(global, "MessagePort in transfer list is already detached");
                    return false;
                }
                // The two lists are appended together, which keeps entry i of one belonging to
                // entry i of the other.
                set.port_objects.push_back(object);
                set.ports.push_back(WTFMove(endpoint));
                continue;
            }
            // A port object without an endpoint has been moved before. Without this test it would
            // get the general refusal further down.
            if (host && message_port::is_port(host, object)) {
                scope.release();
                throw_data_clone_error(global, "MessagePort in transfer list is already detached");
                return false;
            }
            JSC::JSValue transfer_method = object->get(global, transfer_method_name(vm));
            RETURN_IF_EXCEPTION(scope, false);
            if (transfer_method.isCallable() && transferable_reviver) {
                if (std::find(set.script_objects.begin(), set.script_objects.end(), object) != set.script_objects.end()) {
                    scope.release();
                    throw_data_clone_error(global, "Transfer list contains duplicate object");
                    return false;
                }
                set.script_objects.push_back(object);
                set.methods.append(transfer_method);
                continue;
            }
            // Objects that can be neither moved nor revived are an error, whereas primitives in
            // the list were passed over.
            scope.release();
            throw_data_clone_error(global, "The object can not be cloned.");
            return false;
        }
    }
    auto extras = std::make_shared<Extras>();
    Writer writer(global, out.bytes, extras.get(), &set, context, purpose);
    // Nothing has left the sender yet, so giving up here only drops the bytes.
    if (!writer.write_root(bridge::decode(value))) {
        out = {};
        return false;
    }
    // Written: the script objects let go of what they hold (their method may still refuse),
    // then the transferred contents and ports leave the sender.
    for (size_t i = 0; i < set.script_objects.size(); ++i) {
        JSC::JSValue method = set.methods.at(i);
        JSC::MarkedArgumentBuffer none;
        // From this call on the script object may have let go of what it held, and a later failure
        // does not undo that. What it gave up as a descriptor is closed by TransferSet.
        JSC::JSValue result = JSC::call(global, method, JSC::getCallData(method), set.script_objects[i], none);
        RETURN_IF_EXCEPTION(scope, false);
        if (!result.isObject()) {
            scope.release();
            throw_data_clone_error(global, "The object can not be cloned.");
            return false;
        }
        JSC::JSObject* given = JSC::asObject(result);
        JSC::JSValue descriptor = given->get(global, JSC::Identifier::fromString(vm, "descriptor"_s));
        RETURN_IF_EXCEPTION(scope, false);
        // Recorded before the other fields are read, because their getters may throw and the
        // descriptor must then still be closed. The -1 keeps this list in step with
        // transferable_data.
        set.descriptors.push_back(descriptor.isInt32() && descriptor.asInt32() >= 0 ? descriptor.asInt32() : -1);
        JSC::JSValue info = given->get(global, JSC::Identifier::fromString(vm, "deserializeInfo"_s));
        RETURN_IF_EXCEPTION(scope, false);
        JSC::JSValue data = given->get(global, JSC::Identifier::fromString(vm, "data"_s));
        RETURN_IF_EXCEPTION(scope, false);
        // Ports the object's data holds (its `transfer` list) move with the message too.
        JSC::JSValue carried = given->get(global, JSC::Identifier::fromString(vm, "transfer"_s));
        RETURN_IF_EXCEPTION(scope, false);
        if (carried.isObject() && JSC::isJSArray(carried)) {
            auto* array = JSC::jsCast<JSC::JSArray*>(carried);
            for (unsigned k = 0; k < array->length(); ++k) {
                JSC::JSValue item = array->getIndex(global, k);
                RETURN_IF_EXCEPTION(scope, false);
                RefPtr<message_port::Endpoint> endpoint = host && item.isObject() ? message_port::endpoint_of(host, item) : nullptr;
                // A port already in the list cannot move twice. The endpoint is tested first, so
                // asObject is reached only for an item that is an object.
                if (!endpoint || std::find(set.port_objects.begin(), set.port_objects.end(), JSC::asObject(item)) != set.port_objects.end()) {
                    scope.release();
                    throw_data_clone_error(global, "The object can not be cloned.");
                    return false;
                }
                set.port_objects.push_back(JSC::asObject(item));
                set.ports.push_back(WTFMove(endpoint));
                // Counts the tail of the list that Reader's ports() leaves out. The root value is
                // already written, so appending here does not disturb the indices it holds.
                extras->carried_ports++;
            }
        }
        JSC::MarkedArgumentBuffer pair;
        pair.append(info);
        pair.append(data);
        JSC::JSArray* description = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), pair);
        RETURN_IF_EXCEPTION(scope, false);
        Bytes bytes;
        // A new Writer, because the description is read by a Reader of its own and its numbers
        // start from zero. The shared extras and set let it name the carried ports just added.
        Writer described(global, bytes, extras.get(), &set, context, purpose);
        if (!described.write_root(description)) {
            out = {};
            return false;
        }
        extras->transferable_data.push_back(WTFMove(bytes));
    }
    for (JSC::JSArrayBuffer* buffer : set.buffers) {
        JSC::ArrayBufferContents contents;
        // Takes the memory away from the sender's buffer, which is detached afterwards. Going
        // through the list in order makes the written indices fit.
        buffer->impl()->transferTo(vm, contents);
        extras->transferred.push_back(WTFMove(contents));
    }
    // host is not null when there are ports, since endpoints were looked up only with one.
    for (auto& endpoint : set.ports)
        message_port::detach(host, *endpoint);
    extras->ports = WTFMove(set.ports);
    // Ownership passes to the message. The emptied list leaves the destructor of the set nothing
    // to close.
    extras->descriptors = std::exchange(set.descriptors, {});
    // A message without extras is just its bytes. Descriptors need no test of their own, as there
    // is one only beside an entry of transferable_data.
    if (!extras->shared.empty() || !extras->transferred.empty() || !extras->ports.empty() || !extras->blobs.empty()
        || !extras->wasm_modules.empty() || !extras->wasm_memories.empty() || !extras->transferable_data.empty())
        out.extras = std::move(extras);
    return true;
}

// Gives js_value::empty with an exception pending on failure. Reading uses the message up: plain
// values, moved buffers and ports are taken out of it.
EncodedJSValue deserialize_message(JSC::JSGlobalObject* global, Message& message, EncodedJSValue* ports)
{
    if (message.plain) {
        std::shared_ptr<PlainValue> plain = std::exchange(message.plain, nullptr);
        // The quick way is taken only without transfers, so there are no ports to report.
        if (ports)
            *ports = bridge::encode(JSC::jsUndefined());
        return make_plain_value(global, *plain);
    }
    Reader reader(global, message.bytes, message.extras.get());
    JSC::JSValue value = reader.read_root();
    if (!value)
        return js_value::empty;
    if (ports) {
        // Only after the root has been read, when it is known which ports the value made. A caller
        // that passes null gets no list, and ports outside the value are then not made.
        JSC::JSValue list = reader.ports();
        if (!list)
            return js_value::empty;
        *ports = bridge::encode(list);
    }
    return bridge::encode(value);
}

}  // namespace kiv::message_clone
