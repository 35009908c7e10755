/*
 * Declares the native state behind the script wrappers, with little logic here beyond lifetime
 * handling. The rewriter and its streams share one RewriterState through shared_ptr, so that state
 * lives until its last holder is gone. The content records work differently: they borrow a plain
 * pointer to an item and count their own two holders by hand. When the wrapper is collected,
 * finalize() gives up its share, and the record is deleted once the handler's share has gone too,
 * in whichever order the two happen.
 */
#pragma once
// The native halves of `HTMLRewriter` and of the objects its handlers receive (`Element`, `EndTag`,
// `TextChunk`, `Comment`, `DocType`, `DocEnd`, `AttributeIterator`). A content object points at
// the rewriter's item only while its handler runs (and while a promise it returned is pending);
// afterwards `item` is null and every member answers as for a detached object. Each record is
// counted twice at creation: once for the handler call, once for the script wrapper.

#include <memory>
#include <vector>

#include "engine/generated/generated_class.h"
#include "html/rewriter.h"

namespace JSC {
class CallFrame;
}

namespace kiv::html::script {

struct RewriterState;

class RewriterObject {
public:
    // Static because no object exists yet when it runs; the other entry points receive the wrapper
    // as `self`.
    static HostCallResult constructor(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult on(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self);
    HostCallResult onDocument(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self);
    HostCallResult transform(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self);
    void finalize();
    size_t estimated_size() const { return sizeof(*this); }

    // Shared with the streams, so a transform still has its state when this object is finalized
    // first.
    std::shared_ptr<RewriterState> state;
};

// One transform of a Response body, fed chunk by chunk by the script half of `transform`.
class StreamObject {
public:
    HostCallResult write(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self);
    HostCallResult end(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self);
    // Has a single owner, so unlike the content records it goes at once. The inline delete also
    // destroys the unique_ptr, which needs html::Rewriter to be a complete type in this header.
    void finalize() { delete this; }
    // Counts the capacity of `output`, not its length, because the capacity is what the heap block
    // occupies. What `rewriter` and `state` point to is left out.
    size_t estimated_size() const { return sizeof(*this) + output.capacity(); }

