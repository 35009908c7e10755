/*
 * Gives script its hashes, HMACs, random values, key derivation, AES and constant-time comparison,
 * gathered into a digest binding and a random binding. A hash or HMAC lives in a DigestHandle that
 * is created empty, started at once by hashNew, hashCopy or hmacNew, and then passed back to
 * update and digest. Random fills and derivations run directly, or, when given a callback, as a
 * job on the thread pool. A job works on its own copies in the worker and touches script objects
 * only in answer(), back on the script thread.
 */
#include "node/crypto/crypto_binding.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSDestructibleObject.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>

#include "buffer/buffer_class.h"
#include "buffer/encodings.h"
#include "engine/bridge_internal.h"
#include "engine/error_code_cache.h"
#include "engine/global_object.h"
#include "engine/lazy_values.h"
#include "node/crypto/aes.h"
#include "node/crypto/binding_support.h"
#include "node/crypto/cipher_binding.h"
#include "node/crypto/digest_state.h"
#include "node/crypto/keys.h"
#include "node/crypto/random_source.h"
#include "sys/thread_pool.h"
#include "vm/deferred_work.h"
#include "vm/event_loop.h"
#include "vm/gated_pool_answer.h"
#include "vm/virtual_machine.h"

namespace kiv::node_crypto {

// CREATE_METHOD_TABLE names the engine's casting helpers without their namespace.
namespace JSCastingHelpers = JSC::JSCastingHelpers;

namespace {

using JSC::JSValue;

// The global object's slot holding the structure of digest handles.
constexpr unsigned digest_handle_structure_slot = lazy_value::digest_handle_structure;

// The native state of one Hash or Hmac, held by the script object under a private field. The
// collector is told of the context the state holds outside the cell, so that many short-lived
// hashes start collections as their real size would.
class DigestHandle final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;

    // Cells in this space have destroy() run when they are collected, which the DigestState inside
    // needs to let go of its context.
    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }

    // A handle whose state is still to be started.
    static DigestHandle* create(JSC::VM& vm, JSC::Structure* structure)
    {
        // The cell comes from the collector's heap and is built in place, so it must not be
        // deleted by hand. If starting the state fails afterwards, the handle is simply left for
        // collection.
        auto* handle = new (NotNull, JSC::allocateCell<DigestHandle>(vm)) DigestHandle(vm, structure);
        handle->finishCreation(vm);
        return handle;
    }

    // The engine calls this through the method table with a plain cell pointer, hence the cast and
    // the explicit destructor call.
    static void destroy(JSC::JSCell* cell) { static_cast<DigestHandle*>(cell)->DigestHandle::~DigestHandle(); }

    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    // A reference into the cell itself: it holds only as long as the handle is reachable.
    DigestState& state() { return state_; }

    // Once the state is started.
    void report_native_memory(JSC::VM& vm) { vm.heap.reportExtraMemoryAllocated(this, state_.native_bytes()); }

private:
    DigestHandle(JSC::VM& vm, JSC::Structure* structure)
        : Base(vm, structure)
    {
    }

    // Empty after construction. Exactly one of start_hash, start_copy and start_hmac is called on
    // it before script gets the handle.
    DigestState state_;
};

// handle_argument's dynamic cast compares against this record, which is how a CryptoHandle or
// another object is told apart from a digest handle.
const JSC::ClassInfo DigestHandle::s_info = { "DigestHandle"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(DigestHandle) };

// Reports the same figure as report_native_memory at each marking, so the collector keeps counting
// the context for as long as the handle lives.
template<typename Visitor>
void DigestHandle::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* self = JSC::jsCast<DigestHandle*>(cell);
    ASSERT_GC_OBJECT_INHERITS(self, info());
    Base::visitChildren(self, visitor);
    visitor.reportExtraMemoryVisited(self->state_.native_bytes());
}
DEFINE_VISIT_CHILDREN(DigestHandle);

// This slot is separate from the one for cipher handles, since the two cell classes need
// structures of their own.
JSC::Structure* handle_structure(JSC::JSGlobalObject* lexical)
{
    return handle_structure_in_slot<DigestHandle, digest_handle_structure_slot>(lexical);
}

