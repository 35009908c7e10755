// The two renderers that hand Markdown to script: `render` calls a script function per element
// with the element's rendered children, `react` builds React elements. Both keep one frame per
// open element, so nesting costs no native recursion; only the script functions themselves use
// the stack, and each call checks it first.

#include "markdown/script/script_renderers.h"

#include "engine/config.h"

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "markdown/script/markdown_binding.h"
#include "markdown/script/markdown_values.h"
#include "markdown/text_helpers.h"

namespace kiv::markdown_script {

namespace {

// These two say that a script exception is already pending. finish returns on them without
// throwing, so they must stay different from md's own status codes.
constexpr md::Status status_threw = 1;
constexpr md::Status status_terminated = 2;

// Takes the first word of a code fence's info text, ending at a space, tab, line break or the end
// of the document. In "```js x" offset 3 gives "js". An offset that lies on white space or past
// the end gives an empty view, and callers then leave the language out.
std::string_view info_word(std::string_view document, uint32_t offset)
{
    if (offset >= document.size())
        return {};
    size_t end = offset;
    while (end < document.size() && document[end] != ' ' && document[end] != '\t' && document[end] != '\n' && document[end] != '\r')
        end++;
    return document.substr(offset, end - offset);
}

// Only the low two bits carry the alignment, so 6 is read as 2 and gives "center". Zero means that
// no alignment was set and gives undefined.
JSC::JSValue align_value(JSC::VM& vm, uint32_t data)
{
    switch (data & 3) {
    case 1:
        return JSC::jsString(vm, WTF::String("left"_s));
    case 2:
        return JSC::jsString(vm, WTF::String("center"_s));
    case 3:
        return JSC::jsString(vm, WTF::String("right"_s));
    default:
        return JSC::jsUndefined();
    }
}

// Call this only while an exception is pending: anything other than a termination request is taken
// for an ordinary throw.
md::Status failure_status(JSC::VM& vm)
{
    return vm.hasPendingTerminationException() ? status_terminated : status_threw;
}

// The address of a local variable stands for the current stack position, and the stack grows
// downwards, so the distance above the limit is the room left. With the limit at 1000000 and here
// at 1100000, only 100000 bytes remain of the 131072 wanted, and a stack overflow is thrown. True
// means that the exception is pending.
bool stack_exhausted(JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    // Script functions get the room they need: 128 KB above the engine's limit.
    char here;
    if (reinterpret_cast<uintptr_t>(&here) > reinterpret_cast<uintptr_t>(vm.softStackLimit()) + 131072)
        return false;
    JSGlobalObject__throwStackOverflow(global);
    return true;
}

// ---- render(input, callbacks, options) ----

enum Slot : uint8_t {
    slot_heading,
    slot_paragraph,
    slot_blockquote,
    slot_code,
    slot_list,
    slot_list_item,
    slot_hr,
    slot_table,
    slot_thead,
    slot_tbody,
    slot_tr,
    slot_th,
    slot_td,
    slot_html,
    slot_strong,
    slot_emphasis,
    slot_link,
    slot_image,
    slot_codespan,
    slot_strikethrough,
    slot_text,
    slot_count,
    // Equals the size of the callbacks array and is therefore no valid index; close_element tests
    // for it before it looks up a callback.
    slot_none = slot_count,
};
constexpr std::array<std::string_view, slot_count> slot_names = {
    "heading", "paragraph", "blockquote", "code", "list", "listItem", "hr", "table", "thead", "tbody", "tr",
    "th", "td", "html", "strong", "emphasis", "link", "image", "codespan", "strikethrough", "text",
};

// Both list types share one callback, which tells them apart by the ordered property of its second
// argument. A type without a slot gives slot_none, and its content then passes through unchanged.
Slot slot_of_block(md::BlockType type)
{
    switch (type) {
    case md::BlockType::Quote:
        return slot_blockquote;
    case md::BlockType::UnorderedList:
    case md::BlockType::OrderedList:
        return slot_list;
    case md::BlockType::ListItem:
        return slot_list_item;
    case md::BlockType::ThematicBreak:
        return slot_hr;
    case md::BlockType::Heading:
        return slot_heading;
    case md::BlockType::CodeBlock:
        return slot_code;
    case md::BlockType::HtmlBlock:
        return slot_html;
    case md::BlockType::Paragraph:
        return slot_paragraph;
    case md::BlockType::Table:
        return slot_table;
    case md::BlockType::TableHead:
        return slot_thead;
    case md::BlockType::TableBody:
        return slot_tbody;
    case md::BlockType::TableRow:
        return slot_tr;
    case md::BlockType::TableHeaderCell:
        return slot_th;
    case md::BlockType::TableDataCell:
        return slot_td;
    default:
        return slot_none;
    }
}

// Spans without a callback of their own, such as underline, wiki links and math, give slot_none,
// so their text stays in the output without any wrapping.
Slot slot_of_span(md::SpanType type)
{
    switch (type) {
    case md::SpanType::Emphasis:
        return slot_emphasis;
    case md::SpanType::Strong:
        return slot_strong;
    case md::SpanType::Link:
        return slot_link;
    case md::SpanType::Image:
        return slot_image;
    case md::SpanType::Code:
        return slot_codespan;
    case md::SpanType::Strikethrough:
        return slot_strikethrough;
    default:
        return slot_none;
    }
}

bool is_list(md::BlockType type) { return type == md::BlockType::UnorderedList || type == md::BlockType::OrderedList; }

// Builds the output bottom-up as text. Entering an element pushes a frame, text goes into the
// innermost frame, and leaving pops it, hands its text to the callback and appends the answer to
// the parent. With a strong callback that wraps its text in angle marks, "a **b** c" gives the
// strong frame "b", and the paragraph frame grows from "a " to "a <b>" to "a <b> c".
// read_callbacks has to run before the parse.
class CallbackRenderer final : public md::Renderer {
public:
    CallbackRenderer(JSC::JSGlobalObject* global, std::string_view document, bool heading_ids)
        : global(global)
        , document(document)
        , heading_ids(heading_ids)
    {
        // The bottom frame belongs to no element and collects the finished document. The size
        // checks below keep it from being popped, so frames.back() is valid throughout the parse.
        frames.push_back(Frame {});
    }

