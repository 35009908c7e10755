#pragma once
// The CSS selectors element handlers are registered with, and their matching as elements stream
// past: only what can be decided from an element and its open ancestors (type, id, class,
// attribute tests, :nth-child and friends, :not, the descendant and child combinators).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::html {

struct AttributeTest {
    enum Op : uint8_t { exists, equals, includes, dash_match, prefix, suffix, substring };
    Op op = exists;
    bool case_insensitive = false;
    std::string name;  // lower-cased
    std::string value;
};

// One of :nth-child(an+b), :first-child, :nth-of-type(an+b), :first-of-type.
struct NthTest {
    bool of_type = false;
    int32_t a = 0;
    int32_t b = 1;
};

struct Compound {
    std::string tag;  // lower-cased; empty matches any element
    std::vector<AttributeTest> attributes;
    std::vector<NthTest> positions;
    std::vector<Compound> negations;  // :not(...), each a compound without combinators
    bool uses_position() const;
};

enum class Combinator : uint8_t { descendant, child };

// One complex selector: compounds from the outermost to the subject, combinators[i] between
// compounds i and i + 1.
struct ComplexSelector {
    std::vector<Compound> compounds;
    std::vector<Combinator> combinators;
};

struct Selector {
    std::vector<ComplexSelector> alternatives;
};

// Parses a selector list; on failure returns false with a message in `error`.
bool parse_selector(std::string_view text, Selector& selector, std::string& error);

// What matching asks of the element at hand.
class ElementView {
public:
    virtual ~ElementView() = default;
    virtual std::string_view tag_name() const = 0;  // lower-cased
    // The raw value of an attribute (first of that name), false when absent.
    virtual bool attribute(std::string_view lower_name, std::string_view& value) const = 0;
    virtual uint32_t child_index() const = 0;    // 1-based among element siblings
    virtual uint32_t type_index() const = 0;     // 1-based among siblings of its name
};

bool compound_matches(const Compound& compound, const ElementView& element);

}  // namespace kiv::html
