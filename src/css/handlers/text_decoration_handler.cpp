// text-decoration: the last value per prefix when no browsers are given.

#include "css/handlers/text_decoration_handler.h"

#include "css/ascii_case.h"
#include "css/handlers/declaration_value.h"

namespace kiv::css {

namespace {

// Past this many declarations since the earlier one, it is kept rather than looked through.
constexpr uint32_t look_back_limit = 64;

// Strips a prefix of 8 characters for -webkit- or 5 for -moz-, then compares the first 15, the
// length of "text-decoration". Longhands such as text-decoration-color therefore match too.
bool sets_decoration(std::string_view name)
{
    if (name.starts_with("-webkit-") || name.starts_with("-moz-"))
        name.remove_prefix(name[1] == 'w' ? 8 : 5);
    return name.size() >= 15 && equals_ignoring_ascii_case(name.substr(0, 15), "text-decoration");
}

}

bool TextDecorationHandler::handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
    PropertyHandlerContext& context)
{
    if (name.kind != PropertyKind::text_decoration || context.has_browsers())
        return false;
    const int slot = prefix_index(name.prefix);
    if (slot < 0)
        return false;
    // Positions are one-based so that 0 can mean there is nothing to replace.
    uint32_t& position = m_position[slot];
    const bool plain = !has_variable_reference(declaration.value) && !declaration.value.empty();
    // With position 3 and five declarations in out, the earlier one is out[2] and two came after
    // it, at indices 3 and 4.
    if (position && plain && position <= out.size() && out.size() - position < look_back_limit) {
        bool between = false;
        for (size_t i = position; i < out.size() && !between; i++)
            between = sets_decoration(out[i].name);
        const Declaration& earlier = out[position - 1];
        if (!between && earlier.important == declaration.important && !has_variable_reference(earlier.value)) {
            // The new value goes where the old one stood, so position stays right and is not
            // updated.
            out[position - 1] = context.source ? *context.source : declaration;
            return true;
        }
    }
    out.push_back(context.source ? *context.source : declaration);
    // A var() or empty value clears the position, so the next declaration is appended after it
    // rather than replacing something before it.
    position = plain ? uint32_t(out.size()) : 0;
    return true;
}

void TextDecorationHandler::reset()
{
    for (uint32_t& position : m_position)
        position = 0;
}

}
