#include "module/commonjs/require_look_ahead.h"

#include <algorithm>
#include <cstdint>

namespace kiv::commonjs {

namespace {

bool identifier_start(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
}

bool identifier_part(unsigned char c)
{
    return identifier_start(c) || (c >= '0' && c <= '9');
}

bool space(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Words after which a '/' starts a regular expression rather than a division.
bool keyword_before_expression(std::string_view word)
{
    static constexpr std::string_view words[] = {"return", "typeof", "case", "do", "else", "in", "of", "new", "delete", "void", "throw", "instanceof", "yield", "await"};
    return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

class Scanner {
public:
    explicit Scanner(std::string_view code) : code_(code) {}

    std::vector<std::string_view> run()
    {
        while (at_ < code_.size()) {
            unsigned char c = code_[at_];
            if (space(c)) {
                ++at_;
            } else if (c == '/' && peek(1) == '/') {
                skip_line();
            } else if (c == '/' && peek(1) == '*') {
                size_t end = code_.find("*/", at_ + 2);
                at_ = end == std::string_view::npos ? code_.size() : end + 2;
            } else if (c == '#' && at_ == 0 && peek(1) == '!') {
                skip_line();
            } else if (identifier_start(c)) {
                identifier();
            } else if (c >= '0' && c <= '9') {
                while (at_ < code_.size() && (identifier_part(code_[at_]) || code_[at_] == '.'))
                    ++at_;
                regex_allowed_ = false;
                after_dot_ = false;
            } else if (c == '"' || c == '\'') {
                skip_string(c);
                regex_allowed_ = false;
                after_dot_ = false;
            } else if (c == '`') {
                ++at_;
                skip_template();
            } else if (c == '/' && regex_allowed_) {
                skip_regex();
                regex_allowed_ = false;
                after_dot_ = false;
            } else {
                punctuator(c);
            }
        }
        return std::move(found_);
    }

private:
    unsigned char peek(size_t ahead) const { return at_ + ahead < code_.size() ? code_[at_ + ahead] : 0; }

    void skip_line()
    {
        size_t end = code_.find('\n', at_);
        at_ = end == std::string_view::npos ? code_.size() : end + 1;
    }

    void skip_spaces(size_t& at) const
    {
        while (at < code_.size() && space(code_[at]))
            ++at;
    }

    void skip_string(char quote)
    {
        ++at_;
        while (at_ < code_.size() && code_[at_] != quote && code_[at_] != '\n') {
            if (code_[at_] == '\\')
                ++at_;
            ++at_;
        }
        ++at_;
    }

    // From just after a backtick or a substitution's closing brace to the end of the template or the
    // next substitution.
    void skip_template()
    {
        while (at_ < code_.size()) {
            char c = code_[at_];
            if (c == '\\') {
                at_ += 2;
            } else if (c == '`') {
                ++at_;
                regex_allowed_ = false;
                after_dot_ = false;
                return;
            } else if (c == '$' && peek(1) == '{') {
                at_ += 2;
                braces_.push_back(true);
                regex_allowed_ = true;
                after_dot_ = false;
                return;
            } else {
                ++at_;
            }
        }
    }

    void skip_regex()
    {
        ++at_;
        bool in_class = false;
        while (at_ < code_.size() && code_[at_] != '\n') {
            char c = code_[at_];
            if (c == '\\') {
                at_ += 2;
                continue;
            }
            ++at_;
            if (c == '[')
                in_class = true;
            else if (c == ']')
                in_class = false;
            else if (c == '/' && !in_class)
                break;
        }
        while (at_ < code_.size() && identifier_part(code_[at_]))
            ++at_;
    }

    void identifier()
    {
        size_t start = at_;
        while (at_ < code_.size() && identifier_part(code_[at_]))
            ++at_;
        std::string_view word = code_.substr(start, at_ - start);
        if (word == "require" && !after_dot_)
            literal_call();
        regex_allowed_ = keyword_before_expression(word);
        after_dot_ = false;
    }

    // After `require`: `(`, one string without escapes, `)`.
    void literal_call()
    {
        size_t at = at_;
        skip_spaces(at);
        if (at >= code_.size() || code_[at] != '(')
            return;
        ++at;
        skip_spaces(at);
        if (at >= code_.size() || (code_[at] != '"' && code_[at] != '\''))
            return;
        char quote = code_[at];
        size_t body = at + 1;
        size_t end = body;
        while (end < code_.size() && code_[end] != quote && code_[end] != '\\' && code_[end] != '\n')
            ++end;
        if (end >= code_.size() || code_[end] != quote || end == body)
            return;
        size_t close = end + 1;
        skip_spaces(close);
        if (close >= code_.size() || code_[close] != ')')
            return;
        std::string_view specifier = code_.substr(body, end - body);
        if (std::find(found_.begin(), found_.end(), specifier) == found_.end())
            found_.push_back(specifier);
        // The string is consumed with the call.
        at_ = close;
    }

    void punctuator(unsigned char c)
    {
        ++at_;
        after_dot_ = c == '.';
        if (c == '{') {
            braces_.push_back(false);
        } else if (c == '}') {
            bool substitution = !braces_.empty() && braces_.back();
            if (!braces_.empty())
                braces_.pop_back();
            if (substitution) {
                skip_template();
                return;
            }
        }
        // A '/' after a closing bracket divides; after any other punctuator it starts a pattern.
        regex_allowed_ = !(c == ')' || c == ']' || c == '}');
    }

    std::string_view code_;
    size_t at_ = 0;
    bool regex_allowed_ = true;
    bool after_dot_ = false;
    // One entry per open brace: true for a template substitution.
    std::vector<bool> braces_;
    std::vector<std::string_view> found_;
};

}  // namespace

std::vector<std::string_view> scan_literal_requires(std::string_view code)
{
    return Scanner(code).run();
}

}  // namespace kiv::commonjs
