#pragma once
// The use counts of the part being visited, in first-use order. A file visited as one part counts
// every symbol it uses here, so a hashed index missed the cache on nearly every use of a large file:
// symbols are dense, and a list parallel to the symbol table gives each one its position at once.
// A reference the list cannot hold (another tag, or a slot taken by a reference of another source)
// falls back to a hashed index.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "toolchain/parser/ordered_map.h"
#include "toolchain/ref.h"

namespace kiv::parser {

class SymbolUseMap {
public:
    size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }
    const std::vector<Ref>& keys() const { return keys_; }
    const std::vector<uint32_t>& values() const { return values_; }
    void reserve(size_t count)
    {
        keys_.reserve(count);
        values_.reserve(count);
    }

    // Empties the map in time of its size, keeping every list's capacity.
    void clear()
    {
        for (const Ref key : keys_)
            if (key.tag() == Ref::Tag::symbol && key.inner_index() < dense_.size())
                dense_[key.inner_index()] = 0;
        keys_.clear();
        values_.clear();
        others_.clear();
    }
    uint32_t* get(Ref key)
    {
        const int64_t at = find(key);
        return at < 0 ? nullptr : &values_[size_t(at)];
    }
    // The count of `key`, appended as 0 when absent; `found` says which.
    uint32_t& get_or_put(Ref key, bool& found)
    {
        // The common case in place: a symbol of this source whose slot answers alone (taken by
        // it, or free while no reference went to the hashed index).
        if (key.tag() == Ref::Tag::symbol && key.inner_index() < dense_.size()) {
            uint32_t& slot = dense_[key.inner_index()];
            if (slot != 0 && keys_[slot - 1].key() == key.key()) {
                found = true;
                return values_[slot - 1];
            }
            if (slot == 0 && others_.empty()) {
                found = false;
                keys_.push_back(key);
                values_.push_back(0);
                slot = uint32_t(keys_.size());
                return values_.back();
            }
        }
        const int64_t at = find(key);
        found = at >= 0;
        if (found)
            return values_[size_t(at)];
        keys_.push_back(key);
        values_.push_back(0);
        set_position(key, uint32_t(keys_.size()));
        return values_.back();
    }
    // The last entry takes the removed one's place.
    bool swap_remove(Ref key)
    {
        const int64_t at = find(key);
        if (at < 0)
            return false;
        const size_t position = size_t(at);
        const size_t last = keys_.size() - 1;
        clear_position(key);
        if (position != last) {
            const Ref moved = keys_[last];
            keys_[position] = moved;
            values_[position] = values_[last];
            set_position(moved, uint32_t(position + 1));
        }
        keys_.pop_back();
        values_.pop_back();
        return true;
    }

private:
    // A non-zero slot always holds the position of a present entry of that symbol index.
    const uint32_t* dense_slot(Ref key) const
    {
        if (key.tag() != Ref::Tag::symbol || key.inner_index() >= dense_.size())
            return nullptr;
        return &dense_[key.inner_index()];
    }
    int64_t find(Ref key) const
    {
        if (const uint32_t* slot = dense_slot(key); slot && *slot != 0 && keys_[*slot - 1].key() == key.key())
            return int64_t(*slot - 1);
        if (others_.empty())
            return -1;
        const uint32_t* position = others_.get(key);
        return position ? int64_t(*position - 1) : -1;
    }
    // `key` is now at `position` (1-based); keys_ still holds it at any earlier position.
    void set_position(Ref key, uint32_t position)
    {
        if (key.tag() == Ref::Tag::symbol) {
            const size_t index = key.inner_index();
            if (index >= dense_.size())
                dense_.resize(std::max(index + 1, dense_.size() * 2), 0);
            uint32_t& slot = dense_[index];
            if (slot == 0 || keys_[slot - 1].key() == key.key()) {
                slot = position;
                return;
            }
        }
        others_.put(key, position);
    }
    void clear_position(Ref key)
    {
        if (key.tag() == Ref::Tag::symbol && key.inner_index() < dense_.size()) {
            uint32_t& slot = dense_[key.inner_index()];
            if (slot != 0 && keys_[slot - 1].key() == key.key()) {
                slot = 0;
                return;
            }
        }
        others_.swap_remove(key);
    }

    std::vector<Ref> keys_;
    std::vector<uint32_t> values_;
    std::vector<uint32_t> dense_; // by symbol index: position in keys_ + 1
    RefMap<uint32_t> others_;     // references without a dense slot of their own: position + 1
};

} // namespace kiv::parser
