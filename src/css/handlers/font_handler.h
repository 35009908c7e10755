#pragma once
// The font longhands and the font shorthand: the last value of each is kept and written back as
// one font when every part is known, else as longhands in a fixed order, with repeated families
// dropped and the system-ui fallback families added for browsers without system-ui.

#include <cstdint>
#include <optional>

#include "css/handlers/handler_context.h"
#include "css/properties/property_id.h"

namespace kiv::css {

class FontHandler {
public:
    bool handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
        PropertyHandlerContext& context);
    void flush(DeclarationList& out, PropertyHandlerContext& context);
    // The end of a block.
    void reset_flushed() { m_flushed = 0; }

    // family, size, style, weight, stretch, line-height, variant-caps
    static constexpr int part_count = 7;

private:
    void replace(int part, const TokenList& value, DeclarationList& out, PropertyHandlerContext& context);

    std::optional<TokenList> m_parts[part_count];
    // The declaration a longhand came from, written back as it was when nothing merged it.
    std::optional<Declaration> m_sources[part_count];
    // The font shorthand all the parts came from, while no longhand changed one.
    std::optional<Declaration> m_shorthand_source;
    uint8_t m_flushed = 0;
    bool m_has_any = false;
};

}
