#include "module/loaders/text_module.h"

#include "base/byte_list.h"
#include "base/escape_writers.h"
#include "base/simdutf.h"
#include "base/text_convert.h"

namespace kiv::module_loader {

std::string default_string_module_text(std::string_view text)
{
    ByteList body;
    if (simdutf::validate_utf8(text.data(), text.size())) {
        fmt::write_js_string(text, body, '"', true, fmt::TextEncoding::utf8);
    } else {
        // The writer would turn each bad sequence into a NUL and swallow the bytes its lead byte
        // announces; a file that is not UTF-8 reads as a UTF-8 decoder reads it, bad bytes as U+FFFD.
        auto units = strings::to_utf16_owned(text, false, false);
        std::string_view bytes(reinterpret_cast<const char*>(units->data()), units->size() * sizeof(char16_t));
        fmt::write_js_string(bytes, body, '"', true, fmt::TextEncoding::utf16);
    }
    std::string out;
    out.reserve(body.view().size() + 20);
    out += "export default \"";
    out += body.view();
    out += "\";\n";
    return out;
}

} // namespace kiv::module_loader
