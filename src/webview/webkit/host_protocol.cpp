// Frame reading and writing shared by the runtime and the WebKit host.

#include "webview/webkit/host_protocol.h"

#include <cerrno>
#include <sys/uio.h>
#include <unistd.h>

namespace kiv::wk {

namespace {

// Turns bytes from the socket into frames and fields, and fields into bytes for it. Received bytes
// gather in FrameReader, whose next hands out frames as views into its buffer; PayloadReader then
// takes a payload apart field by field, and compact drops what was consumed. In the other
// direction PayloadWriter builds a payload and FrameWriter sends it, queueing what the descriptor
// does not take until flush. Numbers are copied in the machine's own byte order and without
// alignment needs.
uint32_t load_u32(const uint8_t* bytes)
{
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

struct KeyName {
    std::string_view name;
    KeyIndex index;
};

constexpr KeyName key_names[] = {
    { "Enter", KeyIndex::enter }, { "Tab", KeyIndex::tab }, { "Space", KeyIndex::space },
    { "Backspace", KeyIndex::backspace }, { "Delete", KeyIndex::delete_key }, { "Escape", KeyIndex::escape },
    { "ArrowLeft", KeyIndex::arrow_left }, { "ArrowRight", KeyIndex::arrow_right }, { "ArrowUp", KeyIndex::arrow_up },
    { "ArrowDown", KeyIndex::arrow_down }, { "Home", KeyIndex::home }, { "End", KeyIndex::end },
    { "PageUp", KeyIndex::page_up }, { "PageDown", KeyIndex::page_down },
};

}  // namespace

std::optional<KeyIndex> key_index_of(std::string_view name)
{
    for (const KeyName& key : key_names) {
        if (key.name == name)
            return key.index;
    }
    return std::nullopt;
}

void write_header(uint8_t (&header)[frame_header_size], uint32_t length, uint32_t view_id, uint8_t kind)
{
    // On a little-endian machine, length 5, view 2 and kind 1 give 05 00 00 00 02 00 00 00 01.
    std::memcpy(header, &length, 4);
    std::memcpy(header + 4, &view_id, 4);
    header[8] = kind;
}

uint8_t* FrameReader::reserve(size_t length)
{
    // The reserved bytes count as content until commit cuts them off, so next must not run in
    // between. With 10 bytes held and a length of 100 the buffer grows to 110, and commit(3)
    // leaves 13.
    reserved_from_ = buffer_.size();
    buffer_.resize(reserved_from_ + length);
    return buffer_.data() + reserved_from_;
}

FrameReader::Status FrameReader::next(Frame& frame)
{
    size_t available = buffer_.size() - consumed_;
    if (available < frame_header_size)
        return Status::need_more;
    const uint8_t* head = buffer_.data() + consumed_;
    uint32_t length = load_u32(head);
    // Checked before waiting for the payload, so an impossible length is reported at once. Nothing
    // is consumed, and another call gives the same answer.
    if (length > max_frame_length)
        return Status::corrupt;
    // The subtraction cannot wrap, as a whole header is known to be there. With 20 bytes
    // available, 11 are left for the payload: a length of 11 is complete, 12 has to wait.
    if (available - frame_header_size < length)
        return Status::need_more;
    frame.view_id = load_u32(head + 4);
    frame.kind = head[8];
    frame.payload = { head + frame_header_size, length };
    consumed_ += frame_header_size + length;
    return Status::frame;
}

void FrameReader::compact()
{
    if (consumed_ == 0)
        return;
    // Moves the unread tail to the front, which is why it is worth calling once after a run of
    // frames and not after each.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed_));
    consumed_ = 0;
}

void FrameReader::clear()
{
    // Swapping with an empty vector gives the memory back, where clear would keep the capacity.
    std::vector<uint8_t>().swap(buffer_);
    consumed_ = 0;
    reserved_from_ = 0;
}

uint8_t PayloadReader::u8()
{
    if (remaining() < 1) {
        position_ = size_;
        return 0;
    }
    return data_[position_++];
}

uint32_t PayloadReader::u32()
{
    if (remaining() < 4) {
        // One to three leftover bytes are skipped, so a later u8 does not take part of a cut-off
        // number for its own field.
        position_ = size_;
        return 0;
    }
    uint32_t value = load_u32(data_ + position_);
    position_ += 4;
    return value;
}

float PayloadReader::f32()
{
    uint32_t bits = u32();
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

std::optional<std::string_view> PayloadReader::string()
{
    if (remaining() < 4) {
        position_ = size_;
        return std::string_view();
    }
    uint32_t length = load_u32(data_ + position_);
    position_ += 4;
    // Compared after the length field itself was passed: in a 10-byte payload 6 bytes remain, so a
    // length of 7 gives no string. The returned text points into the payload and lives no longer
    // than it.
    if (length > remaining()) {
        position_ = size_;
        return std::nullopt;
    }
    std::string_view text(reinterpret_cast<const char*>(data_ + position_), length);
    position_ += length;
    return text;
}

PayloadWriter& PayloadWriter::u32(uint32_t value)
{
    uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    bytes_.insert(bytes_.end(), bytes, bytes + 4);
    return *this;
}

PayloadWriter& PayloadWriter::f32(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return u32(bits);
}

PayloadWriter& PayloadWriter::string(std::string_view text)
{
    u32(static_cast<uint32_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
}

FrameWriter::Result FrameWriter::send(int fd, uint32_t view_id, uint8_t kind, std::span<const uint8_t> payload)
{
    uint8_t header[frame_header_size];
    write_header(header, static_cast<uint32_t>(payload.size()), view_id, kind);
    // Earlier bytes still wait, perhaps the rest of a half-written frame; writing directly now
    // would land inside it.
    if (!empty()) {
        pending_.insert(pending_.end(), header, header + frame_header_size);
        pending_.insert(pending_.end(), payload.begin(), payload.end());
        return Result::queued;
    }
    // The cast is needed because iovec has no const pointer; writev only reads from it.
    struct iovec parts[2] = {
        { header, frame_header_size },
        { const_cast<uint8_t*>(payload.data()), payload.size() },
    };
    ssize_t written;
    do {
        written = writev(fd, parts, payload.empty() ? 1 : 2);
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return Result::failed;
        // A full socket counts as zero bytes written, so the code below queues the whole frame.
        written = 0;
    }
    size_t total = frame_header_size + payload.size();
    if (static_cast<size_t>(written) == total)
        return Result::written;
    // Queues exactly what writev left over. With a 100-byte payload, 4 bytes written leave 5
    // header bytes and the full payload; 29 written leave no header and the last 80 payload bytes.
    size_t done = static_cast<size_t>(written);
    if (done < frame_header_size) {
        pending_.insert(pending_.end(), header + done, header + frame_header_size);
        done = 0;
    } else {
        done -= frame_header_size;
    }
    pending_.insert(pending_.end(), payload.begin() + static_cast<std::ptrdiff_t>(done), payload.end());
    return Result::queued;
}

bool FrameWriter::flush(int fd)
{
    while (!empty()) {
        ssize_t written = write(fd, pending_.data() + flushed_, pending_.size() - flushed_);
        if (written < 0 && errno == EINTR)
            continue;
        // A full socket and a write error both end the loop with the bytes kept, and both make the
        // result false.
        if (written <= 0)
            break;
        flushed_ += static_cast<size_t>(written);
    }
    if (empty()) {
        pending_.clear();
        flushed_ = 0;
        return true;
    }
    // Keep the unwritten tail at the front once most of the buffer has gone out.
    if (flushed_ > pending_.size() / 2) {
        // Waiting until over half is written means fewer bytes are moved than were sent: with 100
        // pending and 60 flushed, 40 move.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(flushed_));
        flushed_ = 0;
    }
    return false;
}

void FrameWriter::clear()
{
    std::vector<uint8_t>().swap(pending_);
    flushed_ = 0;
}

}  // namespace kiv::wk
