#pragma once
// Small natives that built-in modules reach through `@lazy(...)`: ASCII lower-casing of header
// names, whether a typed array already has its ArrayBuffer object, whether an object's static
// properties are still unreified, the leak-check and sanitizer probes of this build (none), and
// the probe that checks that making a string thread-safe keeps its reference count balanced.
// Engine-facing.

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::native_helpers {

JSC::JSValue create_lowercase_header_name(Host::GlobalObject* global);
JSC::JSValue create_array_buffer_view_has_buffer(Host::GlobalObject* global);
JSC::JSValue create_has_reified_static(Host::GlobalObject* global);
JSC::JSValue create_lsan_do_leak_check(Host::GlobalObject* global);
JSC::JSValue create_is_asan_enabled(Host::GlobalObject* global);
JSC::JSValue create_to_thread_safe_ref_count_delta(Host::GlobalObject* global);

}  // namespace kiv::native_helpers
