// URL and URLSearchParams: a parsed URL with its component accessors, and the ordered name-value
// pairs of a query, free-standing or linked to a URL whose query they mirror. Parsing, the
// component setters and the form-urlencoded parser and serializer are the engine library's.
#include "web/class_setup.h"

#include <JavaScriptCore/IteratorOperations.h>
#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSIteratorPrototype.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <wtf/URL.h>
#include <wtf/URLParser.h>
#include <wtf/text/StringBuilder.h>

#include <optional>

#include <unistd.h>

#include <JavaScriptCore/DOMJITSignature.h>
#include <JavaScriptCore/FrameTracers.h>
#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/OperationResult.h>
#include "engine/builtin_functions.h"
#include "engine/deep_equality.h"
#include "engine/error_builders.h"
#include "engine/error_code_cache.h"
#include "engine/kiv_namespace.h"
#include "engine/vm_client_data.h"
#include "base/text_encoding.h"
#include "web/url_classes.h"
#include "web/object_urls.h"

namespace kiv::web {

using Host::GlobalObject;

const JSC::ClassInfo JSURL::s_info = { "URL"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSURL) };
const JSC::ClassInfo JSURLSearchParams::s_info = { "URLSearchParams"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSURLSearchParams) };
const JSC::ClassInfo JSURLSearchParamsIterator::s_info = { "URLSearchParams Iterator"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(JSURLSearchParamsIterator) };

namespace {

// A text as the Web's USVString: unpaired surrogates become U+FFFD.
WTF::String to_usv(const WTF::String& text)
{
    // 8-bit text cannot hold surrogates. The first loop below looks for an unpaired one without
    // building anything, so well-formed text comes back as the same string.
    if (text.is8Bit())
        return text;
    auto span = text.span16();
    size_t length = span.size();
    size_t i = 0;
    for (; i < length; i++) {
        char16_t c = span[i];
        if (U16_IS_LEAD(c) && i + 1 < length && U16_IS_TRAIL(span[i + 1])) {
            i++;
            continue;
        }
        if (U16_IS_SURROGATE(c))
            break;
    }
    if (i == length)
        return text;
    WTF::StringBuilder builder;
    // Everything before `i` was found well-formed and is copied in one piece; the loop goes on
    // from the first unpaired surrogate. For 'a', 0xD800, 'b' it starts at 1 and the result is
    // 'a', U+FFFD, 'b'.
    builder.append(StringView(text).left(i));
    for (; i < length; i++) {
        char16_t c = span[i];
        if (U16_IS_LEAD(c) && i + 1 < length && U16_IS_TRAIL(span[i + 1])) {
            builder.append(c, span[i + 1]);
            i++;
        } else if (U16_IS_SURROGATE(c)) {
            builder.append(static_cast<char16_t>(0xFFFD));
        } else {
            builder.append(c);
        }
    }
    return builder.toString();
}


// Names sort by UTF-16 code units, not by code points.
bool code_unit_less(const WTF::String& a, const WTF::String& b)
{
    // The first differing unit decides, and a name that is a prefix of the other comes first.
    // U+1F600 sorts before U+FF5E, because its lead unit 0xD83D is below 0xFF5E, though its code
    // point is larger.
    unsigned length = std::min(a.length(), b.length());
    for (unsigned i = 0; i < length; i++) {
        if (a[i] != b[i])
            return a[i] < b[i];
    }
    return a.length() < b.length();
}

// The URL of `text` against `base` (null: absolute); an invalid base gives an invalid URL.
WTF::URL parse_complete(const WTF::String& text, const WTF::String& base)
{
    if (base.isNull())
        return WTF::URL(WTF::URL(), text);
    WTF::URL base_url(WTF::URL(), base);
    // Tested here because the caller must get an invalid URL for a bad base even when `text` is
    // absolute and would parse without one.
    if (!base_url.isValid())
        return WTF::URL();
    return WTF::URL(base_url, text);
}

// Node's URL failure: a plain TypeError "Invalid URL" (its text never shows the input, which may
// hold credentials) with own `code`, `input` and, when one was given, `base`.
JSC::EncodedJSValue throw_invalid_url(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const WTF::String& text, const WTF::String& base)
{
    // The own properties are put directly, without running setters. A null `base` means none was
    // given, while an empty one is shown as an empty string, so callers must turn a null base they
    // did receive into an empty string first. The result is what a host function returns while its
    // exception is pending.
    JSC::VM& vm = global->vm();
    JSC::JSObject* error = JSC::createTypeError(global, "Invalid URL"_s);
    error->putDirect(vm, JSC::Identifier::fromString(vm, "code"_s), JSC::jsNontrivialString(vm, "ERR_INVALID_URL"_s));
    error->putDirect(vm, JSC::Identifier::fromString(vm, "input"_s), JSC::jsString(vm, text));
    if (!base.isNull())
        error->putDirect(vm, JSC::Identifier::fromString(vm, "base"_s), JSC::jsString(vm, base));
    return JSC::throwVMError(global, scope, error);
}

// Such a URL must have a host, so the host and hostname setters ignore an empty value for it.
bool is_special_non_file(const WTF::URL& url)
{
    return url.hasSpecialScheme() && !url.protocolIsFile();
}

std::optional<uint16_t> default_port(StringView scheme)
{
    if (scheme == "http"_s || scheme == "ws"_s)
        return 80;
    if (scheme == "https"_s || scheme == "wss"_s)
        return 443;
    if (scheme == "ftp"_s)
        return 21;
    return std::nullopt;
}

// The scheme, "://", host and port of a URL of a tuple origin.
WTF::String tuple_origin(const WTF::URL& url)
{
    WTF::StringBuilder builder;
    builder.append(url.protocol(), "://"_s, url.host());
    // A parsed URL keeps no port equal to its scheme's default, so an https URL written with port
    // 443 shows none here, while port 8443 is shown.
    if (auto port = url.port())
        builder.append(':', *port);
    return builder.toString();
}

// The special schemes but file have tuple origins; every other URL's origin is opaque.
bool has_tuple_origin(const WTF::URL& url)
{
    return url.protocolIsInHTTPFamily() || url.protocolIs("ftp"_s) || url.protocolIs("ws"_s) || url.protocolIs("wss"_s);
}

WTF::String origin_of(const WTF::URL& url)
{
    if (has_tuple_origin(url))
        return tuple_origin(url);
    if (url.protocolIsBlob()) {
        // Only an http or https URL inside a blob URL gives it its origin.
        WTF::URL inner(WTF::URL(), url.path().toString());
        if (inner.isValid() && inner.protocolIsInHTTPFamily())
            return tuple_origin(inner);
    }
    return "null"_s;
}

// The port text of the port setter: nullopt when it does not parse (no digit first, above 65535,
// only tabs and line breaks); a value without a port when the port goes (empty, the default).
std::optional<std::optional<uint16_t>> parse_port(StringView value, StringView scheme)
{
    // The outer optional says whether to change the port, the inner one what to. For an http URL
    // "8080abc" gives 8080, "80" and an empty value give a set outer with an empty inner (remove
    // the port), and "abc" or "99999" give nullopt (leave it).
    if (value.isEmpty())
        return std::optional<uint16_t> {};
    uint32_t number = 0;
    bool digits = false;
    for (char16_t c : value.codeUnits()) {
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        if (!isASCIIDigit(c)) {
            if (!digits)
                return std::nullopt;
            break;
        }
        digits = true;
        number = number * 10 + (c - '0');
        // Tested after each digit, so `number` is at most 65535 before the next one and the
        // product cannot overflow, however many digits follow.
        if (number > 65535)
            return std::nullopt;
    }
    // Only tabs and line breaks: the standard's data leaves the port as it was.
    if (!digits)
        return std::nullopt;
    // A scheme without a default port gives an empty optional, which equals no number.
    if (default_port(scheme) == number)
        return std::optional<uint16_t> {};
    return std::optional<uint16_t>(static_cast<uint16_t>(number));
}

}  // namespace

// Converts an argument to a USVString. An object's conversion can run script and throw, so callers
// check for an exception before using the result, and convert all their arguments before they
// touch a list that the script could also change.
WTF::String usv_argument(JSC::JSGlobalObject* global, JSC::JSValue value)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // Node's text for a symbol, as the record form above gives it.
    if (value.isSymbol()) {
        JSC::throwTypeError(global, scope, "Cannot convert a Symbol value to a string"_s);
        return {};
    }
    WTF::String text = value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    // Latin-1 text has no surrogates: returned as it is, without another reference.
    if (text.is8Bit())
        return text;
    return to_usv(text);
}

// --- URL ---

JSURL* JSURL::create(JSC::VM& vm, JSC::Structure* structure, WTF::URL&& url)
{
    auto* cell = new (NotNull, JSC::allocateCell<JSURL>(vm)) JSURL(vm, structure, WTFMove(url));
    cell->finishCreation(vm);
    return cell;
}

JSC::Structure* JSURL::createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
{
    // The structure is given room for one inline property, and JSC finds that property at a fixed
    // offset in the cell. The assertion ties `m_inline_slot` to that place; a member moved in
    // front of it would be overwritten by the property.
    static_assert(OBJECT_OFFSETOF(JSURL, m_inline_slot) == JSC::JSObject::offsetOfInlineStorage());
    return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info(), JSC::NonArray, 1);
}

namespace {
std::unique_ptr<JSC::IsoHeapCellType> make_url_cell_type()
{
    return std::make_unique<JSC::IsoHeapCellType>(JSC::IsoHeapCellType::Args<JSURL>());
}
}  // namespace

JSC::GCClient::IsoSubspace* url_space(JSC::VM& vm)
{
    static constexpr WebCore::WrapperClassSpace space {
        WebCore::wrapper_spaces::url_server,
        WebCore::wrapper_spaces::url_client,
        "URL",
        sizeof(JSURL),
        0,
        &make_url_cell_type,
    };
    return WebCore::subspace_for_wrapper(vm, space);
}

void JSURL::destroy(JSC::JSCell* cell)
{
    // The collector calls this through the method table when the cell dies. The qualified call
    // runs this class's own destructor, which releases the URL's string.
    static_cast<JSURL*>(cell)->JSURL::~JSURL();
}

template<typename Visitor>
void JSURL::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* self = JSC::jsCast<JSURL*>(cell);
    ASSERT_GC_OBJECT_INHERITS(self, info());
    Base::visitChildren(self, visitor);
    // A URL and its parameters object refer to each other through visited barriers, so either one
    // keeps the other alive, and an unreachable pair is collected together. The cached href must
    // be visited too, or the next read would return a dead string.
    visitor.append(self->search_params);
    visitor.append(self->href);
}
DEFINE_VISIT_CHILDREN(JSURL);

size_t JSURL::estimatedSize(JSC::JSCell* cell, JSC::VM& vm)
{
    return Base::estimatedSize(cell, vm) + static_cast<JSURL*>(cell)->url.string().sizeInBytes();
}

// The script string is made on the first read and kept until set_href replaces the URL. Repeated
// reads therefore give the same cell, and query_part can cut its substrings from it.
JSC::JSString* JSURL::href_string(JSC::VM& vm)
{
    if (auto* kept = href.get())
        return kept;
    auto* text = JSC::jsString(vm, url.string());
    href.set(vm, this, text);
    return text;
}

void JSURL::keep_input_as_href(JSC::VM& vm, JSC::JSValue input)
{
    // The parser hands back its input as the URL's text when nothing needed rewriting.
    if (!input.isString())
        return;
    auto* text = JSC::asString(input);
    // Compares the character buffers by address, not by content, so the test costs nothing for
    // long text. On a match the script's own string serves as the href and no second one is made.
    // A rope not yet resolved gives null here and does not match.
    if (text->tryGetValueImpl() == url.string().impl())
        href.set(vm, this, text);
}

// The one place where an existing URL's text is replaced. The new text is parsed into a local
// first, so a failure returns false and leaves the URL, its cached href and its parameters as they
// were.
bool JSURL::set_href(const WTF::String& text, ParamsUpdate params_update)
{
    WTF::URL parsed(WTF::URL(), text);
    if (!parsed.isValid())
        return false;
    url = WTFMove(parsed);
    // The cached script string belongs to the old text. It has to go before anything reads the URL
    // again, since query_part applies offsets in the new text to this string.
    href.clear();
    // With `Reread` the linked parameters forget their pairs and read the new query when next
    // asked. A change that came from the parameters themselves passes `Keep`, or their list would
    // be thrown away and parsed again.
    if (auto* params = search_params.get(); params && params_update == ParamsUpdate::Reread)
        params->query_changed();
    return true;
}

