#pragma once
// The byte form of a message between two threads' VMs: a value is written on the sender's thread
// and read back as a fresh value on the receiver's, so no engine cell crosses threads. Kept:
// primitives (BigInt included), plain objects (own enumerable string keys), arrays, Date, RegExp,
// Map, Set, ArrayBuffer, typed arrays, DataView, errors (name, message, stack, cause), and shared
// or cyclic references within one message. Functions, symbols and other native objects fail with
// a DataCloneError. A `Message` also carries what travels beside the bytes: the contents of
// transferred ArrayBuffers (moved, not copied), the memory of SharedArrayBuffers (shared between
// threads), the bytes of Blobs and Files (shared: they never change), WebAssembly modules and
// shared memories (by reference, to other threads only) and transferred message ports
// (message_port.h). Engine-free.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/js_value.h"

namespace JSC {
class JSGlobalObject;
}

namespace kiv::message_clone {

using Bytes = std::vector<uint8_t>;

// Buffer contents and ports of one message (message_port.h); released with the message, closing
// the ports no receiver took.
struct Extras;

// A plain value that skips the byte form (plain_values.h).
struct PlainValue;

struct Message {
    Bytes bytes;
    std::shared_ptr<Extras> extras;
    // Set instead of `bytes` for a plain value going to another thread.
    std::shared_ptr<PlainValue> plain;
};

// The same message for one more receiver (a broadcast channel's): the bytes and a plain value
// are copied, the extras shared.
Message copy_for_receiver(const Message& message);

// Where a message goes: a thread's message (ports, workers, broadcast channels) shares
// SharedArrayBuffer memory; structuredClone in one thread copies it into a new SharedArrayBuffer.
// A window's message copies it too but, as a thread's, passes WebAssembly modules by reference.
enum class Context : uint8_t { same_thread = 0, other_thread = 1, window = 2 };

// What the copy is for. Kept (for storage) or sent to another process, a value that cannot be kept
// or cannot leave the process is refused (a non-extractable CryptoKey kept) or written as an empty
// plain object (a Blob sent away; a BlockList either way), as the standard's serializer does.
struct Purpose {
    bool for_storage = false;
    bool for_cross_process = false;
};

// Writes `value` into `out`; false with a DataCloneError (or the exception a getter threw)
// pending on `global`.
bool serialize(JSC::JSGlobalObject* global, EncodedJSValue value, Bytes& out);
// Throws the "DataCloneError" DOMException with `message` (UTF-8) on `global`.
void throw_data_clone_error(JSC::JSGlobalObject* global, std::string_view message);
// A new value from bytes made by `serialize`; empty with an exception pending when the bytes are
// not a message.
EncodedJSValue deserialize(JSC::JSGlobalObject* global, const Bytes& bytes);

// As `serialize`, with a transfer list (`transfer`: an array of objects, or empty): its
// ArrayBuffers move into the message (detached here once the value is written) and its message
// ports travel with it (detached from this thread). False with a DataCloneError (or TypeError)
// pending; nothing is changed then.
bool serialize_message(JSC::JSGlobalObject* global, EncodedJSValue value, EncodedJSValue transfer, Context context, Message& out);
bool serialize_message(JSC::JSGlobalObject* global, EncodedJSValue value, EncodedJSValue transfer, Context context, Purpose purpose, Message& out);
// A new value from `message` in `global`; its transferred contents and ports are taken (a message
// is read once). Empty with an exception pending when the bytes are not a message. With `ports`,
// it gets every port of the transfer list in its order (the value's own among them) as an array,
// or undefined when none moved.
EncodedJSValue deserialize_message(JSC::JSGlobalObject* global, Message& message, EncodedJSValue* ports = nullptr);

// Objects of the runtime's script classes (key objects, certificates) travel as a description:
// the method their prototype keeps under the private name `@kivStructuredClone` gives a cloneable
// value (undefined: the object is cloned as a plain one), and the reviver made for the receiving
// global turns it back into an object. Registered once at start-up; the reviver returns the empty
// value with an exception pending on failure.
// Returns the reviver registered before, for a new one to hand the descriptions it does not know.
using HostObjectReviver = EncodedJSValue (*)(JSC::JSGlobalObject* global, EncodedJSValue description);
HostObjectReviver register_host_object_reviver(HostObjectReviver reviver);

// Script objects that move with a message (a FileHandle): listed in the transfer list, they have
// a method under Symbol.for("messaging_transfer_symbol") that detaches them and returns
// { data, deserializeInfo, descriptor }; `data` travels as a value, `descriptor` (optional) is a
// file descriptor the message owns until the receiver takes it (closed if no one reads the
// message). The reviver makes the receiver's object from `deserializeInfo` and `data`, or returns
// the empty value with an exception pending.
using TransferableReviver = EncodedJSValue (*)(JSC::JSGlobalObject* global, EncodedJSValue deserialize_info, EncodedJSValue data);
void register_transferable_reviver(TransferableReviver reviver);

}  // namespace kiv::message_clone
