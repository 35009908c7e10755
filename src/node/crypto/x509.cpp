#include "node/crypto/x509.h"

#include <cstring>
#include <string>
#include <vector>

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSDestructibleObject.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "buffer/buffer_class.h"
#include "engine/global_object.h"
#include "node/crypto/binding_support.h"
#include "node/crypto/boring.h"
#include "node/crypto/boring_keys.h"
#include "node/crypto/keys.h"

namespace kiv::node_crypto {

namespace JSCastingHelpers = JSC::JSCastingHelpers;

namespace {

using JSC::JSValue;

// The global object's slot holding the structure of certificate handles.
constexpr unsigned certificate_handle_structure_slot = 81;

class CertificateHandle final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }

    static CertificateHandle* create(JSC::VM& vm, JSC::Structure* structure, X509* certificate)
    {
        auto* handle = new (NotNull, JSC::allocateCell<CertificateHandle>(vm)) CertificateHandle(vm, structure, certificate);
        handle->finishCreation(vm);
        return handle;
    }

    static JSC::Structure* create_structure(JSC::VM& vm, JSC::JSGlobalObject* global)
    {
        return JSC::Structure::create(vm, global, JSC::jsNull(), JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
    }

    static void destroy(JSC::JSCell* cell) { static_cast<CertificateHandle*>(cell)->CertificateHandle::~CertificateHandle(); }

    DECLARE_INFO;

    X509* certificate() const { return certificate_; }

    ~CertificateHandle()
    {
        X509* certificate = certificate_;
        certificate_ = nullptr;
        if (certificate)
            boring_keys().X509_free(certificate);
    }

private:
    CertificateHandle(JSC::VM& vm, JSC::Structure* structure, X509* certificate)
        : Base(vm, structure)
        , certificate_(certificate)
    {
    }

    X509* certificate_;
};

const JSC::ClassInfo CertificateHandle::s_info = { "CertificateHandle"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(CertificateHandle) };

JSC::Structure* handle_structure(JSC::JSGlobalObject* lexical)
{
    static const bool registered = [] {
        Host::register_lazy_value(certificate_handle_structure_slot, [](Host::GlobalObject* owner, JSC::VM& vm) -> JSC::JSCell* {
            return CertificateHandle::create_structure(vm, owner);
        });
        return true;
    }();
    (void)registered;
    return JSC::jsCast<JSC::Structure*>(Host::defaultGlobalObject(lexical)->lazyValue(certificate_handle_structure_slot));
}

CertificateHandle* certificate_argument(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue value)
{
    auto* handle = JSC::jsDynamicCast<CertificateHandle*>(value);
    if (!handle)
        JSC::throwTypeError(global, scope, "expected a certificate handle"_s);
    return handle;
}

// A memory stream that frees itself.
struct MemoryStream {
    BIO* bio;
    MemoryStream()
        : bio(boring_keys().BIO_new(boring_keys().BIO_s_mem()))
    {
    }
    ~MemoryStream() { boring_keys().BIO_free(bio); }