void JSURL::commit(const WTF::URL& copy, ParamsUpdate params_update)
{
    // The copy's text is parsed afresh rather than taken over. The result is ignored on purpose of
    // the setters' contract: when the text does not parse, the URL keeps its old value and script
    // sees no error.
    set_href(copy.string(), params_update);
}

// --- URLSearchParams ---

JSURLSearchParams* JSURLSearchParams::create(JSC::VM& vm, JSC::Structure* structure)
{
    auto* cell = new (NotNull, JSC::allocateCell<JSURLSearchParams>(vm)) JSURLSearchParams(vm, structure);
    cell->finishCreation(vm);
    return cell;
}

JSC::Structure* JSURLSearchParams::createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
{
    return JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info());
}

void JSURLSearchParams::destroy(JSC::JSCell* cell)
{
    static_cast<JSURLSearchParams*>(cell)->JSURLSearchParams::~JSURLSearchParams();
}

template<typename Visitor>
void JSURLSearchParams::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* self = JSC::jsCast<JSURLSearchParams*>(cell);
    ASSERT_GC_OBJECT_INHERITS(self, info());
    Base::visitChildren(self, visitor);
    // Keeps the URL alive while only its parameters object is held, as read_query and update_url
    // reach the URL through it.
    visitor.append(self->associated_url);
    visitor.append(self->m_script_list);
    // The kept strings are a cache of script strings that later reads return without making them
    // again, so they are held as strongly as any other field.
    for (auto& front : self->m_front)
        visitor.append(front.value);
    for (auto& kept : self->m_kept_after_front)
        visitor.append(kept);
}
DEFINE_VISIT_CHILDREN(JSURLSearchParams);

// Expects the pairs to be read already, as it indexes `m_pairs` directly. Only the first
// `kept_values` strings are cached, which bounds the memory a long query can hold in script
// strings.
JSC::JSString* JSURLSearchParams::value_string(JSC::VM& vm, size_t index)
{
    const WTF::String& value = m_pairs[index].value;
    // Strings of 0 or 1 characters are the engine's shared ones, made without allocating.
    if (index >= kept_values || value.length() <= 1)
        return JSC::jsString(vm, value);
    auto& kept = kept_value(index);
    // The kept string is used only while it shares the pair's character buffer. A value replaced
    // since then has another buffer, so the stale string fails this test and is overwritten below.
    if (kept && kept->tryGetValueImpl() == value.impl())
        return kept.get();
    JSC::JSString* string = JSC::jsString(vm, value);
    kept.set(vm, this, string);
    return string;
}

namespace {

// An 8-bit name as one word: its length (at most 255) over its first 7 characters, so names of
// up to 7 characters are equal exactly when their words are. A name of other text gets
// `unkeyed_name`, which makes the lookup compare it in full.
constexpr uint64_t unkeyed_name = ~uint64_t(0);
constexpr size_t keyed_characters = 7;

uint64_t front_key(const WTF::StringImpl* name)
{
    if (!name || !name->is8Bit())
        return unkeyed_name;
    auto text = name->span8();
    // For "id" the top byte is 2 and the low bytes are 0x69 and 0x64, which makes
    // 0x0200000000006469. Having the length in the word tells a short name from a longer one that
    // starts with it. Lengths above 255 share one value, which does no harm because names over 7
    // characters are compared in full anyway.
    uint64_t key = static_cast<uint64_t>(std::min<size_t>(text.size(), 255)) << 56;
    size_t count = std::min(text.size(), keyed_characters);
    for (size_t i = 0; i < count; i++)
        key |= static_cast<uint64_t>(text[i]) << (8 * i);
    return key;
}

}  // namespace

// Prepares the words that first_value compares, for at most `front_pairs` pairs, so that a get on
// a usual query touches one small array. It must run again whenever `m_front_valid` has been
// cleared, since the words and the kept strings describe the pairs as they were.
void JSURLSearchParams::index_front()
{
    size_t count = std::min(m_pairs.size(), front_pairs);
    for (size_t i = 0; i < count; i++) {
        m_front[i].name_key = front_key(m_pairs[i].key.impl());
        // Kept strings are checked against their pairs only here, not on each read.
        if (auto* kept = m_front[i].value.get(); kept && kept->tryGetValueImpl() != m_pairs[i].value.impl())
            m_front[i].value.clear();
    }
    m_front_count = count;
    // When the front covers the whole list, a miss there is final and first_value need not walk
    // the pairs.
    m_front_whole = count == m_pairs.size();
    m_front_valid = true;
}

// The value of the first pair called `name`, or null. It reads the query and rebuilds the front
// index if needed, tries the front by comparing words, and then walks the pairs the front does not
// cover.
JSC::JSValue JSURLSearchParams::first_value(JSC::VM& vm, const WTF::StringImpl* name)
{
    if (state != QueryState::Owned) [[unlikely]]
        read_query();
    if (!m_front_valid) [[unlikely]]
        index_front();
    uint64_t key = front_key(name);
    // A 16-bit name may still equal 8-bit ones: compared in full.
    size_t count = key == unkeyed_name ? 0 : m_front_count;
    for (size_t i = 0; i < count; i++) {
        uint64_t entry = m_front[i].name_key;
        // An entry whose word differs cannot match, unless its own name is 16-bit text: that one
        // has no usable word and is compared below.
        if (entry != key && entry != unkeyed_name)
            continue;
        // Equal words prove equal names only up to 7 characters. For "token" the word is enough;
        // "redirect" and "redirecs" have the same length and the same first 7 characters, so they
        // share a word and need the full comparison.
        if (entry == unkeyed_name || name->length() > keyed_characters) {
            if (!WTF::equal(m_pairs[i].key.impl(), name))
                continue;
        }
        // Returned without looking at the pair, because index_front has already dropped kept
        // strings that no longer belong to their pairs.
        if (auto* kept = m_front[i].value.get())
            return kept;
        return value_string(vm, i);
    }
    // `count` is 0 for a name without a word, even when the front covers the list. Without that
    // part of the test such a name would get null before being compared with any pair.
    if (m_front_whole && count)
        return JSC::jsNull();
    // Starts behind the pairs already tried, or at 0 when the front was passed over.
    for (size_t i = count; i < m_pairs.size(); i++) {
        if (WTF::equal(m_pairs[i].key.impl(), name))
            return value_string(vm, i);
    }
    return JSC::jsNull();
}

namespace {

// source[start, end) as a form name or value: 8-bit text with no '+' or '%' decodes to itself, so
// it shares the source's characters; anything else goes through the full decoder.
bool needs_form_decoding(std::span<const LChar> text)
{
    for (LChar c : text) {
        if (c == '+' || c == '%')
            return true;
    }
    return false;
}

std::optional<WTF::String> form_part(const WTF::String& source, unsigned start, unsigned end)
{
    // Each '+' becomes a space before the percent escapes are decoded, so an escaped plus
    // survives: "a+b%2Bc" gives "a b+c". The source must be 8-bit text, as span8 is used without a
    // test.
    if (needs_form_decoding(source.span8().subspan(start, end - start)))
        return WTF::URLParser::formURLDecode(makeStringByReplacingAll(StringView(source).substring(start, end - start), '+', ' '));
    if (start == end)
        return emptyString();
    // The part holds a reference to the source's buffer instead of a copy, so a small value keeps
    // the whole URL text alive.
    return source.substringSharingImpl(start, end - start);
}

// Calls visit(name_start, name_end, value_start, value_end) for each non-empty pair of the 8-bit
// form text characters[start, length) (an empty value without '='), until it returns false.
template<typename Visit>
void split_form(std::span<const LChar> characters, unsigned start, unsigned length, const Visit& visit)
{
    // For "a=1&&b&c=2=3" the visits are a with "1", b with an empty value, and c with "2=3": empty
    // pieces are passed over, and only the first '=' of a piece divides it. The offsets count from
    // the start of `characters`, not from `start`.
    while (start < length) {
        unsigned end = start;
        // `length` stands for "no '=' seen yet"; it cannot be a real position, as `end` stays
        // below it in the loop.
        unsigned name_end = length;
        for (; end < length && characters[end] != '&'; end++) {
            if (characters[end] == '=' && name_end == length)
                name_end = end;
        }
        if (end > start) {
            // A piece without '=' is all name. Its value becomes the empty range [end, end).
            if (name_end > end)
                name_end = end;
            if (!visit(start, name_end, name_end < end ? name_end + 1 : end, end))
                return;
        }
        start = end + 1;
    }
}

// The pairs of the form-urlencoded text source[start, length), split once, without copying the
// parts that need no decoding.
WTF::URLParser::URLEncodedForm parse_form(const WTF::String& source, unsigned start, unsigned length)
{
    // The splitter works on 8-bit text only, so wider text goes to the library's parser.
    if (!source.is8Bit())
        return WTF::URLParser::parseURLEncodedForm(StringView(source).substring(start, length - start));
    WTF::URLParser::URLEncodedForm form;
    split_form(source.span8(), start, length, [&](unsigned name_start, unsigned name_end, unsigned value_start, unsigned value_end) {
        auto name = form_part(source, name_start, name_end);
        auto value = form_part(source, value_start, value_end);
        // A part that the decoder rejects drops its whole pair, not only the part.
        if (name && value)
            form.append({ WTFMove(*name), WTFMove(*value) });
        return true;
    });
    return form;
}

}  // namespace

// Builds the flat array that iterators walk: element 0 tells whether the list is still current,
// then names and values alternate. "a=1&b=2" gives [true, "a", "1", "b", "2"], so pair n has its
// name at 2n + 1 and its value at 2n + 2. One array is kept and shared until list_changed drops
// it.
JSC::JSArray* JSURLSearchParams::script_list(JSC::JSGlobalObject* global)
{
    if (m_script_list)
        return m_script_list.get();
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The new strings are reachable only from here until the array exists, so they sit in a buffer
    // the collector scans.
    JSC::MarkedArgumentBuffer items;
    items.append(JSC::jsBoolean(true));
    std::optional<PendingQuery> query = state == QueryState::Pending ? pending_query() : std::nullopt;
    if (query) {
        // Straight from the URL's unread text: no ranges kept, the query stays unread.
        split_form(query->text.span8(), query->start, query->end, [&](unsigned name_start, unsigned name_end, unsigned value_start, unsigned value_end) {
            items.append(query_part(vm, name_start, name_end));
            items.append(query_part(vm, value_start, value_end));
            return true;
        });
    } else {
        // Must come before name_at and entry_value_at: it brings an unread query into a state
        // where they can index it.
        size_t count = pair_count();
        for (size_t i = 0; i < count; i++) {
            items.append(name_at(vm, i));
            items.append(entry_value_at(vm, i));
        }
    }
    if (items.hasOverflowed()) {
        JSC::throwOutOfMemoryError(global, scope);
        return nullptr;
    }
    JSC::JSArray* list = JSC::constructArray(global, global->arrayStructureForIndexingTypeDuringAllocation(JSC::ArrayWithContiguous), items);
    RETURN_IF_EXCEPTION(scope, nullptr);
    m_script_list.set(vm, this, list);
    return list;
}

// Called when the pairs change. Iterators may hold the old array, and false in element 0 tells
// them it is out of date. The array is dropped here as well, so that the next script_list builds a
// new one.
void JSURLSearchParams::list_changed()
{
    JSC::JSArray* list = m_script_list.get();
    if (!list)
        return;
    m_script_list.clear();
    // No global object is passed in, so the array's own is used.
    JSC::JSGlobalObject* global = list->globalObject();
    auto scope = DECLARE_CATCH_SCOPE(global->vm());
    list->putDirectIndex(global, 0, JSC::jsBoolean(false));
    // The callers have no way to report an exception from this put, so none is left pending.
    scope.clearException();
}

void JSURLSearchParams::parse(const WTF::String& text)
{
    list_changed();
    m_front_valid = false;
    m_pairs = parse_form(text, text.startsWith('?') ? 1 : 0, text.length());
}

// Forgets everything read from the old query but parses nothing, so setting a URL whose parameters
// are never read again costs no split. The ranges must go, since they are offsets into the URL's
// previous text.
void JSURLSearchParams::query_changed()
{
    list_changed();
    m_pairs.clear();
    m_ranges.clear();
    m_front_valid = false;
    state = QueryState::Pending;
}