    // False means that a getter threw. A value that is not an object leaves all slots empty, and
    // the result is then the plain text of the document.
    bool read_callbacks(JSC::JSValue value)
    {
        if (!value.isObject())
            return true;
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        JSC::JSObject* object = JSC::asObject(value);
        for (size_t i = 0; i < slot_count; i++) {
            JSC::JSValue callback = object->get(global, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(std::string(slot_names[i]).c_str())));
            RETURN_IF_EXCEPTION(scope, false);
            // Anything that cannot be called is ignored without an error, as if the name were
            // absent.
            if (callback.toBoolean(global) && callback.isCallable())
                callbacks[i] = callback;
        }
        return true;
    }

    md::Status enter_block(md::BlockType type, uint32_t data, uint32_t flags) override
    {
        if (type == md::BlockType::Document)
            return md::status_continue;
        uint32_t counter = 0;
        // The innermost frame is still the list here, so its counter numbers the items 0, 1, 2 in
        // order. This has to happen before the item's own frame is pushed.
        if (type == md::BlockType::ListItem)
            counter = frames.back().counter++;
        // Text pieces are offered to plain throughout; the flag is raised between the start and
        // end of a heading so that the slug is made from that heading's text.
        if (type == md::BlockType::Heading && heading_ids)
            plain.active = true;
        Frame frame;
        frame.data = data;
        frame.flags = flags;
        frame.counter = counter;
        frame.kind = type;
        frame.is_block = true;
        frames.push_back(std::move(frame));
        return md::status_continue;
    }

