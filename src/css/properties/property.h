#pragma once
// The parsed value of one declaration: the property id and, for every property whose grammar is
// typed, its value; otherwise the raw tokens (an unparsed known property: var(), a value the
// typed reader rejects) or a custom/unknown property with its tokens.

#include <variant>
#include <vector>

#include "css/properties/align_values.h"
#include "css/properties/font_values.h"
#include "css/properties/grid_values.h"
#include "css/properties/image_values.h"
#include "css/properties/property_id.h"
#include "css/properties/timing_values.h"
#include "css/properties/transform_values.h"
#include "css/properties/values.h"
#include "css/rules/token_list.h"

namespace kiv::css {

// One alternative per value type; which one a property holds is fixed by its id
// (`value_type_of`), so every dispatcher switches on the id and reads that alternative.
using PropertyValue = std::variant<std::monostate, Keyword, CSSInteger, AlphaValue, NumberValue, CssColor,
    LengthPercentageOrAuto, Rect<LengthPercentageOrAuto>, Pair<LengthPercentageOrAuto>, SizeValue,
    Size2D<LengthPercentage>, Size2D<Length>, BorderSideWidth, Rect<BorderSideWidth>, Rect<Keyword>,
    Rect<CssColor>, Size2D<Keyword>, Size2D<BorderSideWidth>, Size2D<CssColor>, BorderValue, FontWeight, LineHeight, FontSize, GapValue, Size2D<GapValue>, TimeList, Flex, FlexFlow, AspectRatio, PositionValue,
    PositionList, PositionAxisList, EasingFunctionList, PropertyIdList, TransitionList, TransformList, FontFamilyList, FontStyle,
    FontStretch, Font, BorderRadius, ShadowList, ImageList, KeywordList,
    BackgroundRepeatList, BackgroundSizeList, Alignment, PlaceAlignment,
    TranslateProperty, RotateProperty, ScaleProperty, PerspectiveProperty, ColorScheme, GridTrackList, GridAutoTracks,
    GridAutoFlow, GridTemplateAreas, GridTemplate, GridValue, GridLine, GridLinePair, GridArea, UnicodeRangeList, AnimationList,
    IterationCountList>;

struct Property {
    // The id with the prefix set the declaration was written with; for `unparsed` the id of the
    // property the tokens belong to; for `custom` the name.
    PropertyId id;
    // Set for the typed form.
    PropertyValue value;
    // Set for the token forms.
    TokenList tokens;
    bool unparsed = false;

    bool is_custom() const { return id.is_custom(); }
    bool is_typed() const { return !unparsed && !is_custom(); }

    // The value at the parser (positioned after the colon, stopped before "!" and ";") as the
    // typed value of `id` when the whole region reads as one, otherwise its tokens. Fails only
    // when the region cannot be read as tokens either.
    static Result<Property> parse(PropertyId id, Parser& parser);
    // The typed value only; nothing when the id has no typed reader or the value does not read.
    // The parser is left where the attempt ended.
    static std::optional<PropertyValue> parse_typed(PropertyKind kind, Parser& parser);

    // The value alone.
    PrintStatus to_css(Printer& printer, const Targets& targets = {}) const;
    // "name: value" once per prefix of the set (webkit, moz, ms, o, then plain), with
    // "!important" when asked; no semicolon after the last.
    PrintStatus to_css_declaration(Printer& printer, bool important, const Targets& targets = {}) const;

    // The same property (id, prefixes, custom name) with the same value: token lists compare
    // token by token, typed values by their minified text, which is one text per value.
    bool equals(const Property& other) const;

    // Typed values whose math did not fold keep a calc tree on the heap; declarations in an
    // arena hold only values that own nothing.
    bool owns_heap_memory() const;
};

// Typed values in an arena that hold heap memory (calc trees that did not fold), released when
// the sheet holding them goes: a sheet opens a Scope around its parse, and declarations parsed
// on that thread register with it. With no scope open, such values keep their tokens.
class PropertyOwner {
public:
    PropertyOwner() = default;
    PropertyOwner(const PropertyOwner&) = delete;
    PropertyOwner& operator=(const PropertyOwner&) = delete;
    ~PropertyOwner();

    void adopt(Property* property) { m_owned.push_back(property); }
    static PropertyOwner* current();

    class Scope {
    public:
        explicit Scope(PropertyOwner& owner);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        PropertyOwner* m_previous;
    };

private:
    std::vector<Property*> m_owned;
};

// The value type index (into PropertyValue) a property's typed form holds, or 0 for the ids
// without a typed reader yet.
size_t value_type_of(PropertyKind kind);

}