// Reads the linked URL's query into `m_pairs`, which from then on is what counts. Needs
// `associated_url`. The state is set before anything else, so an empty query also counts as read
// and is not tried again.
void JSURLSearchParams::read_query()
{
    state = QueryState::Owned;
    m_ranges.clear();
    m_front_valid = false;
    const WTF::URL& url = associated_url->url;
    StringView query = url.queryWithLeadingQuestionMark();
    if (query.isEmpty()) {
        m_pairs.clear();
        return;
    }
    const WTF::String& text = url.string();
    // The query is a view into the URL's own string, so it shares its characters.
    auto offset = text.is8Bit() && query.is8Bit() ? query.span8().data() - text.span8().data() : -1;
    // `offset` is the place of the '?' in the URL's text, hence the + 1. With the '?' at 20 and a
    // query of 4 characters counting it, the pairs lie in [21, 24). The bounds test guards the
    // case where the view does not point into that text, and then the library parses the query
    // instead.
    if (offset >= 0 && static_cast<size_t>(offset) + query.length() <= text.length())
        m_pairs = parse_form(text, offset + 1, offset + query.length());
    else
        m_pairs = WTF::URLParser::parseURLEncodedForm(url.query());
}

// Lets one lookup scan the raw query without making pairs. The first call moves the state from
// Pending to Scanned; the next finds it no longer Pending and returns nothing, so its caller reads
// the pairs for good. One get on a URL thus stays cheap, and many do not scan the text again and
// again.
std::optional<JSURLSearchParams::PendingQuery> JSURLSearchParams::take_pending_query()
{
    if (state != QueryState::Pending)
        return std::nullopt;
    auto query = pending_query();
    if (query)
        state = QueryState::Scanned;
    return query;
}

// The range of the unread query in the URL's text, without the '?'. It does not change the state.
// Nothing comes back for 16-bit text or a URL without a query, and callers then take the way
// through the read pairs.
std::optional<JSURLSearchParams::PendingQuery> JSURLSearchParams::pending_query() const
{
    const WTF::String& text = associated_url->url.string();
    StringView query = associated_url->url.queryWithLeadingQuestionMark();
    if (!text.is8Bit() || !query.is8Bit())
        return std::nullopt;
    // As read_query: the query is a view into the URL's own string.
    auto offset = query.span8().data() - text.span8().data();
    if (query.isEmpty() || offset < 0 || static_cast<size_t>(offset) + query.length() > text.length())
        return std::nullopt;
    return PendingQuery { text, static_cast<unsigned>(offset + 1), static_cast<unsigned>(offset + query.length()) };
}

void JSURLSearchParams::split_query()
{
    // A query already scanned once would be refused by take_pending_query, so it is made Pending
    // again first. It ends as Split below, or as Owned when there is no range to split.
    state = QueryState::Pending;
    auto query = take_pending_query();
    if (!query) {
        read_query();
        return;
    }
    state = QueryState::Split;
    split_form(query->text.span8(), query->start, query->end, [&](unsigned name_start, unsigned name_end, unsigned value_start, unsigned value_end) {
        // Only offsets are stored: counting and walking the pairs then needs no strings until one
        // is asked for. They are valid for the URL's present text only.
        m_ranges.append({ name_start, name_end, value_start, value_end });
        return true;
    });
}

// Counts without making strings: an unread query is only split into ranges. It also has to be
// called before name_at or entry_value_at, which choose between ranges and pairs by the state it
// leaves.
size_t JSURLSearchParams::pair_count()
{
    if (state == QueryState::Pending || state == QueryState::Scanned)
        split_query();
    return state == QueryState::Split ? m_ranges.size() : m_pairs.size();
}

// source[start, end) of the href: a substring of its script string when it needs no decoding.
JSC::JSString* JSURLSearchParams::query_part(JSC::VM& vm, unsigned start, unsigned end)
{
    JSURL* owner = associated_url.get();
    const WTF::String& text = owner->url.string();
    // The same offsets are applied to the URL's text and to its href string, so both must be the
    // same text; set_href clears the cached href for that reason.
    if (!needs_form_decoding(text.span8().subspan(start, end - start)))
        return JSC::jsSubstringOfResolved(vm, owner->href_string(vm), start, end - start);
    // 8-bit text always decodes.
    return JSC::jsString(vm, form_part(text, start, end).value_or(emptyString()));
}

JSC::JSString* JSURLSearchParams::name_at(JSC::VM& vm, size_t index)
{
    // The index must be below the last pair_count, with no change of the list in between, as
    // neither branch tests it.
    if (state == QueryState::Split)
        return query_part(vm, m_ranges[index].name_start, m_ranges[index].name_end);
    return JSC::jsString(vm, m_pairs[index].key);
}

JSC::JSString* JSURLSearchParams::entry_value_at(JSC::VM& vm, size_t index)
{
    if (state == QueryState::Split)
        return query_part(vm, m_ranges[index].value_start, m_ranges[index].value_end);
    return JSC::jsString(vm, m_pairs[index].value);
}

WTF::String JSURLSearchParams::serialize()
{
    return WTF::URLParser::serialize(pairs());
}

// Writes the pairs back into the linked URL's query; a free-standing object has no URL and stops
// after list_changed. Each operation that changes the pairs must call this last, or iterators and
// the URL would go on showing the old list.
void JSURLSearchParams::update_url()
{
    // Every change through the parameters ends here.
    list_changed();
    JSURL* owner = associated_url.get();
    if (!owner)
        return;
    WTF::URL copy = owner->url;
    WTF::String query = serialize();
    // With no pairs left the query goes entirely, so the URL does not keep a bare '?'.
    if (query.isEmpty())
        copy.setQuery({});
    else
        copy.setQuery(query);
    // The list stays as it is: the URL's new query is its serialisation.
    owner->commit(copy, JSURL::ParamsUpdate::Keep);
}

// --- Iterator ---

JSURLSearchParamsIterator* JSURLSearchParamsIterator::create(JSC::VM& vm, JSC::Structure* structure, JSURLSearchParams* params, Kind kind)
{
    auto* cell = new (NotNull, JSC::allocateCell<JSURLSearchParamsIterator>(vm)) JSURLSearchParamsIterator(vm, structure);
    // The barrier can be left out here because null and small integers are not cells and the
    // object is not yet known to anyone else. `params` is a cell, so it is set with the barrier,
    // after finishCreation.
    cell->m_slots[list_slot].setWithoutWriteBarrier(JSC::jsNull());
    cell->m_slots[index_slot].setWithoutWriteBarrier(JSC::jsNumber(0));
    cell->m_slots[kind_slot].setWithoutWriteBarrier(JSC::jsNumber(static_cast<int32_t>(kind)));
    cell->finishCreation(vm);
    cell->params.set(vm, cell, params);
    return cell;
}

// Gives the three members of `m_slots` names that built-in script can read as ordinary properties,
// which spares next() a native call for each step. The assertions hold the members at JSC's inline
// storage and the number of names equal to the number of slots.
JSC::Structure* JSURLSearchParamsIterator::createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype)
{
    static_assert(OBJECT_OFFSETOF(JSURLSearchParamsIterator, m_slots) == JSC::JSObject::offsetOfInlineStorage());
    static_assert(slot_count == sizeof(m_slots) / sizeof(m_slots[0]));
    const auto& names = WebCore::JSVMClientData::from(vm)->builtinNames();
    JSC::Structure* structure = JSC::Structure::create(vm, global, prototype, JSC::TypeInfo(JSC::ObjectType, StructureFlags), info(), JSC::NonArray, slot_count);
    // Attributes as a direct put from script leaves them (scripts cannot reach these names).
    const JSC::Identifier* properties[] = { &names.searchParamsListPrivateName(), &names.searchParamsIndexPrivateName(), &names.searchParamsKindPrivateName() };
    static_assert(std::size(properties) == slot_count);
    for (unsigned slot = 0; slot < slot_count; ++slot) {
        JSC::PropertyOffset offset;
        structure = JSC::Structure::addPropertyTransition(vm, structure, *properties[slot], 0, offset);
        // If a property landed elsewhere, script would read one member under another's name, so
        // this is checked in release builds too.
        RELEASE_ASSERT(offset == static_cast<JSC::PropertyOffset>(slot));
    }
    return structure;
}

template<typename Visitor>
void JSURLSearchParamsIterator::visitChildrenImpl(JSC::JSCell* cell, Visitor& visitor)
{
    auto* self = JSC::jsCast<JSURLSearchParamsIterator*>(cell);
    ASSERT_GC_OBJECT_INHERITS(self, info());
    Base::visitChildren(self, visitor);
    // The engine visits inline storage of final objects only.
    visitor.appendValues(self->m_slots, slot_count);
    visitor.append(self->params);
}
DEFINE_VISIT_CHILDREN(JSURLSearchParamsIterator);

