/*
 * Runs symmetric ciphers for script, one garbage-collected handle per cipher object, and answers
 * which ciphers and curves exist. cipherNew fills a CipherPayload, starts the cipher and wraps the
 * payload in a CryptoHandle; later calls get the payload back through cipher_of, which checks its
 * kind. Additional data goes in before the message, and a decryption tag before final, or for CCM
 * before the first update. A completed final releases the cipher state, so calls that need it
 * throw afterwards, while the authentication tag stays in the payload and can be read only from
 * then on.
 */
#include "node/crypto/cipher_binding.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <string>

#include <JavaScriptCore/ArrayBuffer.h>
#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "buffer/buffer_class.h"
#include "engine/error_builders.h"
#include "engine/error_code_cache.h"
#include "engine/global_object.h"
#include "engine/lazy_values.h"
#include "node/crypto/binding_support.h"
#include "node/crypto/boring.h"
#include "node/crypto/boring_ciphers.h"
#include "node/crypto/cipher.h"
#include "node/crypto/crypto_error.h"

namespace kiv::node_crypto {

// CREATE_METHOD_TABLE names the engine's casting helpers without their namespace.
namespace JSCastingHelpers = JSC::JSCastingHelpers;

using JSC::JSValue;

// The link to Base::s_info lets the engine's dynamic casts walk the class chain; handle_payload
// relies on this record to tell a CryptoHandle from another cell.
const JSC::ClassInfo CryptoHandle::s_info = { "CryptoHandle"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(CryptoHandle) };

namespace {

// The global object's slot holding the structure of cipher, Diffie-Hellman and ECDH handles.
constexpr unsigned handle_structure_slot = lazy_value::cipher_handle_structure;

// All kinds of handle share this one structure, so it says nothing about what a handle holds. That
// is why the payload carries a kind of its own.
JSC::Structure* handle_structure(JSC::JSGlobalObject* lexical)
{
    return handle_structure_in_slot<CryptoHandle, handle_structure_slot>(lexical);
}

}  // namespace

// Takes over the payload: from here the cell's destructor frees it, once the collector finds the
// handle unreachable.
CryptoHandle* CryptoHandle::create(JSC::JSGlobalObject* global, std::unique_ptr<HandlePayload> payload)
{
    JSC::VM& vm = global->vm();
    auto* handle = new (NotNull, JSC::allocateCell<CryptoHandle>(vm)) CryptoHandle(vm, handle_structure(global), std::move(payload));
    handle->finishCreation(vm);
    // The size is read through handle->payload_ because the `payload` parameter has been moved
    // from and is null by now. The report lets native memory count towards starting a collection.
    vm.heap.reportExtraMemoryAllocated(handle, handle->payload_->native_bytes());
    return handle;
}

// Repeats the payload's size at each marking, the counterpart of the report in create. For a
// cipher the figure drops by 1024 bytes once final has released the state.
template<typename Visitor>
void CryptoHandle::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* self = JSC::jsCast<CryptoHandle*>(cell);
    ASSERT_GC_OBJECT_INHERITS(self, info());
    Base::visitChildren(self, visitor);
    visitor.reportExtraMemoryVisited(self->payload_->native_bytes());
}
DEFINE_VISIT_CHILDREN(CryptoHandle);

// Tests the cell type first and the payload's kind second, so an ECDH handle given to a cipher
// function is refused just like a plain object. Callers cast the result down to the concrete
// payload on the strength of that kind, and must check for the exception before using it.
HandlePayload* handle_payload(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue value, HandlePayload::Kind kind)
{
    auto* handle = JSC::jsDynamicCast<CryptoHandle*>(value);
    if (!handle || handle->payload()->kind != kind) {
        JSC::throwTypeError(global, scope, "expected a crypto handle"_s);
        return nullptr;
    }
    return handle->payload();
}

// The span points into script memory without a copy, so it holds only while the value is alive and
// its buffer is neither detached nor resized. A string or null also gives an empty span; callers
// cannot tell a wrong type from empty input.
std::span<const uint8_t> bytes_of(JSValue value)
{
    if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(value)) {
        if (view->isDetached())
            return {};
        // byteLength counts bytes whatever the element type: a Uint16Array of 4 elements gives 8.
        // vector() already includes the view's offset into its buffer.
        return std::span<const uint8_t>(static_cast<const uint8_t*>(view->vector()), view->byteLength());
    }
    if (auto* array_buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(value)) {
        JSC::ArrayBuffer* impl = array_buffer->impl();
        if (!impl || impl->isDetached())
            return {};
        return std::span<const uint8_t>(static_cast<const uint8_t*>(impl->data()), impl->byteLength());
    }
    return {};
}

