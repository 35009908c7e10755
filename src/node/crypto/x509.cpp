/*
 * Wraps parsed X.509 certificates in garbage-collected handles and gives script the functions that
 * read, compare and check them. certificateParse makes a handle, and the functions that need one
 * unwrap it through certificate_argument, which throws a TypeError for any other value. Printed
 * fields are collected in a MemoryStream or a std::string and then copied into script strings. The
 * library's error queue is shared state, so functions that answer with undefined, false or a
 * number after a failed call clear it before they return. SPKAC data has no handle: it is decoded,
 * used and freed within one call.
 */
#include "node/crypto/x509.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSDestructibleObject.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "buffer/buffer_class.h"
#include "engine/global_object.h"
#include "engine/lazy_values.h"
#include "node/crypto/binding_support.h"
#include "node/crypto/boring.h"
#include "node/crypto/boring_keys.h"
#include "node/crypto/keys.h"

namespace kiv::node_crypto {

namespace JSCastingHelpers = JSC::JSCastingHelpers;

namespace {

using JSC::JSValue;

// The global object's slot holding the structure of certificate handles.
constexpr unsigned certificate_handle_structure_slot = lazy_value::certificate_handle_structure;

// Owns one X509 for as long as the script object lives. Nothing else frees that certificate, so
// code that borrows the pointer must not do so either.
class CertificateHandle final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;

    // The collector runs destroy for cells of the destructible space when it sweeps them; in a
    // space without destructors the certificate would leak.
    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }

    // Takes over the caller's certificate, which must not be freed or reused as an owned pointer
    // afterwards.
    static CertificateHandle* create(JSC::VM& vm, JSC::Structure* structure, X509* certificate)
    {
        auto* handle = new (NotNull, JSC::allocateCell<CertificateHandle>(vm)) CertificateHandle(vm, structure, certificate);
        handle->finishCreation(vm);
        return handle;
    }

    // JSC cells have no virtual destructor, so the method table calls this function, which names
    // the exact destructor to run.
    static void destroy(JSC::JSCell* cell) { static_cast<CertificateHandle*>(cell)->CertificateHandle::~CertificateHandle(); }

    DECLARE_INFO;

    // A borrowed pointer, valid while the handle is alive.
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

// The link to the base class info is what jsDynamicCast walks to tell a handle from other objects,
// and the method table carries destroy to the collector.
const JSC::ClassInfo CertificateHandle::s_info = { "CertificateHandle"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(CertificateHandle) };

JSC::Structure* handle_structure(JSC::JSGlobalObject* lexical)
{
    return handle_structure_in_slot<CertificateHandle, certificate_handle_structure_slot>(lexical);
}

// Returns null with an exception pending when the value is no handle, so each caller has to test
// for the exception before it uses the result.
CertificateHandle* certificate_argument(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue value)
{
    auto* handle = JSC::jsDynamicCast<CertificateHandle*>(value);
    if (!handle)
        JSC::throwTypeError(global, scope, "expected a certificate handle"_s);
    return handle;
}

// A memory stream that frees itself.
struct MemoryStream {
    // Owned by this struct and freed on every way out of the scope, early returns included.
    BIO* bio;
    MemoryStream()
        : bio(boring_keys().BIO_new(boring_keys().BIO_s_mem()))
    {
    }
    ~MemoryStream() { boring_keys().BIO_free(bio); }