namespace {

JSURL* url_receiver(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame, ASCIILiteral attribute, bool setter = false)
{
    return attribute_receiver<JSURL>(global, scope, frame->thisValue(), "URL"_s, attribute, setter);
}

JSC::EncodedJSValue string_result(JSC::VM& vm, const WTF::String& text)
{
    return JSC::JSValue::encode(JSC::jsString(vm, text));
}

JSC::EncodedJSValue string_result(JSC::VM& vm, StringView text)
{
    return JSC::JSValue::encode(JSC::jsString(vm, text.toString()));
}

// `new URL(text, base)`. Both arguments are converted before either is parsed, since a conversion
// may throw its own error, and that one wins over "Invalid URL". The base is then checked before
// the text is resolved against it.
JSC_DEFINE_HOST_FUNCTION(constructURL, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() < 1)
        return throw_not_enough_arguments(global, scope);
    WTF::String text = usv_argument(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    WTF::String base;
    // An empty base is a base that fails to parse, not a missing one.
    bool has_base = frame->argumentCount() > 1 && !frame->argument(1).isUndefined();
    if (has_base) {
        base = usv_argument(global, frame->argument(1));
        RETURN_IF_EXCEPTION(scope, {});
        // A null string means "no base" to throw_invalid_url, so a base that was given must not
        // stay null.
        if (base.isNull())
            base = emptyString();
    }
    WTF::URL base_url;
    if (has_base) {
        base_url = WTF::URL(WTF::URL(), base);
        if (!base_url.isValid())
            return throw_invalid_url(global, scope, text, base);
    }
    // Made in place: each move of a URL copies its bit fields one by one. Without a base the parser
    // takes the text; a URL that fails keeps it as its string.
    WTF::URL url = has_base ? WTF::URL(base_url, text) : WTF::URL(WTFMove(text));
    // Without a base `text` has been moved into the parser, so the input shown in the error is
    // taken back from the URL.
    if (!url.isValid())
        return throw_invalid_url(global, scope, has_base ? text : url.string(), base);
    // Looked up only after the URL has proved valid: finding the structure for a subclass can fail
    // too, and a bad URL is reported first.
    JSC::Structure* structure = instance_structure(global, scope, frame, url_slots::url_structure);
    RETURN_IF_EXCEPTION(scope, {});
    JSURL* result = JSURL::create(vm, structure, WTFMove(url));
    // Only a URL parsed from the argument alone can have the argument as its text, so this is not
    // tried with a base.
    if (!has_base)
        result->keep_input_as_href(vm, frame->argument(0));
    return JSC::JSValue::encode(result);
}

JSC_DEFINE_HOST_FUNCTION(callURL, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    return throw_illegal_constructor(global, scope, "URL"_s);
}

// URL.parse and URL.canParse: an absent or undefined base is none, any other (empty too) a text.
bool static_arguments(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame, WTF::String& text, WTF::String& base)
{
    // Returns false with an exception pending, and the callers then return at once. A null `base`
    // on return means none was given, which is how parse_complete reads it.
    if (frame->argumentCount() < 1) {
        throw_not_enough_arguments(global, scope);
        return false;
    }
    text = usv_argument(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, false);
    if (frame->argumentCount() > 1 && !frame->argument(1).isUndefined()) {
        base = usv_argument(global, frame->argument(1));
        RETURN_IF_EXCEPTION(scope, false);
        if (base.isNull())
            base = emptyString();
    }
    return true;
}

JSC_DEFINE_HOST_FUNCTION(urlCanParse, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    WTF::String text, base;
    if (!static_arguments(global, scope, frame, text, base))
        return {};
    return JSC::JSValue::encode(JSC::jsBoolean(parse_complete(text, base).isValid()));
}

// Gives null where the constructor would throw for text that does not parse. A missing argument or
// a failed conversion still throws.
JSC_DEFINE_HOST_FUNCTION(urlParse, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String text, base;
    if (!static_arguments(global, scope, frame, text, base))
        return {};
    WTF::URL url = parse_complete(text, base);
    if (!url.isValid())
        return JSC::JSValue::encode(JSC::jsNull());
    JSURL* result = JSURL::create(vm, structure_of(global, url_slots::url_structure), WTFMove(url));
    if (base.isNull())
        result->keep_input_as_href(vm, frame->argument(0));
    return JSC::JSValue::encode(result);
}

JSC_DEFINE_HOST_FUNCTION(urlHref, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSURL* self = url_receiver(global, scope, frame, "href"_s);
    if (!self)
        return {};
    return JSC::JSValue::encode(self->href_string(global->vm()));
}

JSC_DEFINE_HOST_FUNCTION(urlToString, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* self = operation_receiver<JSURL>(global, scope, frame->thisValue(), "URL"_s, "toString"_s);
    if (!self)
        return {};
    return JSC::JSValue::encode(self->href_string(global->vm()));
}

// The same text as href and toString; it is a function of its own so that the error for a wrong
// receiver names toJSON.
JSC_DEFINE_HOST_FUNCTION(urlToJSON, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* self = operation_receiver<JSURL>(global, scope, frame->thisValue(), "URL"_s, "toJSON"_s);
    if (!self)
        return {};
    return JSC::JSValue::encode(self->href_string(global->vm()));
}

JSC_DEFINE_HOST_FUNCTION(urlSetHref, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSURL* self = url_receiver(global, scope, frame, "href"_s, true);
    if (!self)
        return {};
    WTF::String text = usv_argument(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    // A value that does not parse throws and leaves the URL as it was. The component setters below
    // instead ignore such a value without an error.
    if (!self->set_href(text))
        return throw_invalid_url(global, scope, text, {});
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// Getters and setters of the components: each setter changes a copy and commits it.
#define KIV_URL_GETTER(function, attribute, expression) \
    JSC_DEFINE_HOST_FUNCTION(function, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) \
    { \
        auto scope = DECLARE_THROW_SCOPE(global->vm()); \
        JSURL* self = url_receiver(global, scope, frame, attribute); \
        if (!self) \
            return {}; \
        const WTF::URL& url = self->url; \
        return string_result(global->vm(), expression); \
    }

// Defines the host function, which checks the receiver and converts the value, and ends with the
// head of `function##Change`, so the braces after each use are the body of that function. A plain
// return there means the value is ignored: script gets undefined either way. The body never runs
// when the conversion has thrown.
#define KIV_URL_SETTER(function, attribute) \
    void function##Change(JSURL* self, const WTF::String& value); \
    JSC_DEFINE_HOST_FUNCTION(function, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) \
    { \
        auto scope = DECLARE_THROW_SCOPE(global->vm()); \
        JSURL* self = url_receiver(global, scope, frame, attribute, true); \
        if (!self) \
            return {}; \
        WTF::String value = usv_argument(global, frame->argument(0)); \
        RETURN_IF_EXCEPTION(scope, {}); \
        function##Change(self, value); \
        return JSC::JSValue::encode(JSC::jsUndefined()); \
    } \
    void function##Change(JSURL* self, const WTF::String& value)

// Each expression reads the local `url` that the macro declares. An empty query or fragment gives
// an empty string, without the lone '?' or '#' that the href may still show.
KIV_URL_GETTER(urlOrigin, "origin"_s, origin_of(url))
KIV_URL_GETTER(urlProtocol, "protocol"_s, makeString(url.protocol(), ':'))
KIV_URL_GETTER(urlUsername, "username"_s, url.encodedUser())
KIV_URL_GETTER(urlPassword, "password"_s, url.encodedPassword())
KIV_URL_GETTER(urlHost, "host"_s, url.hostAndPort())
KIV_URL_GETTER(urlHostname, "hostname"_s, url.host())
KIV_URL_GETTER(urlPort, "port"_s, url.port() ? WTF::String::number(*url.port()) : emptyString())
KIV_URL_GETTER(urlPathname, "pathname"_s, url.path())
KIV_URL_GETTER(urlSearch, "search"_s, url.query().isEmpty() ? emptyString() : makeString('?', url.query()))
KIV_URL_GETTER(urlHash, "hash"_s, url.fragmentIdentifier().isEmpty() ? emptyString() : makeString('#', url.fragmentIdentifier()))

KIV_URL_SETTER(urlSetProtocol, "protocol"_s)
{
    WTF::URL copy = self->url;
    // No test is made here: whether the scheme may change is left to the library, and the commit
    // writes back whatever the copy then holds.
    copy.setProtocol(value);
    self->commit(copy);
}

KIV_URL_SETTER(urlSetUsername, "username"_s)
{
    WTF::URL copy = self->url;
    // A URL without a host, or a file URL, cannot carry a user name, a password or a port, so
    // these three setters leave it alone.
    if (copy.host().isEmpty() || copy.protocolIsFile())
        return;
    copy.setUser(value);
    self->commit(copy);
}

KIV_URL_SETTER(urlSetPassword, "password"_s)
{
    WTF::URL copy = self->url;
    if (copy.host().isEmpty() || copy.protocolIsFile())
        return;
    copy.setPassword(value);
    self->commit(copy);
}

// Splits the value at its last ':' into a host and a port, and then sets the host alone, or both.
// The library's setters get only text that has passed these tests, and the URL is changed only if
// the copy is still valid at the end.
KIV_URL_SETTER(urlSetHost, "host"_s)
{
    WTF::URL copy = self->url;
    StringView text = value;
    if (text.isEmpty() && is_special_non_file(copy))
        return;
    size_t separator = text.reverseFind(':');
    // A value such as ":8080" has no host before its port, so all of it is ignored.
    if (separator == 0)
        return;
    // A URL whose path is opaque, such as a mailto one, has no place for a host.
    if (copy.hasOpaquePath())
        return;
    size_t bracket = text.reverseFind(']');
    // A ':' before the closing bracket belongs to an IPv6 address, not to a port, so the value is
    // then all host.
    if (separator == notFound || (bracket != notFound && separator < bracket)) {
        copy.setHost(text);
    } else {
        // Without brackets a second ':' cannot be part of a host, so the value is ignored.
        if (bracket == notFound && text.find(':') != separator)
            return;
        size_t end = separator + 1;
        uint32_t number = 0;
        bool fits = true;
        // Reads the digits behind the ':'. A long run may wrap `number` around, but `fits` has
        // become false by then and stays so.
        while (end < text.length() && isASCIIDigit(text[end])) {
            number = number * 10 + (text[end] - '0');
            if (number > 65535)
                fits = false;
            end++;
        }
        // No digit follows the ':', as in "name:" or "name:abc": the host is set and the port left
        // as it is.
        if (end == separator + 1) {
            copy.setHost(text.left(separator));
        } else if (fits && default_port(copy.protocol()) == number) {
            // The library keeps the old port for a host without one: the default port means none.
            copy.setHost(text.left(separator));
            copy.setPort(std::nullopt);
        } else {
            // Text after the digits is cut off: "name:8080xyz" sets the host "name" and the port
            // 8080.
            copy.setHostAndPort(text.left(end));
        }
    }
    if (copy.isValid())
        self->commit(copy);
}

// The tests are those of the host setter, but the value goes to the library whole: no port is
// looked for.
KIV_URL_SETTER(urlSetHostname, "hostname"_s)
{
    WTF::URL copy = self->url;
    if (value.isEmpty() && is_special_non_file(copy))
        return;
    if (copy.hasOpaquePath())
        return;
    copy.setHost(value);
    if (copy.isValid())
        self->commit(copy);
}

KIV_URL_SETTER(urlSetPort, "port"_s)
{
    WTF::URL copy = self->url;
    if (copy.host().isEmpty() || copy.protocolIsFile())
        return;
    auto port = parse_port(value, copy.protocol());
    // An empty outer optional means the text is no port and nothing changes. A set one may still
    // be empty inside, and setPort then removes the port.
    if (!port)
        return;
    copy.setPort(*port);
    self->commit(copy);
}

KIV_URL_SETTER(urlSetPathname, "pathname"_s)
{
    WTF::URL copy = self->url;
    // An opaque path cannot be replaced by a list of segments, so the value is ignored.
    if (copy.hasOpaquePath())
        return;
    copy.setPath(value);
    self->commit(copy);
}

KIV_URL_SETTER(urlSetSearch, "search"_s)
{
    WTF::URL copy = self->url;
    if (value.isEmpty())
        copy.setQuery({});
    else
        copy.setQuery(makeStringByReplacingAll(value, '#', "%23"_s));
    self->commit(copy);
}

KIV_URL_SETTER(urlSetHash, "hash"_s)
{
    WTF::URL copy = self->url;
    if (value.isEmpty())
        copy.removeFragmentIdentifier();
    else
        copy.setFragmentIdentifier(value.startsWith('#') ? StringView(value).substring(1) : StringView(value));
    self->commit(copy);
}

#undef KIV_URL_GETTER
#undef KIV_URL_SETTER

// `@urlSearchParams(url)`: the URL's parameters object, made on the first read and kept where the
// script getter finds it.
JSC_DEFINE_HOST_FUNCTION(urlSearchParams, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The URL comes as the first argument, not as `this`, because the built-in getter calls this
    // as a plain function. The receiver check therefore has to be made on that argument.
    JSURL* self = attribute_receiver<JSURL>(global, scope, frame->argument(0), "URL"_s, "searchParams"_s, false);
    if (!self)
        return {};
    if (!self->search_params) {
        auto* params = JSURLSearchParams::create(vm, structure_of(global, url_slots::search_params_structure));
        // The link must exist before the first read, because query_changed leaves the state
        // Pending and the next lookup goes to the URL for its query.
        params->associated_url.set(vm, params, self);
        params->query_changed();
        self->search_params.set(vm, self, params);
        // A non-extensible URL keeps it only natively and reads it through here each time.
        if (self->isStructureExtensible())
            self->putDirect(vm, WebCore::JSVMClientData::from(vm)->builtinNames().searchParamsPrivateName(), JSC::JSValue(params), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    }
    return JSC::JSValue::encode(self->search_params.get());
}

// --- URLSearchParams operations ---

// The search params' receiver errors read as node's: 'Value of "this" must be of type <type>'.
template<typename Cell>
Cell* search_params_receiver(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSValue receiver, ASCIILiteral type)
{
    if (auto* cell = receiver ? JSC::jsDynamicCast<Cell*>(receiver) : nullptr)
        return cell;
    Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_THIS, makeString("Value of \"this\" must be of type "_s, type));
    return nullptr;
}

// The unnamed parameter takes the operation's name, which the error text does not use.
JSURLSearchParams* params_receiver(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame, ASCIILiteral)
{
    return search_params_receiver<JSURLSearchParams>(global, scope, frame->thisValue(), "URLSearchParams"_s);
}

JSC::EncodedJSValue throw_missing(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ASCIILiteral names)
{
    return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_MISSING_ARGS, makeString("The "_s, names, " must be specified"_s));
}

// Adds the pairs of a sequence of [name, value] sequences, or of a record's own enumerable keys.
bool fill_from_object(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSURLSearchParams* params, JSC::JSObject* init)
{
    // On false an exception is pending and `params` may already hold some pairs; the constructor
    // then drops the object, so script never sees it half filled. An iterator method that is
    // undefined or null selects the record form.
    JSC::VM& vm = global->vm();
    JSC::JSValue iterator_method = init->get(global, vm.propertyNames->iteratorSymbol);
    RETURN_IF_EXCEPTION(scope, false);
    if (!iterator_method.isUndefinedOrNull()) {
        if (!iterator_method.isCallable()) {
            Host::throwErrorWithCode(global, scope, ErrorCode::ERR_ARG_NOT_ITERABLE, "Query pairs must be iterable"_s);
            return false;
        }
        bool failed = false;
        JSC::forEachInIterable(*global, init, iterator_method, [&](JSC::VM& vm, JSC::JSGlobalObject&, JSC::JSValue pair) {
            // The callback cannot return a result, so it reports failure by leaving an exception
            // pending, which the test after the loop finds.
            auto inner = DECLARE_THROW_SCOPE(vm);
            if (failed)
                return;
            WTF::Vector<WTF::String, 2> parts;
            // An object item without an iterator is no pair either (not the engine's own error).
            JSC::JSValue pair_iterator = JSC::jsUndefined();
            if (pair.isObject()) {
                pair_iterator = JSC::asObject(pair)->get(global, vm.propertyNames->iteratorSymbol);
                RETURN_IF_EXCEPTION(inner, void());
            }
            if (pair_iterator.isCallable()) {
                JSC::forEachInIterable(*global, JSC::asObject(pair), pair_iterator, [&](JSC::VM&, JSC::JSGlobalObject& global, JSC::JSValue part) {
                    auto part_scope = DECLARE_THROW_SCOPE(global.vm());
                    // A third part is still kept, so that the size test below sees that the item
                    // is too long; parts beyond it are not converted. An item of five strings thus
                    // ends with three parts and fails.
                    if (parts.size() > 2)
                        return;
                    WTF::String text = usv_argument(&global, part);
                    RETURN_IF_EXCEPTION(part_scope, void());
                    parts.append(text);
                });
                RETURN_IF_EXCEPTION(inner, void());
            }
            // An item that is not an object, such as the string "ab", never had its iterator
            // looked up, so it arrives here with no parts and is refused too.
            if (parts.size() != 2) {
                failed = true;
                // The runtime's coded TypeError (String(error) names the code), with `code` also an
                // own property as on node's error.
                JSC::JSValue error = Host::createError(global, ErrorCode::ERR_INVALID_TUPLE, "Each query pair must be an iterable [name, value] tuple"_s);
                if (error.isObject())
                    JSC::asObject(error)->putDirect(vm, JSC::Identifier::fromString(vm, "code"_s), JSC::jsNontrivialString(vm, "ERR_INVALID_TUPLE"_s));
                Host::throwError(global, inner, error);
                return;
            }
            params->pairs().append({ parts[0], parts[1] });
        });
        RETURN_IF_EXCEPTION(scope, false);
        return true;
    }
    JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::StringsAndSymbols, JSC::PrivateSymbolMode::Exclude);
    // Hidden keys are asked for as well and sorted out one by one below: a proxy then sees its
    // keys listed and each descriptor read, as the Web's record conversion does it.
    init->methodTable()->getOwnPropertyNames(init, global, names, JSC::DontEnumPropertiesMode::Include);
    RETURN_IF_EXCEPTION(scope, false);
    for (auto& name : names) {
        JSC::PropertySlot slot(init, JSC::PropertySlot::InternalMethodType::GetOwnProperty);
        bool has = init->methodTable()->getOwnPropertySlot(init, global, name, slot);
        RETURN_IF_EXCEPTION(scope, false);
        if (!has || (slot.attributes() & JSC::PropertyAttribute::DontEnum))
            continue;
        if (name.isSymbol()) {
            JSC::throwTypeError(global, scope, "Cannot convert a Symbol value to a string"_s);
            return false;
        }
        // The value is read only after its key has passed, as the read may run a getter.
        JSC::JSValue value = init->get(global, name);
        RETURN_IF_EXCEPTION(scope, false);
        WTF::String text = usv_argument(global, value);
        RETURN_IF_EXCEPTION(scope, false);
        // Keys that are equal once converted are one record entry: the later value wins.
        WTF::String key = to_usv(name.string());
        // Keys can become equal only by the conversion: two names with different unpaired
        // surrogates both get U+FFFD in their place. The value is replaced where the first key
        // stood, so the order of the pairs does not change.
        size_t existing = params->pairs().findIf([&](auto& pair) { return pair.key == key; });
        if (existing != notFound)
            params->pairs()[existing].value = text;
        else
            params->pairs().append({ key, text });
    }
    return true;
}

JSC_DEFINE_HOST_FUNCTION(constructURLSearchParams, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::Structure* structure = instance_structure(global, scope, frame, url_slots::search_params_structure);
    RETURN_IF_EXCEPTION(scope, {});
    auto* params = JSURLSearchParams::create(vm, structure);
    JSC::JSValue init = frame->argument(0);
    // True for undefined only. Null is left to the conversion below and becomes the text "null", a
    // single name with an empty value.
    if (init.isUndefinedOrNull() && !init.isNull())
        return JSC::JSValue::encode(params);
    if (init.isObject()) {
        if (!fill_from_object(global, scope, params, JSC::asObject(init)))
            return {};
        return JSC::JSValue::encode(params);
    }
    WTF::String text = usv_argument(global, init);
    RETURN_IF_EXCEPTION(scope, {});
    params->parse(text);
    return JSC::JSValue::encode(params);
}

JSC_DEFINE_HOST_FUNCTION(callURLSearchParams, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    return throw_illegal_constructor(global, scope, "URLSearchParams"_s);
}

JSC_DEFINE_HOST_FUNCTION(paramsAppend, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* self = params_receiver(global, scope, frame, "append"_s);
    if (!self)
        return {};
    if (frame->argumentCount() < 2)
        return throw_missing(global, scope, "\"name\" and \"value\" arguments"_s);
    // Both conversions come before the pairs are touched: a toString method may change this same
    // object, or throw, and nothing must have been added then.
    WTF::String name = usv_argument(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    WTF::String value = usv_argument(global, frame->argument(1));
    RETURN_IF_EXCEPTION(scope, {});
    self->pairs().append({ name, value });
    self->update_url();
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// The name and the optional value of delete and has (none when absent or undefined).
bool name_and_value(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame, WTF::String& name, WTF::String& value)
{
    // `value` stays null when no second argument counts, and the callers take null as "any value".
    // An empty string is a real value and matches only empty ones.
    if (frame->argumentCount() < 1) {
        throw_missing(global, scope, "\"name\" argument"_s);
        return false;
    }
    name = usv_argument(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, false);
    if (frame->argumentCount() > 1 && !frame->argument(1).isUndefined()) {
        value = usv_argument(global, frame->argument(1));
        RETURN_IF_EXCEPTION(scope, false);
    }
    return true;
}

JSC_DEFINE_HOST_FUNCTION(paramsDelete, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* self = params_receiver(global, scope, frame, "delete"_s);
    if (!self)
        return {};
    WTF::String name, value;
    if (!name_and_value(global, scope, frame, name, value))
        return {};
    // Without a value all pairs of that name go; with one, only those that also have that value.
    // The URL is rewritten even if no pair matched, and its query then takes the serialiser's
    // form: "a=b%20c" becomes "a=b+c".
    self->pairs().removeAllMatching([&](auto& pair) {
        return pair.key == name && (value.isNull() || pair.value == value);
    });
    self->update_url();
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// The name argument of get, getAll and has. A resolved 8-bit string is a USVString already: its
// text is borrowed (the call frame keeps it alive), with no copy and no reference count traffic.
class NameArgument {
public:
    NameArgument(JSC::JSGlobalObject* global, JSC::JSValue value)
    {
        if (value.isString()) {
            // An unresolved rope has no buffer yet, and 16-bit text may hold unpaired surrogates,
            // so both go through usv_argument, which can throw. The constructor cannot report that
            // itself: callers test for an exception right after it.
            if (WTF::StringImpl* impl = JSC::asString(value)->tryGetValueImpl(); impl && impl->is8Bit()) {
                m_text = impl;
                return;
            }
        }
        m_owned = usv_argument(global, value);
        m_text = m_owned.impl();
    }
    bool matches(const WTF::String& key) const
    {
        // Most keys differ in length: no call for those.
        WTF::StringImpl* text = key.impl();
        // The same buffer is the same text, so names shared with the list are settled without
        // comparing characters.
        if (text == m_text)
            return true;
        if (!text || !m_text || text->length() != m_text->length())
            return false;
        if (text->is8Bit() && m_text->is8Bit()) {
            auto a = text->span8(), b = m_text->span8();
            for (size_t i = 0; i < a.size(); i++) {
                if (a[i] != b[i])
                    return false;
            }
            return true;
        }
        return WTF::equal(text, m_text);
    }
    // A name still in its query's text, source[start, end).
    bool matches_part(const WTF::String& source, unsigned start, unsigned end) const
    {
        auto raw = source.span8().subspan(start, end - start);
        // A null name matches nothing.
        if (!m_text)
            return false;
        // Raw text that needs no decoding is compared in place, and the length test settles most
        // names. Only a name with '+' or '%' is decoded into a string first.
        if (!needs_form_decoding(raw))
            return m_text->length() == raw.size() && WTF::equal(m_text, raw);
        auto decoded = form_part(source, start, end);
        return decoded && matches(*decoded);
    }

    const WTF::StringImpl* text() const { return m_text; }

private:
    // Either borrowed from the argument's string or owned through `m_owned`. In the first case
    // nothing here keeps it alive, so a NameArgument must not outlive the call it was made in.
    WTF::StringImpl* m_text = nullptr;
    WTF::String m_owned;
};

JSC_DEFINE_HOST_FUNCTION(paramsHas, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* self = params_receiver(global, scope, frame, "has"_s);
    if (!self)
        return {};
    if (frame->argumentCount() < 1)
        return throw_missing(global, scope, "\"name\" argument"_s);
    NameArgument name(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    WTF::String value;
    if (frame->argumentCount() > 1 && !frame->argument(1).isUndefined()) {
        value = usv_argument(global, frame->argument(1));
        RETURN_IF_EXCEPTION(scope, {});
    }
    // The first lookup after a change of the URL scans the raw text. Both arguments have been
    // converted by now, so no script can run and replace the URL's text during the scan.
    if (auto query = self->take_pending_query()) {
        bool found = false;
        split_form(query->text.span8(), query->start, query->end, [&](unsigned name_start, unsigned name_end, unsigned value_start, unsigned value_end) {
            if (!name.matches_part(query->text, name_start, name_end))
                return true;
            // With a value given the scan goes on past pairs that have the name but another value:
            // in "a=1&a=2" a search for a with "2" stops at the second pair. A value that does not
            // decode equals nothing.
            found = value.isNull() || form_part(query->text, value_start, value_end) == value;
            return !found;
        });
        return JSC::JSValue::encode(JSC::jsBoolean(found));
    }
    for (auto& pair : self->pairs()) {
        if (name.matches(pair.key) && (value.isNull() || pair.value == value))
            return JSC::JSValue::encode(JSC::jsBoolean(true));
    }
    return JSC::JSValue::encode(JSC::jsBoolean(false));
}

// The first value of `name` in a query whose pairs are unread, found without making them.
JSC::JSValue first_value_in_query(JSC::VM& vm, JSURLSearchParams* self, const JSURLSearchParams::PendingQuery& query, const NameArgument& name)
{
    // Stops at the first match, and only that value becomes a script string. Null is what script
    // gets for a name that is not there.
    JSC::JSValue result = JSC::jsNull();
    split_form(query.text.span8(), query.start, query.end, [&](unsigned name_start, unsigned name_end, unsigned value_start, unsigned value_end) {
        if (!name.matches_part(query.text, name_start, name_end))
            return true;
        result = self->query_part(vm, value_start, value_end);
        return false;
    });
    return result;
}

JSC::JSValue first_value(JSC::VM& vm, JSURLSearchParams* self, const NameArgument& name)
{
    // An unread query is scanned once as text. If it cannot be, or has been already, the lookup
    // goes to the object's own first_value, which reads the pairs and keeps them.
    if (self->has_pending_query()) [[unlikely]] {
        if (auto query = self->take_pending_query())
            return first_value_in_query(vm, self, *query, name);
    }
    return self->first_value(vm, name.text());
}

JSC_DEFINE_HOST_FUNCTION(paramsGet, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* self = params_receiver(global, scope, frame, "get"_s);
    if (!self)
        return {};
    if (frame->argumentCount() < 1)
        return throw_missing(global, scope, "\"name\" argument"_s);
    NameArgument name(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(first_value(vm, self, name));
}

// get(name) as the optimising tiers call it once they have checked the receiver's class and that
// the one argument is a string: no call frame and no checks here.
JSC_DEFINE_JIT_OPERATION(paramsGetChecked, JSC::EncodedJSValue, (JSC::JSGlobalObject * global, JSURLSearchParams* self, JSC::JSString* argument))
{
    JSC::VM& vm = global->vm();
    JSC::CallFrame* frame = DECLARE_CALL_FRAME(vm);
    // Compiled code makes no host call frame, so the tracer records the caller's frame for the
    // engine; an exception or a stack walk from here depends on it.
    JSC::JITOperationPrologueCallFrameTracer tracer(vm, frame);
    auto scope = DECLARE_THROW_SCOPE(vm);
    // A resolved name against read pairs, the usual case: straight to the lookup.
    if (WTF::StringImpl* text = argument->tryGetValueImpl(); text && text->is8Bit() && !self->has_pending_query()) [[likely]]
        OPERATION_RETURN(scope, JSC::JSValue::encode(self->first_value(vm, text)));
    // What is left is a rope, 16-bit text or an unread query. Resolving a rope can run out of
    // memory, hence the exception test.
    NameArgument name(global, argument);
    OPERATION_RETURN_IF_EXCEPTION(scope, JSC::JSValue::encode(JSC::JSValue()));
    OPERATION_RETURN(scope, JSC::JSValue::encode(first_value(vm, self, name)));
}

// Reads the receiver's pairs; writes only its kept strings, which script cannot see, but the
// engine is told it writes so that nothing is cached across a call.
const JSC::DOMJIT::Signature params_get_signature(paramsGetChecked, JSURLSearchParams::info(),
    JSC::DOMJIT::Effect::forReadWrite(JSC::DOMJIT::HeapRange::top(), JSC::DOMJIT::HeapRange::top()), JSC::SpecString | JSC::SpecOther, JSC::SpecString);

JSC_DEFINE_HOST_FUNCTION(paramsGetAll, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* self = params_receiver(global, scope, frame, "getAll"_s);
    if (!self)
        return {};
    if (frame->argumentCount() < 1)
        return throw_missing(global, scope, "\"name\" argument"_s);
    NameArgument name(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    // The strings must stay reachable while further ones are made, so they wait in a buffer the
    // collector scans. With no match the result is an empty array, not null.
    JSC::MarkedArgumentBuffer values;
    for (size_t i = 0; i < self->pairs().size(); i++) {
        if (name.matches(self->pairs()[i].key))
            values.append(self->value_string(vm, i));
    }
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), values)));
}

JSC_DEFINE_HOST_FUNCTION(paramsSet, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* self = params_receiver(global, scope, frame, "set"_s);
    if (!self)
        return {};
    if (frame->argumentCount() < 2)
        return throw_missing(global, scope, "\"name\" and \"value\" arguments"_s);
    WTF::String name = usv_argument(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    WTF::String value = usv_argument(global, frame->argument(1));
    RETURN_IF_EXCEPTION(scope, {});
    bool found = false;
    // The predicate also edits: the first match takes the new value and keeps its place, and later
    // ones are removed. Setting a to 9 in "a=1&b=2&a=3" leaves "a=9&b=2".
    self->pairs().removeAllMatching([&](auto& pair) {
        if (pair.key != name)
            return false;
        if (found)
            return true;
        found = true;
        pair.value = value;
        return false;
    });
    if (!found)
        self->pairs().append({ name, value });
    self->update_url();
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(paramsSort, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* self = params_receiver(global, scope, frame, "sort"_s);
    if (!self)
        return {};
    // The sort has to be stable, as pairs with the same name must keep their order: "b=1&a=2&b=0"
    // becomes "a=2&b=1&b=0".
    std::stable_sort(self->pairs().begin(), self->pairs().end(), [](auto& a, auto& b) {
        return code_unit_less(a.key, b.key);
    });
    self->update_url();
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(paramsToString, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* self = params_receiver(global, scope, frame, "toString"_s);
    if (!self)
        return {};
    return string_result(global->vm(), self->serialize());
}

// Each name to its value, or to the array of its values in order when it occurs more than once.
JSC_DEFINE_HOST_FUNCTION(paramsToJSON, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* self = params_receiver(global, scope, frame, "toJSON"_s);
    if (!self)
        return {};
    size_t count = self->pairs().size();
    // Room for each pair and the tag, so that a usual list needs no growth; a long one starts
    // small and grows as its names are added.
    JSC::JSObject* result = JSC::constructEmptyObject(global, global->objectPrototype(), count < 62 ? count + 1 : 6);
    result->putDirect(vm, vm.propertyNames->toStringTagSymbol, JSC::jsString(vm, WTF::String("URLSearchParams"_s)), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::ReadOnly));
    // Tells a repeated name from a new one. Asking `result` itself would not do: a name such as
    // "toString" is found on the object prototype before it has been added.
    WTF::HashSet<WTF::String> seen;
    // The pairs are copied first: nothing here runs script, but the list is the object's own.
    auto pairs = self->pairs();
    for (auto& pair : pairs) {
        JSC::Identifier name = JSC::Identifier::fromString(vm, pair.key);
        JSC::JSValue value = JSC::jsString(vm, pair.value);
        if (seen.add(pair.key).isNewEntry) {
            // A name such as "0" is an array index, which the plain direct put does not accept.
            // The put defines an own property whatever the prototype holds under that name.
            result->putDirectMayBeIndex(global, name, value);
            RETURN_IF_EXCEPTION(scope, {});
            continue;
        }
        JSC::JSValue earlier = result->get(global, name);
        RETURN_IF_EXCEPTION(scope, {});
        // The values of the list are strings, so an array here can only be one made below for this
        // name. For "a=1&a=2&a=3" the entry goes from "1" to ["1", "2"], and then "3" is pushed.
        if (auto* array = JSC::jsDynamicCast<JSC::JSArray*>(earlier)) {
            array->push(global, value);
            RETURN_IF_EXCEPTION(scope, {});
            continue;
        }
        JSC::MarkedArgumentBuffer both;
        both.append(earlier);
        both.append(value);
        JSC::JSArray* array = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), both);
        RETURN_IF_EXCEPTION(scope, {});
        result->putDirectMayBeIndex(global, name, array);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSC::JSValue::encode(result);
}

JSC_DEFINE_HOST_FUNCTION(paramsSize, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* self = search_params_receiver<JSURLSearchParams>(global, scope, frame->thisValue(), "URLSearchParams"_s);
    if (!self)
        return {};
    // Uses pair_count, so asking for the size of an unread query makes no strings.
    return JSC::JSValue::encode(JSC::jsNumber(self->pair_count()));
}

JSC_DEFINE_HOST_FUNCTION(paramsForEach, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* self = params_receiver(global, scope, frame, "forEach"_s);
    if (!self)
        return {};
    JSC::JSValue callback = frame->argument(0);
    auto call_data = JSC::getCallData(callback);
    if (call_data.type == JSC::CallData::Type::None)
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_TYPE, "The \"callback\" argument must be of type function"_s);
    JSC::JSValue this_value = frame->argument(1);
    // The list may change while the callback runs: read it by index, as the iterators do.
    for (size_t i = 0; i < self->pair_count(); i++) {
        JSC::MarkedArgumentBuffer arguments;
        arguments.append(self->entry_value_at(vm, i));
        arguments.append(self->name_at(vm, i));
        arguments.append(self);
        JSC::call(global, callback, call_data, this_value, arguments);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC::EncodedJSValue make_iterator(JSC::JSGlobalObject* global, JSC::CallFrame* frame, ASCIILiteral operation, JSURLSearchParamsIterator::Kind kind)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    auto* self = params_receiver(global, scope, frame, operation);
    if (!self)
        return {};
    // Nothing of the query is read here: the iterator starts with index 0 and no list, and gets
    // one through searchParamsList.
    return JSC::JSValue::encode(JSURLSearchParamsIterator::create(global->vm(), structure_of(global, url_slots::iterator_structure), self, kind));
}

JSC_DEFINE_HOST_FUNCTION(paramsEntries, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return make_iterator(global, frame, "entries"_s, JSURLSearchParamsIterator::Kind::Entries);
}

JSC_DEFINE_HOST_FUNCTION(paramsKeys, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return make_iterator(global, frame, "keys"_s, JSURLSearchParamsIterator::Kind::Keys);
}

JSC_DEFINE_HOST_FUNCTION(paramsValues, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return make_iterator(global, frame, "values"_s, JSURLSearchParamsIterator::Kind::Values);
}

// `@searchParamsList(iterator)`: the list an iterator's next() (builtins/url_classes.js) walks,
// JSURLSearchParams::script_list, kept in the iterator too.
JSC_DEFINE_HOST_FUNCTION(searchParamsList, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* self = search_params_receiver<JSURLSearchParamsIterator>(global, scope, frame->argument(0), "URLSearchParamsIterator"_s);
    if (!self)
        return {};
    JSURLSearchParams* params = self->params.get();
    if (!params)
        return throw_plain_type_error(global, scope);
    // All iterators over one object get the same array until a change drops it, so starting
    // several costs one list. The iterator keeps its reference, where the first element tells it
    // later whether the list is still current.
    JSC::JSArray* list = params->script_list(global);
    RETURN_IF_EXCEPTION(scope, {});
    self->set_list(vm, list);
    return JSC::JSValue::encode(list);
}

}  // namespace

// Collects the arguments of a custom inspector, (depth, options, inspect), and prepares `inner`, a
// copy of the options with the depth lowered by one for the values inside. Nothing is returned
// when an exception is pending.
std::optional<InspectCall> inspect_call(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::CallFrame* frame, bool from_options)
{
    JSC::VM& vm = global->vm();
    InspectCall call { frame->argument(0), nullptr, frame->argument(2) };
    JSC::JSValue options = frame->argument(1);
    if (!options.isObject() || !call.inspect.isCallable()) {
        JSC::throwTypeError(global, scope, "The inspect function expects util.inspect's options and inspect function"_s);
        return std::nullopt;
    }
    call.options = JSC::asObject(options);
    // A copy, so that the depth can be changed without touching the caller's options.
    call.inner = JSC::constructEmptyObject(global);
    JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::StringsAndSymbols, JSC::PrivateSymbolMode::Exclude);
    call.options->getOwnPropertyNames(call.options, global, names, JSC::DontEnumPropertiesMode::Exclude);
    RETURN_IF_EXCEPTION(scope, std::nullopt);
    for (const auto& name : names) {
        JSC::JSValue value = call.options->get(global, name);
        RETURN_IF_EXCEPTION(scope, std::nullopt);
        call.inner->putDirect(vm, name, value);
    }
    JSC::JSValue depth = call.depth;
    // With `from_options` the depth is read from the options instead of the first argument.
    if (from_options) {
        depth = call.options->get(global, JSC::Identifier::fromString(vm, "depth"_s));
        RETURN_IF_EXCEPTION(scope, std::nullopt);
    }
    // A depth that is no number, such as null or undefined, is left in `inner` as it was copied.
    // At depth 0 the inner depth is -1: the object itself is still shown, but the objects inside
    // are past the limit.
    if (depth.isNumber()) {
        const double inner_depth = depth.asNumber() - 1;
        call.inner->putDirect(vm, JSC::Identifier::fromString(vm, "depth"_s), JSC::jsNumber(inner_depth));
        call.inner_past_depth = inner_depth < 0;
    }
    return call;
}

WTF::String inspect_text(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const InspectCall& call, JSC::JSValue value)
{
    JSC::VM& vm = global->vm();
    // Past the depth an object shows as its kind, as util.inspect shows it; the console's inspect
    // takes no depth below 0, so it is not asked. A string looks the same at any depth.
    if (call.inner_past_depth && value.isObject()) {
        JSC::JSValue stylize = call.options->get(global, JSC::Identifier::fromString(vm, "stylize"_s));
        RETURN_IF_EXCEPTION(scope, {});
        const bool array = JSC::isArray(global, value);
        RETURN_IF_EXCEPTION(scope, {});
        JSC::JSValue text = array ? JSC::jsNontrivialString(vm, "[Array]"_s) : JSC::jsNontrivialString(vm, "[Object]"_s);
        // Options made by hand may lack stylize, and the text is then returned without colours.
        if (stylize.isCallable()) {
            JSC::MarkedArgumentBuffer arguments;
            arguments.append(text);
            arguments.append(JSC::jsNontrivialString(vm, "special"_s));
            text = JSC::call(global, stylize, JSC::getCallData(stylize), call.options, arguments);
            RETURN_IF_EXCEPTION(scope, {});
        }
        return text.toWTFString(global);
    }
    // Past the depth only values that are not objects get here; they are shown with the caller's
    // own options, because `inner` then holds a negative depth.
    return inspect_text_with(global, scope, call, value, call.inner_past_depth ? call.options : call.inner);
}

WTF::String inspect_text_with(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const InspectCall& call, JSC::JSValue value, JSC::JSObject* options)
{
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(value);
    // Null options are left out of the call rather than passed as null.
    if (options)
        arguments.append(options);
    JSC::JSValue text = JSC::call(global, call.inspect, JSC::getCallData(call.inspect), JSC::jsUndefined(), arguments);
    RETURN_IF_EXCEPTION(scope, {});
    return text.toWTFString(global);
}

bool inspect_past_depth(const InspectCall& call)
{
    // True when the object being inspected is itself past the limit. `inner_past_depth` is another
    // question, whether its contents are: at depth 0 this gives false and that one true.
    return call.depth.isNumber() && call.depth.asNumber() < 0;
}

// The name shown for the receiver, so that a subclass appears under its own. Both reads can run
// getters and throw. `fallback` is used when the constructor is no object or its name is missing,
// empty or not a string.
WTF::String inspected_class_name(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSC::JSValue receiver, ASCIILiteral fallback)
{
    JSC::VM& vm = global->vm();
    JSC::JSValue constructor = receiver.get(global, vm.propertyNames->constructor);
    RETURN_IF_EXCEPTION(scope, {});
    if (!constructor.isObject())
        return fallback;
    JSC::JSValue name = JSC::asObject(constructor)->get(global, vm.propertyNames->name);
    RETURN_IF_EXCEPTION(scope, {});
    if (!name.isString())
        return fallback;
    WTF::String text = name.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    return text.isEmpty() ? WTF::String(fallback) : text;
}

JSC::JSValue inspect_past_depth_name(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const InspectCall& call, const WTF::String& name, ASCIILiteral tag)
{
    JSC::VM& vm = global->vm();
    // The tag is added only when it says more than the name: a URL gives "[URL]", and a subclass
    // named MyURL with the tag URL gives "[MyURL [URL]]".
    JSC::JSValue text = JSC::jsString(vm, name == tag ? makeString('[', name, ']') : makeString('[', name, " ["_s, tag, "]]"_s));
    JSC::JSValue stylize = call.options->get(global, JSC::Identifier::fromString(vm, "stylize"_s));
    RETURN_IF_EXCEPTION(scope, {});
    if (!stylize.isCallable())
        return text;
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(text);
    arguments.append(JSC::jsNontrivialString(vm, "special"_s));
    JSC::JSValue styled = JSC::call(global, stylize, JSC::getCallData(stylize), call.options, arguments);
    RETURN_IF_EXCEPTION(scope, {});
    return styled;
}

namespace {

// util.inspect's custom inspectors of URLSearchParams and its iterators, in node's form:
// "URLSearchParams { 'a' => '1' }" and "URLSearchParams Iterator { 'a' }". They show each string or
// entry through the call's inspect.

// The length as seen: colour codes take no room on the line.
size_t visible_length(const WTF::String& text)
{
    size_t length = 0;
    for (unsigned i = 0; i < text.length(); i++) {
        // Only the form ESC, '[', digits, 'm' is passed over; any other escape counts character by
        // character. A quoted 'a' between the codes 32 and 39 counts as 3. Setting `i` to the 'm'
        // lets the loop's own step move past it.
        if (text[i] == 0x1b && i + 1 < text.length() && text[i + 1] == '[') {
            unsigned end = i + 2;
            while (end < text.length() && isASCIIDigit(text[end]))
                end++;
            if (end < text.length() && text[end] == 'm') {
                i = end;
                continue;
            }
        }
        length++;
    }
    return length;
}

JSC_DEFINE_HOST_FUNCTION(paramsInspect, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* self = params_receiver(global, scope, frame, "inspect"_s);
    if (!self)
        return {};
    auto call = inspect_call(global, scope, frame);
    if (!call)
        return {};
    if (inspect_past_depth(*call)) {
        JSC::JSValue stylize = call->options->get(global, JSC::Identifier::fromString(vm, "stylize"_s));
        RETURN_IF_EXCEPTION(scope, {});
        // Options made by hand may have none: node throws here too.
        if (!stylize.isCallable())
            return JSC::throwVMTypeError(global, scope, "options.stylize is not a function"_s);
        JSC::MarkedArgumentBuffer arguments;
        arguments.append(JSC::jsNontrivialString(vm, "[Object]"_s));
        arguments.append(JSC::jsNontrivialString(vm, "special"_s));
        RELEASE_AND_RETURN(scope, JSC::JSValue::encode(JSC::call(global, stylize, JSC::getCallData(stylize), call->options, arguments)));
    }
    // Read from the object, so a subclass shows its own name. The constructor or its name may have
    // been replaced by script, so each step can throw.
    JSC::JSValue constructor = self->get(global, vm.propertyNames->constructor);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSValue name = constructor.get(global, vm.propertyNames->name);
    RETURN_IF_EXCEPTION(scope, {});
    WTF::String name_text = name.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    WTF::Vector<WTF::String> output;
    size_t length = 0;
    // The list may change while inspect runs: read it by index each time.
    for (size_t i = 0; i < self->pairs().size(); i++) {
        // Both strings are copied before the first inspect call, which may run script that changes
        // the list and would leave a reference into it invalid.
        WTF::String key = self->pairs()[i].key;
        WTF::String value = self->pairs()[i].value;
        WTF::String key_text = inspect_text(global, scope, *call, JSC::jsString(vm, key));
        RETURN_IF_EXCEPTION(scope, {});
        WTF::String value_text = inspect_text(global, scope, *call, JSC::jsString(vm, value));
        RETURN_IF_EXCEPTION(scope, {});
        output.append(makeString(key_text, " => "_s, value_text));
        // The sum is the width on one line, with 2 for each ", " between entries. Two entries of
        // 10 characters, such as 'a' => '1', count 22.
        length += visible_length(output.last()) + (output.size() > 1 ? 2 : 0);
    }
    JSC::JSValue break_length = call->options->get(global, JSC::Identifier::fromString(vm, "breakLength"_s));
    RETURN_IF_EXCEPTION(scope, {});
    WTF::StringBuilder text;
    text.append(name_text);
    if (output.isEmpty()) {
        text.append(" {}"_s);
    } else {
        // A missing breakLength converts to NaN, the comparison is then false, and the entries
        // stay on one line.
        const bool broken = double(length) > break_length.toNumber(global);
        RETURN_IF_EXCEPTION(scope, {});
        text.append(broken ? " {\n  "_s : " { "_s);
        for (size_t i = 0; i < output.size(); i++) {
            if (i)
                text.append(broken ? ",\n  "_s : ", "_s);
            text.append(output[i]);
        }
        text.append(" }"_s);
    }
    return JSC::JSValue::encode(JSC::jsString(vm, text.toString()));
}

JSC_DEFINE_HOST_FUNCTION(iteratorInspect, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* self = operation_receiver<JSURLSearchParamsIterator>(global, scope, frame->thisValue(), "URLSearchParams Iterator"_s, "inspect"_s);
    if (!self)
        return {};
    auto call = inspect_call(global, scope, frame);
    if (!call)
        return {};
    // What the iterator has still to give, without moving it.
    JSC::MarkedArgumentBuffer left;
    if (JSURLSearchParams* params = self->params.get()) {
        // Collected completely before inspect is called, so the output shows one state of the list
        // even if script changes it meanwhile.
        for (size_t i = self->index(); i < params->pairs().size(); i++) {
            auto& pair = params->pairs()[i];
            switch (self->kind()) {
            case JSURLSearchParamsIterator::Kind::Keys:
                left.append(JSC::jsString(vm, pair.key));
                break;
            case JSURLSearchParamsIterator::Kind::Values:
                left.append(JSC::jsString(vm, pair.value));
                break;
            case JSURLSearchParamsIterator::Kind::Entries: {
                JSC::MarkedArgumentBuffer entry;
                entry.append(JSC::jsString(vm, pair.key));
                entry.append(JSC::jsString(vm, pair.value));
                left.append(JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), entry));
                RETURN_IF_EXCEPTION(scope, {});
                break;
            }
            }
        }
    }
    JSC::JSArray* items = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), left);
    RETURN_IF_EXCEPTION(scope, {});
    // Several lines when the items as one array would take several.
    WTF::String whole = inspect_text(global, scope, *call, items);
    RETURN_IF_EXCEPTION(scope, {});
    const bool broken = whole.contains('\n');
    WTF::StringBuilder text;
    text.append("URLSearchParams Iterator {"_s);
    text.append(broken ? "\n  "_s : " "_s);
    for (unsigned i = 0; i < left.size(); i++) {
        if (i)
            text.append(broken ? ",\n  "_s : ", "_s);
        WTF::String item = inspect_text(global, scope, *call, left.at(i));
        RETURN_IF_EXCEPTION(scope, {});
        text.append(item);
    }
    text.append(" }"_s);
    return JSC::JSValue::encode(JSC::jsString(vm, text.toString()));
}

