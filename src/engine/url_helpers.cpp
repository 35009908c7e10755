/*
 * Connects native code to the WTF::URL parser: text comes in as a KivString, is parsed, and its
 * serialization or one part goes back out as a KivString. Some functions parse and answer in one
 * call, with Dead for text that is no URL. The others read a heap-allocated URL made by
 * URL__fromString, which the caller must release with URL__deinit.
 */
#include "engine/url_helpers.h"

#include <wtf/URL.h>
#include <wtf/text/MakeString.h>
#include <wtf/text/StringBuilder.h>

#include "engine/bridge_internal.h"

namespace kiv {

namespace {

KivString result_of(WTF::String text)
{
    if (text.isEmpty())
        return KivString::empty();
    // The reference is taken out of the WTF string without lowering its count, so it passes to the
    // returned KivString.
    return KivString::adopt_engine(text.releaseImpl().leakRef());
}

// A string over the characters of `part`, which lies inside `base`, sharing its buffer.
KivString shared_part(const WTF::String& base, WTF::StringView part)
{
    // Empty input leaves early, since an empty view may have no data pointer and the subtraction
    // below needs two pointers into one buffer.
    if (part.isEmpty() || base.isEmpty())
        return KivString::empty();
    size_t start = base.is8Bit()
        ? static_cast<size_t>(part.span8().data() - base.span8().data())
        : static_cast<size_t>(part.span16().data() - base.span16().data());
    return result_of(base.substringSharingImpl(start, part.length()));
}

WTF::URL parse(const KivString* text)
{
    return WTF::URL(text->toOwnedWTFString());
}

bool needs_escape_in_path(char16_t c)
{
    // The percent sign is in the list so that a file really named "a%20b" becomes "a%2520b" and
    // decodes back to its own name.
    switch (c) {
    case 0: case '\t': case '\n': case '\r': case ' ': case '"': case '#': case '%': case '?':
    case '[': case '\\': case ']': case '^': case '|': case '~':
        return true;
    default:
        return c > 0x7F;
    }
}

void append_percent_encoded(WTF::StringBuilder& out, WTF::StringView path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    auto byte = [&](uint8_t b) {
        out.append('%');
        out.append(hex[b >> 4]);
        out.append(hex[b & 15]);
    };
    for (size_t i = 0; i < path.length(); i++) {
        char32_t c = path[i];
        if (!needs_escape_in_path(static_cast<char16_t>(c))) {
            // Narrowing loses nothing, because everything above 0x7F was sent to the escaping
            // branch.
            out.append(static_cast<LChar>(c));
            continue;
        }
        // A surrogate pair must be joined before encoding: D83D DE00 becomes U+1F600 and is
        // written as %F0%9F%98%80. The extra step skips the trail unit.
        if (U16_IS_LEAD(c) && i + 1 < path.length() && U16_IS_TRAIL(path[i + 1])) {
            c = U16_GET_SUPPLEMENTARY(c, path[i + 1]);
            i++;
        } else if (U16_IS_SURROGATE(c)) {
            c = 0xFFFD;  // a lone surrogate has no UTF-8 form
        }
        // The number of UTF-8 bytes follows from the code point: a space gives %20, and U+00E9
        // takes two bytes, %C3%A9.
        if (c < 0x80) {
            byte(static_cast<uint8_t>(c));
        } else if (c < 0x800) {
            byte(0xC0 | (c >> 6));
            byte(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            byte(0xE0 | (c >> 12));
            byte(0x80 | ((c >> 6) & 0x3F));
            byte(0x80 | (c & 0x3F));
        } else {
            byte(0xF0 | (c >> 18));
            byte(0x80 | ((c >> 12) & 0x3F));
            byte(0x80 | ((c >> 6) & 0x3F));
            byte(0x80 | (c & 0x3F));
        }
    }
}

}

KivString URL__hrefFromJS(EncodedJSValue value, JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String text = bridge::decode(value).toWTFString(global);
    // The exception stays pending. Dead also stands for an invalid URL, so a caller must check for
    // an exception to tell the two apart.
    RETURN_IF_EXCEPTION(scope, KivString::dead());
    if (text.isEmpty())
        return KivString::dead();
    WTF::URL url(WTFMove(text));
    if (!url.isValid() || url.string().isEmpty())
        return KivString::dead();
    return result_of(url.string());
}

KivString URL__hrefFromString(const KivString* text)
{
    WTF::URL url = parse(text);
    if (!url.isValid() || url.string().isEmpty())
        return KivString::dead();
    return result_of(url.string());
}

KivString URL__join(const KivString* base, const KivString* relative)
{
    WTF::URL base_url = parse(base);
    WTF::URL joined(base_url, relative->toOwnedWTFString());
    if (!joined.isValid() || joined.string().isEmpty())
        return KivString::dead();
    return result_of(joined.string());
}

KivString URL__fileURLFromPath(const KivString* path)
{
    WTF::String text = path->toOwnedWTFString();
    WTF::StringBuilder built;
    built.append("file://"_s);
    if (!text.startsWith('/'))
        built.append('/');
    append_percent_encoded(built, text);
    WTF::String candidate = built.toString();
    WTF::URL url(candidate);
    // If the parser refuses the text, the escaped form is returned as built instead of Dead.
    if (!url.isValid())
        return result_of(candidate);
    return result_of(url.viewWithoutFragmentIdentifier().toString());
}

KivString URL__filePathFromURL(const KivString* text)
{
    WTF::URL url = parse(text);
    if (!url.isValid() || url.string().isEmpty())
        return KivString::dead();
    if (!url.protocolIsFile())
        return KivString::empty();
    return result_of(url.fileSystemPath());
}

uint32_t URL__pathStartIndex(const uint8_t* bytes, size_t length)
{
    WTF::URL url(WTF::String(std::span<const LChar>(bytes, length)));
    if (!url.isValid())
        return 0;
    return url.pathStart();
}

WTF::URL* URL__fromString(const KivString* text)
{
    WTF::URL url = parse(text);
    if (!url.isValid())
        return nullptr;
    return new WTF::URL(WTFMove(url));
}

void URL__deinit(WTF::URL* url)
{
    delete url;
}

KivString URL__href(const WTF::URL* url)
{
    return result_of(url->string());
}

KivString URL__protocol(const WTF::URL* url)
{
    // The scheme comes without its colon, as in "https".
    return shared_part(url->string(), url->protocol());
}

KivString URL__host(const WTF::URL* url)
{
    return shared_part(url->string(), url->host());
}

KivString URL__pathname(const WTF::URL* url)
{
    return shared_part(url->string(), url->path());
}

KivString URL__hash(const WTF::URL* url)
{
    // The fragment comes without the leading number sign.
    return shared_part(url->string(), url->fragmentIdentifier());
}

KivString URL__username(const WTF::URL* url)
{
    return result_of(url->user());
}

KivString URL__password(const WTF::URL* url)
{
    return result_of(url->password());
}

KivString URL__hostWithPort(const WTF::URL* url)
{
    return result_of(url->hostAndPort());
}

uint32_t URL__port(const WTF::URL* url)
{
    std::optional<uint16_t> port = url->port();
    // A real port fits in 16 bits, so the marker cannot collide with one, not even with port 0. A
    // scheme's default port is dropped in parsing and counts as none.
    return port ? *port : 0xFFFFFFFFu;
}

}  // namespace kiv
