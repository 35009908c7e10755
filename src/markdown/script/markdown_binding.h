#pragma once
// The `Kiv.markdown` object and what its four functions share: the input reader and the option
// reader.

#include <string>
#include <string_view>

#include "engine/js_value.h"
#include "engine/string_or_buffer.h"
#include "markdown/markdown.h"

namespace kiv::markdown_script {

// Registers the lazy `Kiv.markdown` row; once at start-up.
void register_kiv_markdown();

// The Markdown input argument: a string's UTF-8 or a buffer's bytes. False with an exception
// pending for anything else.
struct Input {
    StringOrBuffer converted;
    std::string owned;
    std::string_view bytes;
    bool read(JSC::JSGlobalObject*, JSC::JSValue);
    // Copies buffer input, for renderers that run script during the parse.
    void own_bytes();
};

// The option object of html, render and react; false when a property read threw.
bool options_from_js(JSC::JSGlobalObject*, JSC::JSValue, md::Options&);

// A UTF-8 result as a script string; empty (out of memory thrown) when it cannot be made.
JSC::JSValue string_from_output(JSC::JSGlobalObject*, std::string_view bytes);

}  // namespace kiv::markdown_script
