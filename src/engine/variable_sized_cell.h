#pragma once

// A cell class with fields of its own and nothing to destroy is allocated in the engine's
// variable-sized cell space: the plain-object space holds cells of a plain object's size only.
// Put KIV_VARIABLE_SIZED_CELL in the public part of the class.

#include <JavaScriptCore/VM.h>

#define KIV_VARIABLE_SIZED_CELL                                                   \
    template<typename CellType, JSC::SubspaceAccess>                              \
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm)                        \
    {                                                                             \
        static_assert(CellType::needsDestruction == JSC::DoesNotNeedDestruction); \
        return &vm.variableSizedCellSpace();                                      \
    }
