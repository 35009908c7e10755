#pragma once
// The streaming HTML rewriter: bytes in, bytes out, with handlers called in document order for
// the elements a selector matches, their text and comments, and the document's doctype, text,
// comments and end. Untouched markup is copied through byte for byte; only what a handler changed
// is written anew. One start tag, end tag or comment is held at a time, never the document, and
// the open elements live in flat arrays, so hostile nesting costs memory linear in depth and no
// recursion.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "html/selector.h"
#include "html/tokenizer.h"

namespace kiv::html {

enum class Directive : uint8_t { proceed, stop };
enum class Namespace : uint8_t { html, svg, mathml };

class Rewriter;
class Element;
class EndTag;
class TextChunk;
class Comment;
class Doctype;
class DocumentEnd;

using ElementCallback = Directive (*)(void* context, Element& element);
using EndTagCallback = Directive (*)(void* context, EndTag& end_tag);
using TextCallback = Directive (*)(void* context, TextChunk& chunk);
using CommentCallback = Directive (*)(void* context, Comment& comment);
using DoctypeCallback = Directive (*)(void* context, Doctype& doctype);
using DocumentEndCallback = Directive (*)(void* context, DocumentEnd& end);
// Called once for an end-tag handler's context when the rewriter no longer needs it.
using ReleaseCallback = void (*)(void* context);
// Output in order; one empty slice when the rewriter has ended.
using OutputCallback = void (*)(void* context, const char* bytes, size_t size);

struct ElementHandlers {
    std::shared_ptr<const Selector> selector;
    ElementCallback element = nullptr;
    CommentCallback comments = nullptr;
    TextCallback text = nullptr;
    void* context = nullptr;
};

struct DocumentHandlers {
    DoctypeCallback doctype = nullptr;
    CommentCallback comments = nullptr;
    TextCallback text = nullptr;
    DocumentEndCallback end = nullptr;
    void* context = nullptr;
};

struct Builder {
    std::vector<ElementHandlers> elements;
    std::vector<DocumentHandlers> documents;
};

// What before/after/replace and friends leave around one item of the document.
struct Edits {
    std::string before, after, replacement;
    bool removed = false;
    bool replaced = false;
    void clear()
    {
        before.clear(), after.clear(), replacement.clear();
        removed = replaced = false;
    }
};

// Content as a handler gives it: text is escaped, markup is inserted as is.
void append_content(std::string& out, std::string_view content, bool html);

class Element {
public:
    std::string_view tag_name() const { return name_; }
    bool set_tag_name(std::string_view name);
    Namespace namespace_kind() const { return namespace_; }
    std::string_view namespace_uri() const;
    size_t attribute_count() const;
    // Name (as written; compare folded) and raw value of attribute `index`; false past the end.
    bool attribute_at(size_t index, std::string_view& name, std::string_view& value) const;
    bool get_attribute(std::string_view name, std::string_view& value) const;
    bool has_attribute(std::string_view name) const;
    bool set_attribute(std::string_view name, std::string_view value);
    bool remove_attribute(std::string_view name);
    // Bumped by every change of the attribute list, so iterators know they are stale.
    uint32_t attributes_version() const { return attributes_version_; }

    void before(std::string_view content, bool html);
    void after(std::string_view content, bool html);
    void prepend(std::string_view content, bool html);
    void append(std::string_view content, bool html);
    void replace(std::string_view content, bool html);
    void set_inner_content(std::string_view content, bool html);
    void remove();
    void remove_and_keep_content();
    bool removed() const { return removed_; }
    bool self_closing() const { return self_closing_; }
    bool can_have_content() const { return can_have_content_; }
    // Replaces an earlier end-tag handler of this element; false for an element without end tag.
    bool on_end_tag(EndTagCallback callback, void* context, ReleaseCallback release);

private:
    friend class Rewriter;
    struct OwnedAttribute {
        std::string name, value;  // the name lower-cased
        std::string written_name; // as the source or a handler wrote it
        Range raw;          // the source text, while unchanged
        bool changed = false;
    };
    void own_attributes();
    void reset();

