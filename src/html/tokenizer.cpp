/*
 * Splits HTML into tokens with a state machine that can halt at the end of one chunk and go on in
 * the next. Tokens reach the sink as offset ranges into the caller's buffer, not as copies.
 * Between feeds the caller may drop the bytes before retained_from(), and must then call shift()
 * with that count, so that the offsets fit the next buffer. Text is reported as it arrives,
 * possibly in several chunks, while other tokens wait until they are complete. A sink that returns
 * false makes feed() return at once.
 */
#include "html/tokenizer.h"

#include <cstring>

namespace kiv::html {

// Kept between feeds, so a state plus the saved offsets must be enough to go on at the next byte.
// The script_escaped group covers "<!--" within a script; the script_double_escaped group covers a
// "<script" inside that, where "</script>" ends the inner level and not the element.
enum class Tokenizer::State : uint8_t {
    data, rcdata, rawtext, script_data, plaintext, cdata,
    cdata_bracket, cdata_end,
    tag_open, end_tag_open, tag_name,
    // raw text (RCDATA, RAWTEXT and script data) after a '<' that may open its end tag
    raw_less_than, raw_end_tag_open, raw_end_tag_name,
    script_escape_start, script_escape_start_dash, script_escaped, script_escaped_dash,
    script_escaped_dash_dash, script_escaped_less_than, script_double_escape_start,
    script_double_escaped, script_double_escaped_dash, script_double_escaped_dash_dash,
    script_double_escaped_less_than, script_double_escape_end,
    before_attribute_name, attribute_name, after_attribute_name, before_attribute_value,
    attribute_value_double, attribute_value_single, attribute_value_unquoted,
    after_attribute_value_quoted, self_closing_start_tag,
    bogus_comment, markup_declaration_open, comment_start, comment_start_dash, comment,
    comment_end_dash, comment_end, comment_end_bang,
    doctype, before_doctype_name, doctype_name, after_doctype_name,
    after_doctype_public_keyword, before_doctype_public_id, doctype_public_id_double,
    doctype_public_id_single, after_doctype_public_id, between_doctype_public_and_system,
    after_doctype_system_keyword, before_doctype_system_id, doctype_system_id_double,
    doctype_system_id_single, after_doctype_system_id, bogus_doctype,
};

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_alpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c; }

// `word` must be lower case already, as only `text` is folded. `at` must not exceed text.size(),
// or the unsigned subtraction wraps.
bool starts_with_folded(std::string_view text, size_t at, std::string_view word)
{
    if (text.size() - at < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (lower(text[at + i]) != word[i])
            return false;
    return true;
}

}  // namespace

// Meant to take effect for the bytes after the tag being reported: emit() resets the state before
// it calls the sink and does not touch it afterwards, so a mode set inside on_token stays.
void Tokenizer::set_text_mode(TextMode mode)
{
    text_mode_ = mode;
    switch (mode) {
    case TextMode::data: state_ = State::data; break;
    case TextMode::rcdata: state_ = State::rcdata; break;
    case TextMode::rawtext: state_ = State::rawtext; break;
    case TextMode::script_data: state_ = State::script_data; break;
    case TextMode::plaintext: state_ = State::plaintext; break;
    case TextMode::cdata: state_ = State::cdata; break;
    }
    // The end tag that closes raw text is the one of the start tag just read.
    if (mode != TextMode::data && buffer_ && token_.kind == Token::start_tag)
        lower_name(std::string_view(buffer_ + token_.name.begin, token_.name.size()), last_start_tag_);
}

// The name must be given in lower case, because appropriate_end_tag() folds only the candidate.
void Tokenizer::set_last_start_tag(std::string_view name) { last_start_tag_.assign(name); }

// The first offset still needed by the next feed; earlier bytes may be dropped. Unreported text
// comes first, then the start of an unfinished token, and with neither of them everything up to
// pos_ can go.
uint32_t Tokenizer::retained_from() const
{
    uint32_t from = text_start_ >= 0 ? uint32_t(text_start_) : token_start_ < pos_ ? token_start_ : pos_;
    // The word after "<" or "</" in escaped script is read back once it ends.
    if ((state_ == State::script_double_escape_start || state_ == State::script_double_escape_end) && script_temp_start_ < from)
        from = script_temp_start_;
    return from;
}

// Moves the saved offsets after `count` bytes were removed from the front of the buffer. With
// count 100, pos_ 120 becomes 20. `count` must not exceed retained_from().
void Tokenizer::shift(uint32_t count)
{
    // Ranges of a token already delivered may lie before the cut. They are no longer read, so they
    // are clamped to 0 instead of wrapping around.
    const auto move = [count](Range& range) {
        range.begin = range.begin >= count ? range.begin - count : 0;
        range.end = range.end >= count ? range.end - count : 0;
    };
    pos_ -= count;
    token_start_ = token_start_ >= count ? token_start_ - count : 0;
    // -1 means no text run is open and has to stay -1. An open run needs no clamp, as
    // retained_from() never lies beyond it.
    if (text_start_ >= 0)
        text_start_ -= count;
    temp_start_ = temp_start_ >= count ? temp_start_ - count : 0;
    script_temp_start_ = script_temp_start_ >= count ? script_temp_start_ - count : 0;
    move(token_.raw);
    move(token_.name);
    move(token_.data);
    move(token_.public_id);
    move(token_.system_id);
    for (AttributeRange& attribute : attributes_) {
        move(attribute.name);
        move(attribute.value);
        move(attribute.raw);
    }
}

