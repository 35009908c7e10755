#pragma once
// border-image and its five longhands, and mask-border with its six (the five and the mode): the
// last of each is kept and written back at the end of the block, as one shorthand (with the
// prefixed copies the targets need: -webkit-border-image and the like, -webkit-mask-box-image)
// when all are known, else as the longhands were written (mask-border's after their
// -webkit-mask-box-image- twins). A border shorthand drops the border-image held, as it resets it.

#include <optional>

#include "css/handlers/handler_context.h"
#include "css/properties/property_id.h"

namespace kiv::css {

// The properties of one family: the shorthand, then source, slice, width, outset, repeat and
// mode (`unparsed` where the family has no mode), and the -webkit- twin the targets get.
struct ImageBorderFamily {
    PropertyKind shorthand;
    PropertyKind parts[6];
    // mask-border's twins are other properties (-webkit-mask-box-image); border-image's are its
    // own prefixed forms, when `webkit_twin` is the shorthand itself.
    PropertyKind webkit_twin;
    PropertyKind webkit_parts[5];
};
extern const ImageBorderFamily border_image_family;
extern const ImageBorderFamily mask_border_family;

class BorderImageHandler {
public:
    explicit BorderImageHandler(const ImageBorderFamily& family)
        : m_family(family)
    {
    }

    bool handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
        PropertyHandlerContext& context);
    void flush(DeclarationList& out, PropertyHandlerContext& context);
    // The border shorthand resets border-image: what is held is no longer in force.
    void reset();

    // source, slice, width, outset, repeat, mode
    static constexpr int part_count = 6;

private:
    struct Part {
        TokenList tokens;
        // Set for a longhand, which is written back as it was when the five do not merge.
        std::optional<Declaration> declaration;
    };
    bool write_shorthand(DeclarationList& out, PropertyHandlerContext& context);
    bool has_mode() const { return m_family.parts[5] != PropertyKind::unparsed; }
    int count() const { return has_mode() ? 6 : 5; }
    bool is_twin(PropertyKind kind) const;

    const ImageBorderFamily& m_family;
    std::optional<Part> m_parts[part_count];
    // The prefixes of the shorthands held; none alone once a longhand is.
    VendorPrefix m_prefix = VendorPrefix::empty;
    bool m_has_any = false;
};

}
