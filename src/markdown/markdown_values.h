#pragma once
// The engine side of the Markdown renderer: the thirty tag-name strings made once per global object,
// and props objects of four fixed shapes filled by direct slot writes (no property hashing per
// element). Lazy value slots 200-233 of the global object.

#include <cstdint>

#include "engine/js_value.h"

namespace kiv {

namespace markdown_slots {
inline constexpr unsigned first_tag = 200;  // 30 tag strings: 200-229
inline constexpr unsigned list_item_shape = 230;
inline constexpr unsigned list_shape = 231;
inline constexpr unsigned align_shape = 232;
inline constexpr unsigned link_shape = 233;
}  // namespace markdown_slots

// The tag-name string of ids 0-29 (h1..h6, p, blockquote, ul, ol, li, pre, hr, html, table, thead,
// tbody, tr, th, td, div, em, strong, a, img, code, del, math, u, br); undefined for other ids.
EncodedJSValue GlobalObject__markdownTagString(JSC::JSGlobalObject* global, uint32_t id);

EncodedJSValue JSGlobalObject__createMarkdownListItemProps(JSC::JSGlobalObject* global, uint32_t index, uint32_t depth, bool ordered, EncodedJSValue start, EncodedJSValue checked);
EncodedJSValue JSGlobalObject__createMarkdownListProps(JSC::JSGlobalObject* global, bool ordered, EncodedJSValue start, uint32_t depth);
EncodedJSValue JSGlobalObject__createMarkdownAlignProps(JSC::JSGlobalObject* global, EncodedJSValue align);
EncodedJSValue JSGlobalObject__createMarkdownLinkProps(JSC::JSGlobalObject* global, EncodedJSValue href, EncodedJSValue title);

}  // namespace kiv
