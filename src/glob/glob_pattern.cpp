// Compiling a pattern into components and matching one directory entry's name against them.

#include "glob/glob_walker.h"

#include <cstring>

#include "sys/glob.h"

namespace kiv::glob {

namespace {

// '!' counts anywhere in the text, not just in front, so "a!b" is compiled as a pattern rather
// than a literal.
inline bool is_magic(char c) { return c == '!' || c == '*' || c == '?' || c == '[' || c == '{'; }

// The heap size is component_count / 64 + 1, so even the bit whose index equals the count has
// room: 192 components give 256 / 64 = 4 words, which hold bits 0 to 255.
inline uint32_t words_for(uint32_t component_count) { return component_count <= ComponentSet::inline_limit ? 2 : (component_count + 64) / 64; }

} // namespace

ComponentSet::ComponentSet(uint32_t component_count)
    : word_count_(words_for(component_count))
{
    if (component_count > inline_limit) {
        heap_ = std::make_unique<uint64_t[]>(word_count_);
        std::memset(heap_.get(), 0, word_count_ * sizeof(uint64_t));
    }
}

// The inline words are copied in both cases and a heap array is duplicated, so the two sets share
// no storage.
ComponentSet::ComponentSet(const ComponentSet& other)
    : word_count_(other.word_count_)
{
    inline_words_[0] = other.inline_words_[0];
    inline_words_[1] = other.inline_words_[1];
    if (other.heap_) {
        heap_ = std::make_unique<uint64_t[]>(word_count_);
        std::memcpy(heap_.get(), other.heap_.get(), word_count_ * sizeof(uint64_t));
    }
}

ComponentSet& ComponentSet::operator=(const ComponentSet& other)
{
    if (this != &other) {
        // The allocation happens in the local copy, so if it throws this set is unchanged. The
        // move that follows needs a move assignment operator to exist; without one it would call
        // this same function again without end.
        ComponentSet copy(other);
        *this = std::move(copy);
    }
    return *this;
}

uint32_t ComponentSet::count() const
{
    const uint64_t* w = words();
    uint32_t total = 0;
    for (uint32_t i = 0; i < word_count_; ++i)
        total += static_cast<uint32_t>(__builtin_popcountll(w[i]));
    return total;
}

// Returns UINT32_MAX both for an empty set and for one with several members, so a caller can
// compare the result with an index directly.
uint32_t ComponentSet::single() const
{
    if (count() != 1)
        return UINT32_MAX;
    uint32_t found = UINT32_MAX;
    for_each([&](uint32_t index) { found = index; });
    return found;
}

void ComponentSet::clear()
{
    std::memset(words(), 0, word_count_ * sizeof(uint64_t));
}

// Classifies the range [start, end) of the pattern. A range that names no element gives false and
// leaves `out` untouched; a leading '/' or the gap in "a//b" produces such an empty range.
bool GlobWalker::make_component(std::string_view pattern, uint32_t start, uint32_t end, Component& out)
{
    if (end <= start)
        return false;
    std::string_view text = pattern.substr(start, end - start);
    // A lone separator (the pattern "/", or the last of "a//") names no element.
    if (text == "/")
        return false;
    out.start = start;
    out.length = end - start;
    // Can only be set on the last component, because init leaves the other separators out of the
    // ranges it passes: "a/b/" gives "a" and "b/".
    out.trailing_separator = text.back() == '/';
    if (text == "..") {
        out.kind = ComponentKind::dot_dot;
    } else if (text == ".") {
        out.kind = ComponentKind::dot;
    } else {
        bool magic = false;
        for (char c : text) {
            if (is_magic(c)) {
                magic = true;
                break;
            }
        }
        if (!magic) {
            out.kind = ComponentKind::literal;
        } else if (text == "*") {
            out.kind = ComponentKind::star;
        } else if (text == "**") {
            // This kind is for a plain suffix that match_component can test with ends_with. "*.ts"
            // qualifies, while "*.{js,ts}" is caught by the search from index 2 and "*." is too
            // short, so both become patterns.
            out.kind = ComponentKind::double_star;
        } else if (text.size() > 2 && text[0] == '*' && text[1] == '.' && text.find_first_of("?[{*", 2) == std::string_view::npos) {
            out.kind = ComponentKind::star_ext;
        } else {
            out.kind = ComponentKind::pattern;
        }
    }
    return true;
}

GlobWalker GlobWalker::init(std::string_view pattern, std::string_view cwd, bool dot, bool absolute, bool follow_symlinks,
    bool error_on_broken_symlinks, bool only_files)
{
    GlobWalker walker;
    walker.pattern_.assign(pattern);
    walker.cwd_.assign(cwd);
    walker.path_buffer_ = std::make_unique<char[]>(path_buffer_size);
    walker.dot = dot;
    walker.absolute = absolute;
    walker.follow_symlinks = follow_symlinks;
    walker.error_on_broken_symlinks = error_on_broken_symlinks;
    walker.only_files = only_files;

    // Components store offsets into pattern_ rather than views, so they stay correct when the
    // walker is moved.
    const std::string_view text = walker.pattern_;
    const uint32_t length = static_cast<uint32_t>(text.size());
    bool all_literal = true;
    // Adds one component and, as long as the pattern has been literal from its start, extends the
    // prefix that run opens in one step.
    auto append = [&](uint32_t start, uint32_t end) {
        Component component;
        if (!make_component(text, start, end, component))
            return;
        walker.components_.push_back(component);
        if (!all_literal)
            return;
        if (component.kind != ComponentKind::literal) {
            all_literal = false;
            return;
        }
        const uint32_t past = component.start + component.length + (component.trailing_separator ? 0 : 1);
        walker.literal_prefix_end_ = past < length ? past : length;
        walker.literal_prefix_index_ = static_cast<uint32_t>(walker.components_.size() - 1);
    };
    // A '/' cannot sit inside a multi-byte UTF-8 sequence, so a byte scan splits correctly.
    uint32_t start = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (text[i] != '/')
            continue;
        if (i + 1 == length) {
            append(start, length);
            start = length;
        } else {
            append(start, i);
            start = i + 1;
        }
    }
    // The loop closes a component only at a separator, so text after the last one is added here.
    // After a final '/' start equals length and nothing is left.
    if (start < length)
        append(start, length);
    if (all_literal && !walker.components_.empty() && walker.components_.back().trailing_separator)
        walker.literal_prefix_index_ = static_cast<uint32_t>(walker.components_.size());
    return walker;
}