// `lt` is the offset of the '<'. The attribute list is a member that is reused, so a sink that
// wants to keep attributes beyond on_token must copy them.
void Tokenizer::begin_tag(uint32_t lt, Token::Kind kind)
{
    token_start_ = lt;
    token_.kind = kind;
    token_.self_closing = false;
    attributes_.clear();
    token_.attributes = &attributes_;
}

// Name and raw start out empty at the same offset; their ends are set as the name and the value
// finish. Repeated names are not looked for here.
void Tokenizer::begin_attribute(uint32_t at)
{
    AttributeRange& attribute = attributes_.emplace_back();
    attribute.name = {at, at};
    attribute.raw = {at, at};
}

// Reports the open run up to `end`; `last` closes it. With "ab" cut by a chunk border and then
// "c<", the sink gets "ab", "c" and an empty chunk marked last. A run without any text yields no
// token at all.
bool Tokenizer::emit_text(uint32_t end, bool last)
{
    if (text_start_ < 0)
        return true;
    const uint32_t begin = uint32_t(text_start_);
    if (end > begin || last) {
        Token text;
        text.kind = Token::text;
        text.text_mode = text_mode_;
        if (end > begin) {
            text.raw = text.data = {begin, end};
            text.last = false;
            // Stores true in stopped_ and returns false in one expression.
            if (!sink_.on_token(text))
                return !(stopped_ = true);
        }
        // A run that had any text ends with an empty last chunk, so a handler learns where it ends.
        if (last && (end > begin || text_reported_)) {
            text.raw = text.data = {end, end};
            text.last = true;
            if (!sink_.on_token(text))
                return !(stopped_ = true);
        }
        // Remembers across chunks that the run has produced text, so that its end is reported even
        // if nothing more follows. Closing the run resets it for the next one.
        text_reported_ = !last && (text_reported_ || end > begin);
    }
    // An unfinished run goes on at `end`, which may lie before pos_ when bytes were held back.
    text_start_ = last ? -1 : int64_t(end);
    return true;
}

// Delivers a finished non-text token that runs from token_start_ to `end`. It moves pos_ to `end`
// itself, so callers in feed() use `continue` and skip the increment at the bottom of the loop.
bool Tokenizer::emit(Token::Kind kind, uint32_t end)
{
    token_.kind = kind;
    token_.raw = {token_start_, end};
    // token_ is reused, so the pointer left by an earlier tag has to be cleared for comments and
    // doctypes.
    if (kind != Token::start_tag && kind != Token::end_tag)
        token_.attributes = nullptr;
    // Has to precede the sink call: the sink may choose a text mode for the content of this
    // element, and a later reset would undo it.
    state_ = State::data;
    text_mode_ = TextMode::data;
    pos_ = end;
    token_start_ = end;
    bool go_on = sink_.on_token(token_);
    // Opens the next run right behind the token. If another '<' follows directly, the run is empty
    // and nothing is reported.
    text_start_ = end;
    text_reported_ = false;
    if (!go_on)
        stopped_ = true;
    return go_on;
}

