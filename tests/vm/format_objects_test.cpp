#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "engine/vm_setup.h"
#include "vm/format_bindings/format_objects.h"
#include "../engine/host_global_test.h"

namespace kiv {
void register_vm_classes();

namespace {

using test::eval_text;

TEST(FormatObjects, ParseFunctionsOfTheNamespace)
{
    static const bool registered = [] {
        register_vm_classes();
        format_bindings::register_namespace_members();
        Host::register_kiv_namespace();
        return true;
    }();
    (void)registered;
    std::thread thread([] {
        Host::GlobalObject* global = GlobalObject__create(nullptr, 14, true, false, nullptr);
        {
            JSC::JSLockHolder lock(global->vm());
            struct Case {
                const char* source;
                const char* expected;
            } cases[] = {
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
                { "Kiv.YAML.parse('[' .repeat(100000))", "RangeError: Maximum call stack size exceeded." },
            };
            for (const Case& c : cases)
                EXPECT_EQ(eval_text(global, c.source), c.expected) << c.source;
        }
        GlobalObject__destroy(global);
    });
    thread.join();
}

}
}  // namespace kiv