GlobWalker::~GlobWalker() = default;

// The stored length includes a trailing separator, which is cut here because entry names carry
// none.
std::string_view GlobWalker::component_text(const Component& component) const
{
    return std::string_view(pattern_).substr(component.start, component.length - (component.trailing_separator ? 1 : 0));
}

bool GlobWalker::match_component(const Component& component, std::string_view name) const
{
    // The dot and ignore checks come before the kind, so with dot off a hidden name fails even
    // against an equal literal.
    if (!dot && !name.empty() && name[0] == '.')
        return false;
    if (ignore_filter(name))
        return false;
    const std::string_view text = component_text(component);
    switch (component.kind) {
    case ComponentKind::star:
    case ComponentKind::double_star:
        return true;
    case ComponentKind::star_ext:
        // Dropping the '*' leaves the suffix with its dot, so "*.ts" tests for ".ts".
        return name.ends_with(text.substr(1));
    case ComponentKind::literal:
        return name == text;
    default:
        return is_match(match_path(text, name));
    }
}

// Advances the active components by one level: `child` holds those active inside the directory
// `name`, and `complete` says that the directory itself ends the pattern. A hidden or ignored
// directory gets an empty verdict, so the walk does not go below it.
DirectoryVerdict GlobWalker::eval_dir(const ComponentSet& set, std::string_view name) const
{
    const uint32_t n = static_cast<uint32_t>(components_.size());
    DirectoryVerdict verdict { ComponentSet(n), false };
    if ((!dot && !name.empty() && name[0] == '.') || ignore_filter(name))
        return verdict;
    // A run of "**" matches what its last member matches, so only the last one is kept.
    auto keep = [&](uint32_t index) {
        while (index + 1 < n && components_[index].kind == ComponentKind::double_star && components_[index + 1].kind == ComponentKind::double_star)
            ++index;
        verdict.child.add(index);
    };
    set.for_each([&](uint32_t g) {
        if (g >= n)
            return;
        const bool last = g + 1 == n;
        // A component other than "**" consumes exactly one level, so it hands over to the next one
        // or drops out.
        if (components_[g].kind != ComponentKind::double_star) {
            if (!match_component(components_[g], name))
                return;
            if (last)
                verdict.complete = true;
            else
                keep(g + 1);
            return;
        }
        // A final "**" matches this directory and stays active for the levels below.
        if (last) {
            verdict.complete = true;
            keep(g);
            return;
        }
        // "**" may stand for no level at all, so the component after it is tried on this name too.
        // If that fails, "**" absorbs the name and stays active.
        if (!match_component(components_[g + 1], name)) {
            keep(g);
            return;
        }
        if (g + 2 == n) {
            verdict.complete = true;
            keep(g);
            return;
        }
        keep(g + 2);
        if (components_[g + 2].kind != ComponentKind::double_star)
            keep(g);
    });
    return verdict;
}

bool GlobWalker::matches_file(const ComponentSet& set, std::string_view name) const
{
    const uint32_t n = static_cast<uint32_t>(components_.size());
    bool found = false;
    set.for_each([&](uint32_t g) {
        if (found || g >= n)
            return;
        const Component* compared = nullptr;
        if (g + 1 == n)
            compared = &components_[g];
        else if (components_[g].kind == ComponentKind::double_star && g + 2 == n && components_[g + 1].kind != ComponentKind::double_star)
            compared = &components_[g + 1];
        if (compared && !compared->trailing_separator && match_component(*compared, name))
            found = true;
    });
    return found;
}

// A cheap filter for entries whose final kind is still open. "**" accepts each name that passes
// the dot and ignore checks, so a name refused here would also get nothing from eval_dir or
// matches_file.
bool GlobWalker::matches_any(const ComponentSet& set, std::string_view name) const
{
    const uint32_t n = static_cast<uint32_t>(components_.size());
    bool found = false;
    set.for_each([&](uint32_t g) {
        if (!found && g < n && match_component(components_[g], name))
            found = true;
    });
    return found;
}

// Uses the same test as make_component, so text without glob syntax compiles to literal, "." and
// ".." components only.
bool has_glob_syntax(std::string_view text)
{
    for (char c : text) {
        if (is_magic(c))
            return true;
    }
    return false;
}

} // namespace kiv::glob