// The digest a name argument selects; names are short ASCII, read without copying when 8-bit.
DigestChoice choice_of(JSC::JSGlobalObject* global, JSValue value)
{
    // Both conversions below can throw. The empty choice returned then looks like an unknown
    // digest, so callers check for the exception before they ask found().
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (value.isString()) {
        // Joining a string built from pieces can run out of memory, hence the check that follows.
        // An 8-bit name such as "sha256" is then looked up directly in the string's own 6 bytes.
        auto text = JSC::asString(value)->view(global);
        RETURN_IF_EXCEPTION(scope, {});
        if (text->is8Bit()) {
            auto bytes = text->span8();
            return DigestChoice::by_name(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
    }
    // Reached by 16-bit strings and by values that are not strings; converting an object can run
    // script.
    const WTF::String& name = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    if (name.is8Bit()) {
        auto bytes = name.span8();
        return DigestChoice::by_name(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    // A 16-bit name is turned into UTF-8, so the lookup always gets bytes.
    return DigestChoice::by_name(name.utf8().toStdString());
}

// Returns null with a TypeError pending for another value; callers test the exception rather than
// the pointer.
DigestHandle* handle_argument(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue value)
{
    auto* handle = JSC::jsDynamicCast<DigestHandle*>(value);
    if (!handle)
        JSC::throwTypeError(global, scope, "expected a digest handle"_s);
    return handle;
}

// Gives a Buffer with a copy of the bytes, or text in the chosen encoding. Because the result does
// not refer to `bytes`, callers may pass a stack array or memory owned by the state.
JSValue digest_output(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, std::span<const uint8_t> bytes, JSValue encoding)
{
    Encoding::Code code = encoding_of(global, encoding, Encoding::buffer);
    if (code == Encoding::buffer)
        return buffer::create_buffer(global, bytes.data(), bytes.size());
    return buffer::to_string_from_bytes(global, scope, bytes, code);
}

// hashNew(algorithm, outputLength): a handle, or throws the library's error.
JSC_DEFINE_HOST_FUNCTION(hashNew, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    DigestChoice choice = choice_of(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    if (!choice.found())
        return throw_library_error(global, scope, "Digest method not supported");
    uint32_t length = static_cast<uint32_t>(choice.size());
    JSValue requested = frame->argument(1);
    // Asking for the digest's own size is fine for every digest: 32 passes for SHA-256, while 16
    // throws. Only an extendable digest such as SHAKE128 takes another length.
    if (requested.isNumber() && requested.asNumber() != length) {
        if (!choice.extendable()) {
            JSC::JSObject* error = JSC::createError(global, "error:030000B2:digital envelope routines::not XOF or invalid length"_s);
            // The code is put on the error by hand because the failure is found here, before the
            // library has been asked for anything.
            error->putDirect(vm, JSC::Identifier::fromString(vm, "code"_s), JSC::jsString(vm, WTF::String("ERR_OSSL_EVP_NOT_XOF_OR_INVALID_LENGTH"_s)));
            JSC::throwException(global, scope, error);
            return {};
        }
        length = static_cast<uint32_t>(requested.asNumber());
    }
    DigestHandle* handle = DigestHandle::create(vm, handle_structure(global));
    if (!handle->state().start_hash(choice, length))
        return throw_library_error(global, scope, "Digest method not supported");
    // Called after the start, since the size reported is read from the state.
    handle->report_native_memory(vm);
    return JSC::JSValue::encode(handle);
}

// hashCopy(handle, outputLength)
JSC_DEFINE_HOST_FUNCTION(hashCopy, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    DigestHandle* source = handle_argument(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    DigestState& from = source->state();
    // Without a number from script, the copy keeps the output length its source was started with.
    uint32_t length = from.output_length;
    JSValue requested = frame->argument(1);
    if (requested.isNumber())
        length = static_cast<uint32_t>(requested.asNumber());
    DigestHandle* copy = DigestHandle::create(vm, handle_structure(global));
    if (!copy->state().start_copy(from, length))
        return throw_library_error(global, scope, "Digest copy error");
    copy->report_native_memory(vm);
    return JSC::JSValue::encode(copy);
}

// hmacNew(algorithm, key): a handle, or null for a digest HMAC cannot use.
JSC_DEFINE_HOST_FUNCTION(hmacNew, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    DigestChoice choice = choice_of(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    // An extendable digest is refused along with an unknown one, and null covers both, so script
    // cannot tell them apart from this answer.
    if (!choice.found() || choice.extendable())
        return JSC::JSValue::encode(JSC::jsNull());
    std::vector<uint8_t> storage;
    Bytes key;
    // False means that reading the argument has already thrown, so the function just returns.
    // `key` may point into `storage`, which therefore has to outlive start_hmac.
    if (!read_bytes(global, frame->argument(1), JSC::jsUndefined(), storage, key))
        return {};
    DigestHandle* handle = DigestHandle::create(vm, handle_structure(global));
    const bool started = handle->state().start_hmac(choice, key.data, key.size);
    // Placed before the check of `started`, so a failed start goes through it as well. It must
    // stay behind start_hmac, which still reads these bytes.
    if (!storage.empty())
        std::memset(storage.data(), 0, storage.size());
    if (!started)
        return throw_library_error(global, scope, "Failed to initialize HMAC context");
    handle->report_native_memory(vm);
    return JSC::JSValue::encode(handle);
}

// update(handle, data, encoding): false for a detached view (the script reports it).
JSC_DEFINE_HOST_FUNCTION(digestUpdate, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    DigestHandle* handle = handle_argument(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    // Small strings are written here instead of a heap buffer.
    std::vector<uint8_t> storage;
    Bytes bytes;
    if (!read_bytes(global, frame->argument(1), frame->argument(2), storage, bytes))
        return {};
    // A detached view is told apart from an empty one: empty data is an ordinary update and
    // answers true.
    if (bytes.detached)
        return JSC::JSValue::encode(JSC::jsBoolean(false));
    handle->state().update(bytes.data, bytes.size);
    return JSC::JSValue::encode(JSC::jsBoolean(true));
}

// digest(handle, outputEncoding, finalize): the digest as a Buffer or text; a finalized handle
// answers an empty result (the script reports Hash's error itself).
JSC_DEFINE_HOST_FUNCTION(digestFinish, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    DigestHandle* handle = handle_argument(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    DigestState& state = handle->state();
    // Answered before finish() is reached, so a finished state is not finished twice. The empty
    // bytes still go through digest_output: script gets an empty Buffer or an empty string,
    // depending on the encoding.
    if (state.finalized)
        RELEASE_AND_RETURN(scope, JSC::JSValue::encode(digest_output(global, scope, {}, frame->argument(1))));
    std::span<const uint8_t> digest;
    if (!state.finish(digest))
        return throw_library_error(global, scope, state.is_hmac() ? "Failed to digest HMAC" : "Failed to finalize digest");
    // Only an explicit false keeps the handle open; a missing argument is undefined and finalizes
    // it. The flag is set before the output is encoded, so the handle stays finalized even if
    // encoding throws.
    if (!frame->argument(2).isFalse())
        state.finalized = true;
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(digest_output(global, scope, digest, frame->argument(1))));
}

// oneShot(algorithm, data, outputEncoding): crypto.hash. Null for an unknown algorithm.
JSC_DEFINE_HOST_FUNCTION(hashOnce, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    DigestChoice choice = choice_of(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    if (!choice.found())
        return JSC::JSValue::encode(JSC::jsNull());
    std::vector<uint8_t> storage;
    Bytes bytes;
    if (!read_bytes(global, frame->argument(1), JSC::jsUndefined(), storage, bytes))
        return {};
    // Large enough for the library's longest fixed digest. There is no length argument here, so an
    // extendable digest gives its default size.
    uint8_t out[EVP_MAX_MD_SIZE];
    const size_t size = choice.size();
    if (!digest_once(choice, bytes.data, bytes.size, out, size))
        return throw_library_error(global, scope, "Failed to finalize digest");
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(digest_output(global, scope, std::span<const uint8_t>(out, size), frame->argument(2))));
}

// digestInfo(name): [size, blockSize] of a digest, or null when none has that name.
JSC_DEFINE_HOST_FUNCTION(digestInfo, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    DigestChoice choice = choice_of(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    if (!choice.found())
        return JSC::JSValue::encode(JSC::jsNull());
    JSC::JSArray* pair = JSC::constructEmptyArray(global, nullptr, 2);
    RETURN_IF_EXCEPTION(scope, {});
    pair->putDirectIndex(global, 0, JSC::jsNumber(choice.size()));
    // An extendable digest reports a block size of 0. SHA-256 gives the pair 32 and 64.
    pair->putDirectIndex(global, 1, JSC::jsNumber(choice.extendable() ? 0 : choice.block_size()));
    return JSC::JSValue::encode(pair);
}

JSC_DEFINE_HOST_FUNCTION(getHashes, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    size_t count = 0;
    const std::string_view* names = hash_names(count);
    JSC::JSArray* array = JSC::constructEmptyArray(global, nullptr, count);
    RETURN_IF_EXCEPTION(scope, {});
    // The names are views without a promised terminating zero, hence the std::string around each
    // before c_str().
    for (size_t i = 0; i < count; i++)
        array->putDirectIndex(global, i, JSC::jsString(vm, WTF::String::fromLatin1(std::string(names[i]).c_str())));
    return JSC::JSValue::encode(array);
}

// ---- random values ----

// The writable bytes of a view or ArrayBuffer from `offset` for `size` bytes (checked by the script).
bool writable_range(JSValue value, double offset, double size, uint8_t*& out, size_t& length)
{
    // Answers false for a detached buffer and for a value that is neither a view nor an
    // ArrayBuffer. An empty range is not a failure: it answers true with a length of 0.
    uint8_t* base = nullptr;
    size_t total = 0;
    if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(value)) {
        if (view->isDetached())
            return false;
        base = static_cast<uint8_t*>(view->vector());
        total = view->byteLength();
    } else if (auto* array_buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(value)) {
        JSC::ArrayBuffer* impl = array_buffer->impl();
        if (!impl || impl->isDetached())
            return false;
        base = static_cast<uint8_t*>(impl->data());
        total = impl->byteLength();
    } else {
        return false;
    }
    // Both values are cut to what exists, start first, so that total - start cannot wrap. For 16
    // bytes in total, offset 10 and size 10 give 6 bytes, and offset 20 gives none. A negative
    // size means everything from the start on.
    size_t start = offset > 0 ? static_cast<size_t>(offset) : 0;
    if (start > total)
        start = total;
    size_t count = size >= 0 ? static_cast<size_t>(size) : total - start;
    if (count > total - start)
        count = total - start;
    out = base + start;
    length = count;
    return true;
}

// The asynchronous randomFill: the bytes are drawn on a worker into the job's own buffer and copied
// into the target on the script thread, so the worker never writes into script memory (a view that
// is detached, shrunk or a WebAssembly memory that grew meanwhile gets what still fits).
struct RandomFillJob {
    ThreadPoolTask task;  // first: the pool's node
    // Taken on the script thread before the job is scheduled.
    PoolAnswerGate answer_gate;
    Host::GlobalObject* global = nullptr;
    // Strong handles keep the target and the callback alive while only the job refers to them.
    JSC::Strong<JSC::JSObject> target;
    JSC::Strong<JSC::JSObject> callback;
    // Kept as script gave it and cut to size again in answer(), because the target may have
    // changed by then.
    double offset = 0;
    std::vector<uint8_t> bytes;

    // The staged bytes are often key material: wiped before they are let go.
    ~RandomFillJob() { wipe(); }

    // Runs on the worker, so it uses the job's own vector and no engine object.
    void work() { random_source::fill(bytes.data(), bytes.size()); }

    // The job of an exited VM stays in memory, but not its fill (up to the whole size asked).
    void abandon()
    {
        wipe();
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
        std::vector<uint8_t>().swap(bytes);
    }

    void wipe()
    {
        if (!bytes.empty())
            std::memset(bytes.data(), 0, bytes.size());
    }

    void answer()
    {
        EventLoop* loop = global->virtualMachine()->event_loop;
        // Matches the ref_concurrently in randomFill. It comes before the termination check so
        // that the count is balanced even when the callback is not run.
        loop->unref_concurrently();
        if (global->vm().hasPendingTerminationException())
            return;
        uint8_t* into = nullptr;
        size_t length = 0;
        // The range is worked out afresh. If the target was detached, nothing is copied, and if it
        // shrank only the part that still fits is; the callback runs either way, without
        // arguments.
        if (writable_range(target.get(), offset, double(bytes.size()), into, length) && length)
            std::memcpy(into, bytes.data(), std::min(length, bytes.size()));
        loop->run_callback(bridge::encode(callback.get()), global, bridge::encode(JSC::jsUndefined()), nullptr, 0);
    }
};

// randomFill(buffer, offset, size, done?): fills in place and returns the buffer; with `done`, the
// bytes are drawn on the pool and `done()` is called once they are in the buffer.
JSC_DEFINE_HOST_FUNCTION(randomFill, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    uint8_t* bytes = nullptr;
    size_t length = 0;
    JSValue offset = frame->argument(1);
    JSValue size = frame->argument(2);
    // A missing offset becomes 0 and a missing size becomes -1, which writable_range reads as the
    // rest of the buffer.
    if (!writable_range(frame->argument(0), offset.isNumber() ? offset.asNumber() : 0, size.isNumber() ? size.asNumber() : -1, bytes, length))
        return JSC::throwVMTypeError(global, scope, "expected an ArrayBuffer or a view"_s);
    JSValue done = frame->argument(3);
    // Without a callback the bytes go straight into script memory, which is fine on this thread as
    // no script can run in between.
    if (!done.isCallable()) {
        random_source::fill(bytes, length);
        return JSC::JSValue::encode(frame->argument(0));
    }
    Host::GlobalObject* runtime = Host::defaultGlobalObject(global);
    auto* job = new RandomFillJob();
    job->task.callback = &run_gated_pool_job<RandomFillJob>;
    job->answer_gate.take(runtime->virtualMachine());
    job->global = runtime;
    job->target.set(vm, frame->argument(0).getObject());
    job->callback.set(vm, done.getObject());
    job->offset = offset.isNumber() ? offset.asNumber() : 0;
    // Uses the length already cut to the target, so the job never draws more bytes than the target
    // can hold at this moment.
    job->bytes.resize(length);
    // Keeps the event loop alive until answer() drops the reference.
    runtime->virtualMachine()->event_loop->ref_concurrently();
    // A worker may have the job from here on, so all fields are set before this line and none is
    // touched after it.
    ThreadPool::schedule(&job->task);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// randomBytes(size): a new Buffer of random bytes.
JSC_DEFINE_HOST_FUNCTION(randomBytes, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    size_t length = static_cast<size_t>(frame->argument(0).toNumber(global));
    RETURN_IF_EXCEPTION(scope, {});
    // The memory starts uninitialized, which works because the fill below covers its full length
    // before script sees the array.
    JSC::JSUint8Array* array = buffer::create_uninitialized(global, length);
    RETURN_IF_EXCEPTION(scope, {});
    random_source::fill(static_cast<uint8_t*>(array->vector()), length);
    return JSC::JSValue::encode(array);
}

JSC_DEFINE_HOST_FUNCTION(randomUUID, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    // 32 hexadecimal digits and 4 hyphens make 36 characters. There is no terminating zero, so the
    // length is passed along explicitly.
    char text[36];
    random_source::uuid_v4(text);
    return JSC::JSValue::encode(JSC::jsString(vm, WTF::String(std::span<const LChar>(reinterpret_cast<const LChar*>(text), 36))));
}

// ---- key derivation ----

struct DerivationInput {
    // The order is part of the interface: derive casts script's 0, 1 and 2 straight to these
    // values.
    enum class Kind : uint8_t { pbkdf2, scrypt, hkdf };
    Kind kind = Kind::pbkdf2;
    // Left empty for scrypt, which takes no digest argument.
    DigestChoice digest;
    std::vector<uint8_t> secret;  // password or key material
    std::vector<uint8_t> salt;
    std::vector<uint8_t> info;
    uint64_t iterations = 0;  // PBKDF2 iterations; scrypt N
    // Used by scrypt only: block size, parallelism and the memory limit in bytes.
    uint64_t r = 0, p = 0, maxmem = 0;
    // Size of the key in bytes; the buffer given to derive() must hold this many.
    size_t length = 0;

    ~DerivationInput()
    {
        if (!secret.empty())
            std::memset(secret.data(), 0, secret.size());
    }

    // Uses only its own fields and `out`, so the same code serves the script thread and a worker.
    bool derive(uint8_t* out) const
    {
        // data() of an empty vector may be null. This byte gives the library a valid pointer to go
        // with a size of 0.
        static const uint8_t empty = 0;
        const uint8_t* secret_bytes = secret.empty() ? &empty : secret.data();
        const uint8_t* salt_bytes = salt.empty() ? &empty : salt.data();
        switch (kind) {
        case Kind::pbkdf2:
            return pbkdf2(digest, secret_bytes, secret.size(), salt_bytes, salt.size(), static_cast<uint32_t>(iterations), out, length);
        case Kind::hkdf:
            return hkdf(digest, secret_bytes, secret.size(), salt_bytes, salt.size(), info.empty() ? &empty : info.data(), info.size(), out, length);
        case Kind::scrypt:
            // The `iterations` field carries scrypt's N here. The library answers 1 for success,
            // and refuses parameters that would need more memory than maxmem.
            return boring().EVP_PBE_scrypt(reinterpret_cast<const char*>(secret_bytes), secret.size(), salt_bytes, salt.size(),
                       iterations, r, p, maxmem, out, length) == 1;
        }
        // Reached when the number cast to Kind is none of the three; it counts as a failed
        // derivation.
        return false;
    }
};

// The job of an asynchronous derivation: computed on a worker, answered on the script thread by
// calling `callback(error, arrayBuffer)`. The loop is kept alive from the start.
struct DerivationJob {
    ThreadPoolTask task;  // first: the pool's node
    PoolAnswerGate answer_gate;
    Host::GlobalObject* global = nullptr;
    JSC::Strong<JSC::JSObject> callback;
    DerivationInput input;
    std::vector<uint8_t> output;
    // Written by the worker and read by answer() once the work is over.
    bool ok = false;

    void work()
    {
        // The output is allocated on the worker, so a long key costs the script thread nothing
        // while the job waits.
        output.resize(input.length);
        ok = input.derive(output.data());
        // The library keeps its error queue per thread. Entries left here would stay on the pool's
        // thread for a later job to find, and answer() uses a fixed text instead.
        boring().ERR_clear_error();
    }

    // The job of an exited VM stays in memory: not its secret, salt and key.
    void abandon()
    {
        for (std::vector<uint8_t>* bytes : { &input.secret, &output }) {
            if (!bytes->empty())
                std::memset(bytes->data(), 0, bytes->size());
            // The swap frees the memory at once, whereas clear() would keep it for as long as the
            // job stays around.
            std::vector<uint8_t>().swap(*bytes);
        }
        std::vector<uint8_t>().swap(input.salt);
        std::vector<uint8_t>().swap(input.info);
    }

    // Calls callback(null, key) or callback(error, undefined). The loop reference is dropped
    // first, so it is balanced even when a pending termination ends the call early.
    void answer()
    {
        VirtualMachine* vm = global->virtualMachine();
        EventLoop* loop = vm->event_loop;
        loop->unref_concurrently();
        JSC::VM& engine = global->vm();
        if (engine.hasPendingTerminationException())
            return;
        JSValue arguments[2];
        if (ok) {
            arguments[0] = JSC::jsNull();
            // The key is handed over by move instead of being copied into the ArrayBuffer by hand.
            arguments[1] = array_buffer_of(global, std::move(output));
        } else {
            const char* text = input.kind == DerivationInput::Kind::scrypt ? "Scrypt derivation failed" : "Key derivation failed";
            arguments[0] = JSC::createError(global, WTF::String::fromLatin1(text));
            arguments[1] = JSC::jsUndefined();
        }
        EncodedJSValue encoded[2] = { bridge::encode(arguments[0]), bridge::encode(arguments[1]) };
        loop->run_callback(bridge::encode(callback.get()), global, bridge::encode(JSC::jsUndefined()), encoded, 2);
    }

    // Concerns a key that was not handed over, as when answer() returned early because of a
    // termination.
    ~DerivationJob()
    {
        if (!output.empty())
            std::memset(output.data(), 0, output.size());
    }
};

// derive(kind, digest, secret, salt, infoOrIterations, length, [N, r, p, maxmem], callback?)
// kind 0 PBKDF2 (iterations), 1 scrypt, 2 HKDF (info). Without a callback the result is returned
// (an ArrayBuffer) or the failure thrown; with one the work runs on the pool.
JSC_DEFINE_HOST_FUNCTION(derive, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto input = std::make_unique<DerivationInput>();
    const int kind = frame->argument(0).toInt32(global);
    input->kind = static_cast<DerivationInput::Kind>(kind);
    if (input->kind != DerivationInput::Kind::scrypt) {
        input->digest = choice_of(global, frame->argument(1));
        RETURN_IF_EXCEPTION(scope, {});
        // null tells script that the digest cannot be used, either unknown or extendable; later
        // failures are thrown or go to the callback instead.
        if (!input->digest.found() || input->digest.extendable())
            return JSC::JSValue::encode(JSC::jsNull());
    }
    // The inputs are copied because script may change or detach its buffers while a worker is
    // still reading. The direct path uses the same copies.
    if (!copy_argument(global, frame->argument(2), input->secret) || !copy_argument(global, frame->argument(3), input->salt))
        return {};
    if (input->kind == DerivationInput::Kind::hkdf) {
        if (!copy_argument(global, frame->argument(4), input->info))
            return {};
    } else {
        // Argument 4 has three uses: the info bytes for HKDF, the iteration count for PBKDF2 and N
        // for scrypt. That is why r, p and maxmem start at argument 6.
        input->iterations = static_cast<uint64_t>(frame->argument(4).toNumber(global));
    }
    input->length = static_cast<size_t>(frame->argument(5).toNumber(global));
    if (input->kind == DerivationInput::Kind::scrypt) {
        input->r = static_cast<uint64_t>(frame->argument(6).toNumber(global));
        input->p = static_cast<uint64_t>(frame->argument(7).toNumber(global));
        input->maxmem = static_cast<uint64_t>(frame->argument(8).toNumber(global));
    }
    // One check covers the numeric conversions above, ahead of the first use of the lengths and
    // costs.
    RETURN_IF_EXCEPTION(scope, {});
    JSValue callback = frame->argument(9);
    // The callback is always argument 9, also for PBKDF2 and HKDF, which leave 6 to 8 unused.
    // Another value there selects the direct path.
    if (!callback.isCallable()) {
        std::vector<uint8_t> out(input->length);
        if (!input->derive(out.data())) {
            std::memset(out.data(), 0, out.size());
            return throw_library_error(global, scope, "Key derivation failed");
        }
        return JSC::JSValue::encode(array_buffer_of(global, std::move(out)));
    }
    Host::GlobalObject* runtime = Host::defaultGlobalObject(global);
    auto* job = new DerivationJob();
    job->task.callback = &run_gated_pool_job<DerivationJob>;
    job->answer_gate.take(runtime->virtualMachine());
    job->global = runtime;
    job->callback.set(vm, callback.getObject());
    // DerivationInput declares a destructor and so has no move assignment: this copies the fields.
    // The original is destroyed when `input` goes out of scope at the end of the function.
    job->input = std::move(*input);
    // Dropped again at the top of DerivationJob::answer. The job's fields are complete by this
    // point because the next line gives it to the pool.
    runtime->virtualMachine()->event_loop->ref_concurrently();
    ThreadPool::schedule(&job->task);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// timingSafeEqual(a, b): both of the same length (checked by the script).
JSC_DEFINE_HOST_FUNCTION(timingSafeEqual, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    std::vector<uint8_t> left_storage, right_storage;
    Bytes left, right;
    if (!read_bytes(global, frame->argument(0), JSC::jsUndefined(), left_storage, left)
        || !read_bytes(global, frame->argument(1), JSC::jsUndefined(), right_storage, right))
        return {};
    // CRYPTO_memcmp reads the same number of bytes from both sides, so unequal lengths must be
    // answered first. This test shows only the lengths, not the contents.
    if (left.size != right.size)
        return JSC::JSValue::encode(JSC::jsBoolean(false));
    if (!left.size)
        return JSC::JSValue::encode(JSC::jsBoolean(true));
    // CRYPTO_memcmp goes through all the bytes wherever the first difference lies, so its time
    // does not tell how much of a guess was right. It answers 0 for equal.
    return JSC::JSValue::encode(JSC::jsBoolean(boring().CRYPTO_memcmp(left.data, right.data, left.size) == 0));
}

// aes(mode, encrypt, key, iv, data, tagLengthOrCounterBits, additionalData): an ArrayBuffer, or null
// when the operation failed (the script's OperationError). Arguments are checked by the script.
JSC_DEFINE_HOST_FUNCTION(aesCipher, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Private copies, so the run does not depend on script's buffers.
    std::vector<uint8_t> key, iv, data, additional;
    if (!copy_argument(global, frame->argument(2), key) || !copy_argument(global, frame->argument(3), iv)
        || !copy_argument(global, frame->argument(4), data))
        return {};
    // Only undefined means no additional data; another value has to be readable as bytes.
    if (!frame->argument(6).isUndefined() && !copy_argument(global, frame->argument(6), additional))
        return {};
    aes::Request request;
    request.mode = static_cast<aes::Mode>(frame->argument(0).toInt32(global));
    request.encrypt = frame->argument(1).toBoolean(global);
    const unsigned parameter = frame->argument(5).toUInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    // The same argument means two things. GCM gives its tag length in bits, so 128 becomes 16
    // bytes; for the other modes the number is passed on as the counter bits.
    if (request.mode == aes::Mode::gcm)
        request.tag_length = parameter / 8;
    else
        request.counter_bits = parameter;
    request.key = key;
    request.iv = iv;
    request.data = data;
    request.additional_data = additional;
    std::optional<std::vector<uint8_t>> result = aes::run(request);
    // After the run, which needs the key, and before the result check, so that a failed run passes
    // through here too.
    std::memset(key.data(), 0, key.size());
    if (!result)
        return JSC::JSValue::encode(JSC::jsNull());
    return JSC::JSValue::encode(array_buffer_of(global, std::move(*result)));
}

}  // namespace

// Script sees the strings, not the C++ names: `update` is digestUpdate, `digest` is digestFinish
// and `aes` is aesCipher. The cipher, key agreement and prime functions join the same object, so
// names must be unique across all four groups.
JSC::JSValue create_digest_binding(Host::GlobalObject* global)
{
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    put_function(global, object, "hashNew"_s, 2, hashNew);
    put_function(global, object, "hashCopy"_s, 2, hashCopy);
    put_function(global, object, "hmacNew"_s, 2, hmacNew);
    put_function(global, object, "update"_s, 3, digestUpdate);
    put_function(global, object, "digest"_s, 3, digestFinish);
    put_function(global, object, "hashOnce"_s, 3, hashOnce);
    put_function(global, object, "digestInfo"_s, 1, digestInfo);
    put_function(global, object, "getHashes"_s, 0, getHashes);
    put_function(global, object, "aes"_s, 7, aesCipher);
    add_cipher_functions(global, object);
    add_key_agreement_functions(global, object);
    add_prime_functions(global, object);
    return object;
}

// Also carries derive and timingSafeEqual, and holds the key functions one level down under
// `keys`, so their names cannot collide with the ones here.
JSC::JSValue create_random_binding(Host::GlobalObject* global)
{
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    put_function(global, object, "randomFill"_s, 3, randomFill);
    put_function(global, object, "randomBytes"_s, 1, randomBytes);
    put_function(global, object, "randomUUID"_s, 0, randomUUID);
    put_function(global, object, "derive"_s, 10, derive);
    put_function(global, object, "timingSafeEqual"_s, 2, timingSafeEqual);
    JSC::VM& vm = global->vm();
    object->putDirect(vm, JSC::Identifier::fromString(vm, "keys"_s), create_keys_binding(global));
    return object;
}

}  // namespace kiv::node_crypto
