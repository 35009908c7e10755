#pragma once
// The streaming HTML tokenizer: the state machine of the HTML standard over bytes, resumable at any
// byte, reporting tokens as ranges of the caller's buffer (raw, undecoded), so a rewriter can copy
// untouched tokens through unchanged and decode only what a handler asks for.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::html {

// Where text is read: the content model the tree builder asks for after a start tag.
enum class TextMode : uint8_t { data, rcdata, rawtext, script_data, plaintext, cdata };

struct Range {
    uint32_t begin = 0;
    uint32_t end = 0;
    uint32_t size() const { return end - begin; }
    bool empty() const { return end == begin; }
};

struct AttributeRange {
    Range name;
    Range value;  // without its quotes
    Range raw;    // from the name to the end of the value (quotes included)
    bool has_value = false;
};

struct Token {
    enum Kind : uint8_t { text, start_tag, end_tag, comment, doctype };
    Kind kind = text;
    Range raw;  // every byte of the token
    // text: the text itself and the mode it was read in (decoding differs by mode); a text
    // token may be one chunk of a longer run of text (`last` marks the chunk that ends the run).
    TextMode text_mode = TextMode::data;
    bool last = true;
    // tags
    Range name;
    bool self_closing = false;
    std::vector<AttributeRange>* attributes = nullptr;
    // comment (and a CDATA section's text, reported as a text token)
    Range data;
    // doctype
    Range public_id, system_id;
    bool has_name = false, has_public_id = false, has_system_id = false, force_quirks = false;
};

class TokenSink {
public:
    virtual ~TokenSink() = default;
    // Returns false to stop tokenizing (a handler asked for it); the tokenizer returns at once.
    virtual bool on_token(Token& token) = 0;
};

class Tokenizer {
public:
    explicit Tokenizer(TokenSink& sink) : sink_(sink) {}

    // Tokenizes `buffer` from where the last call stopped; `at_end` runs the end-of-file steps.
    // Returns false when the sink stopped. Text before the first unfinished token is reported as
    // a text chunk that is not last.
    bool feed(std::string_view buffer, bool at_end);
    // The first byte the tokenizer still needs (the start of an unfinished token or text run).
    uint32_t retained_from() const;
    // The caller dropped `count` bytes from the front of its buffer.
    void shift(uint32_t count);

    // Asked by the tree builder inside on_token for a start tag.
    void set_text_mode(TextMode mode);
    void set_last_start_tag(std::string_view name);
    void set_cdata_allowed(bool allowed) { cdata_allowed_ = allowed; }

private:
    enum class State : uint8_t;
    bool emit(Token::Kind kind, uint32_t end);
    bool emit_text(uint32_t end, bool last);
    bool appropriate_end_tag(std::string_view buffer) const;
    void begin_tag(uint32_t lt, Token::Kind kind);
    void begin_attribute(uint32_t at);

    TokenSink& sink_;
    State state_{};
    State raw_return_{};
    bool text_reported_ = false;
    TextMode text_mode_ = TextMode::data;
    bool cdata_allowed_ = false;
    uint32_t pos_ = 0;
    uint32_t token_start_ = 0;     // '<' of the tag or markup being read
    int64_t text_start_ = 0;       // start of the text run not yet reported, -1 for none
    uint32_t temp_start_ = 0;      // start of a candidate end tag name in raw text
    uint32_t script_temp_start_ = 0;
    Token token_;
    std::vector<AttributeRange> attributes_;
    std::string last_start_tag_;
    const char* buffer_ = nullptr;
    bool stopped_ = false;
};

// Decoding of a raw range as the standard's tree would see it (character references in data,
// RCDATA and attribute values, NUL replacement, lower-cased names); used where a value leaves
// the raw form.
void decode_text(std::string_view raw, TextMode mode, std::string& out);
void decode_attribute_value(std::string_view raw, std::string& out);
void lower_name(std::string_view raw, std::string& out);

}  // namespace kiv::html
