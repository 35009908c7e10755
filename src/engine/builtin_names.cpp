#include "engine/builtin_names.h"

#include <JavaScriptCore/CommonIdentifiers.h>
#include <JavaScriptCore/PrivateName.h>

namespace kiv {

namespace {

// A private symbol whose description refers to the program's constant text without copying it.
JSC::Identifier private_symbol(WTF::ASCIILiteral text)
{
    WTF::String description(text);
    return JSC::Identifier::fromUid(JSC::PrivateName(JSC::PrivateName::PrivateSymbol, description));
}

}

BuiltinNamesTable::BuiltinNamesTable(JSC::VM& vm)
    : m_vm(vm)
#define KIV_BUILTIN_NAME(stem, text) \
    , m_##stem##PublicName(JSC::Identifier::fromString(vm, text##_s)) \
    , m_##stem##PrivateName(private_symbol(text##_s))
#include "engine/builtin_names.def"
#undef KIV_BUILTIN_NAME
{
    // Every identifier exists before the first registration; `@name` in built-in source then
    // resolves to this table's symbol.
#define KIV_BUILTIN_NAME(stem, text) vm.propertyNames->appendExternalName(m_##stem##PublicName, m_##stem##PrivateName);
#include "engine/builtin_names.def"
#undef KIV_BUILTIN_NAME
}

}  // namespace kiv
