#pragma once
// HTTP cookies: one cookie record with its Set-Cookie text, the parser of one Set-Cookie string,
// and the cookie map of a request (the cookies it came with plus the changes made to them).
// Engine-facing (needs engine_pch.h): records live on one script thread and are not locked.

#include <cstdint>
#include <limits>
#include <variant>

#include <wtf/RefCounted.h>
#include <wtf/Vector.h>
#include <wtf/text/StringBuilder.h>
#include <wtf/text/WTFString.h>

namespace JSC {
class JSGlobalObject;
class JSObject;
class VM;
}

namespace kiv::web {

enum class SameSite : uint8_t { Strict = 0, Lax = 1, None = 2 };

// The lowest 64-bit value: a cookie without an expiry.
inline constexpr int64_t no_expiry = std::numeric_limits<int64_t>::min();

// A rejected name, path, domain or cookie string: always a TypeError with this message.
struct CookieError {
    WTF::ASCIILiteral message;
};

struct CookieInit {
    WTF::String name;
    WTF::String value;
    WTF::String domain;
    WTF::String path = "/"_s;
    int64_t expires = no_expiry;
    bool secure = false;
    SameSite same_site = SameSite::Lax;
    bool http_only = false;
    double max_age = std::numeric_limits<double>::quiet_NaN();
    bool partitioned = false;
};

// The character rules; a null or empty path or domain passes.
bool valid_cookie_name(const WTF::String& name);
bool valid_cookie_path(const WTF::String& path);
bool valid_cookie_domain(const WTF::String& domain);
inline constexpr WTF::ASCIILiteral invalid_name_message = "Invalid cookie name: contains invalid characters"_s;
inline constexpr WTF::ASCIILiteral invalid_path_message = "Invalid cookie path: contains invalid characters"_s;
inline constexpr WTF::ASCIILiteral invalid_domain_message = "Invalid cookie domain: contains invalid characters"_s;

// A date string as Date.parse reads it (a date without a zone is local time); NaN when unreadable.
double parse_cookie_date(JSC::VM& vm, JSC::JSGlobalObject* global, const WTF::String& text);

class Cookie : public RefCounted<Cookie> {
public:
    // Checks the name, then the path, then the domain.
    static std::variant<Ref<Cookie>, CookieError> create(CookieInit&& init);
    // One Set-Cookie string ("name=value; Attr=...").
    static std::variant<Ref<Cookie>, CookieError> parse(JSC::VM& vm, JSC::JSGlobalObject* global, const WTF::String& text);

    void append_set_cookie_text(WTF::StringBuilder& builder) const;
    WTF::String set_cookie_text() const;
    // Null with an exception pending.
    JSC::JSObject* to_json(JSC::JSGlobalObject* global) const;
    bool is_expired() const;

    WTF::String name;
    WTF::String value;
    WTF::String domain;
    WTF::String path;
    int64_t expires = no_expiry;
    bool secure = false;
    SameSite same_site = SameSite::Lax;
    bool http_only = false;
    double max_age = std::numeric_limits<double>::quiet_NaN();
    bool partitioned = false;

private:
    explicit Cookie(CookieInit&& init);
};

struct CookiePair {
    WTF::String name;
    WTF::String value;
};

class CookieMap : public RefCounted<CookieMap> {
public:
    // The Cookie request header form; a null or empty text gives an empty map. Never fails.
    static Ref<CookieMap> from_header(const WTF::String& text);
    static Ref<CookieMap> from_pairs(WTF::Vector<CookiePair>&& pairs);
    // The incoming pairs copied, the changed cookies shared.
    static Ref<CookieMap> copy(const CookieMap& source);

    // Null when absent or deleted.
    WTF::String get(const WTF::String& name) const;
    bool has(const WTF::String& name) const { return !get(name).isNull(); }
    void set(Ref<Cookie>&& cookie);
    // Leaves a deletion (an empty value expiring in 1970); the name stays removed on an error.
    std::optional<CookieError> remove(const WTF::String& name, const WTF::String& domain, const WTF::String& path);
    size_t size() const;
    // The Set-Cookie texts of the changes, in order, deletions included.
    WTF::Vector<WTF::String> set_cookie_headers() const;
    JSC::JSObject* to_json(JSC::JSGlobalObject* global) const;
    // The pair at `position` of an iteration (changes first, deletions skipped); false at the end.
    bool next(uint64_t& position, CookiePair& out) const;

    WTF::Vector<CookiePair> incoming;
    WTF::Vector<Ref<Cookie>> changes;

private:
    CookieMap() = default;
    void remove_name(const WTF::String& name);
};

}  // namespace kiv::web
