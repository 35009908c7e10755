#pragma once
// The parts of the parser's lexical scope record that the renamers read: the declared members, the
// generated symbols, the child scopes in source order and the direct-eval mark.

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "toolchain/ref.h"

namespace kiv {

struct ScopeMember {
    Ref ref;
    int32_t loc = -1;
};

// Scope kinds in their fixed order: from `entry` on, hoisting and the label search stop.
enum class ScopeKind : uint8_t {
    block, with, label, class_name, class_body, catch_binding, entry, function_args, function_body,
    class_static_init,
};
std::string_view scope_kind_name(ScopeKind kind);
inline bool scope_kind_stops_hoisting(ScopeKind kind) { return uint8_t(kind) >= uint8_t(ScopeKind::entry); }

// Why code is strict: every kind but `sloppy` means strict mode.
enum class StrictModeKind : uint8_t {
    sloppy, explicit_, implicit_import, implicit_export, implicit_top_level_await, implicit_class,
};

struct Scope {
    std::vector<std::pair<std::string_view, ScopeMember>> members;
    // Position of each name in `members`; built once a scope has 8 members (smaller scopes, most of
    // them, are searched in place).
    std::unordered_map<std::string_view, uint32_t> member_index;
    static constexpr size_t index_threshold = 8;
    std::vector<Ref> generated;
    std::vector<Scope*> children;
    Scope* parent = nullptr;
    bool contains_direct_eval = false;
    uint8_t mode = 0; // 0: not set
    ScopeKind kind = ScopeKind::block;
    StrictModeKind strict_mode = StrictModeKind::sloppy;
    std::optional<Ref> label_ref;
    bool label_is_loop = false;
    bool forbid_arguments = false;
    bool after_const_prefix = false;
    void* type_script_namespace = nullptr;

    bool is_strict() const { return strict_mode != StrictModeKind::sloppy; }
    ScopeMember* find_member(std::string_view name)
    {
        if (member_index.empty()) {
            for (auto& [member_name, member] : members)
                if (member_name == name)
                    return &member;
            return nullptr;
        }
        auto it = member_index.find(name);
        return it == member_index.end() ? nullptr : &members[it->second].second;
    }
    // The entry of `name`, appended with a null reference when absent; `inserted` says which.
    ScopeMember& member_entry(std::string_view name, bool& inserted)
    {
        if (ScopeMember* found = find_member(name)) {
            inserted = false;
            return *found;
        }
        inserted = true;
        members.emplace_back(name, ScopeMember { Ref::none(), -1 });
        if (!member_index.empty()) {
            member_index.emplace(name, uint32_t(members.size() - 1));
        } else if (members.size() >= index_threshold) {
            member_index.reserve(members.size() * 2);
            for (uint32_t i = 0; i < members.size(); ++i)
                member_index.emplace(members[i].first, i);
        }
        return members.back().second;
    }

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
