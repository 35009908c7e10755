#pragma once
// The HTML renderer behind `render_html` and the script renderers that fall back to HTML.

#include <cstring>
#include <string>
#include <string_view>

#include "markdown/markdown.h"
#include "markdown/text_helpers.h"
#include "sys/huge_pages.h"

namespace md {

// The rendered bytes, written through an offset into room reserved ahead: most writes are tags of
// a known length, which then compile to a few stores behind one comparison.
class HtmlOutput {
public:
    void reserve(size_t capacity)
    {
        if (capacity > room.size())
            grow_to(capacity);
    }
    void append(std::string_view bytes)
    {
        if (bytes.size() > room.size() - used) [[unlikely]]
            grow_to((used + bytes.size()) * 2);
        if (bytes.empty())
            return;  // an empty view may hold no pointer, which memcpy must not see
        std::memcpy(room.data() + used, bytes.data(), bytes.size());
        used += bytes.size();
    }
    void append(const char* bytes, size_t length) { append(std::string_view(bytes, length)); }
    void push_back(char c) { append(std::string_view(&c, 1)); }
    // Room for `length` more bytes, written through the pointer returned and kept with `commit`.
    char* extend(size_t length)
    {
        if (length > room.size() - used) [[unlikely]]
            grow_to((used + length) * 2);
        return room.data() + used;
    }
    void commit(const char* end) { used = static_cast<size_t>(end - room.data()); }
    void advise_huge_pages() { kiv::advise_huge_pages(room.data(), room.size()); }
    bool empty() const { return used == 0; }
    char back() const { return room[used - 1]; }
    void clear() { used = 0; }
    std::string_view view() const { return std::string_view(room.data(), used); }
    // Hands the bytes over without a copy (shrinking the size keeps the allocation).
    std::string take()
    {
        room.resize(used);
        used = 0;
        return std::move(room);
    }

private:
    void grow_to(size_t capacity)
    {
        // The bytes past `used` are never read, so the room is not zeroed.
        room.resize_and_overwrite(capacity, [](char*, size_t size) { return size; });
    }
    std::string room;
    size_t used = 0;
};

class HtmlRenderer final : public Renderer {
public:
    HtmlRenderer(std::string_view source, uint32_t switches);

    Status enter_block(BlockType, uint32_t data, uint32_t flags) override;
    Status leave_block(BlockType, uint32_t data) override;
    Status enter_span(SpanType, const SpanDetail&) override;
    Status leave_span(SpanType) override;
    Status text(TextType, const char* bytes, size_t length) override;

    HtmlOutput out;

private:
    HtmlOutput& target() { return collecting ? heading_html : out; }
    void write(std::string_view bytes) { target().append(bytes); }
    void ensure_newline();
    void write_escaped(std::string_view);
    void write_url_byte(unsigned char);
    void write_url_bytes(std::string_view);
    void write_url(std::string_view href);
    void write_attribute(std::string_view);
    void write_filtered_html(std::string_view);

    std::string_view source;
    HtmlOutput heading_html;
    std::string image_title;
    std::string decoded;
    PlainText plain;
    SlugMap slugs;
    uint32_t image_nesting = 0;
    bool collecting = false;
    bool tag_filter;
    bool heading_ids;
    bool autolink_headings;
};

}  // namespace md
