#pragma once
// Process-wide stores of interned strings. Texts live until the process exits, so views into them
// stay valid everywhere; each store has its own lock and stores never nest their locks.

#include <cstdint>
#include <string_view>

namespace kiv::resolver {

// A store of interned byte strings, deduplicated by content.
class StringStore {
public:
    StringStore();
    StringStore(const StringStore&) = delete;
    StringStore& operator=(const StringStore&) = delete;

    // The store's copy of `text` (the same view for equal texts).
    std::string_view intern(std::string_view text);
    // The store's copy when `text` was interned before.
    bool contains(std::string_view text);
    uint64_t count();

private:
    struct Impl;
    Impl* impl_;
};

// Absolute paths (candidates that were found, directory paths, cached entry paths).
struct PathStore {
    static StringStore& instance();
    static std::string_view intern(std::string_view text) { return instance().intern(text); }
};
// Real paths of symbolic links and other joined paths.
struct FileNameStore {
    static StringStore& instance();
    static std::string_view intern(std::string_view text) { return instance().intern(text); }
};

} // namespace kiv::resolver
