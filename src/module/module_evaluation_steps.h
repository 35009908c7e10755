#pragma once
// The loader's evaluation in the language's order (src/builtins/module_evaluation.js): the
// engine's own steps await a module's dependencies one after another, so a module that waits for
// nothing still ran after an earlier sibling's top-level await had finished. Engine-facing.

namespace JSC {
class JSGlobalObject;
}

namespace kiv::module_loader {

// Puts the steps on `global`'s module loader, once; before the first graph links.
void install_module_evaluation_steps(JSC::JSGlobalObject* global);

}  // namespace kiv::module_loader
