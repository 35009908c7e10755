#pragma once
// Installs the interpreter's `createShellInterpreter` for `Kiv.$` (start-up, once).

namespace kiv::shell {

void register_shell_interpreter();

}  // namespace kiv::shell