void define_accessor(JSC::VM& vm, GlobalObject* global, JSC::JSObject* prototype, ASCIILiteral name, JSC::NativeFunction get, JSC::NativeFunction set)
{
    if (set)
        put_accessor(vm, global, prototype, name, get, set);
    else
        put_getter(vm, global, prototype, name, get);
}

// An absolute path with "." and ".." steps and repeated slashes resolved, as path.resolve gives
// it; a relative path is taken from the working directory. A trailing slash is kept.
WTF::String resolve_path(const WTF::String& path)
{
    // The steps collected below are views into `full`, so it has to stay unchanged until the
    // result is built.
    WTF::String full = path;
    if (!path.startsWith('/')) {
        char buffer[4096];
        // If the working directory cannot be read, or its path does not fit the buffer, the root
        // is used instead.
        const char* cwd = getcwd(buffer, sizeof buffer);
        full = makeString(WTF::String::fromUTF8(cwd ? cwd : "/"), '/', path);
    }
    WTF::Vector<StringView> steps;
    for (StringView step : StringView(full).split('/')) {
        if (step.isEmpty() || step == "."_s)
            continue;
        if (step == ".."_s) {
            // A ".." at the root has nothing to remove and is ignored, so the result cannot climb
            // above '/'.
            if (!steps.isEmpty())
                steps.removeLast();
            continue;
        }
        steps.append(step);
    }
    WTF::StringBuilder out;
    for (StringView step : steps) {
        out.append('/');
        out.append(step);
    }
    // The root has no steps and needs its one slash from here. Otherwise the slash repeats the one
    // that ended the input: "/a/./b/../c/" gives "/a/c/".
    if (steps.isEmpty() || (path.endsWith('/') && !path.isEmpty()))
        out.append('/');
    return out.toString();
}

