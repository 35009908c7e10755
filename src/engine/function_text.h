#pragma once
// Text glued around a function's parameters and body (a module wrapper, vm.compileFunction's
// wrapper) must not let either of them close its place early and reach the code around it.

namespace JSC {
class JSGlobalObject;
}
namespace WTF {
class String;
}

namespace kiv {

// Whether `parameters` parse as a parameter list and `body` as a function body, each on its own;
// when not, throws the SyntaxError node gives (the parameters ending early, or the body's
// unexpected closing brace) and returns false.
bool check_function_text(JSC::JSGlobalObject* global, const WTF::String& parameters, const WTF::String& body);

}  // namespace kiv
