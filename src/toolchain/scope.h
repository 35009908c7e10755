#pragma once
// The parts of the parser's lexical scope record that the renamers read: the declared members, the
// generated symbols, the child scopes in source order and the direct-eval mark.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/wyhash.h"
#include "toolchain/ref.h"

namespace kiv {

struct ScopeMember {
    Ref ref;
    int32_t loc = -1;
};

// A scope's member as it is stored: the name's bytes and length beside the reference and its place,
// in 24 bytes where a (name, member) pair took 32; a scope record keeps four of them. Read as
// `auto& [name, member]`, where `member` is the entry itself; assigning a ScopeMember sets the
// reference and the place and keeps the name.
struct ScopeMemberEntry {
    const char* name_data = nullptr;
    uint32_t name_size = 0;
    int32_t loc = -1;
    Ref ref;

    ScopeMemberEntry() = default;
    ScopeMemberEntry(std::string_view name, ScopeMember member)
        : name_data(name.data()), name_size(uint32_t(name.size())), loc(member.loc), ref(member.ref)
    {
    }
    std::string_view name() const { return {name_data, name_size}; }
    ScopeMember member() const { return {ref, loc}; }
    operator ScopeMember() const { return member(); }
    ScopeMemberEntry& operator=(const ScopeMember& member)
    {
        ref = member.ref;
        loc = member.loc;
        return *this;
    }
};
static_assert(sizeof(ScopeMemberEntry) == 24);
template<size_t I>
decltype(auto) get(ScopeMemberEntry& entry)
{
    if constexpr (I == 0)
        return entry.name();
    else
        return static_cast<ScopeMemberEntry&>(entry);
}
template<size_t I>
decltype(auto) get(const ScopeMemberEntry& entry)
{
    if constexpr (I == 0)
        return entry.name();
    else
        return static_cast<const ScopeMemberEntry&>(entry);
}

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

// Room for a list's first entries inside the list itself; none takes no room.
template<typename T, uint32_t Inline>
struct InlineRoom {
    T* entries() { return reinterpret_cast<T*>(bytes); }
    const T* entries() const { return reinterpret_cast<const T*>(bytes); }
    alignas(T) unsigned char bytes[Inline * sizeof(T)];
};
template<typename T>
struct InlineRoom<T, 0> {
    T* entries() { return nullptr; }
    const T* entries() const { return nullptr; }
};

// A list whose first `Inline` entries live in the list itself, for small entries copied as bytes.
// With `Inline` 0 it is a 16-byte vector.
template<typename T, uint32_t Inline>
class InlineList {
    static_assert(std::is_trivially_copy_constructible_v<T> && std::is_trivially_destructible_v<T>);

public:
    InlineList() = default;
    InlineList(std::initializer_list<T> entries)
    {
        for (const T& entry : entries)
            push_back(entry);
    }
    InlineList(const InlineList& other) { append_all(other); }
    InlineList& operator=(const InlineList& other)
    {
        if (this != &other) {
            size_ = 0;
            append_all(other);
        }
        return *this;
    }
    InlineList(InlineList&& other) noexcept { take(other); }
    InlineList& operator=(InlineList&& other) noexcept
    {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~InlineList() { release(); }

    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return capacity_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }
    void clear() { size_ = 0; }
    void reserve(size_t count)
    {
        if (count > capacity_)
            grow(count);
    }
    template<typename... Args>
    T& emplace_back(Args&&... args)
    {
        if (size_ == capacity_)
            grow(capacity_ ? size_t(capacity_) * 2 : 4);
        T* slot = new (data_ + size_) T(std::forward<Args>(args)...);
        ++size_;
        return *slot;
    }
    void push_back(const T& value) { emplace_back(value); }
    void pop_back() { --size_; }
    T* erase(T* position)
    {
        std::memmove(static_cast<void*>(position), static_cast<const void*>(position + 1),
                     size_t(end() - position - 1) * sizeof(T));
        --size_;
        return position;
    }

private:
    T* inline_entries() { return inline_room_.entries(); }
    bool is_inline() const { return data_ == inline_room_.entries(); }
    void grow(size_t count)
    {
        T* bigger = static_cast<T*>(::operator new(count * sizeof(T)));
        if (size_)
            std::memcpy(static_cast<void*>(bigger), static_cast<const void*>(data_), size_t(size_) * sizeof(T));
        if (!is_inline())
            ::operator delete(data_);
        data_ = bigger;
        capacity_ = uint32_t(count);
    }
    void append_all(const InlineList& other)
    {
        reserve(other.size_);
        if (other.size_)
            std::memcpy(static_cast<void*>(data_), static_cast<const void*>(other.data_), size_t(other.size_) * sizeof(T));
        size_ = other.size_;
    }
    void take(InlineList& other)
    {
        if (other.is_inline()) {
            data_ = inline_entries();
            capacity_ = Inline;
            if (other.size_)
                std::memcpy(static_cast<void*>(data_), static_cast<const void*>(other.data_), size_t(other.size_) * sizeof(T));
        } else {
            data_ = other.data_;
            capacity_ = other.capacity_;
            other.data_ = other.inline_entries();
            other.capacity_ = Inline;
        }
        size_ = other.size_;
        other.size_ = 0;
    }
    void release()
    {
        if (!is_inline())
            ::operator delete(data_);
        data_ = inline_entries();
        capacity_ = Inline;
        size_ = 0;
    }