    // Builds the second callback argument from the frame that is about to close, then lets
    // close_element pop it and make the call. Elements without details leave meta empty, and their
    // callback gets one argument.
    md::Status leave_block(md::BlockType type, uint32_t) override
    {
        if (type == md::BlockType::Document || frames.size() <= 1)
            return md::status_continue;
        JSC::VM& vm = global->vm();
        // A reference into the vector: it is valid only until close_element pops the frame, so no
        // frame may be pushed or popped before that.
        const Frame& top = frames.back();
        JSC::JSValue meta;
        size_t lists_below = 0;
        // Counts the open lists around the closing element, leaving out its own frame. For a list
        // nested in an item of another list the frames are root, list, item, list, which gives 1,
        // the depth of the inner list.
        for (size_t i = 0; i + 1 < frames.size(); i++)
            lists_below += frames[i].is_block && is_list(frames[i].kind);
        switch (type) {
        case md::BlockType::UnorderedList:
        case md::BlockType::OrderedList: {
            bool ordered = type == md::BlockType::OrderedList;
            // The start number goes only to ordered lists; a bullet list passes undefined.
            meta = bridge::decode(JSGlobalObject__createMarkdownListProps(global, ordered, bridge::encode(ordered ? JSC::jsNumber(top.data) : JSC::jsUndefined()), static_cast<uint32_t>(lists_below)));
            break;
        }
        case md::BlockType::ListItem: {
            // The parent frame supplies the list type and the start number, which the item itself
            // does not carry.
            const Frame& list = frames[frames.size() - 2];
            bool ordered = list.kind == md::BlockType::OrderedList;
            // The low byte is the character between the task brackets, or 0 for an item that is no
            // task. So 0 gives undefined, a space gives false and 'x' gives true.
            uint8_t mark = top.data & 0xFF;
            JSC::JSValue checked = mark == 0 ? JSC::jsUndefined() : JSC::jsBoolean(mark != ' ');
            // An item's own list is among those counted, so one is taken off: items of an
            // outermost list have depth 0, the same as the list itself.
            uint32_t depth = lists_below > 0 ? static_cast<uint32_t>(lists_below - 1) : 0;
            meta = bridge::decode(JSGlobalObject__createMarkdownListItemProps(global, top.counter, depth, ordered, bridge::encode(ordered ? JSC::jsNumber(list.data) : JSC::jsUndefined()), bridge::encode(checked)));
            break;
        }
        case md::BlockType::TableHeaderCell:
        case md::BlockType::TableDataCell:
            meta = bridge::decode(JSGlobalObject__createMarkdownAlignProps(global, bridge::encode(align_value(vm, top.data))));
            break;
        case md::BlockType::Heading: {
            JSC::JSObject* object = JSC::constructEmptyObject(global, global->objectPrototype(), 2);
            object->putDirect(vm, JSC::Identifier::fromString(vm, "level"_s), JSC::jsNumber(top.data));
            if (heading_ids) {
                plain.active = false;
                // The same slugs map goes into each call of one render, so heading_slug can take
                // earlier headings into account.
                std::string slug = md::heading_slug(plain.text, slugs);
                object->putDirect(vm, JSC::Identifier::fromString(vm, "id"_s), string_from_output(global, slug));
            }
            meta = object;
            break;
        }
        case md::BlockType::CodeBlock:
            // Only for fenced blocks is data read as the offset of the info text in document.
            if (top.flags & md::BlockFlags::fenced_code) {
                std::string_view word = info_word(document, top.data);
                if (!word.empty()) {
                    JSC::JSObject* object = JSC::constructEmptyObject(global, global->objectPrototype(), 1);
                    object->putDirect(vm, JSC::Identifier::fromString(vm, "language"_s), string_from_output(global, word));
                    meta = object;
                }
            }
            break;
        default:
            break;
        }
        md::Status status = close_element(slot_of_block(type), meta);
        // Emptied so that the next heading's slug does not begin with this one's text. After a
        // failure the render gives no result, so the leftover text does not matter.
        if (type == md::BlockType::Heading && status == md::status_continue)
            plain.text.clear();
        return status;
    }

    md::Status enter_span(md::SpanType, const md::SpanDetail& detail) override
    {
        Frame frame;
        // Copied into the frame because leave_span is told only the type and needs the address and
        // title then.
        frame.first = std::string(detail.href);
        frame.second = std::string(detail.title);
        frames.push_back(std::move(frame));
        return md::status_continue;
    }

    md::Status leave_span(md::SpanType type) override
    {
        if (frames.size() <= 1)
            return md::status_continue;
        JSC::VM& vm = global->vm();
        const Frame& top = frames.back();
        JSC::JSValue meta;
        if (type == md::SpanType::Link) {
            // An empty title is reported as undefined, so script cannot tell "no title" from an
            // empty one.
            JSC::JSValue title = top.second.empty() ? JSC::jsUndefined() : string_from_output(global, top.second);
            meta = bridge::decode(JSGlobalObject__createMarkdownLinkProps(global, bridge::encode(string_from_output(global, top.first)), bridge::encode(title)));
        } else if (type == md::SpanType::Image) {
            JSC::JSObject* object = JSC::constructEmptyObject(global, global->objectPrototype(), 2);
            object->putDirect(vm, JSC::Identifier::fromString(vm, "src"_s), string_from_output(global, top.first));
            if (!top.second.empty())
                object->putDirect(vm, JSC::Identifier::fromString(vm, "title"_s), string_from_output(global, top.second));
            meta = object;
        }
        return close_element(slot_of_span(type), meta);
    }

