#pragma once
// The background longhands: the last of each is kept and written back at the end of the block,
// as one background shorthand when all of them are held with one value per image layer, else in
// a fixed order (background-clip with the prefixes it was written with, and -webkit- for text
// where the targets need it); background-position-x and -y become one background-position. The
// background shorthand sets every longhand but the split positions, layer by layer; one that does
// not read, and token-held values, stand where they were written, after what the handler held
// before them.

#include <optional>

#include "css/handlers/handler_context.h"
#include "css/properties/property_id.h"

namespace kiv::css {

class BackgroundHandler {
public:
    bool handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
        PropertyHandlerContext& context);
    void flush(DeclarationList& out, PropertyHandlerContext& context);

    // color, image, position, position-x, position-y, repeat, size, attachment, origin, clip
    static constexpr int slot_count = 10;

private:
    struct Slot {
        // As parsed, written back as it was; its tokens compare values.
        Declaration declaration;
        TokenList tokens;
    };
    // The shorthand's layers taken as the longhands they set; false when it stands as written.
    bool take_shorthand(const TokenList& value, DeclarationList& out, PropertyHandlerContext& context);
    // A held background-position as the -x and -y lists, for a longhand that replaces one of them.
    void split_position(DeclarationList& out, PropertyHandlerContext& context);
    void flush_before_colour(const TokenList& colour, DeclarationList& out, PropertyHandlerContext& context);
    // Writes one background shorthand when every longhand is held with one value per image layer.
    bool write_shorthand(std::optional<Slot>* slots, DeclarationList& out, PropertyHandlerContext& context);
    void write_clip(DeclarationList& out, VendorPrefix prefixes, const TokenList& clips, PropertyHandlerContext& context);

    std::optional<Slot> m_slots[slot_count];
    // The clip as written with each prefix (webkit, moz, ms, o, none), while one value is held.
    std::optional<Declaration> m_clip_sources[5];
    VendorPrefix m_clip_prefix = VendorPrefix::empty;
    bool m_has_any = false;
};

}
