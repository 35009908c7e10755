/*
 * Carries out the release side of records that own descriptors, malloc'ed text, engine string
 * references or files. Descriptor fields go through take_and_close into close_by_rule, which picks
 * the helper for the rule, while close_rule_applies only answers the question and closes nothing.
 * The record methods lean on presence flags (an engaged path, a tag, a non-empty list) to decide
 * what is still held.
 */
#include "sys/release_rules.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>

#include "base/panic.h"
#include "sys/syscalls.h"

namespace kiv {

bool close_rule_applies(CloseRule rule, Fd fd)
{
    // As unsigned, -1 becomes 4294967295, so `> 2` rules out only 0, 1 and 2. Rule A therefore
    // tests for none separately, and rule C answers true for negative values.
    const uint32_t as_unsigned = static_cast<uint32_t>(fd);
    switch (rule) {
    case CloseRule::A:
        return as_unsigned > 2 && fd != fd_none;
    case CloseRule::B:
        return fd != fd_none && fd != AT_FDCWD;
    case CloseRule::C:
        return as_unsigned > 2;
    }
    return false;
}

void close_by_rule(CloseRule rule, Fd fd)
{
    // The descriptor helpers call close once and never retry it: Linux releases the descriptor even
    // when close reports EINTR. Failures are dropped.
    switch (rule) {
    case CloseRule::A:
        fd::close_unless_stdio(fd);
        break;
    case CloseRule::B:
        fd::close_if_valid(fd);
        break;
    case CloseRule::C:
        (void)fd::close_non_stdio(fd);
        break;
    }
}

namespace engine_string {

namespace {
Destroyer destroyer = nullptr;
}

void set_destroyer(Destroyer destroy) { destroyer = destroy; }

void deref(EngineStringImpl* impl)
{
    if (impl == nullptr)
        return;
    auto* word = reinterpret_cast<uint32_t*>(impl);
    // A word of 4 drops to 2 and the string lives on; an old value of 2 means this was the last
    // reference. Acquire-release ordering makes other threads' earlier writes visible to the one
    // that destroys.
    uint32_t old_value = __atomic_fetch_sub(word, 2u, __ATOMIC_ACQ_REL);
    if (old_value != 2)
        return;
    if (destroyer == nullptr)
        panic_with_message("engine string released to zero without the engine");
    destroyer(impl);
}

} // namespace engine_string

void Utf8SliceOrString::drop()
{
    // The copies are needed because the reset below overwrites all fields, including the tag that
    // selects the release.
    Tag held_tag = tag;
    const char* held_bytes = bytes;
    size_t held_capacity = capacity;
    EngineStringImpl* held_impl = string_impl;
    *this = Utf8SliceOrString{};
    switch (held_tag) {
    case owned:
        if (held_capacity != 0)
            std::free(const_cast<char*>(held_bytes));
        break;
    case engine_string:
        engine_string::deref(held_impl);
        break;
    case borrowed:
        break;
    }
}

void zero_secret(char* bytes, size_t length)
{
    if (bytes != nullptr && length != 0)
        explicit_bzero(bytes, length);
}

void zero_and_free_secret(char*& bytes, size_t& length)
{
    char* held = bytes;
    size_t held_length = length;
    bytes = nullptr;
    length = 0;
    if (held == nullptr || held_length == 0)
        return;
    zero_secret(held, held_length);
    std::free(held);
}

void DescriptorTriple::release()
{
    for (Fd& fd : fds)
        take_and_close(CloseRule::B, fd);
}

void TempFile::release()
{
    if (!path)
        return;
    std::string held = std::move(*path);
    // Moving the string out leaves the optional engaged; this reset is what marks the record
    // released.
    path.reset();
    take_and_close(CloseRule::A, fd);
    if (!held.empty())
        sys::unlink_quiet(held.c_str());
}

void OpenFile::release()
{
    // `held` lives until the function returns, so the path text is freed after the descriptor is
    // closed.
    std::optional<std::string> held = std::move(path);
    path.reset();
    if (!held)
        return;
    take_and_close(CloseRule::A, fd);
}

void PathOrDescriptor::release()
{
    // An engaged path decides the case alone: `fd` is then neither closed nor cleared.
    if (path) {
        path.reset();
        destination = std::string();
        return;
    }
    take_and_close(CloseRule::A, fd);
}

void BufferedFdList::clear()
{
    std::vector<Item> taken;
    taken.swap(items);
    for (Item& item : taken) {
        take_and_close(CloseRule::C, item.fd);
        item.buffer.reset();
    }
    // Clearing keeps the vector's capacity. The swap back is skipped if `items` gained entries
    // during the loop, which would otherwise be destroyed with `taken`.
    taken.clear();
    if (items.empty())
        items.swap(taken); // keep the storage for the next round
}

} // namespace kiv
