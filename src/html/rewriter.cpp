/*
 * Streams an HTML document through handlers and writes it out again, copying source bytes
 * unchanged where no handler edits them. write() buffers input and feeds the tokenizer, on_token()
 * sends each token to its method, and start_tag() matches selectors, runs element handlers and
 * pushes a level that close_level() later pops. levels_, names_ and bits_ are stacks that grow and
 * shrink together; pending_ keeps what an edited element still has to do when it closes. emitted_
 * marks how far the source has been dealt with, and suppressed_ silences output inside removed
 * content. After end() or a failure, no further input is accepted.
 */
#include "html/rewriter.h"

#include <algorithm>
#include <cstring>

namespace kiv::html {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c; }

bool equal_folded(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

bool one_of(std::string_view name, std::initializer_list<std::string_view> names)
{
    for (std::string_view candidate : names)
        if (name == candidate)
            return true;
    return false;
}

// These elements have no content and no end tag. start_tag() pushes no level for them; a level
// would stay open and take in the siblings that follow.
bool is_void(std::string_view name)
{
    return one_of(name, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "img", "input",
                         "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

// Start tags that leave SVG or MathML content for HTML.
bool breaks_out_of_foreign(std::string_view name)
{
    return one_of(name, {"b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt", "em", "embed",
                         "h1", "h2", "h3", "h4", "h5", "h6", "head", "hr", "i", "img", "li", "listing", "menu", "meta",
                         "nobr", "ol", "p", "pre", "ruby", "s", "small", "span", "strong", "strike", "sub", "sup",
                         "table", "tt", "u", "ul", "var"});
}

// A name a tag can carry without ending the tag or opening another.
bool valid_name(std::string_view name)
{
    if (name.empty())
        return false;
    for (char c : name)
        if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '/' || c == '>' || c == '<' || c == '\0')
            return false;
    return true;
}

// An attribute name has more to avoid than a tag name: '=' would start the value, and a quote
// would blur where the value begins.
bool valid_attribute_name(std::string_view name)
{
    if (!valid_name(name))
        return false;
    for (char c : name)
        if (c == '=' || c == '"' || c == '\'')
            return false;
    return true;
}

// Puts new content ahead of what is there, so after("1") followed by after("2") yields "21". The
// new content is escaped on its own first, so earlier content is not escaped twice.
void insert_front(std::string& target, std::string_view content, bool html)
{
    std::string escaped;
    append_content(escaped, content, html);
    target.insert(0, escaped);
}

}  // namespace

// With `html` false the content is text, and "a & b" is written as "a &amp; b". Quotes are left
// alone because the content goes between tags, not into an attribute value.
void append_content(std::string& out, std::string_view content, bool html)
{
    if (html) {
        out.append(content);
        return;
    }
    for (char c : content) {
        switch (c) {
        case '<': out.append("&lt;"); break;
        case '>': out.append("&gt;"); break;
        case '&': out.append("&amp;"); break;
        default: out.push_back(c);
        }
    }
}

// One compound of one registered selector, in the flat order matching walks.
struct Rewriter::Pattern {
    const Compound* compound;
    uint32_t entry;
    bool first, last;
    Combinator before;  // the combinator leading to this compound (unused for the first)
};

// One open element, or the document at index 0. The name is a range in names_, `children` counts
// the start tags seen directly inside, and `pending` is an index into pending_, or -1 when nothing
// is owed. `suppressing` and `matched_entries` tell close_level() which counters to take back.
struct Rewriter::Level {
    uint32_t name_begin = 0, name_size = 0;
    uint32_t children = 0;
    int32_t pending = -1;
    Namespace ns = Namespace::html;
    bool suppressing = false;
    bool matched_entries = false;
};

// What an open element still owes at its end tag.
struct Rewriter::Pending {
    std::string append, after, new_name;
    bool renamed = false, removed = false, keep_content = false;
    EndTagCallback callback = nullptr;
    void* context = nullptr;
    ReleaseCallback release = nullptr;
    // Clears the fields before calling out, so a context is released at most once even if the call
    // leads back here.
    void release_handler()
    {
        ReleaseCallback to_call = release;
        void* to_release = context;
        release = nullptr, callback = nullptr, context = nullptr;
        if (to_call)
            to_call(to_release);
    }
};

Rewriter::Rewriter(const Builder& builder, OutputCallback output, void* output_context)
    : builder_(builder), output_(output), output_context_(output_context), tokenizer_(*this)
{
    // Flattens the selectors: the compounds of one alternative lie side by side, so pattern i - 1
    // is the left neighbour of pattern i unless `first` is set. `entry` stays the index in the
    // builder even when entries without a selector are skipped. Each pattern points into a
    // selector the builder holds, and that selector has to outlive the rewriter.
    for (uint32_t entry = 0; entry < builder.elements.size(); ++entry) {
        const Selector* selector = builder.elements[entry].selector.get();
        if (!selector)
            continue;
        for (const ComplexSelector& complex : selector->alternatives) {
            for (size_t i = 0; i < complex.compounds.size(); ++i) {
                const Compound& compound = complex.compounds[i];
                patterns_.push_back({&compound, entry, i == 0, i + 1 == complex.compounds.size(),
                                     i == 0 ? Combinator::descendant : complex.combinators[i - 1]});
                for (const NthTest& test : compound.positions)
                    need_type_index_ = need_type_index_ || test.of_type;
                for (const Compound& negation : compound.negations)
                    for (const NthTest& test : negation.positions)
                        need_type_index_ = need_type_index_ || test.of_type;
            }
        }
    }
    // Rounds up to whole 64-bit words: 64 patterns take (64 + 63) / 64 = 1 word, 65 take 2.
    pattern_words_ = (patterns_.size() + 63) / 64;
    entry_words_ = (builder.elements.size() + 63) / 64;
    inside_.assign(builder.elements.size(), 0);
    // The document itself: the level of top-level elements.
    levels_.push_back({});
    // Each level owns one block of bits_: the patterns its element matched, then the patterns
    // matched by the ancestors, then the entries it matched. The document's block is all zero, so
    // a top-level element can match only patterns marked `first`.
    bits_.assign(2 * pattern_words_ + entry_words_, 0);
    element_.rewriter_ = this;
}

Rewriter::~Rewriter()
{
    // Elements still open did not go through close_level(), so their contexts are released here.
    // Slots on the free list have nothing left to release.
    for (Pending& pending : pending_)
        pending.release_handler();
    // When a handler returns stop, its end tag registration is still in element_ and not in a
    // pending slot.
    element_.reset();
}

bool Rewriter::failed(const char* message)
{
    failed_ = true;
    if (error_.empty())
        error_ = message;
    return false;
}

void Rewriter::out(std::string_view bytes)
{
    // A chunk of size zero tells the receiver that the output is over, as end() sends it, so empty
    // strings must not get through here.
    if (suppressed_ || bytes.empty())
        return;
    output_(output_context_, bytes.data(), bytes.size());
}

void Rewriter::flush_gap(uint32_t upto)
{
    if (upto > emitted_)
        out_raw(emitted_, upto);
    if (upto > emitted_)
        emitted_ = upto;
}

bool Rewriter::write(const char* bytes, size_t size)
{
    if (failed_ || ended_)
        return failed_ ? false : failed("The rewriter has already ended.");
    // Offsets into the buffer are 32 bits wide. The test subtracts because adding the two sizes
    // could wrap.
    if (size > UINT32_MAX - buffer_.size())
        return failed("The document is too large.");
    buffer_.append(bytes, size);
    if (!tokenizer_.feed(buffer_, false))
        return failed("A handler stopped the rewriter.");
    // Drop what is written and no longer needed by an unfinished token.
    uint32_t keep_from = std::min(tokenizer_.retained_from(), emitted_);
    // All offsets move together: with retained_from() at 40 and emitted_ at 30, 30 bytes go, the
    // tokenizer shifts by 30 and emitted_ becomes 0. Taking the smaller value keeps both the
    // unfinished token and the bytes not yet written.
    if (keep_from > 0) {
        buffer_.erase(0, keep_from);
        tokenizer_.shift(keep_from);
        emitted_ -= keep_from;
    }
    return true;
}

bool Rewriter::end()
{
    if (failed_ || ended_)
        return failed_ ? false : failed("The rewriter has already ended.");
    ended_ = true;
    if (!tokenizer_.feed(buffer_, true))
        return failed("A handler stopped the rewriter.");
    // A tail that the tokenizer gave no token for goes out as it is. This runs before suppressed_
    // is cleared, so a tail inside removed content stays dropped.
    flush_gap(uint32_t(buffer_.size()));
    // What the document's end handlers append goes out whatever elements are left open.
    suppressed_ = 0;
    DocumentEnd end;
    for (const DocumentHandlers& handlers : builder_.documents) {
        if (handlers.end && handlers.end(handlers.context, end) == Directive::stop)
            return failed("A handler stopped the rewriter.");
    }
    out(end.appended_);
    // Calls the receiver directly, since out() would swallow the empty chunk that marks the end.
    output_(output_context_, "", 0);
    return true;
}

bool Rewriter::on_token(Token& token)
{
    // First come the bytes before the token, then the token through its own method, then emitted_
    // moves past it. That last step matters for a token that was dropped or rewritten: without it,
    // the next flush_gap() would write its source after all.
    flush_gap(token.raw.begin);
    bool ok = true;
    switch (token.kind) {
    case Token::text: ok = text(token); break;
    case Token::start_tag: ok = start_tag(token); break;
    case Token::end_tag: ok = end_tag(token); break;
    case Token::comment: ok = comment(token); break;
    case Token::doctype: ok = doctype(token); break;
    }
    if (token.raw.end > emitted_)
        emitted_ = token.raw.end;
    return ok;
}

bool Rewriter::text(Token& token)
{
    const bool any = !builder_.documents.empty() || inside_any_entry();
    if (!any) {
        out_raw(token.raw.begin, token.raw.end);
        return true;
    }
    // The handlers share one chunk, so their edits add up in it and the output is written once,
    // after the last handler has run.
    TextChunk chunk;
    chunk.text_ = std::string_view(buffer_.data() + token.data.begin, token.data.size());
    chunk.last_ = token.last;
    // The handlers of the elements around come first, then the document's.
    if (inside_any_entry()) {
        for (uint32_t entry = 0; entry < builder_.elements.size(); ++entry) {
            const ElementHandlers& handlers = builder_.elements[entry];
            if (inside_[entry] && handlers.text && handlers.text(handlers.context, chunk) == Directive::stop)
                return false;
        }
    }
    for (const DocumentHandlers& handlers : builder_.documents)
        if (handlers.text && handlers.text(handlers.context, chunk) == Directive::stop)
            return false;
    out(chunk.edits_.before);
    // Removal beats replacement, whatever order the calls came in. Content placed before and after
    // goes out in both cases.
    if (!chunk.edits_.removed)
        out(chunk.edits_.replaced ? std::string_view(chunk.edits_.replacement) : chunk.text_);
    out(chunk.edits_.after);
    return true;
}

bool Rewriter::comment(Token& token)
{
    if (builder_.documents.empty() && !inside_any_entry()) {
        out_raw(token.raw.begin, token.raw.end);
        return true;
    }
    Comment item;
    item.text_ = std::string_view(buffer_.data() + token.data.begin, token.data.size());
    for (uint32_t entry = 0; entry < builder_.elements.size() && entries_inside_; ++entry) {
        const ElementHandlers& handlers = builder_.elements[entry];
        if (inside_[entry] && handlers.comments && handlers.comments(handlers.context, item) == Directive::stop)
            return false;
    }
    for (const DocumentHandlers& handlers : builder_.documents)
        if (handlers.comments && handlers.comments(handlers.context, item) == Directive::stop)
            return false;
    out(item.edits_.before);
    if (!item.edits_.removed) {
        if (item.edits_.replaced) {
            out(item.edits_.replacement);
        } else if (item.renamed_) {
            out("<!--");
            out(item.new_text_);
            out("-->");
        } else {
            out_raw(token.raw.begin, token.raw.end);
        }
    }
    out(item.edits_.after);
    return true;
}

bool Rewriter::doctype(Token& token)
{
    bool any = false;
    for (const DocumentHandlers& handlers : builder_.documents)
        any = any || handlers.doctype;
    if (!any) {
        out_raw(token.raw.begin, token.raw.end);
        return true;
    }
    Doctype item;
    // The views point into buffer_, so they hold only while the handlers run: write() may erase or
    // move those bytes afterwards.
    const auto view = [&](Range range) { return std::string_view(buffer_.data() + range.begin, range.size()); };
    item.has_name_ = token.has_name;
    if (token.has_name)
        lower_name(view(token.name), item.name_);
    item.has_public_id_ = token.has_public_id;
    item.public_id_ = view(token.public_id);
    item.has_system_id_ = token.has_system_id;
    item.system_id_ = view(token.system_id);
    for (const DocumentHandlers& handlers : builder_.documents)
        if (handlers.doctype && handlers.doctype(handlers.context, item) == Directive::stop)
            return false;
    if (!item.removed_)
        out_raw(token.raw.begin, token.raw.end);
    return true;
}

namespace {

// The element being matched, as the selectors see it.
class MatchView final : public ElementView {
public:
    MatchView(std::string_view name, const Token& token, const char* buffer, uint32_t child, uint32_t type)
        : name_(name), token_(token), buffer_(buffer), child_(child), type_(type) {}
    std::string_view tag_name() const override { return name_; }
    // The first attribute of that name wins, as HTML ignores later duplicates. The value is the
    // source text, with its references undecoded.
    bool attribute(std::string_view lower_name, std::string_view& value) const override
    {
        for (const AttributeRange& attribute : *token_.attributes) {
            std::string_view name(buffer_ + attribute.name.begin, attribute.name.size());
            if (equal_folded(name, lower_name)) {
                value = std::string_view(buffer_ + attribute.value.begin, attribute.value.size());
                return true;
            }
        }
        return false;
    }
    uint32_t child_index() const override { return child_; }
    uint32_t type_index() const override { return type_; }

private:
    std::string_view name_;
    const Token& token_;
    const char* buffer_;
    uint32_t child_, type_;
};

}  // namespace

// Counts one more sibling of this name and returns its position from 1, so it must be called once
// per start tag: p, b, p give 1, 1, 2. Searching back from the end is enough because close_level()
// removes the counts of deeper levels.
uint32_t Rewriter::type_index(std::string_view name)
{
    const uint32_t level = uint32_t(levels_.size() - 1);
    for (size_t i = type_counts_.size(); i-- > 0 && type_counts_[i].level == level;)
        if (type_counts_[i].name == name)
            return ++type_counts_[i].count;
    type_counts_.push_back({level, std::string(name), 1});
    return 1;
}

bool Rewriter::start_tag(Token& token)
{
    lower_name(std::string_view(buffer_.data() + token.name.begin, token.name.size()), scratch_name_);
    const std::string_view name = scratch_name_;

    // Namespace: SVG and MathML open foreign content; some HTML tags end it.
    Level* parent = &levels_.back();
    if (parent->ns != Namespace::html && breaks_out_of_foreign(name)) {
        bool ok = true;
        while (levels_.size() > 1 && levels_.back().ns != Namespace::html)
            close_level(nullptr, ok);
        if (!ok)
            return false;
        parent = &levels_.back();
    }
    Namespace ns = Namespace::html;
    if (parent->ns == Namespace::html || levels_.size() == 1) {
        ns = name == "svg" ? Namespace::svg : name == "math" ? Namespace::mathml : Namespace::html;
    } else {
        std::string_view parent_name(names_.data() + parent->name_begin, parent->name_size);
        const bool integration = parent->ns == Namespace::svg ? one_of(parent_name, {"foreignobject", "desc", "title"})
                                                              : one_of(parent_name, {"mi", "mo", "mn", "ms", "mtext"});
        // Below an integration element, svg and math open their own namespace and other names are
        // HTML. Elsewhere in foreign content, children inherit the parent's namespace.
        ns = integration ? (name == "svg" ? Namespace::svg : name == "math" ? Namespace::mathml : Namespace::html) : parent->ns;
    }
    // HTML pays no heed to a closing slash on a div, so that element stays open; in SVG and MathML
    // the slash closes the element. An element that pushes no level has no content and no end tag.
    const bool pushes = ns == Namespace::html ? !is_void(name) : !token.self_closing;

    // Selector matching against the parent's bits.
    const uint32_t child = ++parent->children;
    const uint32_t type = need_type_index_ ? type_index(name) : 0;
    const size_t stride = 2 * pattern_words_ + entry_words_;
    const size_t parent_bits = (levels_.size() - 1) * stride;
    // Growing bits_ may move its storage, so both pointers are taken afterwards.
    bits_.resize(bits_.size() + stride);
    uint64_t* mine = bits_.data() + bits_.size() - stride;
    const uint64_t* theirs = bits_.data() + parent_bits;
    std::fill(mine, mine + stride, 0);
    bool matched_any = false;
    if (!patterns_.empty()) {
        MatchView view(name, token, buffer_.data(), child, type);
        const auto bit = [](const uint64_t* words, size_t index) { return (words[index / 64] >> (index % 64)) & 1; };
        for (size_t i = 0; i < patterns_.size(); ++i) {
            const Pattern& pattern = patterns_[i];
            if (!pattern.first) {
                // Take "div p" and a p inside a b inside a div. The div sets bit 0 in its own
                // words, b carries it in its ancestor words, and p finds it there, so pattern 1 is
                // reached. With "div > p" just b's own words count, and p fails.
                const bool reached = pattern.before == Combinator::child ? bit(theirs, i - 1)
                                                                        : bit(theirs, i - 1) || bit(theirs + pattern_words_, i - 1);
                if (!reached)
                    continue;
            }
            if (!compound_matches(*pattern.compound, view))
                continue;
            mine[i / 64] |= uint64_t(1) << (i % 64);
            if (pattern.last) {
                // The alternatives of one selector share this bit, so an entry's handler runs once
                // per element even when several alternatives match.
                mine[2 * pattern_words_ + pattern.entry / 64] |= uint64_t(1) << (pattern.entry % 64);
                matched_any = true;
            }
        }
        // The parent's own and inherited matches together become this element's ancestor matches,
        // so one look at the parent replaces a walk up the tree.
        for (size_t w = 0; w < pattern_words_; ++w)
            mine[pattern_words_ + w] = theirs[w] | theirs[pattern_words_ + w];
    }

    Element& element = element_;
    element.reset();
    element.buffer_ = buffer_.data();
    element.token_ = &token;
    element.name_.assign(name);
    element.namespace_ = ns;
    element.self_closing_ = token.self_closing;
    element.can_have_content_ = pushes;
    if (matched_any) {
        const uint64_t* entries = mine + 2 * pattern_words_;
        for (uint32_t entry = 0; entry < builder_.elements.size(); ++entry) {
            if (!((entries[entry / 64] >> (entry % 64)) & 1))
                continue;
            const ElementHandlers& handlers = builder_.elements[entry];
            if (handlers.element && handlers.element(handlers.context, element) == Directive::stop) {
                element.token_ = nullptr;
                return false;
            }
        }
    }
    // Ends access to the token: attribute_count() now answers 0 unless the attributes have been
    // copied.
    element.token_ = nullptr;

    // Output of the start tag.
    out(element.before_);
    if (element.removed_) {
        // Removed or replaced: the element and its content go.
        out(element.inner_);  // a replacement
    } else if (!element.keep_content_) {
        // An untouched tag is copied byte for byte. Otherwise the tag is rebuilt, and copied
        // attributes that no handler changed still keep their own spelling and quotes.
        if (!element.renamed_ && !element.attributes_owned_) {
            out_raw(token.raw.begin, token.raw.end);
        } else {
            scratch_.assign("<");
            scratch_.append(element.renamed_ ? std::string_view(element.written_name_) : std::string_view(element.name_));
            const char* source = buffer_.data();
            if (element.attributes_owned_) {
                for (const Element::OwnedAttribute& attribute : element.attributes_) {
                    scratch_.push_back(' ');
                    if (!attribute.changed) {
                        scratch_.append(source + attribute.raw.begin, attribute.raw.size());
                        continue;
                    }
                    scratch_.append(attribute.written_name);
                    scratch_.append("=\"");
                    // A double quote would end the value. Values are read undecoded from the
                    // source, so '&' is written as it is, and a value that is read and set again
                    // keeps its references.
                    for (char c : attribute.value) {
                        if (c == '"')
                            scratch_.append("&quot;");
                        else
                            scratch_.push_back(c);
                    }
                    scratch_.push_back('"');
                }
            } else {
                for (const AttributeRange& attribute : *token.attributes) {
                    scratch_.push_back(' ');
                    scratch_.append(source + attribute.raw.begin, attribute.raw.size());
                }
            }
            scratch_.append(token.self_closing ? "/>" : ">");
            out(scratch_);
        }
    }
    out(element.prepend_);
    if (element.inner_set_ && !element.removed_)
        out(element.inner_);

    if (!pushes) {
        bits_.resize(bits_.size() - stride);
        out(element.append_);
        out(element.after_);
        element.reset();
        return true;
    }

    // Raw text elements switch the tokenizer; foreign content reads CDATA sections.
    if (ns == Namespace::html) {
        // The mode follows the source name even if a handler renamed the element, because the
        // content and end tag still to come in the source belong to that name. names_ gets the
        // source name for the same reason.
        if (name == "title" || name == "textarea")
            tokenizer_.set_text_mode(TextMode::rcdata);
        else if (one_of(name, {"style", "xmp", "iframe", "noembed", "noframes", "noscript"}))
            tokenizer_.set_text_mode(TextMode::rawtext);
        else if (name == "script")
            tokenizer_.set_text_mode(TextMode::script_data);
        else if (name == "plaintext")
            tokenizer_.set_text_mode(TextMode::plaintext);
    }
    tokenizer_.set_cdata_allowed(ns != Namespace::html);

    Level level;
    level.name_begin = uint32_t(names_.size());
    level.name_size = uint32_t(name.size());
    names_.append(name);
    level.ns = ns;
    level.matched_entries = matched_any;
    // These are counts, not flags: when matches of one entry nest, its text and comment handlers
    // must stay on until the outermost one closes.
    if (matched_any) {
        const uint64_t* entries = mine + 2 * pattern_words_;
        for (uint32_t entry = 0; entry < builder_.elements.size(); ++entry)
            if ((entries[entry / 64] >> (entry % 64)) & 1)
                ++inside_[entry], ++entries_inside_;
    }
    const bool owes = element.end_callback_ || !element.after_.empty() || !element.append_.empty() || element.removed_
                      || element.keep_content_ || element.renamed_ || element.inner_set_;
    if (owes) {
        uint32_t index;
        if (!free_pending_.empty()) {
            index = free_pending_.back();
            free_pending_.pop_back();
        } else {
            index = uint32_t(pending_.size());
            pending_.emplace_back();
        }
        Pending& pending = pending_[index];
        pending.append.swap(element.append_);
        pending.after.swap(element.after_);
        pending.renamed = element.renamed_;
        if (element.renamed_)
            pending.new_name = element.written_name_;
        pending.removed = element.removed_;
        pending.keep_content = element.keep_content_;
        pending.callback = element.end_callback_;
        pending.context = element.end_context_;
        pending.release = element.end_release_;
        // Ownership of the context moves to the slot. Without this, the reset() below would
        // release it while the end tag still needs it.
        element.end_callback_ = nullptr, element.end_context_ = nullptr, element.end_release_ = nullptr;
        level.pending = int32_t(index);
        // Suppression starts after the start tag, replacement and inner content are written, so it
        // silences just what follows. It is a counter because such elements nest. An element that
        // merely loses its tags does not raise it.
        if (element.removed_ || element.inner_set_) {
            level.suppressing = true;
            ++suppressed_;
        }
    }
    levels_.push_back(level);
    element.reset();
    return true;
}

// Pops the innermost level and writes what it owes. `end_token` is null when something else closes
// the element: if a div end tag arrives while a p is open inside, the p's callback does not run,
// yet its appended and after content still goes out ahead of the div's end tag.
void Rewriter::close_level(const Token* end_token, bool& ok)
{
    Level level = levels_.back();
    levels_.pop_back();
    const size_t stride = 2 * pattern_words_ + entry_words_;
    if (level.matched_entries) {
        const uint64_t* entries = bits_.data() + bits_.size() - stride + 2 * pattern_words_;
        for (uint32_t entry = 0; entry < builder_.elements.size(); ++entry)
            if ((entries[entry / 64] >> (entry % 64)) & 1)
                --inside_[entry], --entries_inside_;
    }
    bits_.resize(bits_.size() - stride);
    names_.resize(level.name_begin);
    if (need_type_index_) {
        const uint32_t child_level = uint32_t(levels_.size());
        // After the pop, levels_.size() is the index the closed level had, which is the number its
        // children were counted under.
        while (!type_counts_.empty() && type_counts_.back().level >= child_level)
            type_counts_.pop_back();
    }
    tokenizer_.set_cdata_allowed(levels_.size() > 1 && levels_.back().ns != Namespace::html);

    Pending* pending = level.pending >= 0 ? &pending_[level.pending] : nullptr;
    // This has to come before the output below, or a removed element's own after content would be
    // lost. An outer removed element still silences it.
    if (level.suppressing)
        --suppressed_;
    EndTag end_tag;
    bool have_end_tag = end_token != nullptr;
    if (have_end_tag) {
        std::string_view raw_name(buffer_.data() + end_token->name.begin, end_token->name.size());
        // A renamed element's end tag carries the new name.
        if (pending && pending->renamed)
            lower_name(pending->new_name, end_tag.name_);
        else
            lower_name(raw_name, end_tag.name_);
        if (pending && pending->callback && ok) {
            EndTagCallback callback = pending->callback;
            if (callback(pending->context, end_tag) == Directive::stop)
                ok = false;
        }
    }
    if (!pending) {
        if (have_end_tag) {
            out(end_tag.edits_.before);
            if (!end_tag.edits_.removed) {
                if (end_tag.renamed_) {
                    out("</");
                    out(end_tag.written_name_);
                    out(">");
                } else {
                    out_raw(end_token->raw.begin, end_token->raw.end);
                }
            }
            out(end_tag.edits_.after);
        }
        return;
    }
    out(pending->append);
    {
        // What a handler put around the end tag stays, even where the tag itself goes.
        if (have_end_tag) {
            out(end_tag.edits_.before);
            // Setting inner content does not drop the end tag. Removing the element, with or
            // without its content, does, and so does removing the end tag itself.
            if (!end_tag.edits_.removed && !pending->keep_content && !pending->removed) {
                if (end_tag.renamed_ || pending->renamed) {
                    out("</");
                    out(end_tag.renamed_ ? std::string_view(end_tag.written_name_) : std::string_view(pending->new_name));
                    out(">");
                } else {
                    out_raw(end_token->raw.begin, end_token->raw.end);
                }
            }
            out(end_tag.edits_.after);
        }
    }
    out(pending->after);
    // The slot returns to the free list once it is empty again. start_tag() relies on that: it
    // swaps strings with the slot, and leftovers would end up in the shared element.
    pending->release_handler();
    pending->append.clear(), pending->after.clear(), pending->new_name.clear();
    pending->renamed = pending->removed = pending->keep_content = false;
    free_pending_.push_back(uint32_t(level.pending));
}

bool Rewriter::end_tag(Token& token)
{
    lower_name(std::string_view(buffer_.data() + token.name.begin, token.name.size()), scratch_name_);
    size_t found = 0;
    // Looks from the innermost level outwards and stops before index 0, the document, so 0 can
    // stand for not found.
    for (size_t i = levels_.size(); i-- > 1;) {
        const Level& level = levels_[i];
        if (std::string_view(names_.data() + level.name_begin, level.name_size) == scratch_name_) {
            found = i;
            break;
        }
    }
    if (!found) {
        // An end tag that closes nothing passes through.
        out_raw(token.raw.begin, token.raw.end);
        return true;
    }
    bool ok = true;
    // Elements left open inside the match are closed first, from the innermost outwards, without
    // an end tag of their own.
    while (levels_.size() - 1 > found)
        close_level(nullptr, ok);
    close_level(&token, ok);
    return ok;
}

// Element

void Element::reset()
{
    token_ = nullptr;
    renamed_ = self_closing_ = attributes_owned_ = removed_ = keep_content_ = inner_set_ = false;
    can_have_content_ = true;
    attributes_.clear();
    before_.clear(), after_.clear(), prepend_.clear(), append_.clear(), inner_.clear();
    // A registration still here was not handed to a pending slot, so it is released now. The
    // pointer is cleared before the call so that this happens once.
    if (end_release_) {
        ReleaseCallback release = end_release_;
        void* context = end_context_;
        end_release_ = nullptr;
        release(context);
    }
    end_callback_ = nullptr, end_context_ = nullptr;
}

std::string_view Element::namespace_uri() const
{
    switch (namespace_) {
    case Namespace::svg: return "http://www.w3.org/2000/svg";
    case Namespace::mathml: return "http://www.w3.org/1998/Math/MathML";
    case Namespace::html: break;
    }
    return "http://www.w3.org/1999/xhtml";
}

void Element::own_attributes()
{
    // Copies the attributes out of the source on the first call; later calls keep the copies and
    // their edits. The lower-case name serves lookups, the written one the output.
    if (attributes_owned_)
        return;
    attributes_owned_ = true;
    attributes_.clear();
    if (!token_)
        return;
    for (const AttributeRange& range : *token_->attributes) {
        OwnedAttribute& attribute = attributes_.emplace_back();
        attribute.written_name.assign(buffer_ + range.name.begin, range.name.size());
        lower_name(attribute.written_name, attribute.name);
        attribute.value.assign(buffer_ + range.value.begin, range.value.size());
        attribute.raw = range.raw;
    }
}

size_t Element::attribute_count() const { return attributes_owned_ ? attributes_.size() : token_ ? token_->attributes->size() : 0; }

bool Element::attribute_at(size_t index, std::string_view& name, std::string_view& value) const
{
    if (index >= attribute_count())
        return false;
    // Copied attributes give lower-case names, uncopied ones the spelling of the source.
    // get_attribute() folds case, so it works with both.
    if (attributes_owned_) {
        name = attributes_[index].name;
        value = attributes_[index].value;
        return true;
    }
    const AttributeRange& range = (*token_->attributes)[index];
    name = std::string_view(buffer_ + range.name.begin, range.name.size());
    value = std::string_view(buffer_ + range.value.begin, range.value.size());
    return true;
}

bool Element::get_attribute(std::string_view name, std::string_view& value) const
{
    std::string_view candidate;
    // `value` is overwritten at each step, so it means something only when the answer is true.
    for (size_t i = 0; attribute_at(i, candidate, value); ++i)
        if (equal_folded(candidate, name))
            return true;
    return false;
}

bool Element::has_attribute(std::string_view name) const
{
    std::string_view value;
    return get_attribute(name, value);
}

bool Element::set_attribute(std::string_view name, std::string_view value)
{
    if (!valid_attribute_name(name)) {
        rewriter_->set_error("Invalid attribute name.");
        return false;
    }
    own_attributes();
    ++attributes_version_;
    // Changes the first match, the one HTML parsers keep. Its written name stays, so HREF is
    // written back as HREF, while a new attribute is written in lower case.
    for (OwnedAttribute& attribute : attributes_) {
        if (equal_folded(attribute.name, name)) {
            attribute.value.assign(value);
            attribute.changed = true;
            return true;
        }
    }
    OwnedAttribute& attribute = attributes_.emplace_back();
    lower_name(name, attribute.name);
    attribute.written_name = attribute.name;
    attribute.value.assign(value);
    attribute.changed = true;
    return true;
}

bool Element::remove_attribute(std::string_view name)
{
    if (!valid_attribute_name(name)) {
        rewriter_->set_error("Invalid attribute name.");
        return false;
    }
    own_attributes();
    ++attributes_version_;
    // Takes out all duplicates of the name; if just the first went, the next one would come into
    // force.
    attributes_.erase(std::remove_if(attributes_.begin(), attributes_.end(), [&](const OwnedAttribute& attribute) { return equal_folded(attribute.name, name); }),
                      attributes_.end());
    return true;
}

bool Element::set_tag_name(std::string_view name)
{
    if (!valid_name(name)) {
        rewriter_->set_error("Invalid tag name.");
        return false;
    }
    // Handlers that run later see the lower-case name. The output uses the exact spelling, both in
    // the start tag and, through the pending slot, in the end tag.
    lower_name(name, name_);
    written_name_.assign(name);
    renamed_ = true;
    own_attributes();
    return true;
}

// before() adds at the back and after() at the front, so in both the latest call ends up nearest
// to the element. prepend() and append() work likewise inside it: the latest call lies nearest to
// the tag.
void Element::before(std::string_view content, bool html) { append_content(before_, content, html); }
void Element::after(std::string_view content, bool html) { insert_front(after_, content, html); }
void Element::prepend(std::string_view content, bool html)
{
    if (can_have_content_)
        insert_front(prepend_, content, html);
}
void Element::append(std::string_view content, bool html)
{
    if (can_have_content_)
        append_content(append_, content, html);
}
// Removing the element drops what was put inside it so far; content added later still goes out.
void Element::replace(std::string_view content, bool html)
{
    // The replacement travels in inner_, which start_tag() writes in place of the tag of a removed
    // element.
    removed_ = true;
    prepend_.clear(), append_.clear(), inner_.clear();
    append_content(inner_, content, html);
}
void Element::set_inner_content(std::string_view content, bool html)
{
    if (!can_have_content_)
        return;
    inner_set_ = true;
    prepend_.clear(), append_.clear(), inner_.clear();
    append_content(inner_, content, html);
}
void Element::remove()
{
    removed_ = true;
    prepend_.clear(), append_.clear(), inner_.clear();
}
// Drops both tags while the content goes on to the output, since suppressed_ is not raised for it.
void Element::remove_and_keep_content() { keep_content_ = true; }

bool Element::on_end_tag(EndTagCallback callback, void* context, ReleaseCallback release)
{
    // On refusal the context is not released here and stays with the caller.
    if (!can_have_content_) {
        rewriter_->set_error("No end tag.");
        return false;
    }
    // An element holds one registration: a newer one takes the place of the earlier, whose context
    // is released here.
    if (end_release_) {
        ReleaseCallback earlier = end_release_;
        void* earlier_context = end_context_;
        end_release_ = nullptr;
        earlier(earlier_context);
    }
    end_callback_ = callback, end_context_ = context, end_release_ = release;
    return true;
}

// The other items

bool EndTag::set_name(std::string_view name)
{
    if (!valid_name(name))
        return false;
    lower_name(name, name_);
    written_name_.assign(name);
    renamed_ = true;
    return true;
}
void EndTag::after(std::string_view content, bool html) { insert_front(edits_.after, content, html); }
void TextChunk::after(std::string_view content, bool html) { insert_front(edits_.after, content, html); }
void TextChunk::replace(std::string_view content, bool html)
{
    edits_.replaced = true;
    edits_.replacement.clear();
    append_content(edits_.replacement, content, html);
}
void Comment::after(std::string_view content, bool html) { insert_front(edits_.after, content, html); }
void Comment::replace(std::string_view content, bool html)
{
    edits_.replaced = true;
    edits_.replacement.clear();
    append_content(edits_.replacement, content, html);
}
bool Comment::set_text(std::string_view text)
{
    if (text.find("-->") != std::string_view::npos)
        return false;
    new_text_.assign(text);
    // The new text has an effect only if the comment is neither removed nor replaced, because
    // comment() looks at those two first.
    renamed_ = true;
    return true;
}

}  // namespace kiv::html
