#pragma once
// Script functions of the internal testing module: loop counters, the regular-expression escapes
// of the package-name matchers, the synthetic allocation limit and the UTF-8 to UTF-16 decoder with
// a terminating unit. Engine-facing; the module's binding table makes them.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::internal_testing {

// The text with `$ ( ) * + . ? [ \ ] ^ { | }` escaped and `-` written as `\x2d`; for package-name
// patterns `*` becomes `.*` instead.
std::string escape_regexp(std::string_view text, bool package_name_wildcard);

// The limit that `setSyntheticAllocationLimitForTesting` replaces (the previous value is returned).
extern std::atomic<uint64_t> synthetic_allocation_limit;
inline constexpr uint64_t minimum_synthetic_allocation_limit = 1048576;

JSC::JSValue create_get_active_tasks(Host::GlobalObject* global);
JSC::JSValue create_get_counters(Host::GlobalObject* global);
JSC::JSValue create_escape_regexp(Host::GlobalObject* global);
JSC::JSValue create_escape_regexp_for_package_names(Host::GlobalObject* global);
JSC::JSValue create_set_synthetic_allocation_limit(Host::GlobalObject* global);
JSC::JSValue create_to_utf16_alloc_sentinel(Host::GlobalObject* global);
JSC::JSValue create_decode_uri_component(Host::GlobalObject* global);
// fmtString(code, formatter) and the binding generator's two test functions (add,
// requiredAndOptionalArg).
JSC::JSValue create_fmt_string(Host::GlobalObject* global);
JSC::JSValue create_bindgen(Host::GlobalObject* global);

}  // namespace kiv::internal_testing