    // Adds one piece of text to the innermost frame, through the text callback if there is one.
    // The callback may run several times for one paragraph, since each piece the parser delivers
    // is handled alone.
    md::Status text(md::TextType type, const char* bytes, size_t length) override
    {
        plain.append(type, bytes, length);
        std::string_view t(bytes, length);
        switch (type) {
        // A zero character becomes U+FFFD, written here as its three UTF-8 bytes. This and the
        // line breaks go straight to the output and do not reach the text callback.
        case md::TextType::NullChar:
            frames.back().out.append("\xEF\xBF\xBD");
            return md::status_continue;
        case md::TextType::HardBreak:
        case md::TextType::SoftBreak:
            frames.back().out.push_back('\n');
            return md::status_continue;
        case md::TextType::Entity:
            // The buffer is reused between entities, so it is emptied first. If the entity is not
            // known, t keeps the source text and is output as written.
            decoded.clear();
            if (md::decode_entity(t, decoded))
                t = decoded;
            break;
        default:
            break;
        }
        if (!callbacks[slot_text]) {
            frames.back().out.append(t);
            return md::status_continue;
        }
        std::string copy(t);
        // No frame was opened for the text, so the target is the innermost frame itself.
        return call(slot_text, copy, JSC::JSValue(), frames.size() - 1);
    }

    std::string_view result() const { return frames.front().out.view(); }
    // The output could not grow: the render reports out of memory.
    bool failed() const { return frames.front().out.failed(); }

private:
    // The state of one open element. It holds no script values, because the collector does not
    // scan the vector's heap memory.
    struct Frame {
        md::OutputBuffer out;
        // For links and images the address, with the title in second; blocks leave both empty.
        std::string first;
        std::string second;
        // The meaning depends on the element: start number of an ordered list, mark of a list
        // item, heading level, cell alignment, or the info offset of a fenced code block.
        uint32_t data = 0;
        uint32_t flags = 0;
        // In a list's frame the index for the next item; in an item's frame that item's own index.
        uint32_t counter = 0;
        md::BlockType kind = md::BlockType::Document;
        // Span frames keep this false and kind at its default, so they are not counted as lists.
        bool is_block = false;
    };

    md::Status close_element(Slot slot, JSC::JSValue meta)
    {
        if (frames.size() <= 1)
            return md::status_continue;
        // Moved out before the pop, so the children's text stays alive in this function while the
        // callback runs and the parent becomes the innermost frame.
        Frame frame = std::move(frames.back());
        frames.pop_back();
        // Children that lost bytes are never handed on as if whole.
        if (frame.out.failed())
            return md::status_out_of_memory;
        // Without a callback the children join the parent as they are. The test for slot_none has
        // to come first, since it would index past the end of callbacks.
        if (slot == slot_none || !callbacks[slot]) {
            frames.back().out.append(frame.out.view());
            return md::status_continue;
        }
        return call(slot, frame.out.view(), meta, frames.size() - 1);
    }

    // Calls one script function with the text and the optional details, and appends its answer to
    // the frame at target. Any status other than status_continue is passed up through the parser
    // to finish.
    md::Status call(Slot slot, std::string_view children, JSC::JSValue meta, size_t target)
    {
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        if (stack_exhausted(global))
            return status_threw;
        JSC::JSValue function = callbacks[slot];
        JSC::MarkedArgumentBuffer arguments;
        // An empty value here means that the text could not be made, which finish reports as out
        // of memory.
        JSC::JSValue text = string_from_output(global, children);
        if (!text)
            return md::status_out_of_memory;
        arguments.append(text);
        if (meta)
            arguments.append(meta);
        auto call_data = JSC::getCallData(function);
        JSC::JSValue returned = JSC::call(global, function, call_data, JSC::jsUndefined(), arguments);
        if (scope.exception())
            return failure_status(vm);
        // Returning null or undefined drops the element and all its children from the output.
        if (returned.isUndefinedOrNull())
            return md::status_continue;
        // Other results are converted as script would, so 5 becomes "5". The conversion may call a
        // script toString, which is why the exception is checked a second time.
        WTF::String string = returned.toWTFString(global);
        if (scope.exception())
            return failure_status(vm);
        frames[target].out.append(bridge::utf8_from_string(string));
        return md::status_continue;
    }

