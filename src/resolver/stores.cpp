/*
 * Keeps one permanent copy of each distinct text in memory chunks. intern() looks the text up
 * under the lock and, when it is new, has Impl::copy place it and puts the resulting view in the
 * set, so the set's keys point into the chunks. Placed texts are not moved or freed, which lets
 * views be handed out without owners.
 */
#include "resolver/stores.h"

#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

#include "sys/locks.h"

namespace kiv::resolver {

namespace {
constexpr size_t chunk_size = 64 * 1024;
}

struct StringStore::Impl {
    Mutex lock;
    std::unordered_set<std::string_view> texts;
    std::vector<std::unique_ptr<char[]>> chunks;
    char* free = nullptr;
    size_t left = 0;

    std::string_view copy(std::string_view text)
    {
        if (text.size() > left) {
            // A text over 16384 bytes that does not fit gets a chunk of its own, so the free rest
            // of the current chunk stays in use. A smaller one starts a new chunk.
            const size_t size = text.size() > chunk_size / 4 ? text.size() : chunk_size;
            chunks.push_back(std::make_unique_for_overwrite<char[]>(size));
            if (size == chunk_size) {
                free = chunks.back().get();
                left = size;
            } else {
                std::memcpy(chunks.back().get(), text.data(), text.size());
                return std::string_view(chunks.back().get(), text.size());
            }
        }
        std::memcpy(free, text.data(), text.size());
        std::string_view placed(free, text.size());
        free += text.size();
        left -= text.size();
        return placed;
    }
};

StringStore::StringStore() : impl_(new Impl) {}

std::string_view StringStore::intern(std::string_view text)
{
    std::lock_guard guard(impl_->lock);
    if (auto it = impl_->texts.find(text); it != impl_->texts.end())
        return *it;
    std::string_view placed = impl_->copy(text);
    // The key must be the placed view, since `text` may die after the call.
    impl_->texts.insert(placed);
    return placed;
}

bool StringStore::contains(std::string_view text)
{
    std::lock_guard guard(impl_->lock);
    return impl_->texts.contains(text);
}

uint64_t StringStore::count()
{
    std::lock_guard guard(impl_->lock);
    return impl_->texts.size();
}

// Never destroyed: interned views must outlive every static destructor that may still read them.
StringStore& PathStore::instance()
{
    static StringStore* store = new StringStore;
    return *store;
}

StringStore& FileNameStore::instance()
{
    static StringStore* store = new StringStore;
    return *store;
}

} // namespace kiv::resolver