    Rewriter* rewriter_ = nullptr;
    const char* buffer_ = nullptr;
    const Token* token_ = nullptr;
    std::string name_;          // lower-cased, as handlers read it
    std::string written_name_;  // as a handler set it, for the output
    Namespace namespace_ = Namespace::html;
    bool renamed_ = false, self_closing_ = false, can_have_content_ = true;
    bool attributes_owned_ = false, removed_ = false, keep_content_ = false, inner_set_ = false;
    uint32_t attributes_version_ = 0;
    std::vector<OwnedAttribute> attributes_;
    std::string before_, after_, prepend_, append_, inner_;
    EndTagCallback end_callback_ = nullptr;
    void* end_context_ = nullptr;
    ReleaseCallback end_release_ = nullptr;
};

class EndTag {
public:
    std::string_view name() const { return name_; }
    bool set_name(std::string_view name);
    void before(std::string_view content, bool html) { append_content(edits_.before, content, html); }
    void after(std::string_view content, bool html);
    void remove() { edits_.removed = true; }

private:
    friend class Rewriter;
    std::string name_;          // lower-cased
    std::string written_name_;  // as a handler set it
    bool renamed_ = false;
    Edits edits_;
};

class TextChunk {
public:
    std::string_view text() const { return text_; }
    bool last_in_text_node() const { return last_; }
    void before(std::string_view content, bool html) { append_content(edits_.before, content, html); }
    void after(std::string_view content, bool html);
    void replace(std::string_view content, bool html);
    void remove() { edits_.removed = true; }
    bool removed() const { return edits_.removed; }

private:
    friend class Rewriter;
    std::string_view text_;
    bool last_ = false;
    Edits edits_;
};

class Comment {
public:
    std::string_view text() const { return renamed_ ? std::string_view(new_text_) : text_; }
    bool set_text(std::string_view text);
    void before(std::string_view content, bool html) { append_content(edits_.before, content, html); }
    void after(std::string_view content, bool html);
    void replace(std::string_view content, bool html);
    void remove() { edits_.removed = true; }
    bool removed() const { return edits_.removed; }

private:
    friend class Rewriter;
    std::string_view text_;
    std::string new_text_;
    bool renamed_ = false;
    Edits edits_;
};

class Doctype {
public:
    // Empty views for what the doctype lacks.
    std::string_view name() const { return name_; }
    std::string_view public_id() const { return public_id_; }
    std::string_view system_id() const { return system_id_; }
    bool has_name() const { return has_name_; }
    bool has_public_id() const { return has_public_id_; }
    bool has_system_id() const { return has_system_id_; }
    void remove() { removed_ = true; }
    bool removed() const { return removed_; }

private:
    friend class Rewriter;
    std::string name_;
    std::string_view public_id_, system_id_;
    bool has_name_ = false, has_public_id_ = false, has_system_id_ = false, removed_ = false;
};

class DocumentEnd {
public:
    void append(std::string_view content, bool html) { append_content(appended_, content, html); }

private:
    friend class Rewriter;
    std::string appended_;
};

class Rewriter final : private TokenSink {
public:
    Rewriter(const Builder& builder, OutputCallback output, void* output_context);
    ~Rewriter() override;
    Rewriter(const Rewriter&) = delete;
    Rewriter& operator=(const Rewriter&) = delete;

    // False when a handler stopped the rewriter (or it had failed or ended before).
    bool write(const char* bytes, size_t size);
    bool end();
    const std::string& last_error() const { return error_; }
    void set_error(std::string_view message) { error_.assign(message); }

private:
    friend class Element;
    struct Pattern;
    struct Level;
    struct Pending;

    bool on_token(Token& token) override;
    bool start_tag(Token& token);
    bool end_tag(Token& token);
    bool text(Token& token);
    bool comment(Token& token);
    bool doctype(Token& token);
    void close_level(const Token* end_token, bool& ok);
    void out(std::string_view bytes);
    void out_raw(uint32_t begin, uint32_t end) { out(std::string_view(buffer_.data() + begin, end - begin)); }
    void flush_gap(uint32_t upto);
    bool failed(const char* message);
    bool inside_any_entry() const { return entries_inside_ > 0; }
    uint32_t type_index(std::string_view name);

    const Builder builder_;  // a copy: handlers registered later apply to later rewriters
    OutputCallback output_;
    void* output_context_;
    Tokenizer tokenizer_;
    std::string buffer_;
    uint32_t emitted_ = 0;
    std::string error_;
    bool failed_ = false, ended_ = false;

    std::vector<Pattern> patterns_;
    size_t pattern_words_ = 0, entry_words_ = 0;
    bool need_type_index_ = false;
    std::vector<Level> levels_;
    std::vector<uint64_t> bits_;  // per level: matched, inherited (pattern_words_ each), entries (entry_words_)
    std::vector<uint32_t> inside_;  // per element entry: open elements it matched
    uint32_t entries_inside_ = 0;
    std::string names_;           // the open elements' names, back to back
    struct TypeCount {
        uint32_t level;
        std::string name;
        uint32_t count;
    };
    std::vector<TypeCount> type_counts_;
    std::vector<Pending> pending_;
    std::vector<uint32_t> free_pending_;
    uint32_t suppressed_ = 0;     // open elements whose content is removed
    Element element_;
    std::string scratch_, scratch_name_;
};

}  // namespace kiv::html
