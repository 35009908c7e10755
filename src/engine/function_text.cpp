#include "engine/function_text.h"

#include <JavaScriptCore/Exception.h>
#include <JavaScriptCore/FunctionConstructor.h>
#include <JavaScriptCore/JSGlobalObject.h>
#include <JavaScriptCore/ThrowScope.h>
#include <wtf/text/MakeString.h>

namespace kiv {

namespace {

// The engine's own check for the Function constructor: one function whose parameter list ends
// exactly where the given parameters do, and nothing after its body. The function made is dropped.
bool parses_as_one_function(JSC::JSGlobalObject* global, const WTF::String& parameters, const WTF::String& body)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    constexpr auto head = "function anonymous("_s;
    WTF::String program = makeString(head, parameters, "\n) {\n"_s, body, "\n}"_s);
    int parameters_end = static_cast<int>(head.length() + parameters.length() + "\n)"_s.length());
    JSC::JSObject* made = JSC::constructFunctionSkippingEvalEnabledCheck(global, WTFMove(program), JSC::NoLexicallyScopedFeatures,
        JSC::Identifier::fromString(vm, "anonymous"_s), JSC::SourceOrigin(), WTF::String(), JSC::SourceTaintedOrigin::Untainted,
        WTF::TextPosition(), -1, parameters_end);
    if (scope.exception()) {
        scope.clearException();
        return false;
    }
    return made;
}

}  // namespace

bool check_function_text(JSC::JSGlobalObject* global, const WTF::String& parameters, const WTF::String& body)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (parses_as_one_function(global, parameters, body))
        return true;
    // Which of the two failed: the parameters alone, before an empty body, or else the body.
    bool parameters_fail = !parameters.isEmpty() && !parses_as_one_function(global, parameters, WTF::emptyString());
    JSC::throwSyntaxError(global, scope, parameters_fail ? "Arg string terminates parameters early"_s : "Unexpected token '}'"_s);
    return false;
}

}  // namespace kiv
