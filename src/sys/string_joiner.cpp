/*
 * Collects text pieces in order and joins them into one buffer reserved from the running total.
 * Each piece records whether its storage has to be freed, so borrowed and mi_malloc'ed text share
 * one list. Empty text is never stored.
 */
#include "sys/string_joiner.h"

#include <cstring>
#include <mimalloc.h>

#include "sys/panic.h"

namespace kiv {

void StringJoiner::push_static(std::string_view text)
{
    if (text.empty())
        return;
    pieces_.push_back({text.data(), text.size(), false});
    len_ += text.size();
}

void StringJoiner::push_copy(std::string_view text)
{
    if (text.empty())
        return;
    auto* copy = static_cast<char*>(mi_malloc(text.size()));
    if (!copy)
        out_of_memory();
    std::memcpy(copy, text.data(), text.size());
    pieces_.push_back({copy, text.size(), true});
    len_ += text.size();
}

void StringJoiner::push_owned(char* text, size_t length)
{
    if (length == 0) {
        mi_free(text);
        return;
    }
    pieces_.push_back({text, length, true});
    len_ += length;
}

std::optional<char> StringJoiner::last_byte() const
{
    if (pieces_.empty())
        return std::nullopt;
    const Piece& last = pieces_.back();
    // Every push drops empty text, so len is at least 1 and the subtraction cannot wrap.
    return last.ptr[last.len - 1];
}

ByteList StringJoiner::done()
{
    ByteList out = ByteList::with_capacity(len_);
    for (const Piece& piece : pieces_)
        out.append(std::string_view(piece.ptr, piece.len));
    // Runs after the copy, because the pieces' storage is still being read until then.
    free_pieces();
    return out;
}

void StringJoiner::free_pieces()
{
    for (const Piece& piece : pieces_) {
        if (piece.owned)
            mi_free(const_cast<char*>(piece.ptr));
    }
    pieces_.clear();
    len_ = 0;
}

} // namespace kiv
