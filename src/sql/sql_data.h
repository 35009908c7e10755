#pragma once
// The byte payload the wire clients read and write: owned bytes, bytes borrowed from memory that
// someone else keeps alive (a read buffer, a script string), up to 15 bytes kept inline, or nothing.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace kiv::sql {

class SQLData {
public:
    SQLData() = default;
    SQLData(const SQLData&) = delete;
    SQLData& operator=(const SQLData&) = delete;
    SQLData(SQLData&& other) noexcept { take(other); }
    SQLData& operator=(SQLData&& other) noexcept
    {
        if (this != &other) {
            deinit();
            take(other);
        }
        return *this;
    }
    ~SQLData() { deinit(); }

    static SQLData borrowed(std::string_view bytes)
    {
        SQLData data;
        data.form_ = bytes.empty() ? Form::Empty : Form::Borrowed;
        data.pointer_ = bytes.data();
        data.length_ = bytes.size();
        return data;
    }
    // Short texts go inline; longer ones into a buffer of their own. Null on allocation failure.
    static bool copy(std::string_view bytes, SQLData& out)
    {
        out.deinit();
        if (bytes.empty())
            return true;
        if (bytes.size() <= inline_capacity) {
            out.form_ = Form::Inline;
            std::memcpy(out.inline_, bytes.data(), bytes.size());
            out.length_ = bytes.size();
            return true;
        }
        auto* buffer = static_cast<char*>(std::malloc(bytes.size()));
        if (!buffer)
            return false;
        std::memcpy(buffer, bytes.data(), bytes.size());
        out.form_ = Form::Owned;
        out.pointer_ = buffer;
        out.length_ = bytes.size();
        return true;
    }
    // Takes a malloc'd buffer.
    static SQLData adopt(char* buffer, size_t length)
    {
        SQLData data;
        data.form_ = length ? Form::Owned : Form::Empty;
        data.pointer_ = buffer;
        data.length_ = length;
        if (!length)
            std::free(buffer);
        return data;
    }

    std::string_view slice() const
    {
        switch (form_) {
        case Form::Inline:
            return { inline_, length_ };
        case Form::Owned:
        case Form::Borrowed:
            return { pointer_, length_ };
        case Form::Empty:
            break;
        }
        return {};
    }
    bool empty() const { return length_ == 0; }
    bool is_owned() const { return form_ == Form::Owned; }

    // Turns a borrowed value into one that owns its bytes (an owned or inline one is left as it is).
    bool to_owned()
    {
        if (form_ != Form::Borrowed)
            return true;
        const std::string_view bytes { pointer_, length_ };
        form_ = Form::Empty;
        length_ = 0;
        return copy(bytes, *this);
    }

    void deinit()
    {
        if (form_ == Form::Owned)
            std::free(const_cast<char*>(pointer_));
        form_ = Form::Empty;
        pointer_ = nullptr;
        length_ = 0;
    }

    static constexpr size_t inline_capacity = 15;

private:
    enum class Form : uint8_t { Empty, Owned, Borrowed, Inline };

    void take(SQLData& other)
    {
        form_ = other.form_;
        length_ = other.length_;
        if (form_ == Form::Inline)
            std::memcpy(inline_, other.inline_, length_);
        else
            pointer_ = other.pointer_;
        other.form_ = Form::Empty;
        other.pointer_ = nullptr;
        other.length_ = 0;
    }

    Form form_ = Form::Empty;
    size_t length_ = 0;
    union {
        const char* pointer_ = nullptr;
        char inline_[inline_capacity];
    };
};

} // namespace kiv::sql