// An empty span is a valid argument and gives a Buffer of length zero, which the CCM paths of
// update and final use.
JSValue buffer_of(JSC::JSGlobalObject* global, std::span<const uint8_t> bytes)
{
    return buffer::create_buffer(global, bytes.data(), bytes.size());
}

namespace {

// How far a decryption tag has come: unknown until cipherSetAuthTag stores one, known while it
// waits in the payload, passed once the cipher has it. It only moves forward, which is why a
// second cipherSetAuthTag throws. Encryption leaves it at unknown, as its tag comes out of final.
enum class TagState : uint8_t { unknown, known, passed };

// A null `state` marks the object as finished. The spec, the direction and the tag outlive it so
// that cipherGetAuthTag can still answer.
struct CipherPayload final : HandlePayload {
    CipherPayload()
        : HandlePayload(Kind::cipher)
    {
    }

    ~CipherPayload() override { cipher_boring().OPENSSL_cleanse(tag, sizeof tag); }

    // The library's cipher context with its key schedule (AES-GCM's tables are the largest).
    size_t native_bytes() const override { return sizeof *this + (state ? 1024 : 0); }

    std::unique_ptr<cipher::State> state;  // released by final
    cipher::Spec spec;
    bool decipher = false;
    TagState tag_state = TagState::unknown;
    // In bytes. For GCM it is empty until given at construction, set along with the tag, or
    // defaulted to 16 by an encrypting final; for the other authenticated ciphers cipherNew fills
    // it. It stays empty for a cipher without authentication.
    std::optional<unsigned> tag_length;
    uint8_t tag[16] = {};
    bool pending_auth_failure = false;  // CCM: a decrypting update did not authenticate
    // In bytes, worked out from the IV length in cipherNew; it stays 0 for the other modes.
    int32_t max_message_size = 0;       // CCM

    bool ccm() const { return spec.mode == cipher::Mode::ccm; }

