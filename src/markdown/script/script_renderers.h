#pragma once
// Kiv.markdown.render (a script function per element) and Kiv.markdown.react (React elements).

#include "engine/js_value.h"

namespace JSC {
class CallFrame;
}

namespace kiv::markdown_script {

JSC::EncodedJSValue render_with_callbacks(JSC::JSGlobalObject*, JSC::CallFrame*);
JSC::EncodedJSValue render_react(JSC::JSGlobalObject*, JSC::CallFrame*);

}  // namespace kiv::markdown_script