    JSValue text(JSC::VM& vm) const
    {
        const uint8_t* contents = nullptr;
        size_t length = 0;
        boring_keys().BIO_mem_contents(bio, &contents, &length);
        return JSC::jsString(vm, WTF::String::fromUTF8(std::span<const char8_t>(reinterpret_cast<const char8_t*>(contents), length)));
    }
};

// parse(data): a handle of the PEM or DER certificate, or throws the library's error.
JSC_DEFINE_HOST_FUNCTION(certificateParse, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    const BoringKeys& k = boring_keys();
    std::vector<uint8_t> storage;
    Bytes bytes;
    if (!read_bytes(global, frame->argument(0), JSC::jsUndefined(), storage, bytes))
        return {};
    boring().ERR_clear_error();
    X509* certificate = nullptr;
    BIO* bio = k.BIO_new_mem_buf(bytes.data, static_cast<int>(bytes.size));
    if (bio) {
        certificate = k.PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        k.BIO_free(bio);
    }
    if (!certificate && bytes.size && bytes.data[0] == 0x30) {
        // Not PEM but a DER SEQUENCE: its error is the one reported.
        boring().ERR_clear_error();
        const uint8_t* cursor = bytes.data;
        certificate = k.d2i_X509(nullptr, &cursor, static_cast<long>(bytes.size));
    }
    if (!certificate)
        return throw_library_error(global, scope, "Failed to parse certificate");
    boring().ERR_clear_error();
    return JSC::JSValue::encode(CertificateHandle::create(vm, handle_structure(global), certificate));
}

// The name printing node uses: one "key=value" a line, RFC 2253 escaping, UTF-8.
constexpr unsigned long multiline_name_flags = ASN1_STRFLGS_ESC_2253 | ASN1_STRFLGS_ESC_CTRL | ASN1_STRFLGS_UTF8_CONVERT | XN_FLAG_SEP_MULTILINE | XN_FLAG_FN_SN;

JSValue name_text(JSC::VM& vm, const X509_NAME* name)
{
    MemoryStream stream;
    if (!name || boring_keys().X509_NAME_print_ex(stream.bio, name, 0, multiline_name_flags) < 0)
        return JSC::jsUndefined();
    return stream.text(vm);
}

JSValue extension_text(JSC::VM& vm, X509* certificate, int nid)
{
    const BoringKeys& k = boring_keys();
    int index = k.X509_get_ext_by_NID(certificate, nid, -1);
    if (index < 0)
        return JSC::jsUndefined();
    MemoryStream stream;
    if (!k.X509V3_EXT_print(stream.bio, k.X509_get_ext(certificate, index), 0, 0))
        return JSC::jsUndefined();
    return stream.text(vm);
}

JSValue time_text(JSC::VM& vm, const ASN1_TIME* time)
{
    MemoryStream stream;
    if (!time || !boring_keys().ASN1_TIME_print(stream.bio, time))
        return JSC::jsUndefined();
    return stream.text(vm);
}

// text(handle, which): 0 subject, 1 issuer, 2 subjectAltName, 3 infoAccess, 4 validFrom,
// 5 validTo, 6 serialNumber, 7 PEM. Undefined when the certificate has none.
JSC_DEFINE_HOST_FUNCTION(certificateText, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    CertificateHandle* handle = certificate_argument(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    const BoringKeys& k = boring_keys();
    X509* certificate = handle->certificate();
    JSValue result = JSC::jsUndefined();
    switch (frame->argument(1).toInt32(global)) {
    case 0: result = name_text(vm, k.X509_get_subject_name(certificate)); break;
    case 1: result = name_text(vm, k.X509_get_issuer_name(certificate)); break;
    case 2: result = extension_text(vm, certificate, NID_subject_alt_name); break;
    case 3: result = extension_text(vm, certificate, NID_info_access); break;
    case 4: result = time_text(vm, k.X509_get0_notBefore(certificate)); break;
    case 5: result = time_text(vm, k.X509_get0_notAfter(certificate)); break;
    case 6: {
        BIGNUM* serial = k.ASN1_INTEGER_to_BN(k.X509_get_serialNumber(certificate), nullptr);
        if (serial) {
            char* hex = k.BN_bn2hex(serial);
            if (hex) {
                result = JSC::jsString(vm, WTF::String::fromLatin1(hex));
                k.OPENSSL_free(hex);
            }
            k.BN_free(serial);
        }
        break;
    }
    case 7: {
        MemoryStream stream;
        if (k.PEM_write_bio_X509(stream.bio, certificate))
            result = stream.text(vm);
        break;
    }
    }
    boring().ERR_clear_error();
    return JSC::JSValue::encode(result);
}

// fingerprint(handle, digest): the digest of the DER form as upper-case hex pairs joined by ":".
JSC_DEFINE_HOST_FUNCTION(certificateFingerprint, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    CertificateHandle* handle = certificate_argument(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    std::string name = frame->argument(1).toWTFString(global).utf8().toStdString();
    RETURN_IF_EXCEPTION(scope, {});
    const EVP_MD* digest = digest_by_name(name);
    uint8_t bytes[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (!digest || !boring_keys().X509_digest(handle->certificate(), digest, bytes, &size))
        return JSC::JSValue::encode(JSC::jsUndefined());
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned i = 0; i < size; i++) {
        if (i)
            text += ':';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return JSC::JSValue::encode(JSC::jsString(vm, WTF::String::fromLatin1(text.c_str())));
}

// raw(handle): the DER form.
JSC_DEFINE_HOST_FUNCTION(certificateRaw, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    CertificateHandle* handle = certificate_argument(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    uint8_t* der = nullptr;
    int size = boring_keys().i2d_X509(handle->certificate(), &der);
    if (size < 0)
        return throw_library_error(global, scope, "Failed to encode certificate");
    JSValue result = buffer::create_buffer(global, der, size);
    boring_keys().OPENSSL_free(der);
    return JSC::JSValue::encode(result);
}

// publicKey(handle): a key handle of the certificate's public key.
JSC_DEFINE_HOST_FUNCTION(certificatePublicKey, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    CertificateHandle* handle = certificate_argument(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    EVP_PKEY* key = boring_keys().X509_get_pubkey(handle->certificate());
    if (!key)
        return throw_library_error(global, scope, "Failed to get public key");
    return JSC::JSValue::encode(new_key_handle(global, key, false));
}

// keyUsage(handle): the extended key usage OIDs, or undefined without the extension.
JSC_DEFINE_HOST_FUNCTION(certificateKeyUsage, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    CertificateHandle* handle = certificate_argument(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    const BoringKeys& k = boring_keys();
    auto* usages = static_cast<EXTENDED_KEY_USAGE*>(k.X509_get_ext_d2i(handle->certificate(), NID_ext_key_usage, nullptr, nullptr));
    boring().ERR_clear_error();
    if (!usages)
        return JSC::JSValue::encode(JSC::jsUndefined());
    const size_t count = k.sk_num(reinterpret_cast<const _STACK*>(usages));
    JSC::JSArray* list = JSC::constructEmptyArray(global, nullptr, 0);
    if (!list) {
        k.EXTENDED_KEY_USAGE_free(usages);
        return {};
    }
    for (size_t i = 0; i < count; i++) {
        auto* object = static_cast<const ASN1_OBJECT*>(k.sk_value(reinterpret_cast<const _STACK*>(usages), i));
        char text[128];
        if (k.OBJ_obj2txt(text, sizeof text, object, 1) > 0)
            list->putDirectIndex(global, list->length(), JSC::jsString(vm, WTF::String::fromLatin1(text)));
    }
    k.EXTENDED_KEY_USAGE_free(usages);
    return JSC::JSValue::encode(list);
}

// isCA(handle)
JSC_DEFINE_HOST_FUNCTION(certificateIsCA, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    CertificateHandle* handle = certificate_argument(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    const bool ca = boring_keys().X509_check_ca(handle->certificate()) == 1;
    boring().ERR_clear_error();
    return JSC::JSValue::encode(JSC::jsBoolean(ca));
}

// check(handle, kind, text, flags): kind 0 host (the matched name), 1 email, 2 IP; undefined when
// it does not match.
JSC_DEFINE_HOST_FUNCTION(certificateCheck, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    CertificateHandle* handle = certificate_argument(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    const int kind = frame->argument(1).toInt32(global);
    const WTF::String text = frame->argument(2).toWTFString(global);
    const unsigned flags = frame->argument(3).toUInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    const std::string name = text.utf8().toStdString();
    const BoringKeys& k = boring_keys();
    int matched = 0;
    char* peer = nullptr;
    if (kind == 0)
        matched = k.X509_check_host(handle->certificate(), name.data(), name.size(), flags, &peer);
    else if (kind == 1)
        matched = k.X509_check_email(handle->certificate(), name.data(), name.size(), flags);
    else
        matched = k.X509_check_ip_asc(handle->certificate(), name.c_str(), flags);
    boring().ERR_clear_error();
    JSValue result = JSC::jsUndefined();
    if (matched == 1)
        result = peer ? JSValue(JSC::jsString(vm, WTF::String::fromUTF8(peer))) : JSValue(JSC::jsString(vm, text));
    if (peer)
        k.OPENSSL_free(peer);
    return JSC::JSValue::encode(result);
}

// relation(handle, kind, other): kind 0 `other` (a certificate) issued this one; 1 `other` (a
// private key handle) belongs to this certificate; 2 `other` (a key handle) signed it.
JSC_DEFINE_HOST_FUNCTION(certificateRelation, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    CertificateHandle* handle = certificate_argument(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    const BoringKeys& k = boring_keys();
    const int kind = frame->argument(1).toInt32(global);
    bool result = false;
    if (kind == 0) {
        CertificateHandle* issuer = certificate_argument(global, scope, frame->argument(2));
        RETURN_IF_EXCEPTION(scope, {});
        result = k.X509_check_issued(issuer->certificate(), handle->certificate()) == X509_V_OK;
    } else {
        EVP_PKEY* key = key_of_handle(frame->argument(2));
        if (!key)
            return JSC::throwVMTypeError(global, scope, "expected a key handle"_s);
        result = kind == 1 ? k.X509_check_private_key(handle->certificate(), key) == 1 : k.X509_verify(handle->certificate(), key) > 0;
    }
    boring().ERR_clear_error();
    return JSC::JSValue::encode(JSC::jsBoolean(result));
}

// A signed public key and challenge from its base64 text; trailing white space is ignored.
NETSCAPE_SPKI* decode_spkac(JSC::JSGlobalObject* global, JSValue value, bool& thrown)
{
    std::vector<uint8_t> storage;
    Bytes bytes;
    thrown = !read_bytes(global, value, JSC::jsUndefined(), storage, bytes);
    if (thrown)
        return nullptr;
    size_t length = bytes.size;
    while (length && (bytes.data[length - 1] == ' ' || bytes.data[length - 1] == '\t' || bytes.data[length - 1] == '\r' || bytes.data[length - 1] == '\n'))
        length--;
    NETSCAPE_SPKI* spki = boring_keys().NETSCAPE_SPKI_b64_decode(reinterpret_cast<const char*>(bytes.data), static_cast<int>(length));
    boring().ERR_clear_error();
    return spki;
}

// spkac(kind, data): kind 0 whether the signature verifies with the key inside; 1 that key as a
// PEM Buffer; 2 the challenge as a Buffer. Undefined (or false) for text that is no SPKAC.
JSC_DEFINE_HOST_FUNCTION(spkacOperation, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    const BoringKeys& k = boring_keys();
    const int kind = frame->argument(0).toInt32(global);
    bool thrown = false;
    NETSCAPE_SPKI* spki = decode_spkac(global, frame->argument(1), thrown);
    if (thrown)
        return {};
    if (!spki)
        return JSC::JSValue::encode(kind == 0 ? JSC::jsBoolean(false) : JSC::jsUndefined());
    JSValue result = kind == 0 ? JSValue(JSC::jsBoolean(false)) : JSC::jsUndefined();
    if (kind == 2) {
        ASN1_IA5STRING* challenge = spki->spkac ? spki->spkac->challenge : nullptr;
        if (challenge)
            result = buffer::create_buffer(global, challenge->data, challenge->length);
    } else if (EVP_PKEY* key = k.NETSCAPE_SPKI_get_pubkey(spki)) {
        if (kind == 0) {
            result = JSC::jsBoolean(k.NETSCAPE_SPKI_verify(spki, key) > 0);
        } else {
            BIO* bio = k.BIO_new(k.BIO_s_mem());
            if (bio && k.PEM_write_bio_PUBKEY(bio, key)) {
                const uint8_t* contents = nullptr;
                size_t length = 0;
                k.BIO_mem_contents(bio, &contents, &length);
                result = buffer::create_buffer(global, contents, length);
            }
            if (bio)
                k.BIO_free(bio);
        }
        k.EVP_PKEY_free(key);
    }
    k.NETSCAPE_SPKI_free(spki);
    boring().ERR_clear_error();
    return JSC::JSValue::encode(result);
}

// isCertificateHandle(value)
JSC_DEFINE_HOST_FUNCTION(isCertificateHandle, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    return JSC::JSValue::encode(JSC::jsBoolean(JSC::jsDynamicCast<CertificateHandle*>(frame->argument(0)) != nullptr));
}

}  // namespace

void add_certificate_functions(Host::GlobalObject* global, JSC::JSObject* binding)
{
    put_function(global, binding, "certificateParse"_s, 1, certificateParse);
    put_function(global, binding, "certificateText"_s, 2, certificateText);
    put_function(global, binding, "certificateFingerprint"_s, 2, certificateFingerprint);
    put_function(global, binding, "certificateRaw"_s, 1, certificateRaw);
    put_function(global, binding, "certificatePublicKey"_s, 1, certificatePublicKey);
    put_function(global, binding, "certificateKeyUsage"_s, 1, certificateKeyUsage);
    put_function(global, binding, "certificateIsCA"_s, 1, certificateIsCA);
    put_function(global, binding, "certificateCheck"_s, 4, certificateCheck);
    put_function(global, binding, "certificateRelation"_s, 3, certificateRelation);
    put_function(global, binding, "isCertificateHandle"_s, 1, isCertificateHandle);
    put_function(global, binding, "spkac"_s, 2, spkacOperation);
}

}  // namespace kiv::node_crypto
