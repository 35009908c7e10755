#pragma once
// The transform property: a list of transform functions, each read with its own argument types
// and printed in its shortest spelling (minified, the 3D and single-axis forms fold into the
// shorter 2D ones where they mean the same).

#include <cstdint>

#include "css/parser.h"
#include "css/printer.h"
#include "css/values/calc_values.h"

namespace kiv::css {

struct Transform {
    enum class Kind : uint8_t {
        Translate, TranslateX, TranslateY, TranslateZ, Translate3d,
        Scale, ScaleX, ScaleY, ScaleZ, Scale3d,
        Rotate, RotateX, RotateY, RotateZ, Rotate3d,
        Skew, SkewX, SkewY,
        Perspective, Matrix, Matrix3d,
    };
    Kind kind = Kind::Translate;
    // Translations: x, y as length-percentages, z as a length.
    LengthPercentage x, y;
    Length z;
    // Scales, the rotate3d axis and the matrices.
    float numbers[16] = {};
    // Rotations and skews (a second angle for skew).
    Angle angle, angle_y;

    static Result<Transform> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
    bool holds_tree() const { return x.calc || y.calc || z.calc; }
};

// The individual transform properties: translate (x, y, z), rotate (an axis and an angle),
// scale (x, y, z) and perspective; `none` for each.
struct TranslateProperty {
    bool none = false;
    LengthPercentage x, y;
    Length z;

    static Result<TranslateProperty> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
    bool holds_tree() const { return x.calc || y.calc || z.calc; }
};

struct RotateProperty {
    bool none = false;
    float x = 0, y = 0, z = 1;
    Angle angle;

    static Result<RotateProperty> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
};

struct ScaleProperty {
    bool none = false;
    float x = 1, y = 1, z = 1;

    static Result<ScaleProperty> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
};

struct PerspectiveProperty {
    bool none = false;
    Length distance;

    static Result<PerspectiveProperty> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
    bool holds_tree() const { return distance.calc != nullptr; }
};

// `none` is the empty list.
struct TransformList {
    const Transform* items = nullptr;
    uint32_t count = 0;

    static Result<TransformList> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
};

}
