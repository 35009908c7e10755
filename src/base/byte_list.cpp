/*
 * Moves, frees and fills the list's storage; growth may relocate the bytes, so it invalidates
 * earlier pointers and views.
 */
#include "base/byte_list.h"

#include <mimalloc.h>

#include "base/panic.h"
#include "base/simdutf.h"

namespace kiv {

void ByteList::grow_to(size_t capacity)
{
    auto* grown = static_cast<char*>(mi_realloc(ptr_, capacity));
    if (!grown)
        out_of_memory();
    ptr_ = grown;
    cap_ = capacity;
}

void ByteList::free_storage()
{
    if (ptr_)
        mi_free(ptr_);
}

void ByteList::append_latin1(const char* latin1, size_t length)
{
    if (length == 0)
        return;
    // Reserves at least the converted size first, because ptr_ may change here: Latin-1 E9 needs
    // two bytes, C3 A9.
    ensure_unused_capacity(simdutf::utf8_length_from_latin1(latin1, length));
    len_ += simdutf::convert_latin1_to_utf8(latin1, length, ptr_ + len_);
}

} // namespace kiv
