#pragma once
// Pieces of text with their total length, joined into one buffer at the end. The joiner also
// counts the pieces that contain a watched byte sequence and remembers whether the text so far
// ends without a line feed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/byte_list.h"

namespace kiv {

class StringJoiner {
public:
    // One piece: an owner word of 0 means the bytes are borrowed and outlive the joiner; any other
    // value means the joiner owns them (mi_malloc storage) and frees them when it joins.
    struct Piece {
        uintptr_t owner = 0;
        const char* ptr = nullptr;
        size_t len = 0;

        std::string_view view() const { return {ptr, len}; }
    };

    StringJoiner() = default;
    // Watches `needle` (borrowed; empty means none).
    explicit StringJoiner(std::string_view needle) : needle_(needle) {}
    StringJoiner(const StringJoiner&) = delete;
    StringJoiner& operator=(const StringJoiner&) = delete;
    ~StringJoiner() { free_pieces(); }

    void push(Piece piece);
    // A piece the caller keeps alive until `done`; empty text is ignored.
    void push_static(std::string_view text);
    // A piece copied into the joiner; empty text is ignored.
    void push_copy(std::string_view text);
    // A piece whose storage (from mi_malloc) the joiner takes over and frees.
    void push_owned(char* text, size_t length);

    size_t len() const { return len_; }
    uint32_t needle_count() const { return needle_count_; }
    // True when the last non-empty piece pushed does not end with a line feed.
    bool needs_newline() const { return needs_newline_; }
    std::optional<char> last_byte() const;
    // The joined text, in one buffer of the exact size; the joiner is left empty. No pieces: an
    // empty result without storage.
    ByteList done();
    // As done, with `end` after the pieces; no pieces: a copy of `end`.
    ByteList done_with_end(std::string_view end);

private:
    void free_pieces();

    std::vector<Piece> pieces_;
    std::string_view needle_;
    uint32_t needle_count_ = 0;
    bool needs_newline_ = false;
    size_t len_ = 0;
};

} // namespace kiv
