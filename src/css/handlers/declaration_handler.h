#pragma once
// The frame the property handlers plug into: a declaration is offered to them in a fixed order
// until one takes it, and at the end of a block each writes out what it still holds, in a fixed
// order. One handler serves a block's important declarations and another its normal ones.

#include <optional>

#include "css/handlers/align_handler.h"
#include "css/handlers/animation_handler.h"
#include "css/handlers/background_handler.h"
#include "css/handlers/border_handler.h"
#include "css/handlers/border_image_handler.h"
#include "css/handlers/border_radius_handler.h"
#include "css/handlers/box_shadow_handler.h"
#include "css/handlers/color_scheme_handler.h"
#include "css/handlers/flex_handler.h"
#include "css/handlers/font_handler.h"
#include "css/handlers/grid_handler.h"
#include "css/handlers/handler_context.h"
#include "css/handlers/mask_handler.h"
#include "css/handlers/side_handler.h"
#include "css/handlers/size_handler.h"
#include "css/handlers/text_decoration_handler.h"
#include "css/handlers/transform_handler.h"
#include "css/handlers/transition_handler.h"

namespace kiv::css {

// The last `color` of a block replaces earlier ones in place, unless the targets need the
// earlier one as a fallback.
class ColorHandler {
public:
    bool handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
        PropertyHandlerContext& context);
    void reset() { m_position.reset(); }

private:
    std::optional<size_t> m_position;
};

// The last `display` of a block wins, except that the same display written with another vendor
// prefix ("-webkit-flex" and "flex") keeps the earlier one as a fallback.
class DisplayHandler {
public:
    bool handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
        PropertyHandlerContext& context);
    void flush(DeclarationList& out);

private:
    std::optional<Declaration> m_display;
    // Its keyword, as the tokens it was read from spell it.
    std::string_view m_keyword;
};

// The last `position` of a block wins, sticky and -webkit-sticky counting as one value written
// with two prefixes; sticky gains -webkit-sticky for the browsers that need it. A position kept as tokens is not
// taken: it stands where it was written.
class PositionHandler {
public:
    bool handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
        PropertyHandlerContext& context);
    void flush(DeclarationList& out, PropertyHandlerContext& context);

private:
    std::optional<Declaration> m_position;
    // The prefixes sticky was written with; empty for every other position.
    VendorPrefix m_sticky = VendorPrefix::empty;
};

// overflow-x and overflow-y: the last of each, written as one overflow when both are known.
class OverflowHandler {
public:
    bool handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
        PropertyHandlerContext& context);
    void flush(DeclarationList& out, PropertyHandlerContext& context);

private:
    std::optional<TokenList> m_x;
    std::optional<TokenList> m_y;
};

// outline and its longhands are held, in their order, and written after the borders; one with
// var() writes what is held and stands where it was written.
class OutlineHandler {
public:
    bool handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
        PropertyHandlerContext& context);
    void flush(DeclarationList& out);

private:
    DeclarationList m_held;
};

class DeclarationHandler {
public:
    // True when a handler took the declaration (it keeps what it needs; the caller's copy stays).
    bool handle_property(const Declaration& declaration, PropertyHandlerContext& context);
    // Writes out everything held; the handlers are empty again afterwards.
    void finalize(PropertyHandlerContext& context);

    DeclarationList decls;

private:
    BackgroundHandler m_background;
    BorderHandler m_border;
    BorderImageHandler m_border_image {border_image_family};
    MaskHandler m_mask;
    BorderImageHandler m_mask_border {mask_border_family};
    BorderRadiusHandler m_border_radius;
    FlexHandler m_flex;
    GridHandler m_grid;
    AlignHandler m_align;
    SizeHandler m_size;
    SideHandler m_margin {margin_sides};
    SideHandler m_padding {padding_sides};
    SideHandler m_scroll_margin {scroll_margin_sides};
    TransitionHandler m_transition;
    FontHandler m_font;
    DisplayHandler m_display;
    PositionHandler m_position;
    OutlineHandler m_outline;
    SideHandler m_inset {inset_sides};
    OverflowHandler m_overflow;
    TransformHandler m_transform;
    BoxShadowHandler m_box_shadow;
    ColorHandler m_color;
    ColorSchemeHandler m_color_scheme;
    PrefixedLonghandsHandler m_animation {animation_family};
    PrefixedLonghandsHandler m_text_decoration_prefixes {text_decoration_family};
    PrefixedLonghandsHandler m_text_emphasis {text_emphasis_family};
    TextDecorationHandler m_text_decoration;
};

}
