#pragma once
// The script-facing shell: `Kiv.$` (with `braces` and `escape`), `$.Shell`, `ShellPromise`,
// `ShellOutput` and `ShellError`, the `ParsedShellScript` class and the testing module's `shellLex`
// and `shellParse`. Engine-facing.

#include "engine/kiv_namespace.h"

namespace kiv::shell {

using NativeShellFunction = Host::KivNativeFunction;

// Registers `Kiv.$` and the ParsedShellScript class (start-up, once).
void register_script_interface();

// `createShellInterpreter(resolve, reject, parsedScript)`, the one entry of the interpreter's
// binding: it returns an object whose `run()` starts the script. Until one is installed, awaiting a
// `$` template throws.
void set_create_shell_interpreter(NativeShellFunction function);

// The testing module's `shellLex(strings, values)` and `shellParse(strings, values)`.
JSC::JSValue create_shell_lex(Host::GlobalObject* global);
JSC::JSValue create_shell_parse(Host::GlobalObject* global);

} // namespace kiv::shell
