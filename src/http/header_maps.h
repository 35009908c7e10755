#pragma once
// Header lists of the native HTTP code (server, client, WebSocket): the common header-name table and
// the header object's map of common entries, uncommon entries and Set-Cookie values, created from
// parsed requests, queried by common-name index and copied out into flat buffers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <expected>

#include "engine/argument_errors.h"
#include "engine/js_value.h"
#include "engine/kiv_string.h"

namespace kiv {

namespace http_header {
inline constexpr uint8_t name_count = 94;
inline constexpr uint8_t Connection = 16, ContentDisposition = 17, ContentLength = 20, ContentRange = 22, ContentType = 25,
                         Cookie = 26, Host = 39, KeepAlive = 47, Location = 51, ProxyConnection = 57, Range = 59,
                         SecWebSocketExtensions = 67, SecWebSocketKey = 68, SecWebSocketProtocol = 69, SetCookie = 75,
                         TransferEncoding = 82, Upgrade = 83;
// Canonical ("Content-Type") and lower-case forms of a common name.
std::string_view canonical_name(uint8_t index);
std::string_view lower_case_name(uint8_t index);
// The name as the Node HTTP modules list it: the canonical form except "Icy-Metaint",
// "Last-Event-Id", "Sourcemap" and "X-Sourcemap".
std::string_view default_case_name(uint8_t index);
// Names of 2 to 40 characters, compared without regard to ASCII case.
std::optional<uint8_t> find_common_name(std::string_view name);
std::optional<uint8_t> find_common_name(std::u16string_view name);
}  // namespace http_header

// Offset and length in bytes of a piece of a buffer that travels beside it.
struct StringPointer {
    uint32_t offset = 0;
    uint32_t length = 0;
};

// One entry of an HTTP/1 parser's header list.
struct PicoHeader {
    const char* name;
    size_t name_length;
    const char* value;
    size_t value_length;
};

struct H3Request {
    const PicoHeader* headers = nullptr;
    size_t count = 0;
    const char* authority = nullptr;
    size_t authority_length = 0;
};

namespace WebCore {
class FetchHeaders;
}

WebCore::FetchHeaders* WebCore__FetchHeaders__createEmpty();
// Names and values are Latin-1 bytes the parser has validated; entries with an empty name or value
// are skipped.
WebCore::FetchHeaders* WebCore__FetchHeaders__createFromPicoHeaders_(const PicoHeader* headers, size_t count);
// Pseudo-headers are dropped; a non-empty authority replaces any host header and is added last.
WebCore::FetchHeaders* WebCore__FetchHeaders__createFromH3(const H3Request* request);
// From a record of names to values or a sequence of [name, value] pairs, each appended with the
// class's validation and joining; null for undefined, for no entries and whenever an exception is
// pending on return.
WebCore::FetchHeaders* WebCore__FetchHeaders__createFromJS(JSC::JSGlobalObject* global, EncodedJSValue value);
// Names and values cut from `buffer` (UTF-8, UTF-16 or Latin-1 by its tag bits) and appended as a
// record; null when an exception is pending on return.
WebCore::FetchHeaders* WebCore__FetchHeaders__createFromPairs(JSC::JSGlobalObject* global, const StringPointer* names, const StringPointer* values, const HostString* buffer, uint32_t count);
WebCore::FetchHeaders* WebCore__FetchHeaders__clone(WebCore::FetchHeaders* headers, JSC::JSGlobalObject* global);
bool WebCore__FetchHeaders__isEmpty(const WebCore::FetchHeaders* headers);
bool WebCore__FetchHeaders__fastHas(const WebCore::FetchHeaders* headers, uint8_t index);
// `out` is written only when the header is present.
void WebCore__FetchHeaders__fastGet(const WebCore::FetchHeaders* headers, uint8_t index, HostString* out);
// Sets a common header with the class's rules (value trimmed of HTTP whitespace, guard and value
// checked, Set-Cookie list replaced); a refusal is thrown.
void WebCore__FetchHeaders__put(WebCore::FetchHeaders* headers, uint8_t index, const HostString* value, JSC::JSGlobalObject* global);
// Any name; `out` receives the value, the empty view when absent, and is not written when the name
// is invalid (then the error is thrown). An allocated name buffer is adopted and released.
void WebCore__FetchHeaders__get_(WebCore::FetchHeaders* headers, const HostString* name, HostString* out, JSC::JSGlobalObject* global);
bool WebCore__FetchHeaders__fastRemove(WebCore::FetchHeaders* headers, uint8_t index);
// The header count and the UTF-8 bytes of every name (lower case) and value, for sizing copyTo.
void WebCore__FetchHeaders__count(WebCore::FetchHeaders* headers, uint32_t* count, uint32_t* byte_total);
// Headers in code-point order of their canonical names, then one "set-cookie" entry per value.
void WebCore__FetchHeaders__copyTo(WebCore::FetchHeaders* headers, StringPointer* names, StringPointer* values, uint8_t* buffer);
void WebCore__FetchHeaders__deref(WebCore::FetchHeaders* headers);
// The guard (0 none, 1 immutable, 2 request, 3 request without CORS, 4 response) and update counter.
void WebCore__FetchHeaders__setGuard(WebCore::FetchHeaders* headers, uint32_t guard);
uint64_t WebCore__FetchHeaders__updateCounter(const WebCore::FetchHeaders* headers);

// Header maps of the Web `Headers` class, checked.
namespace fetch_headers {
// A copy of the map; Thrown when copying threw. A null copy without an exception is fatal.
std::expected<WebCore::FetchHeaders*, JsError> clone_checked(WebCore::FetchHeaders* headers, JSC::JSGlobalObject* global);
// A map built from a record or a sequence of pairs; null (no error) for undefined or no entries.
std::expected<WebCore::FetchHeaders*, JsError> from_js_checked(JSC::JSGlobalObject* global, EncodedJSValue value);
// Sets the common header `name_index` (an invalid value or guard is thrown).
std::expected<void, JsError> put_checked(WebCore::FetchHeaders* headers, uint8_t name_index, const HostString& value, JSC::JSGlobalObject* global);
}  // namespace fetch_headers

}  // namespace kiv