    JSC::JSGlobalObject* global;
    std::string_view document;
    bool heading_ids;
    std::vector<Frame> frames;
    // Kept alive only because the renderer is a local of render_with_callbacks: the collector
    // scans the native stack, so this object must not be moved to the heap.
    std::array<JSC::JSValue, slot_count> callbacks {};
    md::PlainText plain;
    md::SlugMap slugs;
    std::string decoded;
};

// The renderer may run script during this call, so own_bytes has to have been called on the input.
md::Status parse_with(const Input& input, const md::Options& options, md::Renderer& renderer)
{
    return md::parse(input.bytes.data(), input.bytes.size(), options, renderer);
}

// Turns the end of a parse into the host function's result. value is used only on success; on the
// two script codes the pending exception is left as it is, and any code not listed is reported as
// out of memory.
JSC::EncodedJSValue finish(JSC::JSGlobalObject* global, md::Status status, JSC::JSValue value)
{
    switch (status) {
    case md::status_continue:
        return JSC::JSValue::encode(value);
    case md::status_too_deep:
        JSGlobalObject__throwStackOverflow(global);
        return {};
    case status_threw:
    case status_terminated:
        return {};
    default:
        JSGlobalObject__throwOutOfMemoryError(global);
        return {};
    }
}

// ---- react(input, components, options) ----

constexpr std::array<std::string_view, 29> component_names = {
    "h1", "h2", "h3", "h4", "h5", "h6", "p", "blockquote", "ul", "ol", "li", "pre", "hr", "html", "table",
    "thead", "tbody", "tr", "th", "td", "em", "strong", "a", "img", "code", "del", "math", "u", "br",
};
// Tag-string ids (markdown_values.h) of the component slots: "div" (20) is not a slot.
uint32_t tag_id_of_slot(size_t slot) { return slot < 20 ? static_cast<uint32_t>(slot) : static_cast<uint32_t>(slot + 1); }

// The values index component_names and components, so all follow the same order. The headings h1
// to h6 take 0 to 5, which is why c_p is set to 6. From c_em on, the value is one less than the
// tag id: c_em is 20 and its tag string has id 21.
enum Component : uint8_t { c_h1, c_p = 6, c_blockquote, c_ul, c_ol, c_li, c_pre, c_hr, c_html, c_table, c_thead, c_tbody, c_tr, c_th, c_td, c_em, c_strong, c_a, c_img, c_code, c_del, c_math, c_u, c_br };

// Builds the element tree bottom-up with one children array per open element. Entering pushes a
// new array, text appends strings to it, and leaving puts the array into props and appends the
// finished element to the parent's array. For "a **b**" the paragraph's array first holds "a ",
// then the strong element whose own array is ["b"]. Call start and read_components before the
// parse, and fragment after it.
class ElementRenderer final : public md::Renderer {
public:
    ElementRenderer(JSC::JSGlobalObject* global, JSC::MarkedArgumentBuffer& kept, std::string_view document, bool heading_ids, bool react19)
        : global(global)
        , kept(kept)
        , document(document)
        , heading_ids(heading_ids)
    {
        JSC::VM& vm = global->vm();
        // Taken from the registry of shared symbols, so it is the same symbol that script gets
        // from Symbol.for with that key.
        marker = JSC::Symbol::create(vm, vm.symbolRegistry().symbolForKey(react19 ? "react.transitional.element"_s : "react.element"_s));
        kept.append(marker);
    }

    // Creates the array for the top-level elements. False means that it could not be allocated,
    // and the caller then throws.
    bool start()
    {
        JSC::JSArray* root = JSC::constructEmptyArray(global, nullptr);
        if (!root)
            return false;
        kept.append(root);
        frames.push_back(Frame { root });
        return true;
    }

    // Fills the slots script wants to replace; False means that a getter threw.
    bool read_components(JSC::JSValue value)
    {
        if (!value.isObject())
            return true;
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        JSC::JSObject* object = JSC::asObject(value);
        for (size_t i = 0; i < component_names.size(); i++) {
            JSC::JSValue component = object->get(global, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(std::string(component_names[i]).c_str())));
            RETURN_IF_EXCEPTION(scope, false);
            // These values select the built-in tag name. Everything else is used as the element
            // type without a check, so a string such as "section" works as well as a component
            // function.
            if (component.isUndefinedOrNull() || component.isBoolean() || (component.isString() && !JSC::asString(component)->length()))
                continue;
            components[i] = component;
            kept.append(component);
        }
        return true;
    }

    md::Status enter_block(md::BlockType type, uint32_t data, uint32_t flags) override
    {
        if (type == md::BlockType::Document)
            return md::status_continue;
        if (stack_exhausted(global))
            return status_threw;
        if (type == md::BlockType::Heading && heading_ids)
            plain.active = true;
        return push(data, flags, {}, {});
    }

