#include "module/loaders/shared_module_text.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include <wtf/text/ExternalStringImpl.h>
#include <wtf/text/WTFString.h>

#include "base/hash_functions.h"
#include "base/strings.h"
#include "engine/kiv_string.h"

namespace kiv::module_loader {

namespace {

struct Table;

struct Entry {
    uint32_t hash;
    char* bytes;
    size_t size;
    WTF::StringImpl* string; // not counted: the string removes the entry when it goes
    Table* table;
};

struct Table {
    // Entries go when their strings are released, which may be from a collection's sweep.
    std::mutex lock;
    std::unordered_multimap<uint32_t, Entry*> entries;
};

// Kept for the thread's lifetime and after: a string may outlive its thread's last use of it.
Table& table()
{
    thread_local Table* table = new Table;
    return *table;
}

void remove(Entry* entry)
{
    {
        std::lock_guard guard(entry->table->lock);
        auto [first, last] = entry->table->entries.equal_range(entry->hash);
        for (auto it = first; it != last; ++it) {
            if (it->second == entry) {
                entry->table->entries.erase(it);
                break;
            }
        }
    }
    std::free(entry->bytes);
    delete entry;
}

WTF::String from_utf8(std::string_view text)
{
    return WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

} // namespace

WTF::String shared_module_text(std::string_view printed)
{
    if (printed.empty() || printed.size() > max_latin1_length || !strings::is_all_ascii(printed))
        return from_utf8(printed);
    // Equal hashes are not enough: a collision would hand one module another's code.
    const uint32_t hash = hash::xxhash32(0, printed);
    Table& own = table();
    std::lock_guard guard(own.lock);
    auto [first, last] = own.entries.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        Entry* entry = it->second;
        if (entry->size == printed.size() && !std::memcmp(entry->bytes, printed.data(), printed.size()))
            return WTF::String(entry->string);
    }
    char* copy = static_cast<char*>(std::malloc(printed.size()));
    if (!copy)
        return from_utf8(printed);
    std::memcpy(copy, printed.data(), printed.size());
    auto* entry = new Entry { hash, copy, printed.size(), nullptr, &own };
    WTF::Ref<WTF::ExternalStringImpl> string = WTF::ExternalStringImpl::create(std::span(reinterpret_cast<const LChar*>(copy), printed.size()),
        [entry](WTF::ExternalStringImpl*, void*, unsigned) { remove(entry); });
    entry->string = string.ptr();
    own.entries.emplace(hash, entry);
    return WTF::String(WTF::Ref<WTF::StringImpl>(WTFMove(string)));
}

size_t shared_module_text_count()
{
    Table& own = table();
    std::lock_guard guard(own.lock);
    return own.entries.size();
}

} // namespace kiv::module_loader