    // The contents pointer belongs to the stream, so the text is copied into a script string while
    // the stream still exists.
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
    // The stream reads straight from the caller's bytes without copying them, so it is freed here
    // while they are still valid.
    BIO* bio = k.BIO_new_mem_buf(bytes.data, static_cast<int>(bytes.size));
    if (bio) {
        certificate = k.PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        k.BIO_free(bio);
    }
    // Input that starts with any other byte skips this step and keeps the PEM reader's error for
    // the throw below. The size test comes first because empty input has no byte to look at.
    if (!certificate && bytes.size && bytes.data[0] == 0x30) {
        // Not PEM but a DER SEQUENCE: its error is the one reported.
        boring().ERR_clear_error();
        // d2i_X509 moves the pointer it is given past the parsed data, so it gets a copy of the
        // pointer.
        const uint8_t* cursor = bytes.data;
        certificate = k.d2i_X509(nullptr, &cursor, static_cast<long>(bytes.size));
    }
    if (!certificate)
        return throw_library_error(global, scope, "Failed to parse certificate");
    // An error left behind here could be reported later as the cause of an unrelated failure.
    boring().ERR_clear_error();
    return JSC::JSValue::encode(CertificateHandle::create(vm, handle_structure(global), certificate));
}

// The name printing node uses: one "key=value" a line, RFC 2253 escaping, UTF-8.
constexpr unsigned long multiline_name_flags = ASN1_STRFLGS_ESC_2253 | ASN1_STRFLGS_ESC_CTRL | ASN1_STRFLGS_UTF8_CONVERT | XN_FLAG_SEP_MULTILINE | XN_FLAG_FN_SN;

// Only a negative result counts as failure, so an empty name gives an empty string while a missing
// one gives undefined.
JSValue name_text(JSC::VM& vm, const X509_NAME* name)
{
    MemoryStream stream;
    if (!name || boring_keys().X509_NAME_print_ex(stream.bio, name, 0, multiline_name_flags) < 0)
        return JSC::jsUndefined();
    return stream.text(vm);
}

// Whether a name can be printed as it stands: a comma, a quote or a backslash in it would let one
// name pass for several (or for an escaped one) in the joined text.
bool is_safe_name(const char* name, size_t length, bool utf8)
{
    for (size_t i = 0; i < length; i++) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '"' || c == '\\' || c == ',' || c == '\'')
            return false;
        // In UTF-8 mode bytes from 0x80 up pass, as they are parts of longer characters. Otherwise
        // only 0x20 to 0x7e is printable.
        if (utf8 ? (c < ' ' || c == 0x7f) : (c < ' ' || c > '~'))
            return false;
    }
    return true;
}

// A name as it stands when safe, else in double quotes with JSON escapes (commas as \u002c).
void append_name(std::string& out, const char* name, size_t length, bool utf8)
{
    if (is_safe_name(name, length, utf8)) {
        out.append(name, length);
        return;
    }
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < length; i++) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else if ((c >= ' ' && c != ',' && c <= '~') || (utf8 && (c & 0x80))) {
            // A single quote makes the name unsafe but needs no escape of its own within double
            // quotes, so it is copied here.
            out += static_cast<char>(c);
        } else {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out += '"';
}

void append_string(std::string& out, const ASN1_STRING* text, bool utf8)
{
    append_name(out, reinterpret_cast<const char*>(text->data), static_cast<size_t>(text->length), utf8);
}

