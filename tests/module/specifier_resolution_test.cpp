// The VM's specifier resolution: the runtime's own names, pass-throughs, built-in aliases, blob:
// object URLs, the query split, and the directory-cache refresh for a file made after its folder
// was listed. Each test body runs in a child process with a VM of its own.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "module/module_loader.h"
#include "module/specifier_resolution.h"
#include "vm/runtime_init.h"
#include "vm/virtual_machine.h"

#include "loader_test_vm.h"

namespace kiv::module_loader {
namespace {

VirtualMachine* make_vm()
{
    return module_test::new_loader_vm();
}

std::string fixture_dir()
{
    char pattern[] = "/tmp/kiv-specifier-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? std::string(made) : std::string();
}

// Runs `body` in a child; the child exits with the number of failed checks.
template<typename Body>
void in_child(Body body)
{
    EXPECT_EXIT(
        {
            int failures = body();
            _exit(failures);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SpecifierResolution, RuntimeNamesAliasesAndPassThroughs)
{
    in_child([] {
        VirtualMachine* vm = make_vm();
        int failures = 0;
        struct Case {
            const char* specifier;
            const char* path;
        } cases[] = {
            { "kiv:wrap", "kiv:wrap" },
            { "./lib/kiv:wrap/", "kiv:wrap" },
            { "macro:./m.ts", "macro:./m.ts" },
            { "/kiv-vfs$$/node_modules/path/index.js", "/kiv-vfs$$/node_modules/path/index.js" },
            { "node:fs", "node:fs" },
            { "fs", "node:fs" },
            { "_tls_wrap", "node:tls" },
            { "ws/lib/websocket", "ws" },
        };
        for (const Case& c : cases) {
            ResolveOutcome out;
            AnyErrorCode error = resolve_specifier(*vm, out, c.specifier, "/nowhere/x.js", true, true);
            if (error || out.path != c.path || out.success) {
                fprintf(stderr, "%s gave %s\n", c.specifier, out.path.c_str());
                failures++;
            }
        }
        // "[eval]" passes through only while the entry is code held in memory.
        ResolveOutcome out;
        failures += !resolve_specifier(*vm, out, "/tmp/[eval]", "/tmp/x.js", true, true) ? 1 : 0;
        vm->main_path = "/tmp/[eval]";
        failures += resolve_specifier(*vm, out, "/tmp/[eval]", "/tmp/x.js", true, true) || out.path != "/tmp/[eval]";
        return failures;
    });
}

TEST(SpecifierResolution, BlobUrlsOnlyWhenRegistered)
{
    in_child([] {
        VirtualMachine* vm = make_vm();
        const char* id = "6d7a3f1c-9b2e-4c5d-8e7f-0a1b2c3d4e5f";
        std::string specifier = std::string("blob:") + id;
        ResolveOutcome out;
        int failures = 0;
        failures += AnyError::name(resolve_specifier(*vm, out, specifier, "/", true, false)) != "ModuleNotFound";
        ObjectURLRegistry::add(*ObjectURLRegistry::parse_id(id));
        failures += resolve_specifier(*vm, out, specifier, "/", true, false) || out.path != specifier;
        return failures;
    });
}

TEST(SpecifierResolution, QueryAndRefreshedDirectory)
{
    in_child([] {
        VirtualMachine* vm = make_vm();
        std::string dir = fixture_dir();
        std::ofstream(dir + "/a.mjs") << "export {}";
        int failures = 0;
        ResolveOutcome out;
        failures += resolve_specifier(*vm, out, "./a.mjs?x=1#h", dir + "/main.mjs", true, true) || out.path != dir + "/a.mjs" || out.query != "?x=1#h";
        // The folder is listed now; a file made afterwards is found by its absolute path.
        std::ofstream(dir + "/late.mjs") << "export {}";
        failures += resolve_specifier(*vm, out, dir + "/late.mjs", dir + "/main.mjs", true, true) || out.path != dir + "/late.mjs";
        failures += AnyError::name(resolve_specifier(*vm, out, "./missing.mjs", dir + "/main.mjs", true, true)) != "ModuleNotFound";
        // A directory source is used as it is; a file source by its folder.
        failures += resolve_specifier(*vm, out, "./a.mjs", dir, true, false) || out.path != dir + "/a.mjs";
        ::unlink((dir + "/a.mjs").c_str());
        ::unlink((dir + "/late.mjs").c_str());
        ::rmdir(dir.c_str());
        return failures;
    });
}

}  // namespace
}  // namespace kiv::module_loader
