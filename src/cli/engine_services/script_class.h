#pragma once
// Namespace classes written in script (Kiv.Glob, Kiv.Archive, Kiv.FileSystemRouter): their source
// evaluates to a factory, called once with the natives it needs, that returns the class.

#include "engine/config.h"

#if KIV_HAVE_ENGINE

#include <JavaScriptCore/JSCJSValue.h>
#include <JavaScriptCore/ArgList.h>

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::cli {

// The class the factory returns, or empty with the exception thrown (a compile error or a throw
// of the factory).
JSC::JSValue make_script_class(Host::GlobalObject* global, ASCIILiteral source, ASCIILiteral url, const JSC::MarkedArgumentBuffer& natives);

// `load(name)` for such a factory: the built-in module of that registry name, undefined for none.
JSC::JSValue builtin_module_loader(Host::GlobalObject* global);

}  // namespace kiv::cli

#endif
