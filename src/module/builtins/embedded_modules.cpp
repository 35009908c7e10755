#include "module/builtins/embedded_modules.h"

#include "module/builtins/internal_module_registry.h"

namespace kiv::builtins {

namespace {

// The testing module of the runtime's own test suites; loadable only with
// KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING set (the fetch step checks it). The crash-testing object is
// made on first read: the command line fills its binding at start, other hosts may not.
constexpr std::string_view internal_for_testing_text =
    "(function (){\"use strict\";// internal-for-testing.ts\n"
    "return {\n"
    "  jscInternals: @lazy(127),\n"
    "  isolatedModuleCacheSourceType: @lazy(143),\n"
    "  makeErrorWithCode: @makeErrorWithCode,\n"
    "  getActiveTasks: @lazy(157),\n"
    "  jsEscapeRegExp: @lazy(110),\n"
    "  jsEscapeRegExpForPackageNameMatching: @lazy(111),\n"
    "  setSyntheticAllocationLimitForTesting: @lazy(131),\n"
    "  toUTF16AllocSentinel: @lazy(163),\n"
    "  xxHash3ForTesting: @lazy(100),\n"
    "  get crash_handler() { return @lazy(124); },\n"
    "};\n"
    "})\n\n";

constexpr EmbeddedModule internal_for_testing { "kiv:internal-for-testing", "internal-for-testing", internal_for_testing_text };

// node:util carries only its argument parser so far; the rest of Node's util is not built yet.
constexpr std::string_view node_util_text =
    "(function (){\"use strict\";// node/util.ts\n"
    "return {\n"
    "  parseArgs: @lazy(87),\n"
    "};\n"
    "})\n\n";

constexpr EmbeddedModule node_util { "node:util", "node/util", node_util_text };

}  // namespace

std::string EmbeddedModule::origin() const
{
    std::string url = "builtin://";
    bool in_run = false;
    for (char c : path) {
        bool separator = c == '_' || c == '-' || c == '.' || c == '/';
        if (separator) {
            if (!in_run)
                url += '/';
            in_run = true;
            continue;
        }
        in_run = false;
        url += c;
    }
    return url;
}

const EmbeddedModule* embedded_module(unsigned id)
{
    if (id == internal_for_testing_id)
        return &internal_for_testing;
    static const int node_util_id = registry_id_of("node:util");
    if (static_cast<int>(id) == node_util_id)
        return &node_util;
    return nullptr;
}

}  // namespace kiv::builtins
