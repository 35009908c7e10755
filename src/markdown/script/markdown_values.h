#pragma once
// The engine side of the Markdown renderer: the thirty tag-name strings made once per global object,
// and props objects of four fixed shapes filled by direct slot writes (no property hashing per
// element). Lazy value slots markdown_* of the global object (engine/lazy_values.def).

#include <cstdint>

#include "engine/js_value.h"
#include "engine/lazy_values.h"

namespace kiv {

namespace markdown_slots {
inline constexpr unsigned first_tag = lazy_value::markdown_tags;  // lazy_value::markdown_tags_count tag strings
inline constexpr unsigned list_item_shape = lazy_value::markdown_list_item_shape;
inline constexpr unsigned list_shape = lazy_value::markdown_list_shape;
inline constexpr unsigned align_shape = lazy_value::markdown_align_shape;
inline constexpr unsigned link_shape = lazy_value::markdown_link_shape;
}  // namespace markdown_slots

// The tag-name string of ids 0-29 (h1..h6, p, blockquote, ul, ol, li, pre, hr, html, table, thead,
// tbody, tr, th, td, div, em, strong, a, img, code, del, math, u, br); undefined for other ids.
EncodedJSValue GlobalObject__markdownTagString(JSC::JSGlobalObject* global, uint32_t id);

EncodedJSValue JSGlobalObject__createMarkdownListItemProps(JSC::JSGlobalObject* global, uint32_t index, uint32_t depth, bool ordered, EncodedJSValue start, EncodedJSValue checked);
EncodedJSValue JSGlobalObject__createMarkdownListProps(JSC::JSGlobalObject* global, bool ordered, EncodedJSValue start, uint32_t depth);
EncodedJSValue JSGlobalObject__createMarkdownAlignProps(JSC::JSGlobalObject* global, EncodedJSValue align);
EncodedJSValue JSGlobalObject__createMarkdownLinkProps(JSC::JSGlobalObject* global, EncodedJSValue href, EncodedJSValue title);

}  // namespace kiv
