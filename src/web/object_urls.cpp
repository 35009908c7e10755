/*
 * Keeps one process-wide map from 16-byte keys to windows onto blob bytes, with the script
 * functions that create, revoke and resolve blob: URLs on top. Creating draws a random key, stores
 * the blob's window under it and returns the key as text; revoking and resolving parse such text
 * back to a key before they touch the map. Each access to the map holds table_lock. Strings are
 * isolated on the way in and on the way out, because the reference counts of WTF strings are not
 * atomic and the threads must not share them.
 */
#include "web/object_urls.h"

#include <map>
#include <mutex>

#include <wtf/CryptographicallyRandomNumber.h>
#include <wtf/text/StringBuilder.h>

#include "engine/error_code_cache.h"
#include "engine/error_builders.h"
#include "base/text_helpers.h"
#include "web/blob.h"

namespace kiv::web {

namespace {

// The reference to the store keeps the bytes alive while the URL is registered, even once the
// script's own Blob is gone. Offset and size pick the window within that store.
struct Entry {
    RefPtr<BlobStore> store;  // null: registered without a blob
    size_t offset = 0;
    size_t size = 0;
    WTF::String type;
    WTF::String name;  // a File's: an imported URL picks its loader by the name's extension
};

// table() does no locking itself, so a caller takes this first and holds it until it is done with
// the entry it found.
std::mutex table_lock;
std::map<ObjectURLKey, Entry>& table()
{
    // Allocated once and not freed, so no destructor runs at exit while another thread may still
    // use the map.
    static auto* entries = new std::map<ObjectURLKey, Entry>();
    return *entries;
}

WTF::String uuid_text(const ObjectURLKey& key)
{
    static constexpr char digits[] = "0123456789abcdef";
    WTF::StringBuilder builder;
    for (size_t i = 0; i < key.size(); i++) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits: 32 digits and 4
        // dashes, the 36 characters parse_object_url_id asks for.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            builder.append('-');
        builder.append(digits[key[i] >> 4]);
        builder.append(digits[key[i] & 15]);
    }
    return builder.toString();
}

}  // namespace

std::optional<ObjectURLKey> parse_object_url_id(std::string_view id)
{
    if (id.size() != 36 || id[8] != '-' || id[13] != '-' || id[18] != '-' || id[23] != '-')
        return std::nullopt;
    // Where each byte's high digit stands in the text, stepping over the dashes: byte 3 is at 6,
    // and byte 4 at 9 because 8 holds a dash.
    static constexpr uint8_t offsets[16] = { 0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34 };
    ObjectURLKey key {};
    for (size_t i = 0; i < 16; i++) {
        int high = strings::hex_digit_value(static_cast<uint8_t>(id[offsets[i]]));
        int low = strings::hex_digit_value(static_cast<uint8_t>(id[offsets[i] + 1]));
        if (high < 0 || low < 0)
            return std::nullopt;
        key[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return key;
}

std::optional<ObjectURLKey> parse_object_url(std::string_view url)
{
    if (!url.starts_with("blob:"))
        return std::nullopt;
    // The id must fill the rest of the URL exactly, so a query or fragment makes this fail;
    // resolve_object_url cuts those off first.
    return parse_object_url_id(url.substr(5));
}

bool has_object_url(const ObjectURLKey& key)
{
    std::lock_guard guard(table_lock);
    return table().contains(key);
}

void add_object_url(const ObjectURLKey& key, const Blob* blob)
{
    // Filled before the lock is taken, which keeps the string copies out of the locked part.
    Entry entry;
    if (blob) {
        entry.store = blob->store;
        entry.offset = blob->offset;
        entry.size = blob->size;
        entry.type = blob->type.isolatedCopy();
        entry.name = blob->name.isolatedCopy();
    }
    std::lock_guard guard(table_lock);
    // A key that is already registered gets its entry replaced.
    table()[key] = std::move(entry);
}

void remove_object_url(const ObjectURLKey& key)
{
    std::lock_guard guard(table_lock);
    table().erase(key);
}

// The result carries the window and the type but not the file name, which object_url_file_name
// answers separately. It holds its own reference to the store, so a later revoke does not take the
// bytes from it.
Blob* object_url_blob(const ObjectURLKey& key)
{
    std::lock_guard guard(table_lock);
    auto found = table().find(key);
    if (found == table().end() || !found->second.store)
        return nullptr;
    auto* blob = new Blob;
    blob->store = found->second.store;
    blob->offset = found->second.offset;
    blob->size = found->second.size;
    blob->type = found->second.type.isolatedCopy();
    return blob;
}

WTF::String object_url_file_name(const ObjectURLKey& key)
{
    std::lock_guard guard(table_lock);
    auto found = table().find(key);
    return found == table().end() ? WTF::String() : found->second.name.isolatedCopy();
}

JSC_DEFINE_HOST_FUNCTION(create_object_url, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue value = frame->argument(0);
    Blob* blob = blob_of(JSC::JSValue::encode(value));
    if (!blob)
        return Host::throwInvalidArgInstanceError(scope, global, "obj"_s, "Blob"_s, value);
    ObjectURLKey key;
    cryptographicallyRandomValues(std::span(key));
    // The high four bits of byte 6 become 4 (0xab turns into 0x4b) and the top two bits of byte 8
    // become binary 10 (0xff turns into 0xbf).
    key[6] = (key[6] & 0x0f) | 0x40;  // version 4
    key[8] = (key[8] & 0x3f) | 0x80;  // the RFC 4122 variant
    add_object_url(key, blob);
    return JSC::JSValue::encode(JSC::jsString(vm, makeString("blob:"_s, uuid_text(key))));
}

JSC_DEFINE_HOST_FUNCTION(revoke_object_url, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() < 1)
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_MISSING_ARGS, "The \"url\" argument must be specified"_s);
    WTF::String url = frame->uncheckedArgument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    WTF::CString text = url.utf8();
    // Text that is no blob: URL, or a key that is not registered, is passed over silently; the
    // script gets undefined either way.
    if (auto key = parse_object_url(std::string_view(text.data(), text.length())))
        remove_object_url(*key);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(resolve_object_url, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String url = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    WTF::CString text = url.utf8();
    std::string_view view(text.data(), text.length());
    // A query or fragment after the id does not change the blob it names.
    if (size_t end = view.find_first_of("?#"); end != std::string_view::npos)
        view = view.substr(0, end);
    auto key = parse_object_url(view);
    // A malformed URL, an unknown key and a key registered without a blob all end as undefined,
    // not as an exception.
    Blob* blob = key ? object_url_blob(*key) : nullptr;
    if (!blob)
        return JSC::JSValue::encode(JSC::jsUndefined());
    RELEASE_AND_RETURN(scope, static_cast<JSC::EncodedJSValue>(create_blob(global, blob)));
}

}  // namespace kiv::web
