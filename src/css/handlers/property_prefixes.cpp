// The prefix table of the handled properties.

#include "css/handlers/property_prefixes.h"

namespace kiv::css {

namespace {

// Both ends count as inside the range. A browser may have several rows in one table, either for
// different prefixes or for separate stretches of versions.
struct PrefixRange {
    Browser browser;
    BrowserVersion first;
    BrowserVersion last;
    VendorPrefix prefix;
};

// The largest 32-bit number, so the upper test in matching_prefixes holds for whatever version is
// configured.
constexpr BrowserVersion open_ended = 0xffffffff;
constexpr VendorPrefix webkit = VendorPrefix::webkit, moz = VendorPrefix::moz, ms = VendorPrefix::ms;
using B = Browser;
// A minor or patch left out is 0, which matters for an upper bound: a row ending in v(45) stops at
// 45.0.0, while one ending in v(83, 255) also takes in 83.1 and later minors.
constexpr BrowserVersion v(uint32_t major, uint32_t minor = 0, uint32_t patch = 0) { return browser_version(major, minor, patch); }

// The samsung row starts at 0, so it has no lower limit.
constexpr PrefixRange intrinsic_content[] = {
    {B::android, v(4, 4), v(4, 4, 3), webkit}, {B::chrome, v(22), v(45), webkit}, {B::ios_saf, v(7), v(13, 4), webkit},
    {B::opera, v(15), v(32), webkit}, {B::safari, v(6, 1), v(10, 1), webkit}, {B::samsung, 0, v(4), webkit},
    {B::firefox, v(3), v(65), moz},
};
// Differs from intrinsic_content only in the firefox row: firefox 80 gets moz for fit-content but
// no prefix for min-content.
constexpr PrefixRange fit_content[] = {
    {B::android, v(4, 4), v(4, 4, 3), webkit}, {B::chrome, v(22), v(45), webkit}, {B::ios_saf, v(7), v(13, 4), webkit},
    {B::opera, v(15), v(32), webkit}, {B::safari, v(6, 1), v(10, 1), webkit}, {B::samsung, 0, v(4), webkit},
    {B::firefox, v(3), v(93), moz},
};
// Opera's range has no end here although chrome's and edge's do, so an opera target from 15 on
// keeps the webkit copy.
constexpr PrefixRange stretch[] = {
    {B::chrome, v(22), v(130), webkit}, {B::android, v(4, 4), v(127), webkit}, {B::edge, v(79), v(127), webkit},
    {B::ios_saf, v(7), v(18), webkit}, {B::opera, v(15), open_ended, webkit}, {B::safari, v(7), v(18), webkit},
    {B::samsung, v(5), v(25), webkit}, {B::firefox, v(3), v(132), moz},
};
// The ie row covers version 10 alone; an ie 11 target matches nothing and gets the plain form.
constexpr PrefixRange flexbox[] = {
    {B::android, v(2, 1), v(4, 2), webkit}, {B::chrome, v(4), v(28), webkit}, {B::ios_saf, v(3, 2), v(8, 1), webkit},
    {B::opera, v(15), v(16), webkit}, {B::safari, v(3, 1), v(8), webkit}, {B::firefox, v(2), v(21), moz},
    {B::ie, v(10), v(10), ms},
};
constexpr PrefixRange border_radius[] = {
    {B::android, v(2), v(2, 1), webkit}, {B::chrome, v(4), v(4), webkit}, {B::ios_saf, v(3, 2), v(3, 2), webkit},
    {B::safari, v(3, 1), v(4), webkit}, {B::firefox, v(2), v(3, 6), moz},
};

// Only webkit can come out of this table, so other targets add no copy of the keyword.
constexpr PrefixRange sticky[] = {
    {B::safari, v(6, 1), v(12, 1), webkit}, {B::ios_saf, v(6), v(12, 4), webkit},
};

constexpr PrefixRange transition[] = {
    {B::chrome, v(4), v(25), webkit}, {B::safari, v(3, 1), v(6), webkit}, {B::ios_saf, v(3, 2), v(6), webkit},
    {B::android, v(2, 1), v(4, 2), webkit}, {B::firefox, v(4), v(15), moz}, {B::opera, v(10), v(12), VendorPrefix::o},
};

// Opera has two rows with different prefixes: 12 to 12.1 gives o, 15 to 29 gives webkit, and a
// version between them gives neither.
constexpr PrefixRange keyframes[] = {
    {B::chrome, v(4), v(42), webkit}, {B::safari, v(4), v(8), webkit}, {B::ios_saf, v(3, 2), v(8, 4), webkit},
    {B::android, v(2, 1), v(4, 4, 4), webkit}, {B::opera, v(15), v(29), webkit}, {B::firefox, v(5), v(15), moz},
    {B::opera, v(12), v(12, 1), VendorPrefix::o},
};

// Kept apart from backface_visibility because the two safari ranges end much earlier here: safari
// 10 needs no prefix for perspective but still gets webkit for backface-visibility.
constexpr PrefixRange perspective[] = {
    {B::android, v(3), v(4, 4, 3), webkit}, {B::chrome, v(12), v(35), webkit}, {B::ios_saf, v(3, 2), v(8, 1), webkit},
    {B::opera, v(15), v(22), webkit}, {B::safari, v(4), v(8), webkit}, {B::firefox, v(10), v(15), moz},
};

constexpr PrefixRange backface_visibility[] = {
    {B::android, v(3), v(4, 4, 3), webkit}, {B::chrome, v(12), v(35), webkit}, {B::ios_saf, v(3, 2), v(15, 2), webkit},
    {B::opera, v(15), v(22), webkit}, {B::safari, v(4), v(15, 2), webkit}, {B::firefox, v(10), v(15), moz},
};

// Four prefixes can result, more than from most tables here: ie 9 alone asks for ms, and opera
// asks for o up to 12.1 and webkit from 15 to 22.
constexpr PrefixRange transform[] = {
    {B::chrome, v(4), v(35), webkit}, {B::safari, v(3, 1), v(8), webkit}, {B::ios_saf, v(3, 2), v(8, 4), webkit},
    {B::android, v(2, 1), v(4, 4, 4), webkit}, {B::opera, v(15), v(22), webkit}, {B::firefox, v(3, 5), v(15), moz},
    {B::ie, v(9), v(9), ms}, {B::opera, v(10, 5), v(12, 1), VendorPrefix::o},
};

constexpr PrefixRange box_shadow[] = {
    {B::chrome, v(4), v(9), webkit}, {B::safari, v(3, 1), v(5), webkit}, {B::ios_saf, v(3, 2), v(4, 2), webkit},
    {B::android, v(2, 1), v(3), webkit}, {B::firefox, v(3, 5), v(3, 6), moz},
};

// The edge row starts at 79, so an edge 18 target adds no webkit copy.
constexpr PrefixRange background_clip[] = {
    {B::chrome, v(4), v(119), webkit}, {B::edge, v(79), v(119), webkit}, {B::safari, v(3, 2), v(13), webkit},
    {B::ios_saf, v(4), v(13), webkit}, {B::opera, v(15), v(105), webkit}, {B::samsung, v(4), v(24), webkit},
    {B::android, v(4), v(4, 4, 4), webkit},
};

constexpr PrefixRange border_image[] = {
    {B::chrome, v(4), v(14), webkit}, {B::safari, v(3, 1), v(5, 1), webkit}, {B::ios_saf, v(3, 2), v(5, 1), webkit},
    {B::android, v(2, 1), v(4, 4), webkit}, {B::firefox, v(3, 5), v(14), moz}, {B::opera, v(11), v(12, 1), VendorPrefix::o},
};

constexpr PrefixRange mask[] = {
    {B::chrome, v(4), v(119), webkit}, {B::edge, v(79), v(119), webkit}, {B::safari, v(3, 1), v(15, 6), webkit},
    {B::ios_saf, v(3, 2), v(15, 8), webkit}, {B::opera, v(15), v(105), webkit}, {B::samsung, v(4), v(24), webkit},
    {B::android, v(2, 1), v(4, 4, 4), webkit},
};

constexpr PrefixRange gradients[] = {
    {B::android, v(2, 1), v(4, 2), webkit}, {B::chrome, v(4), v(25), webkit}, {B::ios_saf, v(3, 2), v(6), webkit},
    {B::safari, v(4), v(6), webkit}, {B::firefox, v(3, 6), v(15), moz}, {B::opera, v(11, 1), v(12), VendorPrefix::o},
};

// The safari rows end in v(6, 255) to cover the 6.x releases; v(6) would leave out 6.1.
constexpr PrefixRange image_set[] = {
    {B::chrome, v(21), v(112), webkit}, {B::edge, v(79), v(112), webkit}, {B::opera, v(15), v(98), webkit},
    {B::samsung, v(4), v(22), webkit}, {B::safari, v(6), v(6, 255), webkit}, {B::ios_saf, v(6), v(6, 255), webkit},
};

constexpr PrefixRange text_decoration[] = {
    {B::safari, v(8), v(12), webkit}, {B::ios_saf, v(8), v(12), webkit}, {B::firefox, v(6), v(35), moz},
};
// Safari reads the shorthand with a style or colour in it only prefixed, through 26.1.
constexpr PrefixRange text_decoration_shorthand[] = {
    {B::safari, v(8), v(26, 1), webkit}, {B::ios_saf, v(8), v(26, 1), webkit},
};
constexpr PrefixRange text_emphasis[] = {
    {B::chrome, v(25), v(98), webkit}, {B::edge, v(79), v(98), webkit}, {B::opera, v(15), v(85), webkit},
    {B::safari, v(6, 1), v(7), webkit}, {B::samsung, v(4), v(17), webkit},
};

// Rows as lightningcss 1.33 has them; ie reads appearance only as -ms-.
constexpr PrefixRange appearance[] = {
    {B::android, v(3), v(4, 255), webkit}, {B::chrome, v(4), v(83, 255), webkit}, {B::edge, v(12), v(18, 255), ms},
    {B::edge, v(79), v(83, 255), webkit}, {B::firefox, v(2), v(79, 255), moz}, {B::ie, v(1), open_ended, ms},
    {B::ios_saf, v(3, 2), v(15, 2, 255), webkit}, {B::opera, v(15), v(72, 255), webkit},
    {B::safari, v(3, 1), v(15, 2, 255), webkit}, {B::samsung, v(4), v(13, 255), webkit},
};
// Chrome, edge and opera have no last version, so a target list with a recent one of them still
// gets the webkit copy.
constexpr PrefixRange print_color_adjust[] = {
    {B::chrome, v(17), open_ended, webkit}, {B::edge, v(79), open_ended, webkit}, {B::firefox, v(48), v(96, 255), moz},
    {B::ios_saf, v(6), v(15, 2, 255), webkit}, {B::opera, v(15), open_ended, webkit},
    {B::safari, v(6), v(15, 2, 255), webkit}, {B::samsung, v(4), v(28, 255), webkit},
};
// Three different prefixes are open-ended here, so targets naming both firefox and ios_saf get moz
// and webkit however new they are.
constexpr PrefixRange text_size_adjust[] = {
    {B::edge, v(12), v(18, 255), ms}, {B::firefox, v(1), open_ended, moz}, {B::ie, v(10), open_ended, ms},
    {B::ios_saf, v(5), open_ended, webkit},
};
constexpr PrefixRange user_select[] = {
    {B::android, v(3), v(4, 255), webkit}, {B::chrome, v(4), v(53, 255), webkit}, {B::edge, v(12), v(18, 255), ms},
    {B::firefox, v(2), v(68, 255), moz}, {B::ie, v(10), open_ended, ms}, {B::ios_saf, v(3, 2), open_ended, webkit},
    {B::opera, v(15), v(40, 255), webkit}, {B::safari, v(3, 1), open_ended, webkit}, {B::samsung, v(4), v(5, 255), webkit},
};

// A view of one of the static arrays, which differ in length and so in type; pointer and count let
// table_of return any of them.
struct Table {
    const PrefixRange* rows;
    size_t count;
};

// The length is deduced from the array, so adding a row to a table needs no count changed
// elsewhere.
template <size_t n>
constexpr Table table(const PrefixRange (&rows)[n])
{
    return {rows, n};
}

Table table_of(PropertyPrefixFeature feature)
{
    // There is no default case, so compilers that warn about unhandled enumerators can point to a
    // new feature that has no table yet.
    switch (feature) {
    case PropertyPrefixFeature::intrinsic_content: return table(intrinsic_content);
    case PropertyPrefixFeature::fit_content: return table(fit_content);
    case PropertyPrefixFeature::stretch: return table(stretch);
    case PropertyPrefixFeature::flexbox: return table(flexbox);
    case PropertyPrefixFeature::border_radius: return table(border_radius);
    case PropertyPrefixFeature::sticky: return table(sticky);
    case PropertyPrefixFeature::transition: return table(transition);
    case PropertyPrefixFeature::transform: return table(transform);
    case PropertyPrefixFeature::box_shadow: return table(box_shadow);
    case PropertyPrefixFeature::background_clip: return table(background_clip);
    case PropertyPrefixFeature::border_image: return table(border_image);
    case PropertyPrefixFeature::mask: return table(mask);
    case PropertyPrefixFeature::gradients: return table(gradients);
    case PropertyPrefixFeature::image_set: return table(image_set);
    case PropertyPrefixFeature::keyframes: return table(keyframes);
    case PropertyPrefixFeature::perspective: return table(perspective);
    case PropertyPrefixFeature::backface_visibility: return table(backface_visibility);
    case PropertyPrefixFeature::text_decoration: return table(text_decoration);
    case PropertyPrefixFeature::text_decoration_shorthand: return table(text_decoration_shorthand);
    case PropertyPrefixFeature::text_emphasis: return table(text_emphasis);
    case PropertyPrefixFeature::appearance: return table(appearance);
    case PropertyPrefixFeature::print_color_adjust: return table(print_color_adjust);
    case PropertyPrefixFeature::text_size_adjust: return table(text_size_adjust);
    case PropertyPrefixFeature::user_select: return table(user_select);
    }
    // A value with no case gets an empty table, which matches no browser and so adds no prefix.
    return {nullptr, 0};
}

// The prefixes of the rows whose range holds a configured browser.
VendorPrefix matching_prefixes(Table rows, const Browsers& browsers)
{
    // Starts from empty and not from none, which is a flag of its own for the unprefixed form.
    // Callers add none themselves if they want it, and box_2009_prefixes needs to be able to
    // answer with nothing at all.
    VendorPrefix out = VendorPrefix::empty;
    for (size_t i = 0; i < rows.count; i++) {
        const PrefixRange& row = rows.rows[i];
        // A browser that isn't configured has no version here and its rows are skipped.
        const auto& version = browsers[row.browser];
        if (version && *version >= row.first && *version <= row.last)
            out = out | row.prefix;
    }
    // Matches from all rows add up: for transition, chrome 20 with firefox 10 gives webkit and
    // moz.
    return out;
}

}

// The unprefixed form is put in whatever the tables say, so with modern targets the result is none
// alone and never empty.
VendorPrefix prefixes_for(PropertyPrefixFeature feature, const Browsers& browsers)
{
    return VendorPrefix::none | matching_prefixes(table_of(feature), browsers);
}

// For example, border-radius written plain and with -webkit-, with chrome 100 as the only target,
// starts as none and webkit and comes back as none, so the webkit copy is dropped.
VendorPrefix needed_prefixes(const Targets& targets, VendorPrefix start, PropertyPrefixFeature feature)
{
    // This test comes first, so excluding vendor prefixes wins over including them. A value
    // written only as -webkit- also stops here and doesn't gain an unprefixed copy.
    if (!contains(start, VendorPrefix::none) || (targets.exclude & feature_flags::vendor_prefixes))
        return start;
    // Forced prefixes are handed out without a look at the feature's table, so they don't depend
    // on any browser being configured.
    if (targets.include & feature_flags::vendor_prefixes)
        return VendorPrefix::all;
    if (!targets.browsers)
        return start;
    // The targets decide: prefixed copies written for browsers they leave out go.
    return prefixes_for(feature, *targets.browsers);
}

// Unlike needed_prefixes, the answer never holds none, because this syntax has no unprefixed form
// to write.
VendorPrefix box_2009_prefixes(const Targets& targets, bool moz)
{
    if (!targets.browsers)
        return VendorPrefix::empty;
    // These ranges end earlier than some in flexbox: chrome 25 gets webkit for the flex properties
    // but nothing here, while chrome 20 gets webkit in both.
    static constexpr PrefixRange box_2009[] = {
        {B::android, v(2, 1), v(4, 2), webkit}, {B::chrome, v(4), v(20), webkit}, {B::ios_saf, v(3, 2), v(6), webkit},
        {B::safari, v(3, 1), v(6), webkit},
    };
    VendorPrefix out = matching_prefixes(table(box_2009), *targets.browsers);
    // There is no firefox row above; moz comes only from the caller's flag, and is added even when
    // no row matched.
    return moz ? out | VendorPrefix::moz : out;
}

}
