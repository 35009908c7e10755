/*
 * Lets a test scan one string and then inspect the tokens, the log or the lexer's own state. A
 * test either calls begin, which already reads the first token, and steps the lexer by hand, or
 * calls tokens or kinds, which begin the scan themselves and run it through. Messages gather in
 * the harness's log and can be read at any point.
 */
#pragma once
// A lexer over a test text with its own log, and helpers that collect tokens and messages.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolchain/lexer.h"

namespace kiv::lexer::testing {

struct Lexed {
    TokenKind kind;
    std::string raw;
};

class Harness {
public:
    explicit Harness(std::string text)
        : text_(std::move(text))
    {
        source_.path_text = "test.js";
        // Set from the member, because the parameter has been moved from by now.
        source_.contents = text_;
        lexer_ = std::make_unique<Lexer>(log_, source_);
    }

    Lexer& lexer() { return *lexer_; }
    logger::Log& log() { return log_; }

    LexerResult begin() { return lexer_->begin_and_next(); }

    // Every token up to the end of the text; stops at the first failure (then `failed` is set).
    std::vector<Lexed> tokens()
    {
        std::vector<Lexed> out;
        if (!lexer_->begin_and_next()) {
            failed = true;
            return out;
        }
        while (lexer_->token != TokenKind::t_end_of_file) {
            // The end-of-file token is left out, and the raw text is copied so that it outlives
            // the harness.
            out.push_back({lexer_->token, std::string(lexer_->raw())});
            if (!lexer_->next()) {
                failed = true;
                break;
            }
        }
        return out;
    }

    std::vector<TokenKind> kinds()
    {
        std::vector<TokenKind> out;
        for (const Lexed& t : tokens())
            out.push_back(t.kind);
        return out;
    }

    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const logger::Msg& m : log_.messages)
            out.emplace_back(m.data.text());
        return out;
    }

    // "text@offset" of the first message, or "" when the log is empty.
    std::string first_message() const
    {
        if (log_.messages.empty())
            return "";
        const logger::Msg& m = log_.messages.front();
        std::string out(m.data.text());
        if (m.data.location())
            out += "@" + std::to_string(m.data.location()->offset);
        return out;
    }

    // Set only by tokens, and by kinds through it; begin reports failure through its result alone.
    bool failed = false;

private:
    std::string text_;
    logger::Source source_;
    logger::Log log_;
    // Declared last so that it is destroyed first, before the log and source it was built on.
    std::unique_ptr<Lexer> lexer_;
};

inline std::string utf8_of(std::u16string_view units)
{
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t c = units[i];
        if (c >= 0xd800 && c <= 0xdbff && i + 1 < units.size()) {
            // For d83d de00 this gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600. The extra
            // increment skips the second unit, which is already used.
            c = 0x10000 + ((c - 0xd800) << 10) + (units[i + 1] - 0xdc00);
            ++i;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            // The lead byte holds the high bits and each following byte six more: 0xe9 becomes c3
            // a9.
            out += char(0xc0 | (c >> 6));
            out += char(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += char(0xe0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3f));
            out += char(0x80 | (c & 0x3f));
        } else {
            out += char(0xf0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3f));
            out += char(0x80 | ((c >> 6) & 0x3f));
            out += char(0x80 | (c & 0x3f));
        }
    }
    return out;
}

} // namespace kiv::lexer::testing
