#pragma once
// The parts of the parser's lexical scope record that the renamers read: the declared members, the
// generated symbols, the child scopes in source order and the direct-eval mark.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "toolchain/ref.h"

namespace kiv {

struct ScopeMember {
    Ref ref;
    int32_t loc = -1;
};

struct Scope {
    std::vector<std::pair<std::string_view, ScopeMember>> members;
    std::vector<Ref> generated;
    std::vector<Scope*> children;
    Scope* parent = nullptr;
    bool contains_direct_eval = false;
    uint8_t mode = 0; // 0: not set

    size_t symbol_count() const { return members.size() + generated.size(); }

    // Sets the mode of this scope and its descendants; a scope whose mode is set keeps it, and its
    // subtree is skipped.
    void set_mode_recursive(uint8_t value)
    {
        if (mode != 0)
            return;
        mode = value;
        for (Scope* child : children)
            child->set_mode_recursive(value);
    }
};

} // namespace kiv