    md::Status leave_block(md::BlockType type, uint32_t) override
    {
        if (type == md::BlockType::Document || frames.size() <= 1)
            return md::status_continue;
        if (stack_exhausted(global))
            return status_threw;
        JSC::VM& vm = global->vm();
        // Copied and popped first, so that frames.back() is the parent when append_element runs.
        // The array stays alive through kept.
        Frame frame = frames.back();
        frames.pop_back();
        size_t slot = c_p;
        JSC::JSObject* props = JSC::constructEmptyObject(global, global->objectPrototype(), 3);
        kept.append(props);
        // putDirect writes to the fresh object without running any setter, so no script runs while
        // props are filled.
        auto put = [&](ASCIILiteral name, JSC::JSValue value) { props->putDirect(vm, JSC::Identifier::fromString(vm, name), value); };
        switch (type) {
        case md::BlockType::Quote:
            slot = c_blockquote;
            break;
        case md::BlockType::UnorderedList:
            slot = c_ul;
            break;
        case md::BlockType::OrderedList:
            slot = c_ol;
            put("start"_s, JSC::jsNumber(frame.data));
            break;
        case md::BlockType::ListItem:
            slot = c_li;
            // Ordinary items get no checked property at all. For tasks a space gives false and any
            // other mark gives true.
            if (frame.data & 0xFF)
                put("checked"_s, JSC::jsBoolean((frame.data & 0xFF) != ' '));
            break;
        case md::BlockType::ThematicBreak:
            slot = c_hr;
            break;
        case md::BlockType::Heading:
            // Levels 1 to 5 map to slots 0 to 4, so level 3 gives "h3"; any other value, 6
            // included, gives slot 5, "h6".
            slot = c_h1 + (frame.data >= 1 && frame.data <= 5 ? frame.data - 1 : 5);
            if (heading_ids) {
                plain.active = false;
                put("id"_s, string_from_output(global, md::heading_slug(plain.text, slugs)));
                // Cleared for the next heading, whose text would otherwise be appended to this
                // one's.
                plain.text.clear();
            }
            break;
        case md::BlockType::CodeBlock:
            slot = c_pre;
            if (frame.flags & md::BlockFlags::fenced_code) {
                std::string_view word = info_word(document, frame.data);
                if (!word.empty())
                    put("language"_s, string_from_output(global, word));
            }
            break;
        case md::BlockType::HtmlBlock:
            slot = c_html;
            break;
        case md::BlockType::Table:
            slot = c_table;
            break;
        case md::BlockType::TableHead:
            slot = c_thead;
            break;
        case md::BlockType::TableBody:
            slot = c_tbody;
            break;
        case md::BlockType::TableRow:
            slot = c_tr;
            break;
        case md::BlockType::TableHeaderCell:
        case md::BlockType::TableDataCell:
            slot = type == md::BlockType::TableHeaderCell ? c_th : c_td;
            if (frame.data & 3)
                put("align"_s, align_value(vm, frame.data));
            break;
        default:
            break;
        }
        // A thematic break has no content. Other blocks get their array even when it is empty, so
        // children is always an array for them.
        if (type != md::BlockType::ThematicBreak)
            put("children"_s, frame.children);
        return append_element(slot, props);
    }

    md::Status enter_span(md::SpanType, const md::SpanDetail& detail) override
    {
        if (stack_exhausted(global))
            return status_threw;
        // A span uses neither data nor flags; its address and title wait in the frame for
        // leave_span.
        return push(0, 0, detail.href, detail.title);
    }

