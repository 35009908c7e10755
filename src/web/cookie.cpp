/*
 * Parses, checks and writes cookies, and keeps the set of cookies belonging to one request.
 * Cookie::parse reads a Set-Cookie text and ends in Cookie::create, which checks name, path and
 * domain before a Cookie is made. CookieMap holds two lists: `incoming`, the name and value pairs
 * it began with, and `changes`, the cookies set or removed since. Readers go through `changes`
 * first, where an empty value marks a removed cookie, and only `changes` is written out as
 * Set-Cookie headers.
 */
#include "web/cookie.h"

#include <JavaScriptCore/DateInstance.h>
#include <JavaScriptCore/JSDateMath.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <time.h>
#include <wtf/DateMath.h>
#include <wtf/HashSet.h>
#include <wtf/text/StringHash.h>

#include "engine/global_object.h"

namespace kiv::web {

namespace {

// Picks the loop by the string's storage, so the test runs on the raw characters of either width.
// An empty string passes, which is why valid_cookie_name tests for emptiness itself.
template<typename Test>
bool every_character(const WTF::String& text, Test test)
{
    if (text.is8Bit()) {
        for (LChar c : text.span8()) {
            if (!test(c))
                return false;
        }
        return true;
    }
    for (char16_t c : text.span16()) {
        if (!test(c))
            return false;
    }
    return true;
}

// The HTML white space: no vertical tab.
bool is_cookie_space(char16_t c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// The result is a view into the same characters, so it must not outlive the string behind `text`.
// Text made only of spaces gives an empty view.
WTF::StringView trim(WTF::StringView text)
{
    unsigned start = 0;
    unsigned end = text.length();
    while (start < end && is_cookie_space(text[start]))
        start++;
    while (end > start && is_cookie_space(text[end - 1]))
        end--;
    return text.substring(start, end - start);
}

// The characters append_encoded_component leaves as they are. Since ';', '%' and the space are not
// among them, a value can neither end its pair early nor be mistaken for an escape.
bool is_unreserved(char32_t c)
{
    return isASCIIAlphanumeric(c) || c == '!' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '-' || c == '.' || c == '_' || c == '~';
}

void append_escaped_byte(WTF::StringBuilder& builder, uint8_t byte)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    builder.append('%', digits[byte >> 4], digits[byte & 15]);
}

// As encodeURIComponent, except that an unpaired surrogate is written as U+FFFD instead of failing.
void append_encoded_component(WTF::StringBuilder& builder, const WTF::String& text)
{
    unsigned length = text.length();
    for (unsigned i = 0; i < length;) {
        char32_t c = text[i++];
        // A surrogate pair is joined before encoding, so U+1F600 becomes the four bytes
        // %F0%9F%98%80 rather than two separate halves. The length test keeps a lead at the very
        // end from reading past the text.
        if (U16_IS_LEAD(c) && i < length && U16_IS_TRAIL(text[i]))
            c = U16_GET_SUPPLEMENTARY(c, text[i++]);
        else if (U16_IS_SURROGATE(c))
            c = 0xFFFD;
        if (c < 0x80 && is_unreserved(c)) {
            builder.append(static_cast<LChar>(c));
            continue;
        }
        uint8_t bytes[4];
        unsigned count = 0;
        // The macro checks nothing. It can rely on `c` being a valid code point, since lone
        // surrogates were replaced above, and such a code point needs at most the four bytes of
        // the buffer.
        U8_APPEND_UNSAFE(bytes, count, c);
        for (unsigned j = 0; j < count; j++)
            append_escaped_byte(builder, bytes[j]);
    }
}

// Needs a value from 0 to 99; 7 gives "07".
void append_two_digits(WTF::StringBuilder& builder, int value)
{
    builder.append(static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10));
}

// "Thu, 1 Jan 1970 00:00:00 -0000".
void append_expires_text(WTF::StringBuilder& builder, int64_t expires)
{
    static constexpr ASCIILiteral weekdays[] = { "Sun"_s, "Mon"_s, "Tue"_s, "Wed"_s, "Thu"_s, "Fri"_s, "Sat"_s };
    static constexpr ASCIILiteral months[] = { "Jan"_s, "Feb"_s, "Mar"_s, "Apr"_s, "May"_s, "Jun"_s, "Jul"_s, "Aug"_s, "Sep"_s, "Oct"_s, "Nov"_s, "Dec"_s };
    double ms = static_cast<double>(expires);
    int year = WTF::msToYear(ms);
    int day_in_year = WTF::dayInYear(ms, year);
    // Month and day both depend on the leap flag: the zero-based day 59 is 1 March in a common
    // year and 29 February in a leap year.
    bool leap = WTF::isLeapYear(year);
    int month = WTF::monthFromDayInYear(day_in_year, leap);
    int day = WTF::dayInMonthFromDayInYear(day_in_year, leap);
    builder.append(weekdays[WTF::msToWeekDay(ms)], ", "_s, day, ' ', months[month], ' ', year, ' ');
    append_two_digits(builder, WTF::msToHours(ms));
    builder.append(':');
    append_two_digits(builder, WTF::msToMinutes(ms));
    builder.append(':');
    append_two_digits(builder, WTF::msToSeconds(ms));
    builder.append(" -0000"_s);
}

// A base-10 signed 64-bit integer after C white space, stopping at the first non-digit.
std::optional<int64_t> parse_max_age(WTF::StringView text)
{
    unsigned i = 0;
    unsigned length = text.length();
    // The vertical tab is added here because is_cookie_space leaves it out.
    while (i < length && (is_cookie_space(text[i]) || text[i] == '\v'))
        i++;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // A sign alone, or text with no leading digit, is no number; "12abc" gives 12.
    if (i >= length || !isASCIIDigit(text[i]))
        return std::nullopt;
    // Accumulate as a negative number so that the lowest value fits.
    int64_t value = 0;
    for (; i < length && isASCIIDigit(text[i]); i++) {
        // Tests before multiplying, since signed overflow is undefined. The division rounds
        // towards zero, which makes the limit exact: after 922337203685477580, the digit 8 still
        // fits and gives the lowest int64, while 9 is refused.
        int digit = text[i] - '0';
        if (value < (std::numeric_limits<int64_t>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart, so 9223372036854775808 is refused although
        // the same digits after a minus sign are accepted.
        if (value == std::numeric_limits<int64_t>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

// Lower case is for the object to_json makes; append_set_cookie_text writes its own capitalised
// words.
WTF::String same_site_text(SameSite value)
{
    switch (value) {
    case SameSite::Strict: return "strict"_s;
    case SameSite::Lax: return "lax"_s;
    case SameSite::None: return "none"_s;
    }
    return "lax"_s;
}

}  // namespace

// Printable ASCII without the space. A '=' would end the name and a ';' the whole pair when the
// text is read back.
bool valid_cookie_name(const WTF::String& name)
{
    return !name.isEmpty() && every_character(name, [](char16_t c) { return c >= 0x21 && c <= 0x7E && c != ';' && c != '='; });
}

// Empty is valid and means that no Path attribute is written. The path goes into the header
// unescaped, so a ';', which would start another attribute, and control characters such as line
// breaks are refused here.
bool valid_cookie_path(const WTF::String& path)
{
    return path.isEmpty() || every_character(path, [](char16_t c) { return c >= 0x20 && c <= 0x7E && c != ';' && c != '<'; });
}

// Capitals are refused: Cookie::parse lowers the domain before it gets here, other callers of
// create must do so themselves. Empty means no Domain attribute.
bool valid_cookie_domain(const WTF::String& domain)
{
    return domain.isEmpty() || every_character(domain, [](char16_t c) { return isASCIILower(c) || isASCIIDigit(c) || c == '-' || c == '.'; });
}

// Checks nothing itself; create validates `init` before calling it.
Cookie::Cookie(CookieInit&& init)
    : name(WTFMove(init.name))
    , value(WTFMove(init.value))
    , domain(WTFMove(init.domain))
    , path(WTFMove(init.path))
    , expires(init.expires)
    , secure(init.secure)
    , same_site(init.same_site)
    , http_only(init.http_only)
    , max_age(init.max_age)
    , partitioned(init.partitioned)
{
}

// The first failing check decides the error, in the order name, path, domain. The value is not
// checked, because it is percent-encoded when written. `init` is moved from only on success.
std::variant<Ref<Cookie>, CookieError> Cookie::create(CookieInit&& init)
{
    if (!valid_cookie_name(init.name))
        return CookieError { invalid_name_message };
    if (!valid_cookie_path(init.path))
        return CookieError { invalid_path_message };
    if (!valid_cookie_domain(init.domain))
        return CookieError { invalid_domain_message };
    return adoptRef(*new Cookie(WTFMove(init)));
}

// Splits off the name and value before the first ';', then applies the attributes one by one.
// Unknown attributes are ignored and a repeated one overrides the earlier, but a name, path or
// domain that create refuses fails the whole text.
std::variant<Ref<Cookie>, CookieError> Cookie::parse(JSC::VM& vm, JSC::JSGlobalObject* global, const WTF::String& text)
{
    // The shortest text that can succeed has two characters, a one-letter name and '='.
    if (text.length() < 2)
        return CookieError { "Invalid cookie string: empty"_s };
    WTF::StringView whole = text;
    size_t semicolon = whole.find(';');
    WTF::StringView pair = semicolon == notFound ? whole : whole.left(semicolon);
    // Searched only before the first ';', so "a; Path=/" has no '=' of its own and fails. The
    // first one splits: "a=b=c" is name "a" with value "b=c".
    size_t equals = pair.find('=');
    if (equals == notFound)
        return CookieError { "Invalid cookie string: no '=' found"_s };
    CookieInit init;
    init.name = trim(pair.left(equals)).toString();
    if (init.name.isEmpty())
        return CookieError { "Invalid cookie string: name cannot be empty"_s };
    init.value = trim(pair.substring(equals + 1)).toString();
    bool max_age_taken = false;
    if (semicolon != notFound) {
        for (WTF::StringView piece : whole.substring(semicolon + 1).split(';')) {
            piece = trim(piece);
            WTF::StringView attribute = piece;
            WTF::StringView argument;
            // Without a '=' the whole piece is the attribute's name and the argument stays empty.
            // Flags such as Secure ignore any argument.
            if (size_t at = piece.find('='); at != notFound) {
                attribute = trim(piece.left(at));
                argument = trim(piece.substring(at + 1));
            }
            if (equalLettersIgnoringASCIICase(attribute, "domain"_s)) {
                if (!argument.isEmpty())
                    init.domain = argument.convertToASCIILowercase();
            } else if (equalLettersIgnoringASCIICase(attribute, "path"_s)) {
                // A path that does not begin with '/' is ignored, leaving the path as it was.
                if (!argument.isEmpty() && argument[0] == '/')
                    init.path = argument.toString();
            } else if (equalLettersIgnoringASCIICase(attribute, "expires"_s)) {
                // Once a valid Max-Age has been read, a later Expires is skipped. An Expires that
                // came before it stays set next to it.
                if (max_age_taken || argument.isEmpty())
                    continue;
                double time = parse_cookie_date(vm, global, argument.toString());
                // Text that is no date gives NaN, which must not reach the integer cast; `expires`
                // then keeps its earlier value.
                if (std::isfinite(time))
                    init.expires = static_cast<int64_t>(std::trunc(time));
            } else if (equalLettersIgnoringASCIICase(attribute, "max-age"_s)) {
                // A malformed number leaves max_age_taken false, so an Expires after it still
                // counts.
                if (auto seconds = parse_max_age(argument)) {
                    init.max_age = static_cast<double>(*seconds);
                    max_age_taken = true;
                }
            } else if (equalLettersIgnoringASCIICase(attribute, "secure"_s)) {
                init.secure = true;
            } else if (equalLettersIgnoringASCIICase(attribute, "httponly"_s)) {
                init.http_only = true;
            } else if (equalLettersIgnoringASCIICase(attribute, "partitioned"_s)) {
                init.partitioned = true;
            } else if (equalLettersIgnoringASCIICase(attribute, "samesite"_s)) {
                // Any other word leaves same_site as it was.
                if (equalLettersIgnoringASCIICase(argument, "lax"_s))
                    init.same_site = SameSite::Lax;
                else if (equalLettersIgnoringASCIICase(argument, "strict"_s))
                    init.same_site = SameSite::Strict;
                else if (equalLettersIgnoringASCIICase(argument, "none"_s))
                    init.same_site = SameSite::None;
            }
        }
    }
    return create(WTFMove(init));
}

// Milliseconds since the epoch, read by the engine's own date parser; the caller must test for a
// finite result.
double parse_cookie_date(JSC::VM& vm, JSC::JSGlobalObject* global, const WTF::String& text)
{
    return vm.dateCache.parseDate(global, vm, text);
}

// Only the value is encoded; name, domain and path go out as they are, relying on the checks in
// create. Name "a", value "b c" and path "/" with SameSite Lax, nothing else set, give "a=b%20c;
// Path=/; SameSite=Lax".
void Cookie::append_set_cookie_text(WTF::StringBuilder& builder) const
{
    builder.append(name, '=');
    append_encoded_component(builder, value);
    if (!domain.isEmpty())
        builder.append("; Domain="_s, domain);
    if (!path.isEmpty())
        builder.append("; Path="_s, path);
    if (expires != no_expiry) {
        builder.append("; Expires="_s);
        append_expires_text(builder, expires);
    }
    // NaN stands for no Max-Age, as 0 is a real value. The comparison with 0 also holds for
    // negative zero, so both are written "0".
    if (!std::isnan(max_age))
        builder.append("; Max-Age="_s, max_age == 0 ? WTF::String("0"_s) : WTF::String::number(max_age));
    if (secure)
        builder.append("; Secure"_s);
    if (http_only)
        builder.append("; HttpOnly"_s);
    if (partitioned)
        builder.append("; Partitioned"_s);
    switch (same_site) {
    case SameSite::Strict: builder.append("; SameSite=Strict"_s); break;
    case SameSite::Lax: builder.append("; SameSite=Lax"_s); break;
    case SameSite::None: builder.append("; SameSite=None"_s); break;
    }
}

WTF::String Cookie::set_cookie_text() const
{
    WTF::StringBuilder builder;
    append_set_cookie_text(builder);
    return builder.toString();
}

// Domain, expires and maxAge appear only when set; the other keys are there for every cookie. The
// order of the puts is the key order script sees.
JSC::JSObject* Cookie::to_json(JSC::JSGlobalObject* global) const
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    auto put = [&](ASCIILiteral key, JSC::JSValue value) {
        object->putDirect(vm, JSC::Identifier::fromString(vm, key), value);
    };
    put("name"_s, JSC::jsString(vm, name.isNull() ? emptyString() : name));
    put("value"_s, JSC::jsString(vm, value.isNull() ? emptyString() : value));
    if (!domain.isEmpty())
        put("domain"_s, JSC::jsString(vm, domain));
    put("path"_s, JSC::jsString(vm, path.isNull() ? emptyString() : path));
    if (expires != no_expiry) {
        double time = static_cast<double>(expires);
        // 8.64e15 ms is the furthest time an ECMAScript Date can hold; beyond it the property
        // becomes an invalid Date.
        put("expires"_s, JSC::DateInstance::create(vm, global->dateStructure(), std::abs(time) > 8.64e15 ? JSC::PNaN : time));
    }
    if (!std::isnan(max_age))
        put("maxAge"_s, JSC::jsNumber(max_age));
    put("secure"_s, JSC::jsBoolean(secure));
    put("sameSite"_s, JSC::jsString(vm, same_site_text(same_site)));
    put("httpOnly"_s, JSC::jsBoolean(http_only));
    put("partitioned"_s, JSC::jsBoolean(partitioned));
    RETURN_IF_EXCEPTION(scope, nullptr);
    return object;
}

bool Cookie::is_expired() const
{
    if (expires == no_expiry)
        return false;
    struct timespec now;
    // `expires` counts from the epoch, so the wall clock is needed rather than a monotonic one. A
    // cookie whose time equals the present millisecond has not expired yet.
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t ms = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    return ms > expires;
}

// --- CookieMap ---

namespace {

// The -1 lets percent_decode tell a bad digit from the digit 0.
int hex_value(char16_t c)
{
    return isASCIIHexDigit(c) ? toASCIIHexValue(c) : -1;
}

// Runs of %XX escapes decoded as UTF-8 (malformed ones give U+FFFD); other characters kept.
WTF::String percent_decode(WTF::StringView text)
{
    WTF::StringBuilder builder;
    // Bytes of neighbouring escapes are gathered and decoded together, since one character may
    // span several: %E2%82%AC is a single euro sign, but three invalid sequences if decoded byte
    // by byte.
    WTF::Vector<uint8_t, 32> bytes;
    unsigned length = text.length();
    auto flush = [&] {
        if (!bytes.isEmpty()) {
            builder.append(WTF::String::fromUTF8ReplacingInvalidSequences(std::span<const LChar>(bytes.span())));
            bytes.shrink(0);
        }
    };
    for (unsigned i = 0; i < length;) {
        char16_t c = text[i];
        if (c != '%') {
            flush();
            builder.append(c);
            i++;
            continue;
        }
        // A digit missing at the end of the text counts as a bad one, so a final "%4" gives
        // U+FFFD.
        int high = i + 1 < length ? hex_value(text[i + 1]) : -1;
        int low = i + 2 < length ? hex_value(text[i + 2]) : -1;
        if (high >= 0 && low >= 0) {
            bytes.append(static_cast<uint8_t>(high * 16 + low));
            i += 3;
            continue;
        }
        // A broken escape takes the "%" and up to two characters after it.
        flush();
        builder.append(static_cast<char16_t>(0xFFFD));
        i = std::min(length, i + 3);
    }
    // Text that ends in an escape still has its last run waiting here.
    flush();
    return builder.toString();
}

}  // namespace

// Pieces without '=' or with an empty name are dropped. Only values are percent-decoded, not
// names. A repeated name is kept each time, and get answers with the first.
Ref<CookieMap> CookieMap::from_header(const WTF::String& text)
{
    Ref<CookieMap> map = adoptRef(*new CookieMap);
    if (text.isEmpty())
        return map;
    // One search up front spares headers without any escape the decoding of each value.
    bool escaped = text.find('%') != notFound;
    for (WTF::StringView piece : WTF::StringView(text).split(';')) {
        size_t equals = piece.find('=');
        if (equals == notFound)
            continue;
        WTF::StringView name = trim(piece.left(equals));
        if (name.isEmpty())
            continue;
        WTF::StringView value = trim(piece.substring(equals + 1));
        map->incoming.append({ name.toString(), escaped ? percent_decode(value) : value.toString() });
    }
    return map;
}

// Takes the pairs as given: nothing is trimmed, decoded or checked, and their order is kept.
Ref<CookieMap> CookieMap::from_pairs(WTF::Vector<CookiePair>&& pairs)
{
    Ref<CookieMap> map = adoptRef(*new CookieMap);
    map->incoming = WTFMove(pairs);
    return map;
}

// Both lists are copied, but the Cookie objects in `changes` are shared by reference. A later set
// or remove touches one map only, while altering a shared Cookie shows in both.
Ref<CookieMap> CookieMap::copy(const CookieMap& source)
{
    Ref<CookieMap> map = adoptRef(*new CookieMap);
    map->incoming = source.incoming;
    map->changes = source.changes;
    return map;
}

// A null string means there is no such cookie. An empty value in `changes` therefore gives null
// without looking further, while an incoming pair with an empty value gives an empty, non-null
// string.
WTF::String CookieMap::get(const WTF::String& name) const
{
    for (const Ref<Cookie>& cookie : changes) {
        if (cookie->name == name)
            return cookie->value.isEmpty() ? WTF::String() : cookie->value;
    }
    for (const CookiePair& pair : incoming) {
        if (pair.name == name)
            return pair.value.isNull() ? emptyString() : pair.value;
    }
    return {};
}

// Clearing both lists before a change is added keeps a name at most once in `changes`, and out of
// `incoming` once it is there. size and next rely on this to avoid giving a cookie twice.
void CookieMap::remove_name(const WTF::String& name)
{
    incoming.removeAllMatching([&](const CookiePair& pair) { return pair.name == name; });
    changes.removeAllMatching([&](const Ref<Cookie>& cookie) { return cookie->name == name; });
}

void CookieMap::set(Ref<Cookie>&& cookie)
{
    // Must come before the append, or it would remove the new cookie too. `cookie` holds its own
    // reference, so the name stays alive even if the same object was already in the list.
    remove_name(cookie->name);
    changes.append(WTFMove(cookie));
}

std::optional<CookieError> CookieMap::remove(const WTF::String& name, const WTF::String& domain, const WTF::String& path)
{
    remove_name(name);
    CookieInit init;
    init.name = name;
    init.value = emptyString();
    init.domain = domain;
    init.path = path;
    // One millisecond after the epoch, written as "Thu, 1 Jan 1970 00:00:00 -0000", so that the
    // client drops its cookie. The empty value makes the map's own readers skip the entry.
    init.expires = 1;
    auto created = Cookie::create(WTFMove(init));
    if (auto* error = std::get_if<CookieError>(&created))
        return *error;
    changes.append(std::get<Ref<Cookie>>(WTFMove(created)));
    return std::nullopt;
}

// Removed cookies do not count. Repeated incoming names count each time: "a=1; a=2" has size 2,
// although to_json shows one key.
size_t CookieMap::size() const
{
    size_t count = incoming.size();
    for (const Ref<Cookie>& cookie : changes) {
        if (!cookie->value.isEmpty())
            count++;
    }
    return count;
}

// One header per change in the order made, removals included, as the client must be told of them.
// Incoming cookies are not sent back.
WTF::Vector<WTF::String> CookieMap::set_cookie_headers() const
{
    return changes.map([](const Ref<Cookie>& cookie) { return cookie->set_cookie_text(); });
}

JSC::JSObject* CookieMap::to_json(JSC::JSGlobalObject* global) const
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    WTF::HashSet<WTF::String> seen;
    auto put = [&](const WTF::String& name, const WTF::String& value) {
        // The first entry of a name wins, which with `changes` put first agrees with get.
        if (!seen.add(name).isNewEntry)
            return;
        // A cookie may be named "0", which the engine stores as an indexed element; plain
        // putDirect is not meant for such keys.
        object->putDirectMayBeIndex(global, JSC::Identifier::fromString(vm, name), JSC::jsString(vm, value.isNull() ? emptyString() : value));
    };
    for (const Ref<Cookie>& cookie : changes) {
        if (!cookie->value.isEmpty())
            put(cookie->name, cookie->value);
        RETURN_IF_EXCEPTION(scope, nullptr);
    }
    for (const CookiePair& pair : incoming) {
        put(pair.name, pair.value);
        RETURN_IF_EXCEPTION(scope, nullptr);
    }
    return object;
}

// `position` is the caller's cursor, starting at 0 and running through `changes` and then
// `incoming` as if joined. With 2 changes and 3 pairs, position 4 is incoming[2]. It is an index
// into the lists as they are now, so altering the map between calls can shift what comes next.
bool CookieMap::next(uint64_t& position, CookiePair& out) const
{
    while (position < changes.size()) {
        const Cookie& cookie = changes[position++];
        if (cookie.value.isEmpty())
            continue;
        out = { cookie.name, cookie.value };
        return true;
    }
    // The loop above ends with position at or past changes.size(), so the subtraction cannot wrap.
    uint64_t index = position - changes.size();
    if (index < incoming.size()) {
        out = incoming[index];
        position++;
        return true;
    }
    return false;
}

}  // namespace kiv::web