    std::shared_ptr<RewriterState> state;
    // Members are destroyed in reverse order, so the rewriter goes before this object's share of
    // `state` is dropped. Keep it declared after `state`.
    std::unique_ptr<html::Rewriter> rewriter;
    std::string output;
};

// What every content record shares.
template<class Derived, class Item>
struct ContentRecord {
    // Borrowed: release() frees the record and leaves the item alone.
    Item* item = nullptr;
    // Starts at 2 so neither holder has to take a reference; each just calls release() once. If
    // the handler ends first the count drops to 1 and the wrapper's finalize() brings it to 0. A
    // share that finds no holder must be released explicitly, or the record stays allocated.
    int refs = 2;
    // The record may be gone on return, so the caller must not touch it afterwards. The count is a
    // plain int, so two releases must not run at the same time.
    void release()
    {
        // The cast selects the derived destructor. There is no virtual one, and deleting through
        // this base would skip members such as the vector in ElementObject.
        if (--refs == 0)
            delete static_cast<Derived*>(this);
    }
};

// Declared early because ElementObject keeps pointers to iterators before their class is defined.
class AttributeIteratorObject;

class ElementObject : public ContentRecord<ElementObject, html::Element> {
public:
    HostCallResult after(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    HostCallResult append(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    HostCallResult before(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    HostCallResult prepend(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    HostCallResult replace(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    HostCallResult setInnerContent(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    HostCallResult getAttribute(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    HostCallResult hasAttribute(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    HostCallResult setAttribute(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    HostCallResult removeAttribute(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    HostCallResult onEndTag(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    HostCallResult remove(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    HostCallResult removeAndKeepContent(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    EncodedJSValue get_attributes(JSC::JSGlobalObject*);
    EncodedJSValue get_can_have_content(JSC::JSGlobalObject*);
    EncodedJSValue get_namespace_uri(JSC::JSGlobalObject*);
    EncodedJSValue get_removed(JSC::JSGlobalObject*);
    EncodedJSValue get_self_closing(JSC::JSGlobalObject*);
    EncodedJSValue get_tag_name(JSC::JSGlobalObject*);
    bool set_tag_name(EncodedJSValue self, JSC::JSGlobalObject*, EncodedJSValue value);
    void finalize() { release(); }
    size_t estimated_size() const { return sizeof(*this); }
    // This record needs more than a null `item`: its iterators carry element pointers of their
    // own, which clearing `item` alone would not reach.
    void detach();

    // Plain pointers, so destroying the vector does not release the iterators; whoever empties it
    // has to settle their counts.
    std::vector<AttributeIteratorObject*> iterators;
};

// Keeps its own pointer to the element instead of going through ElementObject, so it can outlive
// that record. It repeats the counting of ContentRecord by hand because it does not derive from
// it.
class AttributeIteratorObject {
public:
    HostCallResult next(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    HostCallResult iterator(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    void finalize() { release(); }
    size_t estimated_size() const { return sizeof(*this); }
    // No cast is needed here, as this is the concrete type. As with the content records, the
    // object must not be used after the call.
    void release()
    {
        if (--refs == 0)
            delete this;
    }

    html::Element* element = nullptr;  // null once ended
    // A position rather than a C++ iterator, so a reallocation of the attribute storage does not
    // leave it dangling.
    size_t index = 0;
    int refs = 2;
};

class EndTagObject : public ContentRecord<EndTagObject, html::EndTag> {
public:
    HostCallResult after(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    HostCallResult before(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    HostCallResult remove(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    EncodedJSValue get_name(JSC::JSGlobalObject*);
    bool set_name(EncodedJSValue self, JSC::JSGlobalObject*, EncodedJSValue value);
    void finalize() { release(); }
    size_t estimated_size() const { return sizeof(*this); }
};

class TextChunkObject : public ContentRecord<TextChunkObject, html::TextChunk> {
public:
    HostCallResult after(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    HostCallResult before(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    HostCallResult replace(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    HostCallResult remove(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    EncodedJSValue get_last_in_text_node(JSC::JSGlobalObject*);
    EncodedJSValue get_removed(JSC::JSGlobalObject*);
    EncodedJSValue get_text(JSC::JSGlobalObject*);
    void finalize() { release(); }
    size_t estimated_size() const { return sizeof(*this); }
};

class CommentObject : public ContentRecord<CommentObject, html::Comment> {
public:
    HostCallResult after(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    HostCallResult before(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    HostCallResult replace(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    HostCallResult remove(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    EncodedJSValue get_removed(JSC::JSGlobalObject*);
    EncodedJSValue get_text(JSC::JSGlobalObject*);
    bool set_text(EncodedJSValue self, JSC::JSGlobalObject*, EncodedJSValue value);
    void finalize() { release(); }
    size_t estimated_size() const { return sizeof(*this); }
};

class DoctypeObject : public ContentRecord<DoctypeObject, html::Doctype> {
public:
    HostCallResult remove(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    EncodedJSValue get_name(JSC::JSGlobalObject*);
    EncodedJSValue get_public_id(JSC::JSGlobalObject*);
    EncodedJSValue get_system_id(JSC::JSGlobalObject*);
    EncodedJSValue get_removed(JSC::JSGlobalObject*);
    void finalize() { release(); }
    size_t estimated_size() const { return sizeof(*this); }
};

class DocEndObject : public ContentRecord<DocEndObject, html::DocumentEnd> {
public:
    HostCallResult append(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self);
    void finalize() { release(); }
    size_t estimated_size() const { return sizeof(*this); }
};

// Registers the classes and the `HTMLRewriter` global (start-up, once).
void register_classes();

}  // namespace kiv::html::script