    md::Status leave_span(md::SpanType type) override
    {
        if (frames.size() <= 1)
            return md::status_continue;
        if (stack_exhausted(global))
            return status_threw;
        JSC::VM& vm = global->vm();
        Frame frame = frames.back();
        frames.pop_back();
        JSC::JSObject* props = JSC::constructEmptyObject(global, global->objectPrototype(), 3);
        kept.append(props);
        auto put = [&](ASCIILiteral name, JSC::JSValue value) { props->putDirect(vm, JSC::Identifier::fromString(vm, name), value); };
        size_t slot = c_em;
        bool children = true;
        switch (type) {
        case md::SpanType::Emphasis:
            slot = c_em;
            break;
        case md::SpanType::Strong:
            slot = c_strong;
            break;
        case md::SpanType::Link:
            slot = c_a;
            put("href"_s, string_from_output(global, frame.first));
            if (!frame.second.empty())
                put("title"_s, string_from_output(global, frame.second));
            break;
        case md::SpanType::Image: {
            slot = c_img;
            // An image's children serve only to make the alt text and are not passed on as a
            // property.
            children = false;
            put("src"_s, string_from_output(global, frame.first));
            if (!frame.second.empty())
                put("title"_s, string_from_output(global, frame.second));
            // The description as plain text: the strings among the children, in order.
            std::string alt;
            unsigned length = frame.children->length();
            for (unsigned i = 0; i < length; i++) {
                // These arrays are filled by push alone, so each index below length holds a value
                // and the direct read is valid.
                JSC::JSValue piece = frame.children->getIndexQuickly(i);
                if (piece.isString())
                    alt.append(bridge::utf8_from_string(JSC::asString(piece)->value(global)));
            }
            put("alt"_s, string_from_output(global, alt));
            break;
        }
        case md::SpanType::Code:
            slot = c_code;
            break;
        case md::SpanType::Strikethrough:
            slot = c_del;
            break;
        case md::SpanType::LatexMath:
            slot = c_math;
            break;
        case md::SpanType::LatexMathDisplay:
            slot = c_math;
            // The only difference between display and inline math, which share one component.
            put("display"_s, JSC::jsBoolean(true));
            break;
        case md::SpanType::WikiLink:
            slot = c_a;
            // A wiki link uses the same component as a link but carries target in place of href,
            // so a component can tell them apart.
            put("target"_s, string_from_output(global, frame.first));
            break;
        case md::SpanType::Underline:
            slot = c_u;
            break;
        }
        if (children)
            put("children"_s, frame.children);
        return append_element(slot, props);
    }

    md::Status text(md::TextType type, const char* bytes, size_t length) override
    {
        plain.append(type, bytes, length);
        std::string_view t(bytes, length);
        switch (type) {
        // A hard break is an element of its own with empty props. It opens no frame, so it goes
        // directly into the current array.
        case md::TextType::HardBreak: {
            JSC::JSObject* props = JSC::constructEmptyObject(global, global->objectPrototype(), 0);
            kept.append(props);
            return append_element(c_br, props);
        }
        case md::TextType::SoftBreak:
            t = "\n";
            break;
        case md::TextType::NullChar:
            t = "\xEF\xBF\xBD";
            break;
        case md::TextType::Entity:
            decoded.clear();
            if (md::decode_entity(t, decoded))
                t = decoded;
            break;
        default:
            break;
        }
        // Each piece becomes a separate string in the children; neighbouring pieces are not
        // joined.
        JSC::JSValue string = string_from_output(global, t);
        if (!string)
            return md::status_out_of_memory;
        kept.append(string);
        frames.back().children->push(global, string);
        return failure_or_continue();
    }

    // Wraps the top-level array in a fragment element, so the result is one element even when the
    // document has many blocks or none. Valid once start has succeeded, and meant for the end of
    // the parse.
    JSC::JSValue fragment()
    {
        JSC::VM& vm = global->vm();
        JSC::JSObject* props = JSC::constructEmptyObject(global, global->objectPrototype(), 1);
        props->putDirect(vm, JSC::Identifier::fromString(vm, "children"_s), frames.front().children);
        JSC::JSValue type = JSC::Symbol::create(vm, vm.symbolRegistry().symbolForKey("react.fragment"_s));
        return element(type, props);
    }

private:
    struct Frame {
        // A bare pointer in heap memory the collector does not scan, so each array must also be in
        // kept.
        JSC::JSArray* children;
        std::string first;
        std::string second;
        uint32_t data = 0;
        uint32_t flags = 0;
    };

    // Checks for an exception after pushing to an array, which can throw while it grows. It only
    // looks at the exception and leaves it pending for finish.
    md::Status failure_or_continue()
    {
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_CATCH_SCOPE(vm);
        return scope.exception() ? failure_status(vm) : md::status_continue;
    }

    // The array goes into kept before its pointer is stored in frames, so it is protected from the
    // start.
    md::Status push(uint32_t data, uint32_t flags, std::string_view first, std::string_view second)
    {
        JSC::JSArray* children = JSC::constructEmptyArray(global, nullptr);
        if (!children)
            return status_threw;
        kept.append(children);
        frames.push_back(Frame { children, std::string(first), std::string(second), data, flags });
        return md::status_continue;
    }

