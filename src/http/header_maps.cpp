#include "http/header_maps.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "base/panic.h"
#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/iteration.h"

namespace kiv {

namespace http_header {

namespace {

// Byte order of the canonical forms (upper case before lower case); the index is the position.
constexpr std::array<std::string_view, name_count> canonical_names = {
    "Accept", "Accept-Charset", "Accept-Encoding", "Accept-Language", "Accept-Ranges",
    "Access-Control-Allow-Credentials", "Access-Control-Allow-Headers", "Access-Control-Allow-Methods",
    "Access-Control-Allow-Origin", "Access-Control-Expose-Headers", "Access-Control-Max-Age",
    "Access-Control-Request-Headers", "Access-Control-Request-Method", "Age", "Authorization", "Cache-Control",
    "Connection", "Content-Disposition", "Content-Encoding", "Content-Language", "Content-Length",
    "Content-Location", "Content-Range", "Content-Security-Policy", "Content-Security-Policy-Report-Only",
    "Content-Type", "Cookie", "Cookie2", "Cross-Origin-Embedder-Policy", "Cross-Origin-Embedder-Policy-Report-Only",
    "Cross-Origin-Opener-Policy", "Cross-Origin-Opener-Policy-Report-Only", "Cross-Origin-Resource-Policy", "DNT",
    "Date", "Default-Style", "ETag", "Expect", "Expires", "Host", "Icy-MetaInt", "Icy-Metadata", "If-Match",
    "If-Modified-Since", "If-None-Match", "If-Range", "If-Unmodified-Since", "Keep-Alive", "Last-Event-ID",
    "Last-Modified", "Link", "Location", "Origin", "Ping-From", "Ping-To", "Pragma", "Proxy-Authorization",
    "Proxy-Connection", "Purpose", "Range", "Referer", "Referrer-Policy", "Refresh", "Report-To", "Sec-Fetch-Dest",
    "Sec-Fetch-Mode", "Sec-WebSocket-Accept", "Sec-WebSocket-Extensions", "Sec-WebSocket-Key",
    "Sec-WebSocket-Protocol", "Sec-WebSocket-Version", "Server-Timing", "Service-Worker", "Service-Worker-Allowed",
    "Service-Worker-Navigation-Preload", "Set-Cookie", "Set-Cookie2", "SourceMap", "Strict-Transport-Security", "TE",
    "Timing-Allow-Origin", "Trailer", "Transfer-Encoding", "Upgrade", "Upgrade-Insecure-Requests", "User-Agent",
    "Vary", "Via", "X-Content-Type-Options", "X-DNS-Prefetch-Control", "X-Frame-Options", "X-SourceMap",
    "X-Temp-Tablet", "X-XSS-Protection",
};

struct LowerCaseNames {
    std::array<std::string, name_count> names;
    // Indices in the order of the lower-case forms, which differs from the canonical order where
    // case decided it ("DNT" before "Date").
    std::array<uint8_t, name_count> sorted;
    LowerCaseNames()
    {
        for (size_t i = 0; i < name_count; ++i) {
            names[i] = canonical_names[i];
            for (char& c : names[i])
                c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            sorted[i] = static_cast<uint8_t>(i);
        }
        std::sort(sorted.begin(), sorted.end(), [&](uint8_t a, uint8_t b) { return names[a] < names[b]; });
    }
};

const LowerCaseNames& lower_case_names()
{
    static const LowerCaseNames names;
    return names;
}

template<typename Char>
std::optional<uint8_t> find(const Char* chars, size_t length)
{
    if (length < 2 || length > 40)
        return std::nullopt;
    char lowered[40];
    for (size_t i = 0; i < length; ++i) {
        auto c = static_cast<uint32_t>(chars[i]);
        if (c > 127)
            return std::nullopt;
        lowered[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    std::string_view key(lowered, length);
    const LowerCaseNames& table = lower_case_names();
    auto it = std::lower_bound(table.sorted.begin(), table.sorted.end(), key, [&](uint8_t index, std::string_view k) { return std::string_view(table.names[index]) < k; });
    if (it != table.sorted.end() && table.names[*it] == key)
        return *it;
    return std::nullopt;
}

}  // namespace

std::string_view canonical_name(uint8_t index) { return canonical_names[index]; }
std::string_view default_case_name(uint8_t index)
{
    switch (index) {
    case 40:
        return "Icy-Metaint";
    case 48:
        return "Last-Event-Id";
    case 77:
        return "Sourcemap";
    case 91:
        return "X-Sourcemap";
    }
    return canonical_names[index];
}
std::string_view lower_case_name(uint8_t index) { return lower_case_names().names[index]; }
std::optional<uint8_t> find_common_name(std::string_view name) { return find(name.data(), name.size()); }
std::optional<uint8_t> find_common_name(std::u16string_view name) { return find(name.data(), name.size()); }

}  // namespace http_header

namespace WebCore {

// Common entries (one per index, insertion order), uncommon entries (names compared without
// regard to ASCII case) and the Set-Cookie values.
struct HTTPHeaderMap {
    struct Common {
        uint8_t index;
        WTF::String value;
    };
    struct Uncommon {
        WTF::String name;
        WTF::String value;
    };
    std::vector<Common> common;
    std::vector<Uncommon> uncommon;
    std::vector<WTF::String> set_cookie;