JSC_DEFINE_HOST_FUNCTION(kivPathToFileURL, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::JSValue argument = frame->argument(0);
    if (!argument.isString())
        return Host::throwInvalidArgTypeError(scope, global, "path"_s, "string"_s, argument);
    WTF::String path = argument.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    // Characters the URL parser would read as syntax, or drop, are escaped first; it escapes the rest.
    WTF::StringBuilder text;
    text.append("file://"_s);
    for (char16_t c : StringView(resolve_path(path)).codeUnits()) {
        // Each character is looked at once, so the '%' of an escape written here is not escaped
        // again. A file called "a%b#c" becomes "a%25b%23c"; left as it is, its '%' could be read
        // as an escape and its '#' as the start of a fragment.
        switch (c) {
        case '%': text.append("%25"_s); break;
        case '\\': text.append("%5C"_s); break;
        case '\n': text.append("%0A"_s); break;
        case '\r': text.append("%0D"_s); break;
        case '\t': text.append("%09"_s); break;
        case '?': text.append("%3F"_s); break;
        case '#': text.append("%23"_s); break;
        // Not escaped by the path setter, but unsafe in a URL's text: node escapes them too.
        case '[': text.append("%5B"_s); break;
        case ']': text.append("%5D"_s); break;
        case '|': text.append("%7C"_s); break;
        case '~': text.append("%7E"_s); break;
        default: text.append(c);
        }
    }
    WTF::URL url(WTF::URL(), text.toString());
    if (!url.isValid())
        return throw_invalid_url(global, scope, path, {});
    return JSC::JSValue::encode(create_url(global, WTFMove(url)));
}

