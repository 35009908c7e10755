#pragma once
// URL parsing, joining and taking apart for native code (fetch, the servers, the package manager,
// the module loader), on the engine's WHATWG URL parser. Inputs and outputs are KivStrings; an
// input string is taken as `KivString::toOwnedWTFString` takes it (an allocated host buffer is
// adopted). None of these throw except `URL__hrefFromJS`; they may run on any thread except that one.

#include <cstddef>
#include <cstdint>

#include "engine/js_value.h"
#include "engine/kiv_string.h"

namespace WTF {
class URL;
}

namespace kiv {

// The value as a string, parsed as an absolute URL: its serialization, or Dead (invalid, empty, or
// an exception pending from the conversion).
KivString URL__hrefFromJS(EncodedJSValue value, JSC::JSGlobalObject* global);
KivString URL__hrefFromString(const KivString* text);
// `relative` resolved against `base`; Dead when either fails.
KivString URL__join(const KivString* base, const KivString* relative);
// "file://" + the path with the characters a path may not hold percent-encoded; Empty when empty.
KivString URL__fileURLFromPath(const KivString* path);
// The percent-decoded path of a file: URL; Empty for other schemes or an empty path; Dead when not a URL.
KivString URL__filePathFromURL(const KivString* url);
// Where the path begins in the serialization of the Latin-1 URL text; 0 when it is not a URL.
uint32_t URL__pathStartIndex(const uint8_t* bytes, size_t length);

// A parsed URL, held by native code: null when the text is not an absolute URL.
WTF::URL* URL__fromString(const KivString* text);
void URL__deinit(WTF::URL* url);
KivString URL__href(const WTF::URL* url);
// Parts as strings sharing the URL's text (no copy); Empty when there is none.
KivString URL__protocol(const WTF::URL* url);
KivString URL__host(const WTF::URL* url);
KivString URL__pathname(const WTF::URL* url);
KivString URL__hash(const WTF::URL* url);
// Percent-decoded copies; Empty when there is none.
KivString URL__username(const WTF::URL* url);
KivString URL__password(const WTF::URL* url);
KivString URL__hostWithPort(const WTF::URL* url);
// The port, or 0xFFFFFFFF when the URL has none.
uint32_t URL__port(const WTF::URL* url);

}  // namespace kiv