    size_t size() const { return common.size() + uncommon.size() + set_cookie.size(); }

    void add(uint8_t index, WTF::String value)
    {
        if (index == http_header::SetCookie) {
            set_cookie.push_back(std::move(value));
            return;
        }
        for (Common& entry : common) {
            if (entry.index == index) {
                entry.value = makeString(entry.value, index == http_header::Cookie ? "; "_s : ", "_s, value);
                return;
            }
        }
        common.push_back({index, std::move(value)});
    }

    void set(WTF::String name, WTF::String value)
    {
        for (Uncommon& entry : uncommon) {
            if (equalIgnoringASCIICase(entry.name, name)) {
                entry.value = std::move(value);
                return;
            }
        }
        uncommon.push_back({std::move(name), std::move(value)});
    }

    void add_bytes(const char* name, size_t name_length, const char* value, size_t value_length)
    {
        WTF::String text = value_length ? WTF::String(std::span(reinterpret_cast<const LChar*>(value), value_length)) : emptyString();
        if (auto index = http_header::find_common_name(std::string_view(name, name_length)))
            add(*index, std::move(text));
        else
            set(WTF::String(std::span(reinterpret_cast<const LChar*>(name), name_length)), std::move(text));
    }
};

class FetchHeaders {
public:
    enum class Guard : uint32_t { None = 0, Immutable = 1, Request = 2, RequestNoCors = 3, Response = 4 };