// One general name as node prints it ("DNS:name", "IP Address:1.2.3.4", "DirName:...").
bool append_general_name(std::string& out, const GENERAL_NAME* name)
{
    // On a false return `out` may already hold a prefix or part of a name, so the callers drop the
    // whole text.
    const BoringKeys& k = boring_keys();
    char buffer[256];
    switch (name->type) {
    case GEN_DNS:
        out += "DNS:";
        append_string(out, name->d.dNSName, false);
        return true;
    case GEN_EMAIL:
        out += "email:";
        append_string(out, name->d.rfc822Name, false);
        return true;
    case GEN_URI:
        out += "URI:";
        append_string(out, name->d.uniformResourceIdentifier, false);
        return true;
    case GEN_DIRNAME: {
        out += "DirName:";
        MemoryStream stream;
        // Control characters and UTF-8 are left to append_name. If the library escaped them as
        // well, its backslashes would be escaped a second time. The RFC 2253 form joins its parts
        // with commas, so a name of several parts always comes out in quotes.
        constexpr unsigned long flags = XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB & ~ASN1_STRFLGS_ESC_CTRL;
        if (k.X509_NAME_print_ex(stream.bio, name->d.directoryName, 0, flags) < 0)
            return false;
        const uint8_t* contents = nullptr;
        size_t length = 0;
        k.BIO_mem_contents(stream.bio, &contents, &length);
        append_name(out, reinterpret_cast<const char*>(contents), length, true);
        return true;
    }
    case GEN_IPADD: {
        out += "IP Address:";
        const ASN1_OCTET_STRING* ip = name->d.iPAddress;
        const unsigned char* b = ip->data;
        // The length comes from the certificate, so bytes are read only for the two sizes that are
        // real addresses.
        if (ip->length == 4) {
            snprintf(buffer, sizeof buffer, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
            out += buffer;
        } else if (ip->length == 16) {
            for (int j = 0; j < 8; j++) {
                // Each pair of bytes forms one group without leading zeros: 0x0d 0xb8 prints as
                // DB8. Runs of zeros are not shortened, so the loopback address prints as
                // 0:0:0:0:0:0:0:1.
                snprintf(buffer, sizeof buffer, j ? ":%X" : "%X", (b[2 * j] << 8) | b[2 * j + 1]);
                out += buffer;
            }
        } else {
            // Still a success: the entry keeps its place in the list and the other names are
            // printed as usual.
            out += "<invalid>";
        }
        return true;
    }
    case GEN_RID:
        // Always the numeric form of the OID.
        k.OBJ_obj2txt(buffer, sizeof buffer, name->d.registeredID, 1);
        out += "Registered ID:";
        out += buffer;
        return true;
    case GEN_OTHERNAME:
        // The kinds that are not decoded get a fixed text, so that one of them does not make the
        // whole extension undefined.
        out += "othername:<unsupported>";
        return true;
    case GEN_X400:
        out += "X400Name:<unsupported>";
        return true;
    case GEN_EDIPARTY:
        out += "EdiPartyName:<unsupported>";
        return true;
    }
    return false;
}

// subjectAltName: the names joined by ", ", each one unambiguous.
JSValue alt_names_text(JSC::VM& vm, X509* certificate)
{
    const BoringKeys& k = boring_keys();
    // The library returns a newly allocated list that has to be freed here. It returns null when
    // the extension is absent, cannot be decoded or occurs more than once, and all three give
    // undefined.
    auto* names = static_cast<GENERAL_NAMES*>(k.X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    if (!names)
        return JSC::jsUndefined();
    std::string text;
    bool ok = true;
    const size_t count = k.sk_num(reinterpret_cast<const _STACK*>(names));
    for (size_t i = 0; i < count && ok; i++) {
        if (i)
            text += ", ";
        ok = append_general_name(text, static_cast<const GENERAL_NAME*>(k.sk_value(reinterpret_cast<const _STACK*>(names), i)));
    }
    // Freed before the result is looked at, so the failing path releases the list too.
    k.GENERAL_NAMES_free(names);
    // A list cut off at the failing name would look complete to the caller, so none of it is
    // returned.
    if (!ok)
        return JSC::jsUndefined();
    return JSC::jsString(vm, WTF::String::fromUTF8(std::span<const char8_t>(reinterpret_cast<const char8_t*>(text.data()), text.size())));
}

// infoAccess: one "method - name" line per access description, each ending in a line feed.
JSValue info_access_text(JSC::VM& vm, X509* certificate)
{
    const BoringKeys& k = boring_keys();
    auto* access = static_cast<AUTHORITY_INFO_ACCESS*>(k.X509_get_ext_d2i(certificate, NID_info_access, nullptr, nullptr));
    if (!access)
        return JSC::jsUndefined();
    std::string text;
    bool ok = true;
    const size_t count = k.sk_num(reinterpret_cast<const _STACK*>(access));
    for (size_t i = 0; i < count && ok; i++) {
        auto* description = static_cast<const ACCESS_DESCRIPTION*>(k.sk_value(reinterpret_cast<const _STACK*>(access), i));
        char method[128];
        // The last argument 0 asks for a readable name where the library knows one, such as OCSP
        // or CA Issuers, and for the dotted number otherwise. A line then starts like "OCSP -
        // URI:".
        k.OBJ_obj2txt(method, sizeof method, description->method, 0);
        text += method;
        text += " - ";
        ok = append_general_name(text, description->location);
        text += "\n";
    }
    k.AUTHORITY_INFO_ACCESS_free(access);
    if (!ok)
        return JSC::jsUndefined();
    return JSC::jsString(vm, WTF::String::fromUTF8(std::span<const char8_t>(reinterpret_cast<const char8_t*>(text.data()), text.size())));
}

// Prints in the library's fixed form, in GMT and with the day padded by a space, as in "Jan  2
// 03:04:05 2030 GMT".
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
    // A selector outside 0 to 7 matches no case and leaves the result undefined.
    switch (frame->argument(1).toInt32(global)) {
    // The two names and the two times belong to the certificate, so they are printed but not
    // freed.
    case 0: result = name_text(vm, k.X509_get_subject_name(certificate)); break;
    case 1: result = name_text(vm, k.X509_get_issuer_name(certificate)); break;
    case 2: result = alt_names_text(vm, certificate); break;
    case 3: result = info_access_text(vm, certificate); break;
    case 4: result = time_text(vm, k.X509_get0_notBefore(certificate)); break;
    case 5: result = time_text(vm, k.X509_get0_notAfter(certificate)); break;
    case 6: {
        // Both the number and its hex text are new allocations. They are freed inside the tests
        // that found them, so a failure at either step leaks nothing.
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
    // A field that could not be read has become undefined without a throw, so its error must not
    // stay queued.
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
    // Turning the argument into a string can run script and throw, hence the second exception
    // test.
    std::string name = frame->argument(1).toWTFString(global).utf8().toStdString();
    RETURN_IF_EXCEPTION(scope, {});
    const EVP_MD* digest = digest_by_name(name);
    uint8_t bytes[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    // An unknown digest name and a failed digest both give undefined, not an exception.
    if (!digest || !boring_keys().X509_digest(handle->certificate(), digest, bytes, &size))
        return JSC::JSValue::encode(JSC::jsUndefined());
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // The separator goes before each pair but the first: the bytes 0x0a 0xff give "0A:FF".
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
    // With a null pointer passed in, i2d_X509 allocates the output itself, and the caller has to
    // release it with OPENSSL_free.
    uint8_t* der = nullptr;
    int size = boring_keys().i2d_X509(handle->certificate(), &der);
    if (size < 0)
        return throw_library_error(global, scope, "Failed to encode certificate");
    // The DER bytes are freed on the next line, so this relies on create_buffer copying them.
    JSValue result = buffer::create_buffer(global, der, size);
    boring_keys().OPENSSL_free(der);
    return JSC::JSValue::encode(result);
}

// Copies the library's encoding into a vector, so that callers have one buffer less to free by
// hand. On failure `der` keeps its old contents. The Curve448 functions below take this form
// because they read the certificate themselves.
bool certificate_der(X509* certificate, std::vector<uint8_t>& der)
{
    uint8_t* bytes = nullptr;
    const int size = boring_keys().i2d_X509(certificate, &bytes);
    if (size < 0)
        return false;
    der.assign(bytes, bytes + size);
    boring_keys().OPENSSL_free(bytes);
    return true;
}

// publicKey(handle): a key handle of the certificate's public key.
JSC_DEFINE_HOST_FUNCTION(certificatePublicKey, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    CertificateHandle* handle = certificate_argument(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    EVP_PKEY* key = boring_keys().X509_get_pubkey(handle->certificate());
    if (!key) {
        // An Ed448 or X448 key, which the library reads no EVP_PKEY from.
        std::vector<uint8_t> der;
        // When the encoding fails or the key is of another kind, `own` is null and the library's
        // error is still queued for the throw below.
        if (Curve448Pointer own = certificate_der(handle->certificate(), der) ? curve448_certificate_key(der.data(), der.size()) : nullptr) {
            // The key was found after all, so the error from X509_get_pubkey no longer applies.
            boring().ERR_clear_error();
            return JSC::JSValue::encode(new_curve448_key_handle(global, std::move(own), false));
        }
        return throw_library_error(global, scope, "Failed to get public key");
    }
    // X509_get_pubkey returned a reference of our own, which is handed on without a free: the new
    // handle has to take it over.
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
    // A missing extension and an unreadable one both end as undefined, so no error is kept.
    boring().ERR_clear_error();
    if (!usages)
        return JSC::JSValue::encode(JSC::jsUndefined());
    const size_t count = k.sk_num(reinterpret_cast<const _STACK*>(usages));
    JSC::JSArray* list = JSC::constructEmptyArray(global, nullptr, 0);
    // A null array means an exception is pending; the list must still be freed before returning.
    if (!list) {
        k.EXTENDED_KEY_USAGE_free(usages);
        return {};
    }
    for (size_t i = 0; i < count; i++) {
        auto* object = static_cast<const ASN1_OBJECT*>(k.sk_value(reinterpret_cast<const _STACK*>(usages), i));
        char text[128];
        // Script gets the dotted form, such as 1.3.6.1.5.5.7.3.1 for server authentication.
        // Appending at the current length keeps the array free of holes when an OID cannot be
        // printed and is skipped.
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

// OpenSSL's flag to read the subject even when alternative names exist; the library has no
// such flag (its constant is 0), so a copy without the alternative names is checked instead.
constexpr unsigned always_check_subject = 0x1;

// OpenSSL skips the subject only when an alternative name of the checked kind exists; the
// library skips it for any alternative name (an IP address hid a host's common name).
bool has_alternative_name_of(X509* certificate, int type)
{
    const BoringKeys& k = boring_keys();
    // An extension that cannot be decoded counts as having no name of the type, the same as a
    // missing one.
    auto* names = static_cast<GENERAL_NAMES*>(k.X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    if (!names)
        return false;
    bool found = false;
    const size_t count = k.sk_num(reinterpret_cast<const _STACK*>(names));
    for (size_t i = 0; i < count && !found; i++)
        found = static_cast<const GENERAL_NAME*>(k.sk_value(reinterpret_cast<const _STACK*>(names), i))->type == type;
    k.GENERAL_NAMES_free(names);
    return found;
}

// Runs `check` on a copy stripped of its alternative names, which leaves the library only the
// subject to look at. The copy is needed because the handle's certificate must stay unchanged for
// later calls. A failed copy counts as no match.
template<typename Check>
int check_subject_too(X509* certificate, const Check& check)
{
    const BoringKeys& k = boring_keys();
    X509* copy = k.X509_dup(certificate);
    if (!copy)
        return 0;
    int index;
    // An extension can occur more than once, so the search repeats until none is left. It restarts
    // from -1 because a removal shifts the later indexes. X509_delete_ext only detaches the
    // extension, so it is freed here.
    while ((index = k.X509_get_ext_by_NID(copy, NID_subject_alt_name, -1)) >= 0)
        k.X509_EXTENSION_free(k.X509_delete_ext(copy, index));
    const int matched = check(copy);
    k.X509_free(copy);
    return matched;
}

// check(handle, kind, text, flags): kind 0 host, 1 email, 2 IP; the library's answer (1 match,
// 0 none, -2 malformed input, anything else failure).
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
    // The library does not know this bit, so it is taken out here and handled below.
    const unsigned library_flags = flags & ~always_check_subject;
    // One function for both rounds, first on the real certificate and then on the copy without
    // alternative names. The address check takes a terminated string, while the other two take a
    // length.
    auto check = [&](X509* certificate) {
        if (kind == 0)
            return k.X509_check_host(certificate, name.data(), name.size(), library_flags, nullptr);
        if (kind == 1)
            return k.X509_check_email(certificate, name.data(), name.size(), library_flags);
        return k.X509_check_ip_asc(certificate, name.c_str(), library_flags);
    };
    int matched = check(handle->certificate());
    // Only a plain 0 leads to a second round; a match, malformed input or a failure is returned as
    // it is. Take a host check on a certificate whose sole alternative name is an IP address: the
    // first round gives 0, no DNS name is found, and the subject decides. With a DNS name present
    // the answer stays 0 unless always_check_subject is set. Addresses are never looked up in the
    // subject, and the never-check flag wins over the other.
    if (matched == 0 && kind != 2 && !(flags & X509_CHECK_FLAG_NEVER_CHECK_SUBJECT)
        && ((flags & always_check_subject) || !has_alternative_name_of(handle->certificate(), kind == 0 ? GEN_DNS : GEN_EMAIL)))
        matched = check_subject_too(handle->certificate(), check);
    boring().ERR_clear_error();
    return JSC::JSValue::encode(JSC::jsNumber(matched));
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
        // The issuer goes first. This compares names and key identifiers but verifies no
        // signature; kind 2 with the issuer's key does that.
        result = k.X509_check_issued(issuer->certificate(), handle->certificate()) == X509_V_OK;
    } else {
        // A DH key belongs to no certificate; Ed448 and X448 keys are checked here, as the library
        // holds no EVP_PKEY for them.
        std::vector<uint8_t> der;
        // The key stays with its handle and is not freed here. X509_verify can also return a
        // negative number on error, hence the test for more than 0. A value that is neither sort
        // of key leaves the result false.
        if (EVP_PKEY* key = key_of_handle(frame->argument(2)))
            result = kind == 1 ? k.X509_check_private_key(handle->certificate(), key) == 1 : k.X509_verify(handle->certificate(), key) > 0;
        else if (const Curve448Key* own = curve448_of_handle(frame->argument(2)); own && certificate_der(handle->certificate(), der))
            result = kind == 1 ? curve448_certificate_key_matches(der.data(), der.size(), *own) : curve448_certificate_signed_by(der.data(), der.size(), *own);
    }
    // A mismatch is an ordinary answer here, yet the library may queue an error for it.
    boring().ERR_clear_error();
    return JSC::JSValue::encode(JSC::jsBoolean(result));
}

// A signed public key and challenge from its base64 text; trailing white space is ignored.
NETSCAPE_SPKI* decode_spkac(JSC::JSGlobalObject* global, JSValue value, bool& thrown)
{
    // `thrown` separates the two reasons for a null result: a pending exception from reading the
    // argument, or text that does not decode.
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
    // The answer for each later failure, such as a key that cannot be read: false for kind 0,
    // undefined for the others.
    JSValue result = kind == 0 ? JSValue(JSC::jsBoolean(false)) : JSC::jsUndefined();
    if (kind == 2) {
        ASN1_IA5STRING* challenge = spki->spkac ? spki->spkac->challenge : nullptr;
        // The challenge is part of `spki`, so the Buffer has to be made before that is freed
        // below. This branch needs no public key and works even if the key cannot be read.
        if (challenge)
            result = buffer::create_buffer(global, challenge->data, challenge->length);
    } else if (EVP_PKEY* key = k.NETSCAPE_SPKI_get_pubkey(spki)) {
        if (kind == 0) {
            result = JSC::jsBoolean(k.NETSCAPE_SPKI_verify(spki, key) > 0);
        } else {
            // MemoryStream gives a string, but a Buffer is wanted here, so the stream is handled
            // directly. Its contents go away with BIO_free, which is why the Buffer is created
            // first.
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
        // NETSCAPE_SPKI_get_pubkey returned a reference of its own, separate from `spki`.
        k.EVP_PKEY_free(key);
    }
    k.NETSCAPE_SPKI_free(spki);
    boring().ERR_clear_error();
    return JSC::JSValue::encode(result);
}

// isCertificateHandle(value)
JSC_DEFINE_HOST_FUNCTION(isCertificateHandle, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    // Unlike certificate_argument this never throws: any other value, undefined included, gives
    // false.
    return JSC::JSValue::encode(JSC::jsBoolean(JSC::jsDynamicCast<CertificateHandle*>(frame->argument(0)) != nullptr));
}

}  // namespace

// The functions above are local to this source, so script reaches them only through these entries.
// Each number is the count of arguments the function reads and should change along with it.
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
