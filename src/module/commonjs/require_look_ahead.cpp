/*
 * Lists the literal specifiers of `require("...")` calls in JavaScript text in one forward pass,
 * without building a syntax tree. The main loop picks a branch by the character at a shared
 * position, and the branch moves that position past what it read. Two flags carry context from one
 * token to the next: whether a '/' would start a pattern, and whether the last token was a dot. A
 * stack of open braces tells when a '}' leads back into template text.
 */
#include "module/commonjs/require_look_ahead.h"

#include <algorithm>
#include <cstdint>

#include "module/commonjs/scan_text.h"

namespace kiv::commonjs {

namespace {

using scan_text::identifier_part;
using scan_text::identifier_start;
using scan_text::space;

// Holds the state of one pass. run() moves the results out, so an instance serves a single run.
// The results are views into the scanned text, which must outlive them.
class Scanner {
public:
    explicit Scanner(std::string_view code) : code_(code) {}

    std::vector<std::string_view> run()
    {
        while (at_ < code_.size()) {
            unsigned char c = code_[at_];
            if (space(c)) {
                ++at_;
            } else if ((c == '/' && peek(1) == '/') || (c == '#' && at_ == 0 && peek(1) == '!')) {
                at_ = scan_text::skip_line(code_, at_);
            } else if (c == '/' && peek(1) == '*') {
                at_ = scan_text::skip_block_comment(code_, at_);
            } else if (identifier_start(c)) {
                identifier();
            } else if (c >= '0' && c <= '9') {
                // Letters and dots belong to the number, so `0xff` and `1.5` are one token each,
                // and a '/' after them divides.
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
                at_ = scan_text::skip_regex(code_, at_);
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

    void skip_spaces(size_t& at) const
    {
        while (at < code_.size() && space(code_[at]))
            ++at;
    }

    void skip_string(char quote)
    {
        ++at_;
        while (at_ < code_.size() && code_[at_] != quote && code_[at_] != '\n') {
            // An escape takes two characters, so `\"` does not close the string. At the end of the
            // text this can carry the position past the size, which is why the loops test with
            // '<'.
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
        switch (scan_text::skip_template_text(code_, at_)) {
        case scan_text::TemplateStop::end:
            regex_allowed_ = false;
            after_dot_ = false;
            break;
        case scan_text::TemplateStop::substitution:
            braces_.push_back(true);
            regex_allowed_ = true;
            after_dot_ = false;
            break;
        case scan_text::TemplateStop::unclosed: break;
        }
    }

    void identifier()
    {
        size_t start = at_;
        while (at_ < code_.size() && identifier_part(code_[at_]))
            ++at_;
        std::string_view word = code_.substr(start, at_ - start);
        if (word == "require" && !after_dot_)
            literal_call();
        regex_allowed_ = scan_text::keyword_before_expression(word);
        after_dot_ = false;
    }

    // After `require`: `(`, one string without escapes, `)`.
    void literal_call()
    {
        // Works on a copy of the position: an early return leaves at_ just after `require`, and
        // the main loop then reads the arguments as ordinary code.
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
        // `require("a" + b)` and `require("a", b)` stop here, since their specifier is not the
        // whole argument list.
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
            // For `${ {a: 1} }` in a template the stack holds true, then false. The first '}' pops
            // false and is an ordinary brace; the second pops true and resumes the template text.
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