    uint32_t ref_count = 1;  // the VM's thread only
    uint64_t update_counter = 0;
    Guard guard = Guard::None;
    HTTPHeaderMap map;
    // Several Set-Cookie values read by name are joined; the join lives here so the caller's view
    // stays valid while the object does.
    WTF::String joined_set_cookie;
};

}  // namespace WebCore

namespace {

using WebCore::FetchHeaders;

HostString view_of(const WTF::String& value)
{
    static const char empty_characters[1] = {0};
    if (value.isEmpty())
        return HostString::latin1(empty_characters, 0);
    if (value.is8Bit())
        return HostString::latin1(reinterpret_cast<const char*>(value.span8().data()), value.length());
    return HostString::utf16(value.span16().data(), value.length());
}

struct Entry {
    std::string_view fixed_name;  // a common or the "set-cookie" name
    WTF::String name;             // an uncommon name
    const WTF::String* value;
    WTF::String sort_name;        // the name in use, made once for the sort
};

// Every common and uncommon header once, in code-point order of the names in the form in use, then
// one "set-cookie" entry per value.
std::vector<Entry> entries_of(const FetchHeaders& headers, bool lower_case)
{
    std::vector<Entry> entries;
    entries.reserve(headers.map.size());
    for (const auto& entry : headers.map.common) {
        std::string_view name = lower_case ? http_header::lower_case_name(entry.index) : http_header::canonical_name(entry.index);
        entries.push_back({name, {}, &entry.value, WTF::String(std::span(reinterpret_cast<const LChar*>(name.data()), name.size()))});
    }
    for (const auto& entry : headers.map.uncommon) {
        WTF::String name = lower_case ? entry.name.convertToASCIILowercase() : entry.name;
        entries.push_back({{}, name, &entry.value, name});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return WTF::codePointCompareLessThan(a.sort_name, b.sort_name); });
    for (const auto& value : headers.map.set_cookie)
        entries.push_back({"set-cookie", {}, &value, {}});
    return entries;
}

size_t utf8_length(const WTF::String& text)
{
    if (text.isEmpty())
        return 0;
    return WTFString__utf8ByteLength(text.impl());
}

size_t write_text(uint8_t* buffer, size_t offset, const WTF::String& text)
{
    if (text.isEmpty())
        return 0;
    if (text.is8Bit() && text.containsOnlyASCII()) {
        memcpy(buffer + offset, text.span8().data(), text.length());
        return text.length();
    }
    auto utf8 = text.tryGetUTF8();
    if (!utf8)
        return 0;
    memcpy(buffer + offset, utf8->data(), utf8->length());
    return utf8->length();
}

}  // namespace

FetchHeaders* WebCore__FetchHeaders__createEmpty() { return new FetchHeaders; }

FetchHeaders* WebCore__FetchHeaders__createFromPicoHeaders_(const PicoHeader* headers, size_t count)
{
    auto* result = new FetchHeaders;
    for (size_t i = 0; i < count; ++i) {
        const PicoHeader& h = headers[i];
        if (!h.name_length || !h.value_length)
            continue;
        result->map.add_bytes(h.name, h.name_length, h.value, h.value_length);
    }
    return result;
}

FetchHeaders* WebCore__FetchHeaders__createFromH3(const H3Request* request)
{
    auto* result = new FetchHeaders;
    bool has_authority = request->authority_length != 0;
    for (size_t i = 0; i < request->count; ++i) {
        const PicoHeader& h = request->headers[i];
        std::string_view name(h.name, h.name_length);
        if (name.starts_with(':'))
            continue;
        if (has_authority && name.size() == 4 && http_header::find_common_name(name) == http_header::Host)
            continue;
        result->map.add_bytes(h.name, h.name_length, h.value, h.value_length);
    }
    if (has_authority)
        result->map.add_bytes("host", 4, request->authority, request->authority_length);
    return result;
}

FetchHeaders* WebCore__FetchHeaders__clone(FetchHeaders* headers, JSC::JSGlobalObject*)
{
    // Into an empty object: the three lists as they are, sharing the value strings.
    auto* result = new FetchHeaders;
    result->map = headers->map;
    result->update_counter++;
    return result;
}

bool WebCore__FetchHeaders__isEmpty(const FetchHeaders* headers) { return headers->map.size() == 0; }

bool WebCore__FetchHeaders__fastHas(const FetchHeaders* headers, uint8_t index)
{
    if (index == http_header::SetCookie)
        return !headers->map.set_cookie.empty();
    for (const auto& entry : headers->map.common) {
        if (entry.index == index)
            return true;
    }
    return false;
}

void WebCore__FetchHeaders__fastGet(const FetchHeaders* headers, uint8_t index, HostString* out)
{
    if (index == http_header::SetCookie) {
        // Only a single value can be viewed in place.
        if (headers->map.set_cookie.size() == 1)
            *out = view_of(headers->map.set_cookie.front());
        return;
    }
    for (const auto& entry : headers->map.common) {
        if (entry.index == index) {
            *out = view_of(entry.value);
            return;
        }
    }
}

bool WebCore__FetchHeaders__fastRemove(FetchHeaders* headers, uint8_t index)
{
    auto& map = headers->map;
    if (index == http_header::SetCookie) {
        bool had = !map.set_cookie.empty();
        std::vector<WTF::String>().swap(map.set_cookie);
        return had;
    }
    auto it = std::find_if(map.common.begin(), map.common.end(), [&](const auto& entry) { return entry.index == index; });
    if (it == map.common.end())
        return false;
    map.common.erase(it);
    return true;
}

void WebCore__FetchHeaders__count(FetchHeaders* headers, uint32_t* count, uint32_t* byte_total)
{
    headers->ref_count++;
    size_t bytes = 0;
    for (const Entry& entry : entries_of(*headers, true))
        bytes += (entry.name.isNull() ? entry.fixed_name.size() : utf8_length(entry.name)) + utf8_length(*entry.value);
    *count = static_cast<uint32_t>(headers->map.size());
    *byte_total = static_cast<uint32_t>(bytes);
    WebCore__FetchHeaders__deref(headers);
}

void WebCore__FetchHeaders__copyTo(FetchHeaders* headers, StringPointer* names, StringPointer* values, uint8_t* buffer)
{
    headers->ref_count++;
    size_t offset = 0;
    size_t slot = 0;
    for (const Entry& entry : entries_of(*headers, false)) {
        size_t written;
        if (entry.name.isNull()) {
            memcpy(buffer + offset, entry.fixed_name.data(), entry.fixed_name.size());
            written = entry.fixed_name.size();
        } else {
            written = write_text(buffer, offset, entry.name);
        }
        names[slot] = {static_cast<uint32_t>(offset), static_cast<uint32_t>(written)};
        offset += written;
        written = write_text(buffer, offset, *entry.value);
        values[slot] = {static_cast<uint32_t>(offset), static_cast<uint32_t>(written)};
        offset += written;
        ++slot;
    }
    WebCore__FetchHeaders__deref(headers);
}

namespace {

bool is_http_whitespace(UChar c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool is_token_character(UChar c)
{
    if (c >= 0x7F || c <= 0x20)
        return false;
    return !strchr("\"(),/:;<=>?@[\\]{}", static_cast<char>(c));
}

bool is_valid_name(const WTF::String& name)
{
    if (name.isEmpty())
        return false;
    for (unsigned i = 0; i < name.length(); ++i) {
        if (!is_token_character(name[i]))
            return false;
    }
    return true;
}

// No NUL, CR or LF; the caller has trimmed the HTTP whitespace.
bool is_valid_value(const WTF::String& value)
{
    for (unsigned i = 0; i < value.length(); ++i) {
        UChar c = value[i];
        if (!c || c == '\r' || c == '\n')
            return false;
    }
    return true;
}

}  // namespace

void WebCore__FetchHeaders__put(FetchHeaders* headers, uint8_t index, const HostString* value, JSC::JSGlobalObject* global)
{
    WTF::String text = value->is_empty() ? emptyString() : value->toExternalWTFString();
    if (text.isNull()) {
        JSGlobalObject__throwStringTooLongError(global);
        return;
    }
    text = text.isolatedCopy();  // our own copy, whatever the view borrowed
    unsigned start = 0, end = text.length();
    while (start < end && is_http_whitespace(text[start]))
        ++start;
    while (end > start && is_http_whitespace(text[end - 1]))
        --end;
    text = text.substring(start, end - start);
    if (headers->guard == FetchHeaders::Guard::Immutable) {
        (void)JSGlobalObject::throw_type_error(global, "Headers object's guard is 'immutable'");
        return;
    }
    if (!is_valid_value(text)) {
        std::string message = "Header '" + std::string(http_header::canonical_name(index)) + "' has invalid value: '" + bridge::utf8_from_string(text) + "'";
        (void)JSGlobalObject::throw_type_error(global, message);
        return;
    }
    headers->update_counter++;
    auto& map = headers->map;
    if (index == http_header::SetCookie) {
        map.set_cookie.clear();
        map.set_cookie.push_back(std::move(text));
    } else {
        auto it = std::find_if(map.common.begin(), map.common.end(), [&](const auto& entry) { return entry.index == index; });
        if (it != map.common.end())
            it->value = std::move(text);
        else
            map.common.push_back({index, std::move(text)});
    }
    if (headers->guard == FetchHeaders::Guard::RequestNoCors)
        WebCore__FetchHeaders__fastRemove(headers, http_header::Range);
}

void WebCore__FetchHeaders__get_(FetchHeaders* headers, const HostString* name, HostString* out, JSC::JSGlobalObject* global)
{
    WTF::String text = name->toExternalWTFString();
    auto& map = headers->map;
    std::optional<uint8_t> index;
    if (!text.isEmpty())
        index = text.is8Bit() ? http_header::find_common_name(std::string_view(reinterpret_cast<const char*>(text.span8().data()), text.length()))
                              : http_header::find_common_name(std::u16string_view(text.span16().data(), text.length()));
    if (index == http_header::SetCookie) {
        if (map.set_cookie.size() == 1) {
            *out = view_of(map.set_cookie.front());
            return;
        }
        if (map.set_cookie.size() > 1) {
            WTF::StringBuilder joined;
            for (size_t i = 0; i < map.set_cookie.size(); ++i) {
                if (i)
                    joined.append(", "_s);
                joined.append(map.set_cookie[i]);
            }
            headers->joined_set_cookie = joined.toString();
            *out = view_of(headers->joined_set_cookie);
            return;
        }
    } else if (index) {
        for (const auto& entry : map.common) {
            if (entry.index == *index) {
                *out = view_of(entry.value);
                return;
            }
        }
    } else {
        for (const auto& entry : map.uncommon) {
            if (equalIgnoringASCIICase(entry.name, text)) {
                *out = view_of(entry.value);
                return;
            }
        }
    }
    if (!is_valid_name(text)) {
        std::string message = "Invalid header name: '" + bridge::utf8_from_string(text) + "'";
        (void)JSGlobalObject::throw_type_error(global, message);
        return;
    }
    *out = view_of(emptyString());
}

namespace {

// The class's append: trimmed value, name and value checked, repeats joined ("; " for Cookie, ", "
// otherwise, Set-Cookie kept as a list). False with the error thrown when refused.
bool append(FetchHeaders* headers, JSC::JSGlobalObject* global, const WTF::String& name, WTF::String value)
{
    unsigned start = 0, end = value.length();
    while (start < end && is_http_whitespace(value[start]))
        ++start;
    while (end > start && is_http_whitespace(value[end - 1]))
        --end;
    value = value.substring(start, end - start);
    if (!is_valid_name(name)) {
        (void)JSGlobalObject::throw_type_error(global, "Invalid header name: '" + bridge::utf8_from_string(name) + "'");
        return false;
    }
    if (!is_valid_value(value)) {
        (void)JSGlobalObject::throw_type_error(global, "Header '" + bridge::utf8_from_string(name) + "' has invalid value: '" + bridge::utf8_from_string(value) + "'");
        return false;
    }
    if (headers->guard == FetchHeaders::Guard::Immutable) {
        (void)JSGlobalObject::throw_type_error(global, "Headers object's guard is 'immutable'");
        return false;
    }
    auto& map = headers->map;
    std::optional<uint8_t> index = name.is8Bit() ? http_header::find_common_name(std::string_view(reinterpret_cast<const char*>(name.span8().data()), name.length()))
                                                 : http_header::find_common_name(std::u16string_view(name.span16().data(), name.length()));
    if (index) {
        map.add(*index, std::move(value));
    } else {
        auto it = std::find_if(map.uncommon.begin(), map.uncommon.end(), [&](const auto& entry) { return equalIgnoringASCIICase(entry.name, name); });
        if (it != map.uncommon.end())
            it->value = makeString(it->value, ", "_s, value);
        else
            map.uncommon.push_back({name.isolatedCopy(), std::move(value)});
    }
    headers->update_counter++;
    return true;
}

// Null when an exception is pending (the object is released then).
FetchHeaders* unless_pending(FetchHeaders* headers, JSC::JSGlobalObject* global)
{
    if (JSGlobalObject__hasException(global)) {
        WebCore__FetchHeaders__deref(headers);
        return nullptr;
    }
    return headers;
}

struct Pair {
    WTF::String name;
    WTF::String value;
};

struct SequenceContext {
    std::vector<Pair>* pairs;
};

}  // namespace

FetchHeaders* WebCore__FetchHeaders__createFromJS(JSC::JSGlobalObject* global, EncodedJSValue encoded)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue value = bridge::decode(encoded);
    if (value.isUndefined())
        return nullptr;
    if (!value.isObject()) {
        JSC::throwTypeError(global, scope, "Headers init must be an object"_s);
        return nullptr;
    }
    JSC::JSObject* object = JSC::asObject(value);
    std::vector<Pair> pairs;
    JSC::JSValue iterator = object->get(global, vm.propertyNames->iteratorSymbol);
    RETURN_IF_EXCEPTION(scope, nullptr);
    if (iterator.isUndefined()) {
        // A record: own enumerable string keys, values as strings.
        JSC::PropertyNameArray keys(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
        object->methodTable()->getOwnPropertyNames(object, global, keys, JSC::DontEnumPropertiesMode::Exclude);
        RETURN_IF_EXCEPTION(scope, nullptr);
        for (const auto& key : keys) {
            JSC::JSValue item = object->get(global, key);
            RETURN_IF_EXCEPTION(scope, nullptr);
            WTF::String text = item.toWTFString(global);
            RETURN_IF_EXCEPTION(scope, nullptr);
            pairs.push_back({key.string().string(), text});
        }
    } else {
        // A sequence of sequences of exactly two items.
        SequenceContext context {&pairs};
        JSValue__forEach(encoded, global, &context, [](JSC::VM* vm, JSC::JSGlobalObject* g, void* raw, EncodedJSValue entry) {
            auto* c = static_cast<SequenceContext*>(raw);
            auto scope = DECLARE_THROW_SCOPE(*vm);
            std::vector<WTF::String> parts;
            struct Parts {
                std::vector<WTF::String>* parts;
            } parts_context {&parts};
            JSValue__forEach(entry, g, &parts_context, [](JSC::VM* vm, JSC::JSGlobalObject* g, void* raw, EncodedJSValue part) {
                auto scope = DECLARE_THROW_SCOPE(*vm);
                WTF::String text = bridge::decode(part).toWTFString(g);
                RETURN_IF_EXCEPTION(scope, void());
                static_cast<Parts*>(raw)->parts->push_back(text);
            });
            RETURN_IF_EXCEPTION(scope, void());
            if (parts.size() != 2) {
                JSC::throwTypeError(g, scope, "Header sub-sequence must contain exactly two items"_s);
                return;
            }
            c->pairs->push_back({parts[0], parts[1]});
        });
        RETURN_IF_EXCEPTION(scope, nullptr);
    }
    if (pairs.empty())
        return nullptr;
    auto* headers = new FetchHeaders;
    for (Pair& pair : pairs) {
        if (!append(headers, global, pair.name, std::move(pair.value)))
            break;
    }
    return unless_pending(headers, global);
}

FetchHeaders* WebCore__FetchHeaders__createFromPairs(JSC::JSGlobalObject* global, const StringPointer* names, const StringPointer* values, const HostString* buffer, uint32_t count)
{
    auto piece = [&](StringPointer at) -> WTF::String {
        if (!at.length)
            return emptyString();
        if (at.length > stringAllocationLimit.load(std::memory_order_relaxed))
            return {};
        const char* base = static_cast<const char*>(buffer->address());
        if (buffer->is_utf8())
            return WTF::String::fromUTF8ReplacingInvalidSequences(std::span(reinterpret_cast<const char8_t*>(base + at.offset), at.length));
        if (buffer->is_utf16())
            return WTF::String(std::span(reinterpret_cast<const char16_t*>(base) + at.offset, at.length));
        return WTF::String(std::span(reinterpret_cast<const LChar*>(base + at.offset), at.length));
    };
    auto* headers = new FetchHeaders;
    for (uint32_t i = 0; i < count; ++i) {
        if (!append(headers, global, piece(names[i]), piece(values[i])))
            break;
    }
    return unless_pending(headers, global);
}

void WebCore__FetchHeaders__setGuard(FetchHeaders* headers, uint32_t guard) { headers->guard = static_cast<FetchHeaders::Guard>(guard); }
uint64_t WebCore__FetchHeaders__updateCounter(const FetchHeaders* headers) { return headers->update_counter; }

void WebCore__FetchHeaders__deref(FetchHeaders* headers)
{
    if (headers->ref_count == 1) {
        delete headers;
        return;
    }
    headers->ref_count--;
}

namespace fetch_headers {

std::expected<WebCore::FetchHeaders*, JsError> clone_checked(WebCore::FetchHeaders* headers, JSC::JSGlobalObject* global)
{
    WebCore::FetchHeaders* copy = WebCore__FetchHeaders__clone(headers, global);
    if (JSGlobalObject__checkException(global)) {
        if (copy)
            WebCore__FetchHeaders__deref(copy);
        return std::unexpected(JsError::Thrown);
    }
    if (!copy)
        panic_with_message("FetchHeaders::clone returned null");
    return copy;
}

std::expected<WebCore::FetchHeaders*, JsError> from_js_checked(JSC::JSGlobalObject* global, EncodedJSValue value)
{
    WebCore::FetchHeaders* headers = WebCore__FetchHeaders__createFromJS(global, value);
    if (JSGlobalObject__checkException(global))
        return std::unexpected(JsError::Thrown);
    return headers;
}

std::expected<void, JsError> put_checked(WebCore::FetchHeaders* headers, uint8_t name_index, const HostString& value, JSC::JSGlobalObject* global)
{
    WebCore__FetchHeaders__put(headers, name_index, &value, global);
    if (JSGlobalObject__checkException(global))
        return std::unexpected(JsError::Thrown);
    return {};
}

}  // namespace fetch_headers

}  // namespace kiv
