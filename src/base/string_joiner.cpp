/*
 * Gathers pieces in order with a running total length, then copies them into one buffer reserved
 * up front. The borrowing, copying and owning entry points all go through one function that
 * updates the length, the needle count and the line-feed flag. Joining frees owned storage as it
 * goes and empties the list, so the destructor has nothing left to free.
 */
#include "base/string_joiner.h"

#include <cstring>
#include <mimalloc.h>

#include "base/panic.h"
#include "base/simd_strings.h"

namespace kiv {

void StringJoiner::push(Piece piece)
{
    len_ += piece.len;
    // A piece counts once however many matches it holds, and a needle split over two pieces is
    // missed: "ab" then "c" does not count for "bc".
    if (!needle_.empty() && piece.len >= needle_.size()) {
        const bool found = needle_.size() == 1
            ? simd_strings::index_of_char(piece.ptr, piece.len, needle_[0]) != piece.len
            : simd_strings::index_of_substring(piece.ptr, piece.len, needle_.data(), needle_.size()) != nullptr;
        if (found)
            needle_count_++;
    }
    if (piece.len > 0)
        needs_newline_ = piece.ptr[piece.len - 1] != '\n';
    pieces_.push_back(piece);
}

void StringJoiner::push_static(std::string_view text)
{
    if (text.empty())
        return;
    push({0, text.data(), text.size()});
}

void StringJoiner::push_copy(std::string_view text)
{
    if (text.empty())
        return;
    auto* copy = static_cast<char*>(mi_malloc(text.size()));
    if (!copy)
        out_of_memory();
    std::memcpy(copy, text.data(), text.size());
    push({reinterpret_cast<uintptr_t>(copy), copy, text.size()});
}

void StringJoiner::push_owned(char* text, size_t length)
{
    // No piece is stored for empty text, so its storage must be freed here.
    if (length == 0) {
        mi_free(text);
        return;
    }
    push({reinterpret_cast<uintptr_t>(text), text, length});
}

std::optional<char> StringJoiner::last_byte() const
{
    // Empty pieces can arrive through `push` directly, so they are stepped over.
    for (auto it = pieces_.rbegin(); it != pieces_.rend(); ++it) {
        if (it->len > 0)
            return it->ptr[it->len - 1];
    }
    return std::nullopt;
}

ByteList StringJoiner::done()
{
    return done_with_end({});
}

ByteList StringJoiner::done_with_end(std::string_view end)
{
    if (pieces_.empty())
        return end.empty() ? ByteList() : ByteList(end);
    const size_t total = len_;
    len_ = 0;
    ByteList out = ByteList::with_capacity(total + end.size());
    for (const Piece& piece : pieces_) {
        out.append(piece.view());
        if (piece.owner != 0)
            mi_free(reinterpret_cast<void*>(piece.owner));
    }
    // The needle count and the line-feed flag keep their values after a join.
    pieces_.clear();
    out.append(end);
    return out;
}

void StringJoiner::free_pieces()
{
    for (const Piece& piece : pieces_) {
        if (piece.owner != 0)
            mi_free(reinterpret_cast<void*>(piece.owner));
    }
    pieces_.clear();
    len_ = 0;
}

} // namespace kiv
