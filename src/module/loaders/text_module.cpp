#include "module/loaders/text_module.h"

#include "sys/byte_list.h"
#include "sys/escape_writers.h"

namespace kiv::module_loader {

std::string default_string_module_text(std::string_view text)
{
    ByteList body;
    fmt::write_js_string(text, body, '"', true, fmt::TextEncoding::utf8);
    std::string out;
    out.reserve(body.view().size() + 20);
    out += "export default \"";
    out += body.view();
    out += "\";\n";
    return out;
}

} // namespace kiv::module_loader
