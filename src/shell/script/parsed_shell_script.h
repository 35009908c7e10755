#pragma once
// The native record of a tagged `$` template once it is lexed and parsed: the syntax tree with the
// arena that owns it (and the lexer's string pool), and the settings the promise's methods change
// before the run. The interpolated values the tree refers to (`jsbuf` redirection targets) stay
// alive in the wrapper's `values` slot, an array. `createShellInterpreter` takes all of it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/arena.h"
#include "engine/generated/generated_class.h"
#include "shell/interp/env_str.h"
#include "shell/syntax/ast.h"

namespace JSC {
class CallFrame;
class JSGlobalObject;
}

namespace kiv::shell {

// What one run needs from the parse; moved into the interpreter as a whole.
struct ParsedScriptArgs {
    Arena arena;
    ast::Script script {};
};

class ParsedShellScript {
public:
    std::unique_ptr<ParsedScriptArgs> args; // null once an interpreter took it
    uint32_t value_count = 0;
    std::optional<std::string> cwd;
    std::optional<ShellEnvMap> export_env;
    bool quiet = false;
    size_t arena_bytes = 0;

    // setCwd(path), setEnv(object: its own enumerable string-keyed entries), setQuiet(flag).
    HostCallResult set_cwd(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult set_env(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult set_quiet(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

    void finalize();
    size_t estimated_size() const;

    // Records alive now, for leak tests.
    static std::atomic<uint64_t> live_count;
};

// The interpolated values of a ParsedShellScript wrapper: an array whose element N is what
// `JsBuf{N}` names.
EncodedJSValue parsed_shell_script_values(EncodedJSValue wrapper);

} // namespace kiv::shell
