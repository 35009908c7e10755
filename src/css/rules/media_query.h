#pragma once
// Media query lists and the conditions that media and container queries share: features in their
// plain, boolean and range forms, "not", "and" and "or", and style() queries for containers.
// min-/max- features of the range kind are read as ranges, so they print in the range syntax.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "css/rules/token_list.h"
#include "css/targets/browser_targets.h"

namespace kiv::css {

enum class RangeOperator : uint8_t { Equal, Greater, GreaterOrEqual, Less, LessOrEqual };

struct QueryFeature {
    enum class Kind : uint8_t { Plain, Boolean, Range, Interval };
    Kind kind = Kind::Plain;
    std::string_view name;
    // Plain and Range: the value; Interval: the value on the left.
    TokenList value;
    RangeOperator op = RangeOperator::Equal;
    // Interval: the operator and value on the right of the name.
    RangeOperator end_op = RangeOperator::Equal;
    TokenList end_value;
};

struct QueryCondition {
    enum class Kind : uint8_t { Feature, Not, And, Or, Style };
    Kind kind = Kind::Feature;
    QueryFeature feature;
    // Not: one child; And, Or: two or more.
    std::vector<QueryCondition> children;
    // Style: the tokens inside style( ).
    TokenList style;

    // Range and interval features print in the min-/max- form when the targets cannot read them.
    PrintStatus to_css(Printer& printer, const Targets& targets = {}) const;
};

// The interval form "(400px < width <= 700px)" in the targets' include and exclude masks; the range
// form is feature_flags::media_range_syntax.
inline constexpr uint32_t media_interval_syntax_flag = 1u << 6;

enum class QueryKind : uint8_t { Media, Container };
// A condition (media: no style queries; container: style() allowed), bounded by the parser's
// block limit.
Result<QueryCondition> parse_query_condition(Parser& parser, QueryKind kind, bool allow_or);

struct MediaQuery {
    enum class Qualifier : uint8_t { None, Only, Not };
    Qualifier qualifier = Qualifier::None;
    // Empty when the query is a bare condition.
    std::string_view media_type;
    std::unique_ptr<QueryCondition> condition;

    MediaQuery() = default;
    MediaQuery(MediaQuery&&) = default;
    MediaQuery& operator=(MediaQuery&&) = default;
    // A deep copy: rules copied under new conditions (a bundle's @import wrappers) own their own.
    MediaQuery(const MediaQuery& other)
        : qualifier(other.qualifier)
        , media_type(other.media_type)
        , condition(other.condition ? std::make_unique<QueryCondition>(*other.condition) : nullptr)
    {
    }
    MediaQuery& operator=(const MediaQuery& other)
    {
        if (this != &other)
            *this = MediaQuery(other);
        return *this;
    }

    bool always_matches() const
    {
        return qualifier == Qualifier::None && !condition && (media_type.empty() || equals_ignoring_ascii_case(media_type, "all"));
    }
    PrintStatus to_css(Printer& printer, const Targets& targets = {}) const;
};

struct MediaList {
    std::vector<MediaQuery> queries;

    // A comma-separated list; empty input gives an empty list.
    static Result<MediaList> parse(Parser& parser);
    bool always_matches() const;
    PrintStatus to_css(Printer& printer, const Targets& targets = {}) const;
};

// Whether every target reads "2x" for a resolution (Safari before 16 reads only "2dppx").
bool reads_x_resolution(const Targets& targets);

}