JSC_DEFINE_HOST_FUNCTION(kivFileURLToPath, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSC::JSValue argument = frame->argument(0);
    WTF::URL url;
    if (JSURL* object = as_url(argument)) {
        // A URL object has been parsed already and its URL is copied; a string is parsed here and
        // throws if it is invalid. Anything else is refused by its type.
        url = object->url;
    } else if (argument.isString()) {
        WTF::String text = argument.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, {});
        url = WTF::URL(WTF::URL(), to_usv(text));
        if (!url.isValid())
            return throw_invalid_url(global, scope, text, {});
    } else {
        return Host::throwInvalidArgTypeError(scope, global, "path"_s, "string or an instance of URL"_s, argument);
    }
    if (!url.protocolIs("file"_s))
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_URL_SCHEME, "The URL must be of scheme file"_s);
    if (!url.host().isEmpty())
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_FILE_URL_HOST, "File URL host must be \"localhost\" or empty on linux"_s);
    StringView path = url.path();
    // An encoded slash would decode to '/' and look like a separator, although the URL has it
    // inside a name. The test ignores case, so "%2F" is found too, and it has to come before the
    // decoding.
    if (path.containsIgnoringASCIICase("%2f"_s))
        return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_FILE_URL_PATH, "File URL path must not include encoded / characters"_s);
    // A serialised path is ASCII; its escapes are UTF-8.
    CString ascii = path.toString().ascii();
    std::u16string decoded;
    // If the decoder reports false, the path is returned as the URL has it, with its escapes.
    if (!percent_decode_to_utf16(reinterpret_cast<const uint8_t*>(ascii.data()), ascii.length(), decoded))
        return JSC::JSValue::encode(JSC::jsString(global->vm(), path.toString()));
    return JSC::JSValue::encode(JSC::jsString(global->vm(), WTF::String(std::span<const char16_t>(decoded.data(), decoded.size()))));
}

}  // namespace

JSURL* create_url(JSC::JSGlobalObject* global, WTF::URL&& url)
{
    return JSURL::create(global->vm(), structure_of(global, url_slots::url_structure), WTFMove(url));
}

