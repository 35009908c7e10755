#pragma once
// The frames between the runtime and its WebKit host child, over one Unix stream socket pair: a
// 9-byte header (payload length, view id, kind; little-endian, unpadded) and the payload. Ops go
// to the host, replies and events come back; both sides read and write frames with the code here.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kiv::wk {

enum class HostOp : uint8_t {
    create_view = 1,
    navigate = 2,
    evaluate = 3,
    screenshot = 4,
    close_view = 5,
    resize = 6,
    go_back = 7,
    go_forward = 8,
    reload = 9,
    click = 10,
    type = 11,
    press = 12,
    scroll = 13,
    click_selector = 14,
    scroll_to_selector = 15,
};

enum class HostReply : uint8_t {
    navigate_done = 2,
    navigate_failed = 3,
    evaluate_result = 4,
    evaluate_failed = 5,
    screenshot_ready = 6,
    screenshot_failed = 7,
    operation_done = 8,
    operation_failed = 9,
    navigated = 10,
    navigation_failed = 11,
    console_message = 12,
};

// Key indexes of the Press op; 0 is a single character carried as a string.
enum class KeyIndex : uint8_t {
    character = 0, enter, tab, space, backspace, delete_key, escape, arrow_left, arrow_right, arrow_up,
    arrow_down, home, end, page_up, page_down,
};
inline constexpr uint8_t key_index_count = 15;

// The key index of a key name ("Enter", "ArrowLeft", ...), or nothing for any other text.
std::optional<KeyIndex> key_index_of(std::string_view name);

inline constexpr size_t frame_header_size = 9;
inline constexpr uint32_t max_frame_length = 0x3FFFFFFF;
// Default JPEG quality when a Screenshot op carries none.
inline constexpr uint8_t default_screenshot_quality = 80;

struct Frame {
    uint32_t view_id = 0;
    uint8_t kind = 0;
    std::span<const uint8_t> payload;
};

// Bytes received and not yet consumed; frames are read in place.
class FrameReader {
public:
    enum class Status : uint8_t { frame, need_more, corrupt };

    void append(const uint8_t* bytes, size_t length) { buffer_.insert(buffer_.end(), bytes, bytes + length); }
    // Free space for a read of up to `length` bytes straight into the buffer; `commit` keeps what
    // the read filled.
    uint8_t* reserve(size_t length);
    void commit(size_t filled) { buffer_.resize(reserved_from_ + filled); }

    // The next complete frame, valid until the next call to `compact`, `append` or `reserve`.
    Status next(Frame& frame);
    // Drops the consumed frames, keeping a partial one for the next read.
    void compact();
    void clear();

private:
    std::vector<uint8_t> buffer_;
    size_t consumed_ = 0;
    size_t reserved_from_ = 0;
};

// Reads the fields of a payload in order; reads past the end give 0, and strings follow the
// protocol's rule (a missing length gives the empty string, an overlong one gives no string).
class PayloadReader {
public:
    explicit PayloadReader(std::span<const uint8_t> payload) : data_(payload.data()), size_(payload.size()) {}

    size_t remaining() const { return size_ - position_; }
    uint8_t u8();
    uint32_t u32();
    float f32();
    std::optional<std::string_view> string();

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// Builds one payload.
class PayloadWriter {
public:
    PayloadWriter& u8(uint8_t value)
    {
        bytes_.push_back(value);
        return *this;
    }
    PayloadWriter& u32(uint32_t value);
    PayloadWriter& f32(float value);
    PayloadWriter& string(std::string_view text);
    std::span<const uint8_t> bytes() const { return bytes_; }
    void clear() { bytes_.clear(); }

private:
    std::vector<uint8_t> bytes_;
};

// Frames waiting for a non-blocking descriptor to become writable. A frame is tried with one
// writev when nothing waits before it, so a reply normally costs one system call and frames never
// interleave.
class FrameWriter {
public:
    enum class Result : uint8_t { written, queued, failed };

    // `queued` means bytes wait: the caller watches the descriptor for writability and calls
    // `flush`. `failed` is a write error other than EAGAIN; the frame is dropped.
    Result send(int fd, uint32_t view_id, uint8_t kind, std::span<const uint8_t> payload);
    // Writes what waits; true when nothing is left.
    bool flush(int fd);
    bool empty() const { return pending_.size() == flushed_; }
    void clear();

private:
    std::vector<uint8_t> pending_;
    size_t flushed_ = 0;
};

void write_header(uint8_t (&header)[frame_header_size], uint32_t length, uint32_t view_id, uint8_t kind);

}  // namespace kiv::wk
