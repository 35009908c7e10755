#pragma once
// The glob engine: a pattern compiled into path components, the rules that decide which components a
// directory entry satisfies, and the directory walk that reports every matching path. The shell's
// word expansion, `Kiv.Glob` and the command line share it. A walker belongs to one thread at a time;
// walking is synchronous, so a pool worker may run it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/array_hash_map.h"
#include "sys/sys_error.h"

namespace kiv::glob {

enum class ComponentKind : uint8_t {
    pattern = 0,      // anything else: the general matcher decides
    star = 1,         // exactly "*"
    double_star = 2,  // exactly "**"
    star_ext = 3,     // "*." and a tail without ? [ { *: a suffix comparison
    literal = 4,      // none of ! * ? [ {
    dot = 5,          // exactly "."
    dot_dot = 6,      // exactly ".."
};

// One path element of the pattern: its bytes are pattern[start, start + length), a trailing '/'
// included when the element ends the pattern with one.
struct Component {
    uint32_t start = 0;
    uint32_t length = 0;
    ComponentKind kind = ComponentKind::pattern;
    bool trailing_separator = false;
};

// The component indices still active for the names inside one directory. Patterns of up to 127
// components keep the bits inline, so walking an ordinary pattern never allocates a set.
class ComponentSet {
public:
    static constexpr uint32_t inline_limit = 127;

    explicit ComponentSet(uint32_t component_count = 0);
    ComponentSet(const ComponentSet& other);
    ComponentSet& operator=(const ComponentSet& other);
    ComponentSet(ComponentSet&&) noexcept = default;
    ComponentSet& operator=(ComponentSet&&) noexcept = default;

    void add(uint32_t index) { words()[index >> 6] |= uint64_t(1) << (index & 63); }
    bool contains(uint32_t index) const { return (words()[index >> 6] >> (index & 63)) & 1; }
    uint32_t count() const;
    bool empty() const { return count() == 0; }
    bool is_inline() const { return !heap_; }
    // The only index of a one-element set, or UINT32_MAX.
    uint32_t single() const;
    void clear();

    // Calls `visit(index)` for each index in ascending order.
    template<typename Visit>
    void for_each(Visit&& visit) const
    {
        const uint64_t* w = words();
        for (uint32_t i = 0; i < word_count_; ++i) {
            for (uint64_t bits = w[i]; bits != 0; bits &= bits - 1)
                visit(i * 64 + static_cast<uint32_t>(__builtin_ctzll(bits)));
        }
    }

private:
    uint64_t* words() { return heap_ ? heap_.get() : inline_words_; }
    const uint64_t* words() const { return heap_ ? heap_.get() : inline_words_; }

    uint64_t inline_words_[2] = { 0, 0 };
    std::unique_ptr<uint64_t[]> heap_;
    uint32_t word_count_ = 2;
};

struct DirectoryVerdict {
    ComponentSet child;     // the indices active inside the directory; empty: do not descend
    bool complete = false;  // the directory itself matches the whole pattern
};

class GlobWalker {
public:
    static constexpr size_t path_buffer_size = 1024;

    // Copies both texts and compiles the pattern. `cwd` is where a relative pattern starts (a
    // relative cwd is taken from the process's current directory).
    static GlobWalker init(std::string_view pattern, std::string_view cwd, bool dot, bool absolute, bool follow_symlinks,
        bool error_on_broken_symlinks, bool only_files);

    GlobWalker(GlobWalker&&) noexcept = default;
    GlobWalker& operator=(GlobWalker&&) noexcept = default;
    ~GlobWalker();

    // One element of `pattern[start, end)`, or false for an empty range.
    static bool make_component(std::string_view pattern, uint32_t start, uint32_t end, Component& out);

    bool match_component(const Component& component, std::string_view name) const;
    DirectoryVerdict eval_dir(const ComponentSet& set, std::string_view name) const;
    bool matches_file(const ComponentSet& set, std::string_view name) const;
    bool matches_any(const ComponentSet& set, std::string_view name) const;

    // Walks once; the matches are `matched()`'s keys in the order found. The first system error ends
    // the walk and is returned (the matches found before it stay).
    Maybe<void> walk();
    // The same walk, also appending each new match to `results`.
    Maybe<void> walk_collect(std::vector<std::string>& results);

    const StringArrayHashMap<>& matched() const { return matched_; }
    const std::vector<Component>& components() const { return components_; }
    std::string_view component_text(const Component& component) const;
    uint32_t literal_prefix_end() const { return literal_prefix_end_; }
    uint32_t literal_prefix_index() const { return literal_prefix_index_; }

    // A true answer hides the name from every component (the default hides nothing).
    bool (*ignore_filter)(std::string_view name) = [](std::string_view) { return false; };

    bool dot = false;
    bool absolute = false;
    bool follow_symlinks = false;
    bool error_on_broken_symlinks = false;
    bool only_files = false;

private:
    GlobWalker() = default;
    struct Walk;
    friend struct Walk;

    std::vector<Component> components_;
    StringArrayHashMap<> matched_;
    std::string pattern_;
    std::string cwd_;
    std::unique_ptr<char[]> path_buffer_;
    uint32_t literal_prefix_end_ = 0;
    uint32_t literal_prefix_index_ = 0;
};

// Whether a text uses glob syntax the walker would treat as more than a literal path.
bool has_glob_syntax(std::string_view text);

} // namespace kiv::glob