    T* data_ = inline_entries();
    uint32_t size_ = 0;
    uint32_t capacity_ = Inline;
    [[no_unique_address]] InlineRoom<T, Inline> inline_room_;
};

struct Scope {
    // A function's parameters and body name a few each: they stay in the scope record, which a lookup
    // has just read, instead of a list of their own per scope.
    InlineList<ScopeMemberEntry, 4> members;
    // Open-addressing index of `members`, built once a scope has 8 members (smaller scopes, most of
    // them, are searched in place). Each slot holds the name's hash above its position + 1, so a probe
    // compares hashes without touching the member list; a module scope holds every top-level name.
    std::unique_ptr<uint64_t[]> member_index;
    static constexpr size_t index_threshold = 8;
    InlineList<Ref, 0> generated;
    // A function's and an arrow's parameter scope hold their body, so most scopes have one child or
    // none: two in the record spare a list for each.
    InlineList<Scope*, 2> children;
    Scope* parent = nullptr;
    void* type_script_namespace = nullptr;
    Ref label_ref = Ref::none(); // a label scope's label
    uint32_t member_index_size = 0;
    // An arrow with an expression body has no body scope, which would have repeated its parameter
    // scope's first members (all but hoisted functions): the minifier's character count still counts
    // them twice, so names come out as before.
    uint32_t members_of_missing_body = 0;
    bool contains_direct_eval = false;
    uint8_t mode = 0; // 0: not set
    ScopeKind kind = ScopeKind::block;
    StrictModeKind strict_mode = StrictModeKind::sloppy;
    bool label_is_loop = false;
    bool forbid_arguments = false;
    bool after_const_prefix = false;

