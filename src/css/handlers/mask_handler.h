#pragma once
// The mask longhands: the last of each is kept and written back at the end of the block, as one
// mask shorthand when all of them are held with one value per image layer, else in a fixed
// order. The shorthand sets them all, layer by layer; one that does not read, prefixed and
// token-held values and the other mask properties stand where they were written, after what the handler held before them. Targets that need it get
// the -webkit- copy first (-webkit-mask-composite and -webkit-mask-source-type in their own
// keywords).

#include <optional>

#include "css/handlers/handler_context.h"
#include "css/properties/property_id.h"

namespace kiv::css {

class MaskHandler {
public:
    bool handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
        PropertyHandlerContext& context);
    void flush(DeclarationList& out, PropertyHandlerContext& context);
    // Forgets the -webkit- longhands the block wrote, before the next block.
    void end_block();

    // image, position, size, repeat, clip, origin, composite, mode: the order they are written in
    static constexpr int slot_count = 8;

private:
    // The shorthand's layers taken as the longhands they set; false when it stands as written.
    bool take_shorthand(const TokenList& value, PropertyHandlerContext& context);
    bool write_shorthand(DeclarationList& out, PropertyHandlerContext& context);

    std::optional<Declaration> m_slots[slot_count];
    bool m_has_any = false;
    // Slots whose -webkit- form the block wrote itself: their held value gets no -webkit- copy.
    unsigned m_webkit_written = 0;
};

}
