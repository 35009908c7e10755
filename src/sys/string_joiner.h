#pragma once
// Pieces of text with their total length, joined into one buffer at the end.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "sys/byte_list.h"

namespace kiv {

class StringJoiner {
public:
    StringJoiner() = default;
    StringJoiner(const StringJoiner&) = delete;
    StringJoiner& operator=(const StringJoiner&) = delete;
    ~StringJoiner() { free_pieces(); }

    // A piece the caller keeps alive until `done`.
    void push_static(std::string_view text);
    // A piece copied into the joiner.
    void push_copy(std::string_view text);
    // A piece whose storage (from mi_malloc) the joiner takes over and frees.
    void push_owned(char* text, size_t length);

    size_t len() const { return len_; }
    std::optional<char> last_byte() const;
    // The joined text; the joiner is left empty.
    ByteList done();

private:
    struct Piece {
        const char* ptr;
        size_t len;
        bool owned;
    };
    void free_pieces();

    std::vector<Piece> pieces_;
    size_t len_ = 0;
};

} // namespace kiv