    bool is_strict() const { return strict_mode != StrictModeKind::sloppy; }
    bool has_label() const { return !label_ref.is_null(); }
    ScopeMemberEntry* find_member(std::string_view name)
    {
        if (member_index_size == 0) {
            for (ScopeMemberEntry& member : members)
                if (same_name(member.name(), name))
                    return &member;
            return nullptr;
        }
        const uint32_t h = hash_name(name);
        const size_t mask = member_index_size - 1;
        for (size_t slot = probe(h) & mask;; slot = (slot + 1) & mask) {
            const uint64_t entry = member_index[slot];
            if (entry == 0)
                return nullptr;
            if (uint32_t(entry >> 32) == h && same_name(members[uint32_t(entry) - 1].name(), name))
                return &members[uint32_t(entry) - 1];
        }
    }
    // The entry of `name`, appended with a null reference when absent; `inserted` says which.
    ScopeMemberEntry& member_entry(std::string_view name, bool& inserted)
    {
        if (ScopeMemberEntry* found = find_member(name)) {
            inserted = false;
            return *found;
        }
        inserted = true;
        return append_new_member(name, ScopeMember { Ref::none(), -1 });
    }
    // Appends a member the scope does not hold yet (another scope's distinct names being copied),
    // without searching for it first.
    [[gnu::always_inline]] ScopeMemberEntry& append_new_member(std::string_view name, ScopeMember member)
    {
        members.emplace_back(name, member);
        if (member_index_size != 0 || members.size() >= index_threshold) [[unlikely]]
            index_last_member();
        return members.back();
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

private:
    // Names of one scope are short and mostly differ in their first byte: compared here, the
    // library's compare of equal lengths was a call for every member looked at.
    static bool same_name(std::string_view a, std::string_view b)
    {
        const size_t n = a.size();
        if (n != b.size())
            return false;
        if (n == 0)
            return true;
        if (a[0] != b[0])
            return false;
        return n == 1 || std::memcmp(a.data() + 1, b.data() + 1, n - 1) == 0;
    }
    static uint32_t hash_name(std::string_view name)
    {
        // Never 0, so no slot of a member reads as empty.
        return uint32_t(Wyhash::one_shot(0, name)) | 1;
    }
    [[gnu::noinline]] void index_last_member()
    {
        if (member_index_size == 0) {
            grow_member_index(32);
            return;
        }
        if (members.size() * 2 > member_index_size)
            grow_member_index(size_t(member_index_size) * 2);
        else
            index_member(hash_name(members.back().name()), uint32_t(members.size()));
    }
    static size_t probe(uint32_t h) { return size_t((uint64_t(h) * 0x9e3779b900000001ull) >> 32); }
    void index_member(uint32_t h, uint32_t position)
    {
        const size_t mask = member_index_size - 1;
        size_t slot = probe(h) & mask;
        while (member_index[slot] != 0)
            slot = (slot + 1) & mask;
        member_index[slot] = uint64_t(h) << 32 | position;
    }
    // At most half full; rebuilt from the stored hashes when it was indexed before.
    void grow_member_index(size_t capacity)
    {
        while (capacity < members.size() * 2)
            capacity *= 2;
        std::unique_ptr<uint64_t[]> old(new uint64_t[capacity]());
        old.swap(member_index);
        const uint32_t old_size = member_index_size;
        member_index_size = uint32_t(capacity);
        if (old_size == 0) {
            for (uint32_t i = 0; i < members.size(); ++i)
                index_member(hash_name(members[i].name()), i + 1);
            return;
        }
        for (uint32_t i = 0; i < old_size; ++i)
            if (old[i] != 0)
                index_member(uint32_t(old[i] >> 32), uint32_t(old[i]));
        index_member(hash_name(members.back().name()), uint32_t(members.size()));
    }
};

// Every scope of one parse, made in blocks that double up to a limit: a file of many small functions
// makes a scope for each function and arrow, and one allocation each was a tenth of a parse. Scopes
// keep their addresses for the pool's life.
static_assert(sizeof(Scope) == 208);

class ScopePool {
public:
    ScopePool() = default;
    ScopePool(ScopePool&& other) noexcept { *this = std::move(other); }
    ScopePool& operator=(ScopePool&& other) noexcept
    {
        if (this != &other) {
            clear();
            blocks_ = std::move(other.blocks_);
            first_ = other.first_;
            used_ = other.used_;
            ahead_ = other.ahead_;
            pages_ahead_ = std::move(other.pages_ahead_);
            other.blocks_.clear();
            other.first_ = nullptr;
            other.used_ = 0;
            other.ahead_ = Block { nullptr, 0 };
        }
        return *this;
    }
    ~ScopePool() { clear(); }

    Scope* make()
    {
        if (blocks_.empty() || used_ == blocks_.back().capacity)
            add_block();
        Scope* scope = new (blocks_.back().scopes + used_++) Scope();
        if (!first_)
            first_ = scope;
        return scope;
    }
    // The first scope made: the module scope of a parse.
    Scope* first() const { return first_; }
    // Where the next scope goes and the block it is in; null before the first.
    std::pair<const unsigned char*, const void*> cursor() const
    {
        if (blocks_.empty())
            return { nullptr, nullptr };
        return { reinterpret_cast<const unsigned char*>(blocks_.back().scopes + used_), blocks_.back().scopes };
    }
    bool empty() const { return first_ == nullptr; }

    // Maps in the pages of the pool's next blocks on a thread of its own (see add_block).
    class PagesAhead;
    // Hands a range of allocated memory the parse is about to write to that thread (started on first
    // use), which maps its pages in; the thread is stopped before the pool frees its blocks.
    void map_in_ahead(void* start, size_t length);

private:
    struct Block {
        Scope* scopes;
        size_t capacity;
    };
    void add_block();
    void stop_pages_ahead();
    void clear()
    {
        stop_pages_ahead();
        for (size_t b = 0; b < blocks_.size(); ++b) {
            const size_t count = b + 1 == blocks_.size() ? used_ : blocks_[b].capacity;
            for (size_t i = 0; i < count; ++i)
                blocks_[b].scopes[i].~Scope();
            ::operator delete(blocks_[b].scopes);
        }
        blocks_.clear();
        first_ = nullptr;
        used_ = 0;
    }
    std::vector<Block> blocks_;
    Scope* first_ = nullptr;
    size_t used_ = 0;
    Block ahead_ { nullptr, 0 }; // the next block, its pages being mapped in
    std::unique_ptr<PagesAhead, void (*)(PagesAhead*)> pages_ahead_ { nullptr, nullptr };
};

} // namespace kiv

// `auto& [name, member]` over a scope's members.
template<>
struct std::tuple_size<kiv::ScopeMemberEntry> : std::integral_constant<size_t, 2> {};
template<>
struct std::tuple_element<0, kiv::ScopeMemberEntry> { using type = std::string_view; };
template<>
struct std::tuple_element<1, kiv::ScopeMemberEntry> { using type = kiv::ScopeMemberEntry; };