    // Creates the plain object React takes for an element. key and ref are set to null, and the
    // marker in $$typeof is the one chosen in the constructor.
    JSC::JSObject* element(JSC::JSValue type, JSC::JSObject* props)
    {
        JSC::VM& vm = global->vm();
        JSC::JSObject* object = JSC::constructEmptyObject(global, global->objectPrototype(), 5);
        object->putDirect(vm, JSC::Identifier::fromString(vm, "$$typeof"_s), marker);
        object->putDirect(vm, JSC::Identifier::fromString(vm, "type"_s), type);
        object->putDirect(vm, JSC::Identifier::fromString(vm, "key"_s), JSC::jsNull());
        object->putDirect(vm, JSC::Identifier::fromString(vm, "ref"_s), JSC::jsNull());
        object->putDirect(vm, JSC::Identifier::fromString(vm, "props"_s), props);
        kept.append(object);
        return object;
    }

    md::Status append_element(size_t slot, JSC::JSObject* props)
    {
        // An empty slot falls back to the shared tag string. The element is then appended to the
        // innermost open frame, so the closing element's own frame must already be popped.
        JSC::JSValue type = components[slot] ? components[slot] : bridge::decode(GlobalObject__markdownTagString(global, tag_id_of_slot(slot)));
        frames.back().children->push(global, element(type, props));
        return failure_or_continue();
    }

    JSC::JSGlobalObject* global;
    // Owned by render_react. It roots every script object that only heap memory refers to and is
    // not trimmed during a render, so it grows with the document.
    JSC::MarkedArgumentBuffer& kept;
    std::string_view document;
    bool heading_ids;
    JSC::JSValue marker;
    std::vector<Frame> frames;
    std::array<JSC::JSValue, component_names.size()> components {};
    md::PlainText plain;
    md::SlugMap slugs;
    std::string decoded;
};

}  // namespace

JSC::EncodedJSValue render_with_callbacks(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Input input;
    if (!input.read(global, frame->argument(0)))
        return {};
    // Must come before the options are read, because an option getter is script and could already
    // detach the buffer.
    input.own_bytes();
    md::Options options;
    bool read = options_from_js(global, frame->argument(2), options);
    RETURN_IF_EXCEPTION(scope, {});
    if (!read)
        return {};
    // The offsets of code block info are looked up in the text without its byte order mark.
    CallbackRenderer renderer(global, md::without_bom(input.bytes), options.heading_ids);
    if (!renderer.read_callbacks(frame->argument(1)))
        return {};
    RETURN_IF_EXCEPTION(scope, {});
    md::Status status = parse_with(input, options, renderer);
    // The parse can succeed although the outermost buffer failed to grow, so that is checked
    // separately; inner frames are checked as they close.
    if (status == md::status_continue && renderer.failed())
        status = md::status_out_of_memory;
    if (status != md::status_continue) {
        scope.release();
        return finish(global, status, JSC::JSValue());
    }
    JSC::JSValue result = string_from_output(global, renderer.result());
    RELEASE_AND_RETURN(scope, finish(global, status, result));
}

JSC::EncodedJSValue render_react(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    bool react19 = true;
    JSC::JSValue given = frame->argument(2);
    if (given.isObject()) {
        // Read before the input is, so a getter here runs while no view of the input exists yet.
        JSC::JSValue version = JSC::asObject(given)->get(global, JSC::Identifier::fromString(vm, "reactVersion"_s));
        RETURN_IF_EXCEPTION(scope, {});
        if (version.isNumber()) {
            double number = version.asNumber();
            // Fractions are cut off, so 18.3 counts as 18 and selects the older marker, and 19
            // selects the newer one. NaN also selects the older one. A value that is not a number,
            // such as the string "18", is ignored and the newer marker stays.
            react19 = !(std::isnan(number) || std::trunc(number) <= 18);
        }
    }
    Input input;
    if (!input.read(global, frame->argument(0)))
        return {};
    input.own_bytes();
    md::Options options;
    bool read = options_from_js(global, given, options);
    RETURN_IF_EXCEPTION(scope, {});
    if (!read)
        return {};
    // Declared before the renderer, which holds a reference to it, so it is destroyed after the
    // renderer.
    JSC::MarkedArgumentBuffer kept;
    ElementRenderer renderer(global, kept, md::without_bom(input.bytes), options.heading_ids, react19);
    if (!renderer.start()) {
        JSGlobalObject__throwOutOfMemoryError(global);
        return {};
    }
    if (!renderer.read_components(frame->argument(1)))
        return {};
    RETURN_IF_EXCEPTION(scope, {});
    md::Status status = parse_with(input, options, renderer);
    if (status != md::status_continue) {
        scope.release();
        return finish(global, status, JSC::JSValue());
    }
    RELEASE_AND_RETURN(scope, finish(global, status, renderer.fragment()));
}

}  // namespace kiv::markdown_script
