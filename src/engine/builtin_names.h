#pragma once
// The shared vocabulary of native bindings and built-in script code: for every name of
// builtin_names.def a public identifier (the VM's atom, the property scripts reach by that name) and
// a private symbol that scripts cannot see, which built-in source writes as `@name`. One table per
// VM, built with the VM's client data before its first global object; read-only afterwards.

#include <JavaScriptCore/Identifier.h>

namespace kiv {

class BuiltinNamesTable {
    WTF_MAKE_NONCOPYABLE(BuiltinNamesTable);

public:
    explicit BuiltinNamesTable(JSC::VM& vm);

#define KIV_BUILTIN_NAME(stem, text) \
    const JSC::Identifier& stem##PublicName() const { return m_##stem##PublicName; } \
    const JSC::Identifier& stem##PrivateName() const { return m_##stem##PrivateName; }
#include "engine/builtin_names.def"
#undef KIV_BUILTIN_NAME

    static constexpr unsigned count = 0
#define KIV_BUILTIN_NAME(stem, text) +1
#include "engine/builtin_names.def"
#undef KIV_BUILTIN_NAME
        ;

private:
    JSC::VM& m_vm;
#define KIV_BUILTIN_NAME(stem, text) \
    JSC::Identifier m_##stem##PublicName; \
    JSC::Identifier m_##stem##PrivateName;
#include "engine/builtin_names.def"
#undef KIV_BUILTIN_NAME
};

}  // namespace kiv
