/*
 * Turns environment text into key and value pairs with a single cursor, pos_, that the parsing
 * methods share. The loop in run() reads a key and its separator, then a value, then stores the
 * pair; when no key can be read it goes back and drops one line. A value is tried as quoted first
 * and read again as unquoted if no closing quote qualifies. Keys stay views into the input until
 * stored, while the results are owned strings.
 */
#include "node/env_parse.h"

#include <unordered_map>

namespace kiv::node_env {

namespace {

bool is_space(unsigned char c)
{
    return c == '\t' || c == '\v' || c == '\f' || c == ' ' || c == 0xA0 || c == '\n' || c == '\r';
}

bool is_key_char(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    EnvEntries run()
    {
        while (pos_ < text_.size()) {
            size_t line_start = pos_;
            std::string_view key;
            if (!parse_key(key)) {
                // Whitespace skipping crosses line ends, so a failed key may leave the position on
                // a later line. Going back first loses just the bad line: in "FOO\nBAR=1" the
                // search for FOO's separator stops at BAR, which the next round still reads.
                pos_ = line_start;
                skip_line();
                continue;
            }
            store(key, parse_value());
        }
        return std::move(entries_);
    }

private:
    void skip_spaces()
    {
        while (pos_ < text_.size() && is_space(text_[pos_]))
            pos_++;
    }

    // The run of key characters at the position; empty when none or when it reaches the end.
    std::string_view key_run()
    {
        size_t start = pos_;
        while (pos_ < text_.size() && is_key_char(text_[pos_]))
            pos_++;
        // A key that touches the end of the text has no room for a separator.
        if (pos_ == start || pos_ == text_.size()) {
            pos_ = start;
            return {};
        }
        return text_.substr(start, pos_ - start);
    }

    // `=`, or `:` followed by whitespace; the position moves to the value's start.
    bool separator()
    {
        if (pos_ >= text_.size())
            return false;
        if (text_[pos_] == '=') {
            pos_++;
            return true;
        }
        if (text_[pos_] == ':' && pos_ + 1 < text_.size() && is_space(text_[pos_ + 1])) {
            pos_ += 2;
            return true;
        }
        return false;
    }

    void skip_line()
    {
        while (pos_ < text_.size()) {
            char c = text_[pos_++];
            if (c == '\n' || c == '\r')
                return;
        }
    }

    bool parse_key(std::string_view& key)
    {
        skip_spaces();
        key = key_run();
        if (key.empty())
            return false;
        size_t after_key = pos_;
        skip_spaces();
        // The word counts as a prefix only when whitespace and a second key with a separator
        // follow; "export=1" and "export = 1" both define a variable named export.
        if (key == "export" && pos_ > after_key) {
            size_t after_spaces = pos_;
            std::string_view second = key_run();
            if (!second.empty()) {
                skip_spaces();
                if (separator()) {
                    key = second;
                    return true;
                }
            }
            pos_ = after_spaces;
        }
        return separator();
    }

    std::string parse_value()
    {
        size_t start = pos_;
        skip_spaces();
        if (pos_ >= text_.size())
            return {};
        char quote = text_[pos_];
        if (quote == '"' || quote == '\'' || quote == '`') {
            std::string value;
            if (quoted_value(quote, value))
                return value;
        }
        // Without a closing quote the opening one becomes part of the value: A="b gives "b.
        pos_ = start;
        return unquoted_value();
    }

    // From the opening quote at the position: the first closing quote followed (after whitespace)
    // by a line end, a `#` or the end of the text.
    bool quoted_value(char quote, std::string& out)
    {
        size_t open = pos_;
        size_t i = open + 1;
        while (i < text_.size()) {
            char c = text_[i];
            // An escaped quote cannot close the value, whichever quote is in use; the copy keeps
            // the backslash before it.
            if (c == '\\') {
                i += 2;
                continue;
            }
            if (c != quote) {
                i++;
                continue;
            }
            size_t after = i + 1;
            bool line_end = false;
            while (after < text_.size() && is_space(text_[after])) {
                line_end |= text_[after] == '\n' || text_[after] == '\r';
                after++;
            }
            // A quote with other text after it is content: "a" b" yields a" b.
            if (after == text_.size() || text_[after] == '#' || line_end) {
                copy_quoted(text_.substr(open, i + 1 - open), quote, out);
                pos_ = after;
                return true;
            }
            i += 2;
        }
        return false;
    }

    static void copy_quoted(std::string_view span, char quote, std::string& out)
    {
        std::string buffer;
        buffer.reserve(span.size());
        for (size_t i = 0; i < span.size(); i++) {
            char c = span[i];
            if (c == '\r') {
                if (i + 1 < span.size() && span[i + 1] == '\n')
                    continue;
                buffer.push_back('\n');
            } else if (c == '\\' && quote == '"' && i + 1 < span.size()) {
                // Taking both characters at once keeps the second backslash of a pair from
                // starting an escape of its own, so \\n stays as written.
                char next = span[++i];
                if (next == 'n')
                    buffer.push_back('\n');
                else if (next == 'r')
                    buffer.push_back('\r');
                else {
                    buffer.push_back('\\');
                    buffer.push_back(next);
                }
            } else {
                buffer.push_back(c);
            }
        }
        out = buffer.size() >= 2 ? buffer.substr(1, buffer.size() - 2) : std::string();
    }

    std::string unquoted_value()
    {
        size_t start = pos_;
        // A # ends the value even without a space before it, so A=b#c gives b.
        while (pos_ < text_.size() && text_[pos_] != '#' && text_[pos_] != '\r' && text_[pos_] != '\n')
            pos_++;
        size_t begin = start, end = pos_;
        while (begin < end && is_space(text_[begin]))
            begin++;
        while (end > begin && is_space(text_[end - 1]))
            end--;
        return std::string(text_.substr(begin, end - begin));
    }

    void store(std::string_view key, std::string value)
    {
        // Positions, unlike pointers, survive the vector's growth, and no entry is removed. For
        // A=1, B=2, A=3 the second A finds position 0 and replaces the value there, giving A=3,
        // B=2.
        auto [it, added] = index_.try_emplace(std::string(key), entries_.size());
        if (added)
            entries_.emplace_back(std::string(key), std::move(value));
        else
            entries_[it->second].second = std::move(value);
    }

    std::string_view text_;
    size_t pos_ = 0;
    EnvEntries entries_;
    std::unordered_map<std::string, size_t> index_;
};

}  // namespace

EnvEntries parse_env(std::string_view text)
{
    return Parser(text).run();
}

}  // namespace kiv::node_env
