/*
 * Evaluates JavaScript snippets against the Kiv namespace and compares the resulting text,
 * covering the TOML, JSONC, YAML and JSON5 parsers and the semver functions. Both tests pass a
 * table to expect_cases, which registers the namespace members once, creates a global object on a
 * new thread, evaluates the sources in order under the engine lock and destroys the global object.
 * The cases of one table share that global object, so what a snippet leaves behind is visible to
 * later ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "engine/vm_setup.h"
#include "vm/format_bindings/format_objects.h"
#include "vm/format_bindings/semver_object.h"
#include "../engine/host_global_test.h"

namespace kiv {
void register_vm_classes();

namespace {

using test::eval_text;

// The source is a script and expected is its result as text. An uncaught exception also becomes
// text, such as "Error: Expected two arguments", so failures need no separate field.
struct Case {
    const char* source;
    const char* expected;
};

// Evaluates the cases in a global object of a thread of their own, with the namespace members a
// script sees.
void expect_cases(std::vector<Case> cases)
{
    // A function-local static runs its initializer once per process, although both tests come
    // through here. It must finish before a global object is created whose scripts use these
    // members.
    static const bool registered = [] {
        register_vm_classes();
        format_bindings::register_namespace_members();
        format_bindings::register_semver_member();
        Host::register_kiv_namespace();
        return true;
    }();
    (void)registered;
    // Capturing cases by reference is sound because the thread is joined before this function
    // returns.
    std::thread thread([&cases] {
        Host::GlobalObject* global = GlobalObject__create(nullptr, 14, true, false, nullptr);
        {
            // The inner scope releases the lock before the global object is destroyed below.
            JSC::JSLockHolder lock(global->vm());
            for (const Case& c : cases)
                EXPECT_EQ(eval_text(global, c.source), c.expected) << c.source;
        }
        GlobalObject__destroy(global);
    });
    thread.join();
}

TEST(FormatObjects, ParseFunctionsOfTheNamespace)
{
    // The parsers differ on purpose in these rows: a missing argument is an error for TOML, JSONC
    // and JSON5 but gives undefined for YAML, and empty JSONC text gives {}. TOML syntax errors
    // are BuildMessage objects, while YAML and JSON5 throw a SyntaxError with a prefix. The last
    // row nests 100000 brackets and expects a catchable RangeError, so deep input must not exhaust
    // the native stack.
    expect_cases({
        { "JSON.stringify(Kiv.TOML.parse('a = 1\\n[t]\\nb = \"x\"\\nc = [1, 2.5, true]\\n'))", "{\"a\":1,\"t\":{\"b\":\"x\",\"c\":[1,2.5,true]}}" },
        { "Kiv.TOML.parse()", "Error: Expected a string to parse" },
        { "Kiv.TOML.parse(null)", "Error: Expected a string to parse" },
        { "try { Kiv.TOML.parse('a = ') } catch (e) { Object.prototype.toString.call(e) + ' ' + (e.message.length > 0) }", "[object BuildMessage] true" },
        { "JSON.stringify(Kiv.JSONC.parse('{ // comment\\n \"a\": [1, 2,], }'))", "{\"a\":[1,2]}" },
        { "JSON.stringify(Kiv.JSONC.parse(''))", "{}" },
        { "Kiv.JSONC.parse(undefined)", "Error: Expected a string to parse" },
        { "JSON.stringify(Kiv.YAML.parse('a: 1\\nb: [x, y]\\nc:\\n  d: null\\n'))", "{\"a\":1,\"b\":[\"x\",\"y\"],\"c\":{\"d\":null}}" },
        { "Kiv.YAML.parse()", "undefined" },
        { "JSON.stringify(Kiv.YAML.parse(new Uint8Array([107, 58, 32, 118])))", "{\"k\":\"v\"}" },
        { "try { Kiv.YAML.parse('a: [') } catch (e) { e.name + ' ' + e.message.startsWith('YAML Parse error: ') }", "SyntaxError true" },
        { "JSON.stringify(Kiv.JSON5.parse(\"{unquoted: 'single', hex: 0x10, trailing: [1,],}\"))", "{\"unquoted\":\"single\",\"hex\":16,\"trailing\":[1]}" },
        { "Kiv.JSON5.parse()", "Error: Expected a string to parse" },
        { "try { Kiv.JSON5.parse('{') } catch (e) { e.name + ' ' + e.message.startsWith('JSON5 Parse error: ') }", "SyntaxError true" },
        { "Kiv.TOML === Kiv.TOML && Kiv.TOML.parse.length", "1" },
        { "Object.keys(Kiv.JSON5.parse('{\"1\": 1, \"b\": 2}')).join()", "1,b" },
        { "Kiv.YAML.parse('[' .repeat(100000))", "RangeError: Maximum call stack size exceeded" },
    });
}

TEST(FormatObjects, SemverFunctions)
{
    // order gives -1, 0 or 1, with a prerelease below its release. For satisfies, build metadata
    // is ignored, '^1.2.0' takes 1.4.0 but not 2.0.0, and 1.3.0-rc.1 matches a range that itself
    // names a prerelease of 1.3.0. The incomplete version '1.2.x' fails even against '*'. The
    // lengths add up to 4, two parameters for each function.
    expect_cases({
        { "[Kiv.semver.order('1.2.3', '1.2.3'), Kiv.semver.order('1.2.3-beta', '1.2.3'), Kiv.semver.order('1.2.3', '1.2.3-beta')].join()", "0,-1,1" },
        // A missing patch orders above every number; a text beyond ASCII is never judged.
        { "[Kiv.semver.order('1.2', '1.2.3'), Kiv.semver.order('\u00e9', '1.0.0'), Kiv.semver.order('1.0.0-alpha', '1.0.0-beta')].join()", "1,0,-1" },
        { "try { Kiv.semver.order('', '1.0.0') } catch (e) { JSON.stringify(e.message) }", "\"Invalid SemVer: \\n\"" },
        { "[Kiv.semver.satisfies('1.2.3', '1.2.3'), Kiv.semver.satisfies('1.2.3+build', '1.2.3'), Kiv.semver.satisfies('1.2.3-beta', '1.2.3')].join()", "true,true,false" },
        { "[Kiv.semver.satisfies('1.2.x', '*'), Kiv.semver.satisfies('1.4.0', '^1.2.0'), Kiv.semver.satisfies('2.0.0', '^1.2.0'), Kiv.semver.satisfies('1.3.0-rc.1', '>=1.3.0-rc.0 <2')].join()", "false,true,false,true" },
        { "Kiv.semver.satisfies('1.2.3', '1.2.3', 'ignored')", "true" },
        { "Kiv.semver.order('1.0.0')", "Error: Expected two arguments" },
        { "Kiv.semver.satisfies.length + Kiv.semver.order.length", "4" },
    });
}

}
}  // namespace kiv
