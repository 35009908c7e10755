/*
 * Gives script two functions, one ordering two versions and one testing a version against a range.
 * Both first pass through a shared argument reader, which converts the two values to text and
 * reports whether they are ASCII; non-ASCII input gets a fixed answer before any parsing. The
 * texts must outlive the parsed values, because pre-release tags are read back as slices of the
 * text they came from. Registration wraps both functions in one object.
 */
#include "vm/format_bindings/semver_object.h"

#include <string>

#include "engine/bridge_internal.h"
#include "engine/kiv_namespace.h"
#include "formats/semver_range.h"
#include "formats/semver_version.h"

namespace kiv::format_bindings {

namespace {

using JSC::JSValue;

// The two arguments as text; false with an exception thrown. `ascii` is false when either holds a
// character beyond ASCII: such texts are never versions, and the result is fixed without parsing.
bool read_arguments(JSC::JSGlobalObject* global, JSC::CallFrame* frame, std::string& first, std::string& second, bool& ascii)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // This check must come first: uncheckedArgument does no bounds test of its own.
    if (frame->argumentCount() < 2) {
        JSC::throwException(global, scope, JSC::createError(global, "Expected two arguments"_s));
        return false;
    }
    // Conversion can run script, such as an object's toString, and throw, so each one is checked
    // before the next begins.
    WTF::String a = frame->uncheckedArgument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    WTF::String b = frame->uncheckedArgument(1).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    // When this is false, `first` and `second` stay untouched and the call still returns true, so
    // callers must test `ascii` before using them.
    ascii = a.containsOnlyASCII() && b.containsOnlyASCII();
    if (ascii) {
        first = bridge::utf8_from_string(a);
        second = bridge::utf8_from_string(b);
    }
    return true;
}

// A component the text does not give orders above every number.
uint64_t component(const semver::Version::Number& number) { return number.present ? number.value : UINT64_MAX; }

// Compares rather than subtracts, since an unsigned difference would wrap and lose its sign.
int compare(uint64_t a, uint64_t b) { return a == b ? 0 : a < b ? -1 : 1; }

JSC_DEFINE_HOST_FUNCTION(semverOrder, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    std::string a_text, b_text;
    bool ascii = false;
    if (!read_arguments(global, frame, a_text, b_text, ascii))
        return {};
    if (!ascii)
        return JSValue::encode(JSC::jsNumber(0));
    semver::Version::ParseResult a = semver::Version::parse(a_text);
    semver::Version::ParseResult b = semver::Version::parse(b_text);
    // The first argument is tested first, so when both are invalid the error names that one.
    for (const auto* invalid : { a.valid ? nullptr : &a_text, b.valid ? nullptr : &b_text }) {
        if (invalid) {
            JSC::throwException(global, scope, JSC::createError(global, bridge::string_from_utf8("Invalid SemVer: " + *invalid + "\n")));
            return {};
        }
    }
    int order = compare(component(a.major), component(b.major));
    if (!order)
        order = compare(component(a.minor), component(b.minor));
    if (!order)
        order = compare(component(a.patch), component(b.patch));
    // With equal numbers, a pre-release sorts below the plain version: 1.0.0-rc against 1.0.0
    // gives -1, and swapped gives 1. Tags are compared only when both sides have a pre-release;
    // when neither does, the order stays 0.
    if (!order && (a.tag.has_pre() || b.tag.has_pre()))
        order = !b.tag.has_pre() ? -1 : !a.tag.has_pre() ? 1 : semver::Tag::order(a.tag, a_text, b.tag, b_text);
    // Reduces whatever magnitude the tag comparison returns to -1, 0 or 1.
    return JSValue::encode(JSC::jsNumber(order < 0 ? -1 : order > 0 ? 1 : 0));
}

JSC_DEFINE_HOST_FUNCTION(semverSatisfies, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    std::string version_text, range_text;
    bool ascii = false;
    if (!read_arguments(global, frame, version_text, range_text, ascii))
        return {};
    if (!ascii)
        return JSValue::encode(JSC::jsBoolean(false));
    semver::Version::ParseResult parsed = semver::Version::parse(version_text);
    // A version holding a wildcard names no single version, so it satisfies no range.
    if (parsed.wildcard != semver::Version::Wildcard::none)
        return JSValue::encode(JSC::jsBoolean(false));
    const semver::Version version = parsed.version();
    semver::QueryGroup group = semver::Query::parse(range_text);
    const semver::Range& only = group.head.head.range;
    // One exact version: equal numbers and pre-release, whatever the builds.
    if (!group.head.next && !group.head.head.next && only.left.op == semver::Comparator::Op::eql && !only.has_right()) {
        // Each pre-release is sliced from its own source text; swapping the two texts would
        // compare unrelated characters.
        const semver::Version& exact = only.left.version;
        bool equal = semver::order_numbers(version, exact) == 0
            && version.tag.pre.slice(version_text) == exact.tag.pre.slice(range_text);
        return JSValue::encode(JSC::jsBoolean(equal));
    }
    bool satisfied = version.has_pre() ? group.satisfies_pre(version, range_text, version_text) : group.satisfies(version, range_text, version_text);
    return JSValue::encode(JSC::jsBoolean(satisfied));
}

}  // namespace

// The callback builds a fresh object holding both functions; the 2 given to each is its
// script-visible `length`.
void register_semver_member()
{
    Host::register_kiv_lazy("semver", [](Host::GlobalObject* global, JSC::JSObject*) -> JSValue {
        JSC::VM& vm = global->vm();
        JSC::JSObject* object = JSC::constructEmptyObject(global);
        object->putDirect(vm, JSC::Identifier::fromString(vm, "satisfies"_s), JSC::JSFunction::create(vm, global, 2, "satisfies"_s, semverSatisfies, JSC::ImplementationVisibility::Public));
        object->putDirect(vm, JSC::Identifier::fromString(vm, "order"_s), JSC::JSFunction::create(vm, global, 2, "order"_s, semverOrder, JSC::ImplementationVisibility::Public));
        return object;
    });
}

}  // namespace kiv::format_bindings