    // Hands a tag set for decryption to the cipher, once.
    bool pass_tag()
    {
        // Having nothing to hand over counts as success, so true does not prove that the cipher
        // has a tag. For ChaCha20-Poly1305 final therefore looks at tag_state itself.
        if (tag_state != TagState::known)
            return true;
        // A refused tag leaves the state at known, so a later call tries again.
        if (!state->set_tag(tag, tag_length.value_or(16)))
            return false;
        tag_state = TagState::passed;
        return true;
    }
};

// The downcast rests on the kind check: CipherPayload's constructor sets Kind::cipher. A null
// result, with its exception pending, stays null through the cast.
CipherPayload* cipher_of(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue value)
{
    return static_cast<CipherPayload*>(handle_payload(global, scope, value, HandlePayload::Kind::cipher));
}

// 11 is refused and 12 passes. As 16 is the largest length accepted, a GCM tag that passes also
// fits the payload's 16-byte array.
bool valid_gcm_tag_length(size_t length)
{
    return length == 4 || length == 8 || (length >= 12 && length <= 16);
}

WTF::String tag_length_message(size_t length)
{
    return makeString("Invalid authentication tag length: "_s, static_cast<uint64_t>(length));
}

// A Buffer over the first `written` bytes of a new ArrayBuffer of `capacity` bytes that `fill`
// writes into; fill answers false to fail.
template<typename Fill>
JSValue fill_buffer(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, size_t capacity, bool& ok, Fill fill)
{
    // Not zeroed first: the cipher writes the bytes and only the unused tail is cleared, which
    // `buffer.buffer` would otherwise show.
    RefPtr<JSC::ArrayBuffer> memory = JSC::ArrayBuffer::tryCreateUninitialized(capacity ? capacity : 1, 1);
    // Here ok turns false with an exception pending; when fill fails it is false without one.
    // Callers have to check for the exception first and look at ok after that.
    if (!memory) {
        JSC::throwOutOfMemoryError(global, scope);
        ok = false;
        return {};
    }
    uint8_t* bytes = static_cast<uint8_t*>(memory->data());
    size_t written = 0;
    ok = fill(bytes, written);
    // With a capacity of 32 and 16 bytes written, bytes 16 to 31 are cleared. A capacity of 0
    // still has one allocated byte, cleared here too. fill must keep `written` within the
    // capacity, or the subtraction wraps round.
    std::memset(bytes + written, 0, (capacity ? capacity : 1) - written);
    if (!ok)
        return {};
    // The Buffer is as long as what was written, while the ArrayBuffer under it keeps the whole
    // capacity.
    return buffer::create_view(global, WTFMove(memory), 0, written);
}

// cipherNew(isDecipher, name, key, iv, authTagLength): the script has checked the name, the
// options and the types of key and iv (a view, or null for no IV).
JSC_DEFINE_HOST_FUNCTION(cipherNew, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Owned here until the last line, so each early throw below also frees the half-built cipher.
    auto payload = std::make_unique<CipherPayload>();
    payload->decipher = frame->argument(0).toBoolean(global);
    const WTF::String& name = frame->argument(1).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    std::span<const uint8_t> key = bytes_of(frame->argument(2));
    // null and an empty view differ. null means no IV and passes only for a cipher whose iv_length
    // is 0; an empty view is an IV of length zero and goes through the length checks.
    const bool has_iv = !frame->argument(3).isNull();
    std::span<const uint8_t> iv = has_iv ? bytes_of(frame->argument(3)) : std::span<const uint8_t>();
    std::optional<unsigned> auth_tag_length;
    if (frame->argument(4).isNumber())
        auth_tag_length = static_cast<unsigned>(frame->argument(4).asNumber());
    if (key.size() > INT_MAX)
        return Host::throwOutOfRangeErrorWithBounds(scope, global, "key is too big"_s, JSC::jsNumber(key.size()), 0, INT_MAX);
    if (iv.size() > INT_MAX)
        return Host::throwOutOfRangeErrorWithBounds(scope, global, "iv is too big"_s, JSC::jsNumber(iv.size()), 0, INT_MAX);

    ErrorQueueMark mark;
    const WTF::CString utf8 = name.utf8();
    cipher::Spec& spec = payload->spec;
    if (!cipher::find(std::string_view(utf8.data(), utf8.length()), spec))
        return Host::throwCryptoUnknownCipher(scope, global);
    const bool chacha = spec.family == cipher::Family::chacha20_poly1305;
    // ChaCha20-Poly1305 takes an IV of up to 12 bytes, GCM and CCM leave the decision to
    // set_iv_length below, and the other modes need the exact length: a CBC cipher with an
    // iv_length of 16 refuses 12 bytes.
    if (!has_iv) {
        if (spec.iv_length)
            return Host::throwCryptoInvalidIv(scope, global);
    } else if (chacha ? iv.size() > 12 : spec.mode != cipher::Mode::gcm && spec.mode != cipher::Mode::ccm && iv.size() != spec.iv_length) {
        return Host::throwCryptoInvalidIv(scope, global);
    }
    const Boring& b = boring();
    payload->state = cipher::create(spec, !payload->decipher);
    if (!payload->state)
        return throw_crypto_error(global, scope, b.ERR_get_error(), "Failed to initialize cipher");
    cipher::State& state = *payload->state;
    // IV, tag and key lengths are all settled before start() receives the key and IV, because they
    // decide how the cipher reads them.
    if (spec.authenticated()) {
        if (!state.set_iv_length(iv.size()))
            return Host::throwCryptoInvalidIv(scope, global);
        if (spec.mode == cipher::Mode::gcm) {
            if (auth_tag_length) {
                if (!valid_gcm_tag_length(*auth_tag_length))
                    return Host::throwCryptoInvalidAuthTag(scope, global, tag_length_message(*auth_tag_length));
                payload->tag_length = auth_tag_length;
            }
        } else {
            // CCM works the tag length into its first block, so it must be known now and has no
            // default. The remaining authenticated ciphers fall back to 16 bytes.
            if (!auth_tag_length && spec.mode == cipher::Mode::ccm)
                return Host::throwCryptoInvalidAuthTag(scope, global, makeString("authTagLength required for: "_s, name));
            const unsigned length = auth_tag_length.value_or(16);
            if (!state.set_tag_length(length))
                return Host::throwCryptoInvalidAuthTag(scope, global, tag_length_message(length));
            payload->tag_length = length;
            // CCM writes the message length in 15 minus IV-length bytes. A 12-byte IV leaves 3
            // bytes, hence 16777215; a 13-byte IV leaves 2, hence 65535. A shorter IV leaves at
            // least 4, which reaches past INT_MAX, so INT_MAX is the limit.
            if (spec.mode == cipher::Mode::ccm)
                payload->max_message_size = iv.size() == 12 ? 16777215 : iv.size() == 13 ? 65535 : INT_MAX;
        }
    }
    // A key of the usual length goes straight to start(). Another length needs a cipher with
    // variable keys and the agreement of set_key_length, and an empty key is refused before that
    // is asked.
    if (key.size() != spec.key_length) {
        if (!key.size() || !spec.variable_key_length || !state.set_key_length(key.size()))
            return Host::throwCryptoInvalidKeyLength(scope, global);
    }
    if (!state.start(key, iv))
        return throw_crypto_error(global, scope, b.ERR_get_error(), "Failed to initialize cipher");
    return JSC::JSValue::encode(CryptoHandle::create(global, std::move(payload)));
}

// cipherUpdate(handle, data): the bytes that are ready, as a new Buffer. A block cipher holds back
// an incomplete block, so the result can be shorter than the input, or longer when earlier bytes
// come free.
JSC_DEFINE_HOST_FUNCTION(cipherUpdate, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    CipherPayload* payload = cipher_of(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    std::span<const uint8_t> data = bytes_of(frame->argument(1));
    if (data.size() > INT_MAX)
        return Host::throwOutOfRangeErrorWithBounds(scope, global, "data is too big"_s, JSC::jsNumber(data.size()), 0, INT_MAX);
    ErrorQueueMark mark;
    const Boring& b = boring();
    if (!payload->state)
        return throw_crypto_error(global, scope, b.ERR_peek_error(), "Trying to add data in unsupported state");
    // CCM decryption authenticates inside update, so the tag has to reach the cipher ahead of the
    // data. The other modes get it in final.
    if (payload->ccm()) {
        if (data.size() > static_cast<size_t>(payload->max_message_size))
            return Host::throwCryptoInvalidMessageLength(scope, global);
        if (payload->decipher)
            payload->pass_tag();
    }
    // update may write the input's size plus what the cipher held back from before. The input can
    // be within INT_MAX while this sum is not, hence a second limit.
    const size_t capacity = data.size() + payload->state->update_overhead();
    if (capacity > INT_MAX)
        return throw_crypto_error(global, scope, b.ERR_peek_error(), "Trying to add data in unsupported state");
    bool ok = false;
    JSValue result = fill_buffer(global, scope, capacity, ok, [&](uint8_t* out, size_t& written) {
        return payload->state->update(data, out, written);
    });
    RETURN_IF_EXCEPTION(scope, {});
    // A CCM message that does not authenticate gives an empty Buffer here instead of an error; the
    // flag makes cipherFinal throw.
    if (!ok && payload->ccm() && payload->decipher) {
        payload->pending_auth_failure = true;
        return JSC::JSValue::encode(buffer_of(global, {}));
    }
    if (!ok)
        return throw_crypto_error(global, scope, b.ERR_peek_error(), "Trying to add data in unsupported state");
    return JSC::JSValue::encode(result);
}

// cipherFinal(handle): the last bytes as a Buffer. An authenticated encryption also stores its tag
// for cipherGetAuthTag. The state is released whether finishing succeeds or fails, so a second
// call then throws for an invalid state.
JSC_DEFINE_HOST_FUNCTION(cipherFinal, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    CipherPayload* payload = cipher_of(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    ErrorQueueMark mark;
    if (!payload->state)
        return Host::throwCryptoInvalidState(scope, global, "final"_s);
    const Boring& b = boring();
    const cipher::Spec& spec = payload->spec;
    const char* failure = spec.authenticated() ? "Unsupported state or unable to authenticate data" : "Unsupported state";
    cipher::State& state = *payload->state;
    // For CCM the tag normally went in with the update or the additional data, and this does
    // nothing; for the other modes this is where the cipher receives it.
    if (payload->decipher && spec.authenticated())
        payload->pass_tag();
    if (payload->decipher && payload->ccm()) {
        // The data was authenticated as it came in; only a message left incomplete fails here.
        size_t none = 0;
        // The flag is tested first, so a message that already failed in update is not finished at
        // all. `none` only satisfies the output parameter.
        const bool ok = !payload->pending_auth_failure && state.finish(nullptr, none);
        payload->state.reset();
        if (!ok)
            return throw_crypto_error(global, scope, b.ERR_peek_error(), failure);
        return JSC::JSValue::encode(buffer_of(global, {}));
    }
    // Without a tag handed over there is nothing to authenticate against, so finish is not called.
    // The state is not released on this path, unlike in the failures after it.
    if (payload->decipher && spec.family == cipher::Family::chacha20_poly1305 && payload->tag_state != TagState::passed)
        return throw_crypto_error(global, scope, b.ERR_peek_error(), failure);
    bool ok = false;
    JSValue result = fill_buffer(global, scope, state.final_room(), ok, [&](uint8_t* out, size_t& written) {
        return state.finish(out, written);
    });
    RETURN_IF_EXCEPTION(scope, {});
    if (!ok) {
        payload->state.reset();
        return throw_crypto_error(global, scope, b.ERR_peek_error(), failure);
    }
    bool tag_ok = true;
    // The tag has to be read before the state is released below. If script gave no length, GCM
    // produces 16 bytes, and recording that length is what lets cipherGetAuthTag answer.
    if (!payload->decipher && spec.authenticated()) {
        if (!payload->tag_length)
            payload->tag_length = 16;
        tag_ok = state.get_tag(payload->tag, *payload->tag_length);
    }
    payload->state.reset();
    if (!tag_ok)
        return throw_crypto_error(global, scope, b.ERR_peek_error(), failure);
    return JSC::JSValue::encode(result);
}

// cipherSetAutoPadding(handle, enabled): possible until final has released the state. The flag is
// read by truthiness, so a missing argument turns padding off.
JSC_DEFINE_HOST_FUNCTION(cipherSetAutoPadding, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    CipherPayload* payload = cipher_of(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    ErrorQueueMark mark;
    if (!payload->state)
        return Host::throwCryptoInvalidState(scope, global, "setAutoPadding"_s);
    payload->state->set_padding(frame->argument(1).toBoolean(global));
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// cipherGetAuthTag(handle): refused before final, for a decipher, and for a cipher without
// authentication, whose tag_length is still empty. The Buffer has exactly tag_length bytes, 12 of
// the 16 stored for a 12-byte tag.
JSC_DEFINE_HOST_FUNCTION(cipherGetAuthTag, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    CipherPayload* payload = cipher_of(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    if (payload->state || payload->decipher || !payload->tag_length)
        return Host::throwCryptoInvalidState(scope, global, "getAuthTag"_s);
    return JSC::JSValue::encode(buffer_of(global, std::span<const uint8_t>(payload->tag, *payload->tag_length)));
}

// cipherSetAuthTag(handle, tag): true when the tag is a short GCM tag whose length was not given
// at construction (the script warns about it).
JSC_DEFINE_HOST_FUNCTION(cipherSetAuthTag, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    CipherPayload* payload = cipher_of(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    std::span<const uint8_t> tag = bytes_of(frame->argument(1));
    if (!payload->state || !payload->spec.authenticated() || !payload->decipher || payload->tag_state != TagState::unknown)
        return Host::throwCryptoInvalidState(scope, global, "setAuthTag"_s);
    if (tag.size() > INT_MAX)
        return Host::throwOutOfRangeErrorWithBounds(scope, global, "buffer is too big"_s, JSC::jsNumber(tag.size()), 0, INT_MAX);
    bool warn = false;
    // With an authTagLength of 16 a 12-byte tag throws. With none given the same tag passes and
    // warn is true, while a 16-byte tag passes without the warning.
    if (payload->spec.mode == cipher::Mode::gcm) {
        if ((payload->tag_length && *payload->tag_length != tag.size()) || !valid_gcm_tag_length(tag.size()))
            return Host::throwCryptoInvalidAuthTag(scope, global, tag_length_message(tag.size()));
        warn = tag.size() != 16 && !payload->tag_length;
    } else if (payload->tag_length != tag.size()) {
        return Host::throwCryptoInvalidAuthTag(scope, global, tag_length_message(tag.size()));
    }
    // Clearing first leaves zeros behind a tag shorter than 16 bytes. The tag is only stored here;
    // pass_tag gives it to the cipher later.
    std::memset(payload->tag, 0, sizeof payload->tag);
    std::memcpy(payload->tag, tag.data(), tag.size());
    // Recording the real size keeps pass_tag from using its fallback of 16 for a shorter GCM tag.
    payload->tag_length = static_cast<unsigned>(tag.size());
    payload->tag_state = TagState::known;
    return JSC::JSValue::encode(JSC::jsBoolean(warn));
}

JSC_DEFINE_HOST_FUNCTION(cipherSetAAD, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    CipherPayload* payload = cipher_of(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    std::span<const uint8_t> aad = bytes_of(frame->argument(1));
    if (aad.size() > INT_MAX)
        return Host::throwOutOfRangeErrorWithBounds(scope, global, "buffer is too big"_s, JSC::jsNumber(aad.size()), 0, INT_MAX);
    ErrorQueueMark mark;
    if (!payload->state || !payload->spec.authenticated())
        return Host::throwCryptoInvalidState(scope, global, "setAAD"_s);
    // CCM's first block holds the total message length and comes before the additional data, so
    // the length has to be given now, and when decrypting the tag goes in first. The other modes
    // ignore the third argument.
    if (payload->ccm()) {
        JSValue plaintext_length = frame->argument(2);
        if (!plaintext_length.isNumber())
            return Host::throwMissingArgs(scope, global, "options.plaintextLength required for CCM mode with AAD"_s);
        const double length = plaintext_length.asNumber();
        // Compared as a double, ahead of the cast to size_t below, so that a huge number is
        // refused rather than converted.
        if (length > payload->max_message_size)
            return Host::throwCryptoInvalidMessageLength(scope, global);
        if (payload->decipher && !payload->pass_tag())
            return Host::throwCryptoInvalidState(scope, global, "setAAD"_s);
        if (!payload->state->set_message_length(static_cast<size_t>(length)))
            return Host::throwCryptoInvalidState(scope, global, "setAAD"_s);
    }
    if (!payload->state->add_aad(aad))
        return Host::throwCryptoInvalidState(scope, global, "setAAD"_s);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(getCiphers, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::span<const std::string_view> names = cipher::names();
    JSC::JSArray* array = JSC::constructEmptyArray(global, nullptr, names.size());
    RETURN_IF_EXCEPTION(scope, {});
    // A string_view does not promise a terminating zero, so each name is copied into a std::string
    // before c_str() is taken.
    for (size_t i = 0; i < names.size(); i++)
        array->putDirectIndex(global, i, JSC::jsString(vm, WTF::String::fromLatin1(std::string(names[i]).c_str())));
    return JSC::JSValue::encode(array);
}

// getCipherInfo(nameOrNid, keyLength, ivLength): the two lengths are checked numbers or undefined.
JSC_DEFINE_HOST_FUNCTION(getCipherInfo, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    cipher::Spec spec;
    JSValue which = frame->argument(0);
    bool found = false;
    // A string is looked up by name; another value is converted to a number and looked up as a
    // nid.
    if (which.isString()) {
        const WTF::String& name = which.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
        const WTF::CString utf8 = name.utf8();
        found = cipher::find(std::string_view(utf8.data(), utf8.length()), spec);
    } else {
        found = cipher::find_by_nid(which.toInt32(global), spec);
    }
    if (!found)
        return JSC::JSValue::encode(JSC::jsUndefined());
    unsigned key_length = spec.key_length;
    unsigned iv_length = spec.iv_length;
    // A length that does not fit makes the whole answer undefined. For a cipher with a fixed
    // 32-byte key, asking for 16 gives undefined and asking for 32 changes nothing. A cipher with
    // variable keys reports the length asked for, unless it is 0.
    if (frame->argument(1).isNumber()) {
        const unsigned wanted = static_cast<unsigned>(frame->argument(1).asNumber());
        if (wanted != key_length) {
            if (!wanted || !spec.variable_key_length)
                return JSC::JSValue::encode(JSC::jsUndefined());
            key_length = wanted;
        }
    }
    if (frame->argument(2).isNumber()) {
        const unsigned wanted = static_cast<unsigned>(frame->argument(2).asNumber());
        // GCM accepts the length asked for, CCM 7 to 13 bytes, and the other modes just their own:
        // 12 for a CBC cipher with a 16-byte IV gives undefined.
        if (spec.mode == cipher::Mode::gcm)
            iv_length = wanted;
        else if (spec.mode == cipher::Mode::ccm ? wanted < 7 || wanted > 13 : wanted != iv_length)
            return JSC::JSValue::encode(JSC::jsUndefined());
        iv_length = wanted;
    }
    JSC::JSObject* info = JSC::constructEmptyObject(global);
    auto put = [&](ASCIILiteral name, JSValue value) { info->putDirect(vm, JSC::Identifier::fromString(vm, name), value); };
    put("mode"_s, JSC::jsString(vm, WTF::String::fromLatin1(std::string(cipher::mode_name(spec.mode)).c_str())));
    put("name"_s, JSC::jsString(vm, WTF::String::fromLatin1(cipher::short_name(spec.nid))));
    put("nid"_s, JSC::jsNumber(spec.nid));
    // Properties without a meaning are left out, so script reads undefined rather than 0 for a
    // stream cipher's blockSize or for the ivLength of a cipher without an IV.
    if (spec.mode != cipher::Mode::stream)
        put("blockSize"_s, JSC::jsNumber(spec.block_size));
    if (iv_length)
        put("ivLength"_s, JSC::jsNumber(iv_length));
    put("keyLength"_s, JSC::jsNumber(key_length));
    return JSC::JSValue::encode(info);
}

JSC_DEFINE_HOST_FUNCTION(getCurves, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    const CipherBoring& b = cipher_boring();
    // Given no room, the library only answers how many curves it has; the second call fills an
    // array of that size.
    const size_t count = b.EC_get_builtin_curves(nullptr, 0);
    std::vector<EC_builtin_curve> curves(count);
    b.EC_get_builtin_curves(curves.data(), count);
    // The library's curves and secp256k1 (our own group), sorted as node lists them.
    std::vector<std::string> names;
    for (const EC_builtin_curve& curve : curves) {
        const char* name = curve.nid ? b.OBJ_nid2sn(curve.nid) : nullptr;
        names.emplace_back(name ? name : "UNDEF");
    }
    names.emplace_back("secp256k1");
    // Sorting comes after secp256k1 is appended, so that name lands in byte order, behind
    // prime256v1 for example, rather than at the end.
    std::sort(names.begin(), names.end());
    JSC::JSArray* array = JSC::constructEmptyArray(global, nullptr, names.size());
    RETURN_IF_EXCEPTION(scope, {});
    for (size_t i = 0; i < names.size(); i++)
        array->putDirectIndex(global, i, JSC::jsString(vm, WTF::String::fromLatin1(names[i].c_str())));
    return JSC::JSValue::encode(array);
}

}  // namespace

// create_digest_binding passes the object that already carries the digest functions, so a name
// here must not repeat one of those. The strings are what script calls.
void add_cipher_functions(JSC::JSGlobalObject* global, JSC::JSObject* binding)
{
    put_function(global, binding, "cipherNew"_s, 5, cipherNew);
    put_function(global, binding, "cipherUpdate"_s, 2, cipherUpdate);
    put_function(global, binding, "cipherFinal"_s, 1, cipherFinal);
    put_function(global, binding, "cipherSetAutoPadding"_s, 2, cipherSetAutoPadding);
    put_function(global, binding, "cipherGetAuthTag"_s, 1, cipherGetAuthTag);
    put_function(global, binding, "cipherSetAuthTag"_s, 2, cipherSetAuthTag);
    put_function(global, binding, "cipherSetAAD"_s, 3, cipherSetAAD);
    put_function(global, binding, "getCiphers"_s, 0, getCiphers);
    put_function(global, binding, "getCipherInfo"_s, 3, getCipherInfo);
    put_function(global, binding, "getCurves"_s, 0, getCurves);
}

}  // namespace kiv::node_crypto