// Raw text ends only at the end tag of the element that opened it: within a title, "</b>" stays
// text and "</TITLE>" closes. The candidate runs from temp_start_ up to pos_, the byte after the
// name.
bool Tokenizer::appropriate_end_tag(std::string_view buffer) const
{
    std::string_view name = buffer.substr(temp_start_, pos_ - temp_start_);
    if (name.size() != last_start_tag_.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (lower(name[i]) != last_start_tag_[i])
            return false;
    return true;
}

// `buffer` must begin with the bytes retained from the previous feed, and pos_ tells where to
// resume. In the loop, `break` consumes the current byte and `continue` looks at the same position
// again in the new state. Returns false only if the sink stopped; true with bytes left over means
// that more input is needed to decide.
bool Tokenizer::feed(std::string_view buffer, bool at_end)
{
    buffer_ = buffer.data();
    stopped_ = false;
    // Offsets have 32 bits, so a buffer must be smaller than 4 GiB.
    const uint32_t size = uint32_t(buffer.size());
    const char* bytes = buffer.data();
    // The text state the raw end-tag candidates fall back to.
    const auto raw_state = [this]() {
        // Derived from the mode rather than from state_, which has already moved on. The escaped
        // script states share the script_data mode and come back through raw_return_ instead.
        return text_mode_ == TextMode::rcdata ? State::rcdata : text_mode_ == TextMode::rawtext ? State::rawtext : State::script_data;
    };
    // A tag or markup starts at the '<' in token_start_: the text before it ends there.
    const auto open_markup = [&]() -> bool { return emit_text(token_start_, true); };
    const auto end_tag_from_raw = [&](State next) -> bool {
        // temp_start_ - 2 is the '<' of "</name".
        const uint32_t lt = temp_start_ - 2;
        // Raw text was still open while the candidate was read, so the run is closed before the
        // '<' and only then does the tag begin. In "x</title>" the name starts at 3, so `lt` is 1
        // and the text is "x".
        if (!emit_text(lt, true))
            return false;
        begin_tag(lt, Token::end_tag);
        token_.name = {temp_start_, pos_};
        state_ = next;
        return true;
    };

    while (pos_ < size) {
        const char c = bytes[pos_];
        switch (state_) {
        case State::data: {
            if (text_start_ < 0)
                text_start_ = pos_;
            // Jumps to the next '<' at once. Without one the rest is text; pos_ goes to the end,
            // while text_start_ keeps the run open for the report after the loop.
            const void* lt = memchr(bytes + pos_, '<', size - pos_);
            if (!lt) {
                pos_ = size;
                continue;
            }
            pos_ = uint32_t(static_cast<const char*>(lt) - bytes);
            // Remembered but not yet acted on: the text run stays open until the next byte shows
            // that markup begins.
            token_start_ = pos_;
            state_ = State::tag_open;
            break;
        }
        case State::rcdata:
        case State::rawtext:
        case State::script_data: {
            if (text_start_ < 0)
                text_start_ = pos_;
            const void* lt = memchr(bytes + pos_, '<', size - pos_);
            if (!lt) {
                pos_ = size;
                continue;
            }
            pos_ = uint32_t(static_cast<const char*>(lt) - bytes);
            // token_start_ is left alone here. Most '<' bytes in raw text are just text, so the
            // tag's start is worked out from temp_start_ once the end tag is certain.
            state_ = State::raw_less_than;
            break;
        }
        case State::plaintext:
            if (text_start_ < 0)
                text_start_ = pos_;
            pos_ = size;
            continue;
        case State::cdata:
            if (text_start_ < 0)
                text_start_ = pos_;
            if (c == ']')
                state_ = State::cdata_bracket;
            break;
        case State::cdata_bracket:
            if (c == ']') {
                state_ = State::cdata_end;
                break;
            }
            // A single ']' is content. The byte after it is read again in the cdata state.
            state_ = State::cdata;
            continue;
        case State::cdata_end:
            // Stays here on further brackets, since the last two before '>' are the ones that
            // close: in "]]]>" the first ']' belongs to the text.
            if (c == ']')
                break;
            if (c == '>') {
                // pos_ is at '>', so pos_ - 2 is the first of the two closing brackets.
                if (!emit_text(pos_ - 2, true))
                    return false;
                token_start_ = pos_ + 1;
                state_ = State::data;
                text_mode_ = TextMode::data;
                break;
            }
            state_ = State::cdata;
            continue;
        case State::tag_open:
            if (is_alpha(c)) {
                if (!open_markup())
                    return false;
                begin_tag(token_start_, Token::start_tag);
                // The name starts at the current letter; its end is set when a space, '/' or '>'
                // follows.
                token_.name = {pos_, pos_};
                state_ = State::tag_name;
            } else if (c == '/') {
                state_ = State::end_tag_open;
            } else if (c == '!') {
                if (!open_markup())
                    return false;
                state_ = State::markup_declaration_open;
            } else if (c == '?') {
                if (!open_markup())
                    return false;
                // The '?' itself becomes part of the comment's data.
                token_.data = {pos_, pos_};
                state_ = State::bogus_comment;
            } else {
                // A '<' that opens nothing is text.
                state_ = State::data;
                // The byte is read again as data because it may itself be a '<', as in "a<<b>".
                continue;
            }
            break;
        case State::end_tag_open:
            if (is_alpha(c)) {
                if (!open_markup())
                    return false;
                begin_tag(token_start_, Token::end_tag);
                token_.name = {pos_, pos_};
                state_ = State::tag_name;
            } else if (c == '>') {
                // "</>" is dropped by the standard; its bytes stay where they were.
                if (!open_markup())
                    return false;
                state_ = State::data;
                token_start_ = pos_ + 1;
                // Starts the next run behind the '>', so the dropped bytes are not reported as
                // text.
                text_start_ = pos_ + 1;
            } else {
                if (!open_markup())
                    return false;
                token_.data = {pos_, pos_};
                state_ = State::bogus_comment;
                // Read again by bogus_comment, so the byte after "</" is the first of the comment
                // data.
                continue;
            }
            break;
        case State::tag_name:
            if (is_space(c)) {
                token_.name.end = pos_;
                state_ = State::before_attribute_name;
            } else if (c == '/') {
                token_.name.end = pos_;
                state_ = State::self_closing_start_tag;
            } else if (c == '>') {
                token_.name.end = pos_;
                if (!emit(token_.kind, pos_ + 1))
                    return false;
                continue;
            }
            break;
        case State::raw_less_than:
            if (c == '/') {
                state_ = State::raw_end_tag_open;
            } else if (c == '!' && text_mode_ == TextMode::script_data) {
                state_ = State::script_escape_start;
            } else {
                state_ = raw_state();
                continue;
            }
            // Records where a failed end tag returns to. It has to be set here because
            // raw_end_tag_open is also reached from escaped script, which returns elsewhere.
            raw_return_ = raw_state();
            break;
        case State::raw_end_tag_open:
            if (is_alpha(c)) {
                temp_start_ = pos_;
                state_ = State::raw_end_tag_name;
                break;
            }
            // The open run already includes the "</", so falling back needs no repair of the text.
            state_ = raw_return_;
            continue;
        case State::raw_end_tag_name:
            // Collects letters only; a digit or other byte ends the candidate and makes it text.
            if (is_alpha(c))
                break;
            if ((is_space(c) || c == '/' || c == '>') && appropriate_end_tag(buffer)) {
                if (!end_tag_from_raw(State::tag_name))
                    return false;
                continue;  // tag_name finishes the name at this byte
            }
            state_ = raw_return_;
            continue;
        case State::script_escape_start:
            if (c == '-') {
                state_ = State::script_escape_start_dash;
                break;
            }
            state_ = State::script_data;
            continue;
        case State::script_escape_start_dash:
            if (c == '-') {
                // "<!--" was just read, and its two dashes already count towards a closing "-->".
                // So "<!-->" goes straight back to plain script data.
                state_ = State::script_escaped_dash_dash;
                break;
            }
            state_ = State::script_data;
            continue;
        case State::script_escaped:
            if (c == '-')
                state_ = State::script_escaped_dash;
            else if (c == '<')
                state_ = State::script_escaped_less_than;
            break;
        case State::script_escaped_dash:
            if (c == '-')
                state_ = State::script_escaped_dash_dash;
            else if (c == '<')
                state_ = State::script_escaped_less_than;
            else
                state_ = State::script_escaped;
            break;
        case State::script_escaped_dash_dash:
            // Any number of dashes may come before the '>' that ends the escaped part.
            if (c == '-')
                break;
            if (c == '<')
                state_ = State::script_escaped_less_than;
            else if (c == '>')
                state_ = State::script_data;
            else
                state_ = State::script_escaped;
            break;
        case State::script_escaped_less_than:
            if (c == '/') {
                state_ = State::raw_end_tag_open;
                // A "</" here that turns out not to be the script's end tag must return to the
                // escaped state, not to plain script data.
                raw_return_ = State::script_escaped;
                break;
            }
            if (is_alpha(c)) {
                // The first letter of the word after '<'. The `continue` lets the next state see
                // this same letter.
                script_temp_start_ = pos_;
                state_ = State::script_double_escape_start;
                continue;
            }
            state_ = State::script_escaped;
            continue;
        case State::script_double_escape_start:
            if (is_space(c) || c == '/' || c == '>') {
                std::string_view word = buffer.substr(script_temp_start_, pos_ - script_temp_start_);
                // The length check turns the prefix test into a full comparison: "<script>" enters
                // the double escape, "<scripts>" does not.
                state_ = word.size() == 6 && starts_with_folded(word, 0, "script") ? State::script_double_escaped : State::script_escaped;
                break;
            }
            if (is_alpha(c))
                break;
            state_ = State::script_escaped;
            continue;
        case State::script_double_escaped:
            if (c == '-')
                state_ = State::script_double_escaped_dash;
            else if (c == '<')
                state_ = State::script_double_escaped_less_than;
            break;
        case State::script_double_escaped_dash:
            if (c == '-')
                state_ = State::script_double_escaped_dash_dash;
            else if (c == '<')
                state_ = State::script_double_escaped_less_than;
            else
                state_ = State::script_double_escaped;
            break;
        case State::script_double_escaped_dash_dash:
            if (c == '-')
                break;
            if (c == '<')
                state_ = State::script_double_escaped_less_than;
            else if (c == '>')
                state_ = State::script_data;
            else
                state_ = State::script_double_escaped;
            break;
        case State::script_double_escaped_less_than:
            if (c == '/') {
                // Points behind the '/', where the word starts. It may not have arrived yet, and
                // the offset stays valid across shift().
                script_temp_start_ = pos_ + 1;
                state_ = State::script_double_escape_end;
                break;
            }
            state_ = State::script_double_escaped;
            continue;
        case State::script_double_escape_end:
            if (is_space(c) || c == '/' || c == '>') {
                std::string_view word = buffer.substr(script_temp_start_, pos_ - script_temp_start_);
                // The mirror of the start: "</script" leads back to the single escape, where the
                // next "</script>" can close the element. Any other word stays in the double
                // escape.
                state_ = word.size() == 6 && starts_with_folded(word, 0, "script") ? State::script_escaped : State::script_double_escaped;
                break;
            }
            if (is_alpha(c))
                break;
            state_ = State::script_double_escaped;
            continue;
        case State::before_attribute_name:
            if (is_space(c))
                break;
            if (c == '/' || c == '>') {
                // Handled in one place: the next state looks at this '/' or '>' again and has the
                // code for both.
                state_ = State::after_attribute_name;
                continue;
            }
            begin_attribute(pos_);
            state_ = State::attribute_name;
            if (c == '=')
                break;  // a leading '=' is part of the name
            continue;
        case State::attribute_name:
            if (is_space(c) || c == '/' || c == '>') {
                attributes_.back().name.end = attributes_.back().raw.end = pos_;
                state_ = State::after_attribute_name;
                continue;
            }
            if (c == '=') {
                // The raw end is set along with the name end, so an attribute that never gets a
                // value covers just its name. A value moves it on later.
                attributes_.back().name.end = attributes_.back().raw.end = pos_;
                state_ = State::before_attribute_value;
            }
            break;
        case State::after_attribute_name:
            if (is_space(c))
                break;
            if (c == '/') {
                state_ = State::self_closing_start_tag;
            } else if (c == '=') {
                // Belongs to the attribute before the spaces, as in "a = b". There is always one:
                // before_attribute_name enters this state only for '/' or '>', which the branches
                // here handle right away.
                state_ = State::before_attribute_value;
            } else if (c == '>') {
                if (!emit(token_.kind, pos_ + 1))
                    return false;
                continue;
            } else {
                begin_attribute(pos_);
                state_ = State::attribute_name;
                continue;
            }
            break;
        case State::before_attribute_value: {
            if (is_space(c))
                break;
            AttributeRange& attribute = attributes_.back();
            // Tells b="" from a bare b, as both have an empty value range.
            attribute.has_value = true;
            if (c == '"' || c == '\'') {
                attribute.value = {pos_ + 1, pos_ + 1};
                state_ = c == '"' ? State::attribute_value_double : State::attribute_value_single;
            } else if (c == '>') {
                attribute.value = {pos_, pos_};
                if (!emit(token_.kind, pos_ + 1))
                    return false;
                continue;
            } else {
                attribute.value = {pos_, pos_};
                state_ = State::attribute_value_unquoted;
                continue;
            }
            break;
        }
        case State::attribute_value_double:
        case State::attribute_value_single: {
            // The quote is derived from the state, so the value can go on in a later chunk.
            const char quote = state_ == State::attribute_value_double ? '"' : '\'';
            const void* found = memchr(bytes + pos_, quote, size - pos_);
            if (!found) {
                pos_ = size;
                continue;
            }
            pos_ = uint32_t(static_cast<const char*>(found) - bytes);
            attributes_.back().value.end = pos_;
            // The value excludes the closing quote and the raw range includes it. In <a b="c"> the
            // name is 3 to 4, the value 6 to 7 and the raw range 3 to 8.
            attributes_.back().raw.end = pos_ + 1;
            state_ = State::after_attribute_value_quoted;
            break;
        }
        case State::attribute_value_unquoted:
            // A '/' does not end an unquoted value: <a b=c/> has the value "c/" and is not
            // self-closing.
            if (is_space(c) || c == '>') {
                attributes_.back().value.end = attributes_.back().raw.end = pos_;
                state_ = State::before_attribute_name;
                if (c == '>') {
                    if (!emit(token_.kind, pos_ + 1))
                        return false;
                    continue;
                }
            }
            break;
        case State::after_attribute_value_quoted:
            if (is_space(c)) {
                state_ = State::before_attribute_name;
            } else if (c == '/') {
                state_ = State::self_closing_start_tag;
            } else if (c == '>') {
                if (!emit(token_.kind, pos_ + 1))
                    return false;
                continue;
            } else {
                // A missing space between attributes is tolerated: in a="1"b="2" the b starts a
                // new attribute.
                state_ = State::before_attribute_name;
                continue;
            }
            break;
        case State::self_closing_start_tag:
            if (c == '>') {
                token_.self_closing = true;
                if (!emit(token_.kind, pos_ + 1))
                    return false;
                continue;
            }
            // A '/' not followed by '>' counts as a separator, and the byte after it is read
            // again.
            state_ = State::before_attribute_name;
            continue;
        case State::bogus_comment: {
            const void* gt = memchr(bytes + pos_, '>', size - pos_);
            if (!gt) {
                pos_ = size;
                continue;
            }
            pos_ = uint32_t(static_cast<const char*>(gt) - bytes);
            // The first '>' ends it. The data began at the byte chosen by whichever state led
            // here.
            token_.data.end = pos_;
            if (!emit(Token::comment, pos_ + 1))
                return false;
            continue;
        }
        case State::markup_declaration_open:
            // Up to seven bytes decide; wait for them while they could still spell one of the words.
            if (size - pos_ < 7 && !at_end) {
                // Tests whether the bytes at hand are a true prefix of a keyword. "do" waits, "dx"
                // goes on at once; a word that is already complete is skipped, since the checks
                // below handle it.
                std::string_view rest = buffer.substr(pos_);
                bool could_be = false;
                for (std::string_view word : {std::string_view("--"), std::string_view("doctype"), std::string_view("[cdata[")}) {
                    if (rest.size() >= word.size())
                        continue;
                    bool same = true;
                    for (size_t i = 0; i < rest.size(); ++i)
                        same = same && lower(rest[i]) == word[i];
                    could_be = could_be || same;
                }
                if (could_be)
                    return true;
            }
            if (size - pos_ >= 2 && bytes[pos_] == '-' && bytes[pos_ + 1] == '-') {
                pos_ += 2;
                token_.data = {pos_, pos_};
                state_ = State::comment_start;
                continue;
            }
            if (starts_with_folded(buffer, pos_, "doctype")) {
                pos_ += 7;
                // token_ is reused, so the parts of an earlier doctype must be cleared, including
                // the flags that tell a missing identifier from an empty one.
                token_.name = token_.public_id = token_.system_id = {pos_, pos_};
                token_.has_name = token_.has_public_id = token_.has_system_id = token_.force_quirks = false;
                state_ = State::doctype;
                continue;
            }
            // Exact capitals are required here, although the wait above folds case; waiting on
            // "[cdata[" merely delays the decision.
            if (cdata_allowed_ && buffer.substr(pos_, 7) == "[CDATA[") {
                pos_ += 7;
                token_start_ = pos_;
                // The content is reported as text and the opening marker is left out of it, so the
                // run starts behind the marker.
                text_start_ = pos_;
                text_reported_ = false;
                text_mode_ = TextMode::cdata;
                state_ = State::cdata;
                continue;
            }
            token_.data = {pos_, pos_};
            state_ = State::bogus_comment;
            continue;
        case State::comment_start:
            if (c == '-') {
                state_ = State::comment_start_dash;
            } else if (c == '>') {
                // "<!-->" is a complete, empty comment.
                if (!emit(Token::comment, pos_ + 1))
                    return false;
                continue;
            } else {
                state_ = State::comment;
                continue;
            }
            break;
        case State::comment_start_dash:
            if (c == '-') {
                state_ = State::comment_end;
            } else if (c == '>') {
                if (!emit(Token::comment, pos_ + 1))
                    return false;
                continue;
            } else {
                // The dash after "<!--" was content after all. The data starts before it, so
                // moving the end takes it in.
                token_.data.end = pos_;
                state_ = State::comment;
                continue;
            }
            break;
        case State::comment: {
            const void* dash = memchr(bytes + pos_, '-', size - pos_);
            if (!dash) {
                pos_ = size;
                token_.data.end = size;
                continue;
            }
            pos_ = uint32_t(static_cast<const char*>(dash) - bytes);
            // The data ends before this dash for now. If the dash turns out to be content, a later
            // state moves the end past it.
            token_.data.end = pos_;
            state_ = State::comment_end_dash;
            break;
        }
        case State::comment_end_dash:
            if (c == '-') {
                state_ = State::comment_end;
                break;
            }
            // One dash alone is content, so the end moves up to the current byte.
            token_.data.end = pos_;
            state_ = State::comment;
            continue;
        case State::comment_end:
            if (c == '>') {
                if (!emit(Token::comment, pos_ + 1))
                    return false;
                continue;
            }
            if (c == '!') {
                state_ = State::comment_end_bang;
            } else if (c == '-') {
                // One more dash pushes the oldest of them into the data. In "<!--a--->" the data
                // starts at 4 and the dashes are at 5, 6 and 7; at 7 the end becomes 6, which
                // gives "a-".
                token_.data.end = pos_ - 1;
            } else {
                token_.data.end = pos_;
                state_ = State::comment;
                continue;
            }
            break;
        case State::comment_end_bang:
            if (c == '-') {
                // The "--!" read before is content now, while this dash may start a new closing
                // sequence and is left out.
                token_.data.end = pos_;
                state_ = State::comment_end_dash;
            } else if (c == '>') {
                if (!emit(Token::comment, pos_ + 1))
                    return false;
                continue;
            } else {
                token_.data.end = pos_;
                state_ = State::comment;
                continue;
            }
            break;
        case State::doctype:
            // A missing space after the keyword is accepted: the byte is then read again as the
            // start of the name.
            state_ = State::before_doctype_name;
            if (is_space(c))
                break;
            continue;
        case State::before_doctype_name:
            if (is_space(c))
                break;
            if (c == '>') {
                token_.force_quirks = true;
                if (!emit(Token::doctype, pos_ + 1))
                    return false;
                continue;
            }
            token_.has_name = true;
            // The end already covers this byte, so a one-letter name is complete without another
            // step.
            token_.name = {pos_, pos_ + 1};
            state_ = State::doctype_name;
            break;
        case State::doctype_name:
            if (is_space(c)) {
                state_ = State::after_doctype_name;
            } else if (c == '>') {
                if (!emit(Token::doctype, pos_ + 1))
                    return false;
                continue;
            } else {
                token_.name.end = pos_ + 1;
            }
            break;
        case State::after_doctype_name:
            if (is_space(c))
                break;
            if (c == '>') {
                if (!emit(Token::doctype, pos_ + 1))
                    return false;
                continue;
            }
            // Both keywords have six letters, so with fewer bytes the comparison would fail too
            // early. At the end of input it is allowed to fail.
            if (size - pos_ < 6 && !at_end)
                return true;
            if (starts_with_folded(buffer, pos_, "public")) {
                pos_ += 6;
                state_ = State::after_doctype_public_keyword;
                continue;
            }
            if (starts_with_folded(buffer, pos_, "system")) {
                pos_ += 6;
                state_ = State::after_doctype_system_keyword;
                continue;
            }
            token_.force_quirks = true;
            state_ = State::bogus_doctype;
            continue;
        case State::after_doctype_public_keyword:
        case State::before_doctype_public_id:
        case State::after_doctype_system_keyword:
        case State::before_doctype_system_id: {
            // Four states share this code because the public and the system part follow the same
            // rules: a quote opens the identifier, and anything but white space before it forces
            // quirks.
            const bool public_id = state_ == State::after_doctype_public_keyword || state_ == State::before_doctype_public_id;
            if (is_space(c)) {
                if (state_ == State::after_doctype_public_keyword)
                    state_ = State::before_doctype_public_id;
                else if (state_ == State::after_doctype_system_keyword)
                    state_ = State::before_doctype_system_id;
                break;
            }
            if (c == '"' || c == '\'') {
                Range& id = public_id ? token_.public_id : token_.system_id;
                (public_id ? token_.has_public_id : token_.has_system_id) = true;
                // An empty identifier, as in PUBLIC "", is thus an empty range with its flag set.
                id = {pos_ + 1, pos_ + 1};
                if (public_id)
                    state_ = c == '"' ? State::doctype_public_id_double : State::doctype_public_id_single;
                else
                    state_ = c == '"' ? State::doctype_system_id_double : State::doctype_system_id_single;
                break;
            }
            token_.force_quirks = true;
            if (c == '>') {
                if (!emit(Token::doctype, pos_ + 1))
                    return false;
                continue;
            }
            state_ = State::bogus_doctype;
            continue;
        }
        case State::doctype_public_id_double:
        case State::doctype_public_id_single:
        case State::doctype_system_id_double:
        case State::doctype_system_id_single: {
            const bool public_id = state_ == State::doctype_public_id_double || state_ == State::doctype_public_id_single;
            const char quote = state_ == State::doctype_public_id_double || state_ == State::doctype_system_id_double ? '"' : '\'';
            Range& id = public_id ? token_.public_id : token_.system_id;
            if (c == quote) {
                state_ = public_id ? State::after_doctype_public_id : State::after_doctype_system_id;
            } else if (c == '>') {
                // A '>' ends the doctype even inside the quotes; what was read of the identifier
                // is kept.
                token_.force_quirks = true;
                if (!emit(Token::doctype, pos_ + 1))
                    return false;
                continue;
            } else {
                // Extended byte by byte, so the range is right wherever the token gets cut off.
                id.end = pos_ + 1;
            }
            break;
        }
        case State::after_doctype_public_id:
        case State::between_doctype_public_and_system:
            if (is_space(c)) {
                state_ = State::between_doctype_public_and_system;
                break;
            }
            if (c == '>') {
                if (!emit(Token::doctype, pos_ + 1))
                    return false;
                continue;
            }
            // The system identifier may follow the public one directly, without a space or a
            // keyword.
            if (c == '"' || c == '\'') {
                token_.has_system_id = true;
                token_.system_id = {pos_ + 1, pos_ + 1};
                state_ = c == '"' ? State::doctype_system_id_double : State::doctype_system_id_single;
                break;
            }
            token_.force_quirks = true;
            state_ = State::bogus_doctype;
            continue;
        case State::after_doctype_system_id:
            if (is_space(c))
                break;
            if (c == '>') {
                if (!emit(Token::doctype, pos_ + 1))
                    return false;
                continue;
            }
            // Unlike the other ways into the bogus state, this one leaves force_quirks alone: the
            // identifiers are complete, and only the junk after them is ignored.
            state_ = State::bogus_doctype;
            continue;
        case State::bogus_doctype:
            if (c == '>') {
                if (!emit(Token::doctype, pos_ + 1))
                    return false;
                continue;
            }
            break;
        }
        // Reached by `break` only, to consume the byte just handled.
        ++pos_;
    }

    if (!at_end) {
        // Report the text that is certain so far; a '<' that may open markup waits for more.
        uint32_t safe = pos_;
        switch (state_) {
        case State::tag_open:
        case State::end_tag_open:
            // The '<' and what follows it stay unreported, because the next byte may make them a
            // tag.
            safe = token_start_;
            break;
        case State::raw_less_than:
        case State::script_escaped_less_than:
        case State::script_double_escaped_less_than:
            // The state was entered by the '<' just before pos_.
            safe = pos_ - 1;
            break;
        case State::raw_end_tag_open:
            // Holds back the two bytes of "</".
            safe = pos_ - 2;
            break;
        case State::raw_end_tag_name:
            safe = temp_start_ - 2;
            break;
        case State::cdata_bracket:
            // This ']' may belong to the closing "]]>", which must not show up as text.
            safe = pos_ - 1;
            break;
        case State::cdata_end:
            safe = pos_ - 2;
            break;
        default:
            break;
        }
        // A chunk never ends inside a UTF-8 sequence, so each chunk decodes on its own.
        for (uint32_t back = 1; back <= 3 && safe >= back && int64_t(safe - back) >= text_start_; ++back) {
            // Walks back at most three bytes over continuation bytes (10xxxxxx) to the lead byte
            // of the last character.
            const unsigned char byte = static_cast<unsigned char>(bytes[safe - back]);
            if ((byte & 0xC0) == 0x80)
                continue;
            const uint32_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            // The lead byte promises more bytes than are there, so the whole character waits.
            // After E2 82 of a three-byte character, back is 2 and length 3, and two bytes are
            // held. Complete characters and stray continuation bytes leave `safe` as it is.
            if (length > back)
                safe -= back;
            break;
        }
        // Held bytes are kept for the next feed, since text_start_ moves only to `safe` and
        // retained_from() returns it.
        if (text_start_ >= 0 && safe > uint32_t(text_start_))
            return emit_text(safe, false);
        return true;
    }

    // End of input.
    switch (state_) {
    case State::comment_start:
    case State::comment_start_dash:
    case State::comment:
    case State::comment_end_dash:
    case State::comment_end:
    case State::comment_end_bang:
        // Dashes still pending at the end are not part of the data.
        return emit(Token::comment, size);
    case State::bogus_comment:
        // Its end is otherwise set only at the '>', which never came.
        token_.data.end = size;
        return emit(Token::comment, size);
    case State::bogus_doctype:
        // Quirks keep whatever value they had on entering the bogus state; the doctype states
        // below force them, because those were cut off midway.
        return emit(Token::doctype, size);
    case State::doctype:
    case State::before_doctype_name:
    case State::doctype_name:
    case State::after_doctype_name:
    case State::after_doctype_public_keyword:
    case State::before_doctype_public_id:
    case State::doctype_public_id_double:
    case State::doctype_public_id_single:
    case State::after_doctype_public_id:
    case State::between_doctype_public_and_system:
    case State::after_doctype_system_keyword:
    case State::before_doctype_system_id:
    case State::doctype_system_id_double:
    case State::doctype_system_id_single:
    case State::after_doctype_system_id:
        token_.force_quirks = true;
        return emit(Token::doctype, size);
    case State::markup_declaration_open:
        // The input ended right behind "<!", which gives an empty comment.
        token_.data = {pos_, size};
        return emit(Token::comment, size);
    case State::cdata_bracket:
    case State::cdata_end:
    case State::cdata:
        return emit_text(size, true);
    case State::tag_name:
    case State::before_attribute_name:
    case State::attribute_name:
    case State::after_attribute_name:
    case State::before_attribute_value:
    case State::attribute_value_double:
    case State::attribute_value_single:
    case State::attribute_value_unquoted:
    case State::after_attribute_value_quoted:
    case State::self_closing_start_tag:
        // An unfinished tag is no token.
        text_start_ = -1;
        // Nothing of the tag has to be kept, so retained_from() moves up to the end of the buffer.
        token_start_ = size;
        return true;
    default:
        // '<', '</' and raw-text candidates at the end are text.
        if (text_start_ < 0 && (state_ == State::tag_open || state_ == State::end_tag_open))
            text_start_ = token_start_;
        // Also closes a run whose text was already reported in earlier chunks, so the sink still
        // gets its last chunk. Bytes held back as an unfinished character are delivered here too.
        return emit_text(size, true);
    }
}

// `raw` must not point into `out`, which is cleared first.
void lower_name(std::string_view raw, std::string& out)
{
    out.clear();
    out.reserve(raw.size());
    for (char c : raw) {
        // A NUL byte becomes U+FFFD, written as its three UTF-8 bytes, so the result can be longer
        // than `raw`.
        if (c == '\0')
            out.append("\xEF\xBF\xBD");
        else
            out.push_back(lower(c));
    }
}

}  // namespace kiv::html