JSURL* as_url(JSC::JSValue value)
{
    // The cast accepts subclasses as well. Primitives and objects of other kinds give null, so
    // callers can use this as the test for a URL.
    return value.isCell() ? JSC::jsDynamicCast<JSURL*>(value.asCell()) : nullptr;
}

namespace {

// Deep equality (assert.deepStrictEqual, util.isDeepStrictEqual, expect().toEqual): a URL's and a
// parameters object's state is in the cell, so the generic walk of their (no) own properties would
// find any two equal.
KindComparison compare_url_wrappers(JSC::JSGlobalObject* global, JSC::JSObject* a, JSC::JSObject* b)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (auto* url = JSC::jsDynamicCast<JSURL*>(a)) {
        auto* other = JSC::jsDynamicCast<JSURL*>(b);
        // Undecided means that nothing here speaks against equality and the general comparison
        // goes on, for example with properties script has added. Unequal is final.
        return other && url->url.string() == other->url.string() ? KindComparison::Undecided : KindComparison::Unequal;
    }
    // `a` is no URL at this point, so a URL on the other side settles it.
    if (JSC::jsDynamicCast<JSURL*>(b))
        return KindComparison::Unequal;
    auto* params = JSC::jsDynamicCast<JSURLSearchParams*>(a);
    auto* other = JSC::jsDynamicCast<JSURLSearchParams*>(b);
    if (!params && !other)
        return KindComparison::Undecided;
    if (!params || !other)
        return KindComparison::Unequal;
    // The counts must be equal for the loop to be enough: each pair of A then finds a different
    // pair in B, and none of B's is left over. Calling pair_count on both also makes name_at and
    // entry_value_at usable below.
    size_t count = params->pair_count();
    if (count != other->pair_count())
        return KindComparison::Unequal;
    // The n-th value of a name in A against the n-th value of that name in B: names may come in
    // any order, a repeated name's values in the same order. (Only B's first value, as get()
    // reads it, would find "a=1&a=2" unequal to a copy of itself.)
    auto string_at = [&](JSC::JSString* text) { return text->value(global); };
    for (size_t index = 0; index < count; ++index) {
        WTF::String name = string_at(params->name_at(vm, index));
        RETURN_IF_EXCEPTION(scope, KindComparison::Undecided);
        // Counts how many earlier pairs of A have the same name, and so which of B's to take. For
        // "a=1&b=2&a=3" against "b=2&a=1&a=3", the last pair of A has one before it, so B's first
        // a is passed over and its second, also "3", is compared.
        size_t occurrence = 0;
        for (size_t earlier = 0; earlier < index; ++earlier) {
            bool same = string_at(params->name_at(vm, earlier)) == name;
            RETURN_IF_EXCEPTION(scope, KindComparison::Undecided);
            occurrence += same;
        }
        std::optional<size_t> match;
        for (size_t candidate = 0; candidate < count && !match; ++candidate) {
            bool same = string_at(other->name_at(vm, candidate)) == name;
            RETURN_IF_EXCEPTION(scope, KindComparison::Undecided);
            // The countdown runs only on candidates with the same name, as the && skips it for
            // others. The loop ends at the match, so the wrap of the unsigned count below 0 is
            // never used.
            if (same && occurrence-- == 0)
                match = candidate;
        }
        if (!match)
            return KindComparison::Unequal;
        WTF::String value = string_at(params->entry_value_at(vm, index));
        RETURN_IF_EXCEPTION(scope, KindComparison::Undecided);
        WTF::String expected = string_at(other->entry_value_at(vm, *match));
        RETURN_IF_EXCEPTION(scope, KindComparison::Undecided);
        if (value != expected)
            return KindComparison::Unequal;
    }
    return KindComparison::Undecided;
}

}  // namespace

// Registers the builders and names, while prototypes and constructors are made when first asked
// for. The structure's builder makes all of a class at once, so that instances, prototype and
// constructor always belong together, whichever of them is wanted first.
void install_url_classes()
{
    add_wrapper_comparison(compare_url_wrappers);
    Host::register_lazy_value(url_slots::url_structure, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        JSC::JSObject* prototype = JSC::constructEmptyObject(global);
        struct Accessor {
            ASCIILiteral name;
            JSC::NativeFunction get;
            JSC::NativeFunction set;
        };
        const Accessor accessors[] = {
            { "href"_s, urlHref, urlSetHref }, { "origin"_s, urlOrigin, nullptr }, { "protocol"_s, urlProtocol, urlSetProtocol },
            { "username"_s, urlUsername, urlSetUsername }, { "password"_s, urlPassword, urlSetPassword },
            { "host"_s, urlHost, urlSetHost }, { "hostname"_s, urlHostname, urlSetHostname }, { "port"_s, urlPort, urlSetPort },
            { "pathname"_s, urlPathname, urlSetPathname }, { "search"_s, urlSearch, urlSetSearch },
            { "searchParams"_s, nullptr, nullptr }, { "hash"_s, urlHash, urlSetHash },
        };
        const auto& names = WebCore::JSVMClientData::from(vm)->builtinNames();
        // The built-in searchParams getter calls this function by its private name when the URL
        // has no parameters object yet, so it must be on the global object before that getter can
        // run.
        global->putDirect(vm, names.urlSearchParamsPrivateName(), JSC::JSFunction::create(vm, global, 1, "urlSearchParams"_s, urlSearchParams, JSC::ImplementationVisibility::Private),
            JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::DontDelete);
        for (auto& accessor : accessors) {
            // The entry without a getter is searchParams. Keeping it in the table puts the
            // accessor at its place in the prototype's property order.
            if (accessor.get) {
                define_accessor(vm, global, prototype, accessor.name, accessor.get, accessor.set);
                continue;
            }
            // searchParams is read in script, where the engine inlines it.
            auto* getter = builtins::create_builtin_function(global, builtins::BuiltinFunctionId::urlClassesSearchParams);
            prototype->putDirectAccessor(global, JSC::Identifier::fromString(vm, accessor.name), JSC::GetterSetter::create(vm, global, getter, nullptr), static_cast<unsigned>(JSC::PropertyAttribute::Accessor));
        }
        put_function(vm, global, prototype, "toString"_s, 0, urlToString);
        put_function(vm, global, prototype, "toJSON"_s, 0, urlToJSON);
        // The symbol comes from the registry that Symbol.for uses, so util.inspect finds the
        // method under the same key.
        prototype->putDirect(vm, JSC::Identifier::fromUid(vm.symbolRegistry().symbolForKey("nodejs.util.inspect.custom"_s)),
            builtins::create_builtin_function(global, builtins::BuiltinFunctionId::urlClassesInspect), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
        auto* constructor = JSC::JSFunction::create(vm, global, 1, "URL"_s, callURL, JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, constructURL);
        put_function(vm, global, constructor, "canParse"_s, 1, urlCanParse);
        put_function(vm, global, constructor, "parse"_s, 1, urlParse);
        put_function(vm, global, constructor, "createObjectURL"_s, 1, create_object_url);
        put_function(vm, global, constructor, "revokeObjectURL"_s, 1, revoke_object_url);
        link_constructor(vm, constructor, prototype, "URL"_s);
        // The constructor's slot is filled from here, because the constructor was made with this
        // prototype.
        global->setLazyValue(url_slots::url_constructor, constructor);
        return JSURL::createStructure(vm, global, prototype);
    });
    Host::register_lazy_value(url_slots::url_constructor, [](GlobalObject* global, JSC::VM&) -> JSC::JSCell* {
        // Does not make a constructor of its own: a second one would have another prototype than
        // the URL instances, and instanceof would fail.
        return constructor_made_with(global, url_slots::url_structure, url_slots::url_constructor);
    });
    Host::register_lazy_value(url_slots::search_params_structure, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        JSC::JSObject* prototype = JSC::constructEmptyObject(global);
        put_function(vm, global, prototype, "append"_s, 2, paramsAppend);
        put_function(vm, global, prototype, "delete"_s, 1, paramsDelete);
        // Not put with put_function, because this one carries the signature through which compiled
        // code calls paramsGetChecked directly.
        prototype->putDirect(vm, JSC::Identifier::fromString(vm, "get"_s),
            JSC::JSFunction::create(vm, global, 1, "get"_s, paramsGet, JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, JSC::callHostFunctionAsConstructor, &params_get_signature), 0);
        put_function(vm, global, prototype, "getAll"_s, 1, paramsGetAll);
        put_function(vm, global, prototype, "has"_s, 1, paramsHas);
        put_function(vm, global, prototype, "set"_s, 2, paramsSet);
        put_function(vm, global, prototype, "sort"_s, 0, paramsSort);
        put_function(vm, global, prototype, "entries"_s, 0, paramsEntries);
        put_function(vm, global, prototype, "keys"_s, 0, paramsKeys);
        put_function(vm, global, prototype, "values"_s, 0, paramsValues);
        put_function(vm, global, prototype, "forEach"_s, 1, paramsForEach);
        put_function(vm, global, prototype, "toString"_s, 0, paramsToString);
        put_function(vm, global, prototype, "toJSON"_s, 0, paramsToJSON);
        put_getter(vm, global, prototype, "size"_s, paramsSize);
        const JSC::Identifier inspect_custom = JSC::Identifier::fromUid(vm.symbolRegistry().symbolForKey("nodejs.util.inspect.custom"_s));
        prototype->putDirect(vm, inspect_custom, JSC::JSFunction::create(vm, global, 2, "inspect"_s, paramsInspect, JSC::ImplementationVisibility::Public), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
        // The iterator method is the same function object as entries, as script can test, so it
        // has to follow the line that puts entries.
        prototype->putDirect(vm, vm.propertyNames->iteratorSymbol, prototype->get(global, JSC::Identifier::fromString(vm, "entries"_s)), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
        auto* constructor = JSC::JSFunction::create(vm, global, 0, "URLSearchParams"_s, callURLSearchParams, JSC::ImplementationVisibility::Public, JSC::NoIntrinsic, constructURLSearchParams);
        link_constructor(vm, constructor, prototype, "URLSearchParams"_s);
        global->setLazyValue(url_slots::search_params_constructor, constructor);
        return JSURLSearchParams::createStructure(vm, global, prototype);
    });
    Host::register_lazy_value(url_slots::search_params_constructor, [](GlobalObject* global, JSC::VM&) -> JSC::JSCell* {
        return constructor_made_with(global, url_slots::search_params_structure, url_slots::search_params_constructor);
    });
    Host::register_lazy_value(url_slots::iterator_structure, [](GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
        // Inherits from the engine's iterator prototype, which has the Symbol.iterator method, so
        // the results of entries, keys and values can be used in for-of.
        JSC::JSObject* prototype = JSC::constructEmptyObject(vm, JSC::JSFinalObject::createStructure(vm, global, JSC::JSValue(global->iteratorPrototype()), JSC::JSFinalObject::defaultInlineCapacity));
        const auto& names = WebCore::JSVMClientData::from(vm)->builtinNames();
        // Called by the built-in next() under this private name, so it is put before any iterator
        // can exist.
        global->putDirect(vm, names.searchParamsListPrivateName(), JSC::JSFunction::create(vm, global, 1, "searchParamsList"_s, searchParamsList, JSC::ImplementationVisibility::Private),
            JSC::PropertyAttribute::ReadOnly | JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::DontDelete);
        prototype->putDirect(vm, vm.propertyNames->next, builtins::create_builtin_function(global, builtins::BuiltinFunctionId::urlClassesNext), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
        const JSC::Identifier inspect_custom = JSC::Identifier::fromUid(vm.symbolRegistry().symbolForKey("nodejs.util.inspect.custom"_s));
        prototype->putDirect(vm, inspect_custom, JSC::JSFunction::create(vm, global, 2, "inspect"_s, iteratorInspect, JSC::ImplementationVisibility::Public), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
        prototype->putDirect(vm, vm.propertyNames->toStringTagSymbol, JSC::jsNontrivialString(vm, "URLSearchParams Iterator"_s), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum | JSC::PropertyAttribute::ReadOnly));
        return JSURLSearchParamsIterator::createStructure(vm, global, prototype);
    });
    // The globals are registered with the constructor slots, so the first use of either name
    // starts the builders above.
    Host::register_lazy_global("URL", Host::LazyGlobalKind::Value, url_slots::url_constructor);
    Host::register_lazy_global("URLSearchParams", Host::LazyGlobalKind::Value, url_slots::search_params_constructor);
    Host::register_kiv_function("pathToFileURL", kivPathToFileURL);
    Host::register_kiv_function("fileURLToPath", kivFileURLToPath);
}

}  // namespace kiv::web
