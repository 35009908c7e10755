#pragma once
// The set of containers on the path from the top value to the one being printed (the circular
// check of the console formatter and of the test runner's pretty formatter), and a per-thread pool
// of them: nested formatters (a custom inspect method that inspects) each take their own.

#include <unordered_set>
#include <vector>

#include "engine/js_value.h"

namespace kiv {

// The containers on the path from the top value to the one being printed. The path is short, so a
// list searched from its end serves; a hash index is added once it grows long.
class VisitedSet {
public:
    // True when it was absent (and is now present).
    bool insert(EncodedJSValue value)
    {
        if (contains(value))
            return false;
        entries_.push_back(value);
        if (!index_.empty() || entries_.size() > index_threshold) {
            if (index_.empty())
                index_.insert(entries_.begin(), entries_.end());
            else
                index_.insert(value);
        }
        return true;
    }
    bool contains(EncodedJSValue value) const
    {
        if (!index_.empty())
            return index_.contains(value);
        for (size_t i = entries_.size(); i > 0; i--) {
            if (entries_[i - 1] == value)
                return true;
        }
        return false;
    }
    bool remove(EncodedJSValue value)
    {
        for (size_t i = entries_.size(); i > 0; i--) {
            if (entries_[i - 1] == value) {
                entries_.erase(entries_.begin() + static_cast<ptrdiff_t>(i - 1));
                if (!index_.empty())
                    index_.erase(value);
                return true;
            }
        }
        return false;
    }
    void clear(bool free_storage)
    {
        entries_.clear();
        index_.clear();
        if (free_storage) {
            entries_.shrink_to_fit();
            index_ = {};
        }
    }
    size_t capacity() const { return entries_.capacity(); }

private:
    static constexpr size_t index_threshold = 32;
    std::vector<EncodedJSValue> entries_;
    std::unordered_set<EncodedJSValue> index_;
};

VisitedSet* acquire_visited();
// Cleared (its storage freed when it grew large) and kept for the next taker, or freed.
void give_back_visited(VisitedSet* set);

}  // namespace kiv
