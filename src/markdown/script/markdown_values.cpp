/*
 * Gives the Markdown renderers shared tag-name strings and props objects whose structure is built
 * ahead of the values. Each exported function first goes through runtime, which makes sure the
 * makers are registered, and then fetches a string or a structure from a lazy slot of the global
 * object. The props functions pass that structure and a list of values to fixed_shape_object.
 * Values are matched to properties by position alone, so the name list of a shape and the value
 * list of its function must change together.
 */
#include "markdown/script/markdown_values.h"

#include <array>
#include <utility>

#include "engine/bridge_internal.h"
#include "engine/fixed_shape_objects.h"
#include "engine/global_object.h"

namespace kiv {

namespace {

// The position is the tag id, h1 at 0 through br at 29, and callers pass these ids as numbers, so
// entries must not be reordered.
constexpr std::array<WTF::ASCIILiteral, lazy_value::markdown_tags_count> tag_names = {
    "h1"_s, "h2"_s, "h3"_s, "h4"_s, "h5"_s, "h6"_s, "p"_s, "blockquote"_s, "ul"_s, "ol"_s,
    "li"_s, "pre"_s, "hr"_s, "html"_s, "table"_s, "thead"_s, "tbody"_s, "tr"_s, "th"_s, "td"_s,
    "div"_s, "em"_s, "strong"_s, "a"_s, "img"_s, "code"_s, "del"_s, "math"_s, "u"_s, "br"_s,
};

template<size_t id>
JSC::JSCell* make_tag(Host::GlobalObject*, JSC::VM& vm)
{
    WTF::ASCIILiteral name = tag_names[id];
    // Covers p, a and u: the engine keeps shared strings for single characters, so no new one is
    // allocated.
    if (name.length() == 1)
        return JSC::jsSingleCharacterString(vm, static_cast<LChar>(name[0]));
    // The literal's characters are used in place.
    return JSC::jsString(vm, WTF::String(name));
}

// The casts rely on two things: the global is a Host::GlobalObject, which callers ensure by
// passing the result of runtime, and the slot holds a Structure.
template<unsigned slot>
JSC::Structure* shape(JSC::JSGlobalObject* global)
{
    return JSC::jsCast<JSC::Structure*>(static_cast<Host::GlobalObject*>(global)->lazyValue(slot));
}

JSC::JSValue u32(uint32_t value)
{
    // Values from 2^31 up do not fit an int32: 4294967295 would turn into -1, so they are stored
    // as doubles. 5 stays an integer.
    return value < 0x80000000u ? JSC::jsNumber(static_cast<int32_t>(value)) : JSC::jsNumber(static_cast<double>(value));
}

template<size_t... ids>
void register_tags(std::index_sequence<ids...>)
{
    (Host::register_lazy_value(markdown_slots::first_tag + ids, &make_tag<ids>), ...);
}

// The static initialiser runs once per process, however many calls or threads arrive, and
// registers makers only; no string or structure is built here.
void ensure_registered()
{
    static const bool registered = [] {
        register_tags(std::make_index_sequence<tag_names.size()>());
        // The order of names fixes the order in which the list item function below must pass its
        // values.
        Host::register_lazy_value(markdown_slots::list_item_shape, [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            return fixed_shape_structure(global, vm, { "index"_s, "depth"_s, "ordered"_s, "start"_s, "checked"_s });
        });
        Host::register_lazy_value(markdown_slots::list_shape, [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            return fixed_shape_structure(global, vm, { "ordered"_s, "start"_s, "depth"_s });
        });
        Host::register_lazy_value(markdown_slots::align_shape, [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            return fixed_shape_structure(global, vm, { "align"_s });
        });
        Host::register_lazy_value(markdown_slots::link_shape, [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* {
            return fixed_shape_structure(global, vm, { "href"_s, "title"_s });
        });
        return true;
    }();
    (void)registered;
}

Host::GlobalObject* runtime(JSC::JSGlobalObject* global)
{
    ensure_registered();
    return Host::defaultGlobalObject(global);
}

}

EncodedJSValue GlobalObject__markdownTagString(JSC::JSGlobalObject* global, uint32_t id)
{
    // Checked before the addition, since id 30 would address a slot beyond the tag strings.
    if (id >= tag_names.size())
        return bridge::encode(JSC::jsUndefined());
    return bridge::encode(runtime(global)->lazyValue(markdown_slots::first_tag + id));
}

// Every slot is filled on each call, so start and checked have to be passed as undefined when the
// item has none; all items then share one structure.
EncodedJSValue JSGlobalObject__createMarkdownListItemProps(JSC::JSGlobalObject* global, uint32_t index, uint32_t depth, bool ordered, EncodedJSValue start, EncodedJSValue checked)
{
    Host::GlobalObject* owner = runtime(global);
    return bridge::encode(fixed_shape_object(owner->vm(), shape<markdown_slots::list_item_shape>(owner), { u32(index), u32(depth), JSC::jsBoolean(ordered), bridge::decode(start), bridge::decode(checked) }));
}

EncodedJSValue JSGlobalObject__createMarkdownListProps(JSC::JSGlobalObject* global, bool ordered, EncodedJSValue start, uint32_t depth)
{
    Host::GlobalObject* owner = runtime(global);
    return bridge::encode(fixed_shape_object(owner->vm(), shape<markdown_slots::list_shape>(owner), { JSC::jsBoolean(ordered), bridge::decode(start), u32(depth) }));
}

EncodedJSValue JSGlobalObject__createMarkdownAlignProps(JSC::JSGlobalObject* global, EncodedJSValue align)
{
    Host::GlobalObject* owner = runtime(global);
    return bridge::encode(fixed_shape_object(owner->vm(), shape<markdown_slots::align_shape>(owner), { bridge::decode(align) }));
}

EncodedJSValue JSGlobalObject__createMarkdownLinkProps(JSC::JSGlobalObject* global, EncodedJSValue href, EncodedJSValue title)
{
    Host::GlobalObject* owner = runtime(global);
    return bridge::encode(fixed_shape_object(owner->vm(), shape<markdown_slots::link_shape>(owner), { bridge::decode(href), bridge::decode(title) }));
}

}  // namespace kiv
