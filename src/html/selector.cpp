/*
 * Turns selector text into compounds of plain tests, and checks one element against one compound.
 * The parser goes through the text with a single position and does not backtrack: list() splits at
 * commas, complex_selector() at combinators, and compound_selector() collects the tests that apply
 * to one element. The first error sets the message and ends the parse, which can leave the
 * Selector partly filled. Combinators are stored but not evaluated here; compound_matches() sees a
 * single element, so walking the ancestors is up to its caller.
 */
#include "html/selector.h"

#include <cstdlib>

namespace kiv::html {

namespace {

// Folds ASCII only. Bytes of a multi-byte UTF-8 character pass through unchanged, which keeps
// names in other scripts intact.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
// Bytes from 0x80 up count as name bytes, so UTF-8 names need no decoding. The backslash counts
// because it starts an escape, which identifier() resolves. Setting bit 0x20 folds capitals: 'Q'
// is 0x51 and becomes 0x71, 'q'.
bool is_name_char(char c)
{
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z' || (c >= '0' && c <= '9') || c == '-' || c == '_' || (unsigned char)c >= 0x80 || c == '\\';
}

bool equal_folded(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

class Parser {
public:
    Parser(std::string_view text, std::string& error) : text_(text), error_(error) {}

    // Each round parses one alternative and then needs either the end or a comma. A trailing comma
    // as in "a," starts another round that finds no compound and fails. A stray ')' also ends up
    // here as an error, since complex_selector() stops before it.
    bool list(Selector& selector)
    {
        skip_space();
        if (at_end())
            return fail("Selector is empty.");
        for (;;) {
            ComplexSelector& complex = selector.alternatives.emplace_back();
            if (!complex_selector(complex))
                return false;
            skip_space();
            if (at_end())
                return true;
            if (peek() != ',')
                return fail("Unexpected character in selector.");
            ++pos_;
            skip_space();
        }
    }

private:
    bool at_end() const { return pos_ >= text_.size(); }
    // Requires !at_end(); there is no bounds check.
    char peek() const { return text_[pos_]; }
    void skip_space()
    {
        while (!at_end() && is_space(peek()))
            ++pos_;
    }
    // Returns false so that callers can write `return fail(...)` or `condition || fail(...)`.
    bool fail(const char* message)
    {
        error_ = message;
        return false;
    }

    // On success there is exactly one combinator fewer than compounds, because a combinator is
    // added only when another compound must follow. "ul > li a" gives three compounds with child,
    // descendant.
    bool complex_selector(ComplexSelector& complex)
    {
        for (;;) {
            Compound& compound = complex.compounds.emplace_back();
            if (!compound_selector(compound, true))
                return false;
            // White space is a combinator only if nothing else follows it, so it is skipped first
            // and the old position tells later whether there was any. "a > b" is therefore child,
            // not descendant.
            size_t before = pos_;
            skip_space();
            if (at_end() || peek() == ',' || peek() == ')')
                return true;
            if (peek() == '>') {
                ++pos_;
                skip_space();
                complex.combinators.push_back(Combinator::child);
            } else if (peek() == '+' || peek() == '~') {
                return fail("Unsupported combinator in selector.");
            } else if (pos_ > before) {
                complex.combinators.push_back(Combinator::descendant);
            } else {
                return fail("Unexpected character in selector.");
            }
            if (at_end())
                return fail("Selector ends after a combinator.");
        }
    }

    // A backslash is dropped and the byte after it is taken as it stands, even one that is no name
    // byte: "a\:b" yields "a:b". `out` is cleared first, and an empty result is an error.
    bool identifier(std::string& out)
    {
        out.clear();
        while (!at_end() && is_name_char(peek())) {
            if (peek() == '\\') {
                ++pos_;
                if (at_end())
                    return fail("Invalid escape in selector.");
            }
            out.push_back(text_[pos_++]);
        }
        return !out.empty() || fail("Expected a name in selector.");
    }

    // Reads an optional type or '*', then any number of '#', '.', '[' and ':' parts, and stops
    // without consuming at the first other byte; the caller judges that byte. `any` makes an empty
    // compound fail, so "a > , b" is rejected.
    bool compound_selector(Compound& compound, bool allow_negation)
    {
        bool any = false;
        if (!at_end() && peek() == '*') {
            // '*' leaves the tag empty, which matches any element.
            ++pos_;
            any = true;
        } else if (!at_end() && is_name_char(peek())) {
            if (!identifier(compound.tag))
                return false;
            // Element names are given to the matcher in lower case and compared exactly, so the
            // folding has to happen here.
            for (char& c : compound.tag)
                c = lower(c);
            any = true;
        }
        while (!at_end()) {
            const char c = peek();
            if (c == '#' || c == '.') {
                ++pos_;
                // "#x" and ".x" become ordinary attribute tests, so the matcher needs no special
                // case: "#x" is [id="x"] and ".x" is [class~="x"].
                AttributeTest& test = compound.attributes.emplace_back();
                test.name = c == '#' ? "id" : "class";
                test.op = c == '#' ? AttributeTest::equals : AttributeTest::includes;
                if (!identifier(test.value))
                    return false;
            } else if (c == '[') {
                ++pos_;
                if (!attribute_selector(compound.attributes.emplace_back()))
                    return false;
            } else if (c == ':') {
                ++pos_;
                // The second ':' marks a pseudo-element, which has no element to report.
                if (!at_end() && peek() == ':')
                    return fail("Unsupported pseudo-class or pseudo-element in selector.");
                if (!pseudo_class(compound, allow_negation))
                    return false;
            } else {
                break;
            }
            any = true;
        }
        return any || fail(at_end() ? "Selector ends too early." : "Unexpected character in selector.");
    }

    // Entered just after '['. It reads the name, then either ']' for a mere presence test or an
    // operator with a value and an optional case flag.
    bool attribute_selector(AttributeTest& test)
    {
        skip_space();
        if (!identifier(test.name))
            return false;
        for (char& c : test.name)
            c = lower(c);
        skip_space();
        if (at_end())
            return fail("Unclosed attribute selector.");
        if (peek() == ']') {
            ++pos_;
            test.op = AttributeTest::exists;
            return true;
        }
        switch (peek()) {
        case '=': test.op = AttributeTest::equals; break;
        case '~': test.op = AttributeTest::includes; break;
        case '|': test.op = AttributeTest::dash_match; break;
        case '^': test.op = AttributeTest::prefix; break;
        case '$': test.op = AttributeTest::suffix; break;
        case '*': test.op = AttributeTest::substring; break;
        default: return fail("Invalid attribute selector.");
        }
        // The operators other than '=' are two bytes long. The switch looked at the first; this
        // steps over it and insists on the '='.
        if (test.op != AttributeTest::equals) {
            ++pos_;
            if (at_end() || peek() != '=')
                return fail("Invalid attribute selector.");
        }
        ++pos_;
        skip_space();
        if (at_end())
            return fail("Unclosed attribute selector.");
        if (peek() == '"' || peek() == '\'') {
            const char quote = text_[pos_++];
            while (!at_end() && peek() != quote) {
                // Inside a string a backslash makes the next byte literal, so \" does not end it.
                // A backslash that is the last byte of the text is kept, and the missing quote
                // then fails below.
                if (peek() == '\\' && pos_ + 1 < text_.size())
                    ++pos_;
                test.value.push_back(text_[pos_++]);
            }
            if (at_end())
                return fail("Unclosed string in selector.");
            ++pos_;
        } else if (!identifier(test.value)) {
            return false;
        }
        skip_space();
        // A trailing i asks for case-insensitive comparison, as in [type="A" i]. An s is accepted
        // and leaves the default, an exact comparison.
        if (!at_end() && (peek() == 'i' || peek() == 'I' || peek() == 's' || peek() == 'S')) {
            test.case_insensitive = lower(peek()) == 'i';
            ++pos_;
            skip_space();
        }
        if (at_end() || peek() != ']')
            return fail("Unclosed attribute selector.");
        ++pos_;
        return true;
    }

    // an+b, odd, even, or a plain integer.
    bool nth_argument(NthTest& test)
    {
        // Entered just after '('. The bytes up to ')' are copied without white space and in lower
        // case, so "2N + 1" is parsed as "2n+1".
        skip_space();
        size_t start = pos_;
        while (!at_end() && peek() != ')')
            ++pos_;
        if (at_end())
            return fail("Unclosed pseudo-class in selector.");
        std::string argument;
        for (char c : text_.substr(start, pos_ - start))
            if (!is_space(c))
                argument.push_back(lower(c));
        ++pos_;
        if (argument == "odd") {
            test.a = 2, test.b = 1;
            return true;
        }
        if (argument == "even") {
            test.a = 2, test.b = 0;
            return true;
        }
        // Accepts an optional sign and at least one digit, and writes `out` only on success.
        const auto integer = [](std::string_view digits, int32_t& out) {
            if (digits.empty())
                return false;
            size_t i = 0;
            bool negative = false;
            if (digits[0] == '+' || digits[0] == '-')
                negative = digits[i++] == '-';
            if (i == digits.size())
                return false;
            int64_t value = 0;
            for (; i < digits.size(); ++i) {
                if (digits[i] < '0' || digits[i] > '9')
                    return false;
                value = value * 10 + (digits[i] - '0');
                // Checked after each digit, so the 64-bit value cannot overflow on a long number,
                // and the result fits int32_t with either sign.
                if (value > 1000000000)
                    return false;
            }
            out = int32_t(negative ? -value : value);
            return true;
        };
        // Without an 'n' the argument is a fixed position: "5" gives a = 0, b = 5. "odd" and
        // "even" had to be handled before this, as "even" contains an 'n' too.
        size_t n = argument.find('n');
        if (n == std::string::npos) {
            test.a = 0;
            return integer(argument, test.b) || fail("Invalid :nth- argument in selector.");
        }
        // The coefficient may be missing or a bare sign: "n" and "+n" give 1, "-n" gives -1. So
        // "-n+3" becomes a = -1, b = 3.
        std::string_view a_text = std::string_view(argument).substr(0, n);
        if (a_text.empty() || a_text == "+")
            test.a = 1;
        else if (a_text == "-")
            test.a = -1;
        else if (!integer(a_text, test.a))
            return fail("Invalid :nth- argument in selector.");
        std::string_view b_text = std::string_view(argument).substr(n + 1);
        test.b = 0;
        // The offset needs its sign: "2n+1" passes, "2n3" is an error. A missing offset is 0.
        if (!b_text.empty() && (!(b_text[0] == '+' || b_text[0] == '-') || !integer(b_text, test.b)))
            return fail("Invalid :nth- argument in selector.");
        return true;
    }

    // Entered after the ':'. Names compare without regard to case. Those that need an argument
    // match only with '(' present, and the two plain ones only without it; the rest falls through
    // to the error at the end.
    bool pseudo_class(Compound& compound, bool allow_negation)
    {
        std::string name;
        if (!identifier(name))
            return false;
        bool function = !at_end() && peek() == '(';
        if (function)
            ++pos_;
        if (!function && equal_folded(name, "first-child")) {
            // a = 0 and b = 1 mean index 1 exactly, the same as :nth-child(1).
            compound.positions.push_back({false, 0, 1});
            return true;
        }
        if (!function && equal_folded(name, "first-of-type")) {
            compound.positions.push_back({true, 0, 1});
            return true;
        }
        if (function && (equal_folded(name, "nth-child") || equal_folded(name, "nth-of-type"))) {
            NthTest& test = compound.positions.emplace_back();
            test.of_type = equal_folded(name, "nth-of-type");
            return nth_argument(test);
        }
        // The argument is a single compound. Passing false makes a nested :not() fall through to
        // the error. A list or a combinator inside, as in :not(a, b), stops at a byte other than
        // ')' and fails below.
        if (function && equal_folded(name, "not") && allow_negation) {
            skip_space();
            Compound& negation = compound.negations.emplace_back();
            if (!compound_selector(negation, false))
                return false;
            skip_space();
            if (at_end() || peek() != ')')
                return fail("Unsupported selector inside :not().");
            ++pos_;
            return true;
        }
        return fail("Unsupported pseudo-class or pseudo-element in selector.");
    }

    // A view, not a copy: the text must outlive the parser.
    std::string_view text_;
    std::string& error_;
    size_t pos_ = 0;
};

// Called only once the attribute is known to be present, which is why `exists` is simply true.
bool attribute_test_matches(const AttributeTest& test, std::string_view value)
{
    std::string_view wanted = test.value;
    const auto same = [&](std::string_view a, std::string_view b) { return test.case_insensitive ? equal_folded(a, b) : a == b; };
    switch (test.op) {
    case AttributeTest::exists:
        return true;
    case AttributeTest::equals:
        return same(value, wanted);
    case AttributeTest::includes: {
        // An empty word matches nothing. A wanted value with white space in it cannot match
        // either, since the words cut out below contain none.
        if (wanted.empty())
            return false;
        size_t i = 0;
        while (i < value.size()) {
            while (i < value.size() && is_space(value[i]))
                ++i;
            size_t start = i;
            while (i < value.size() && !is_space(value[i]))
                ++i;
            if (i > start && same(value.substr(start, i - start), wanted))
                return true;
        }
        return false;
    }
    case AttributeTest::dash_match:
        // Equal, or followed directly by a dash: "en" matches "en" and "en-US" but not "english".
        return same(value, wanted) || (value.size() > wanted.size() && value[wanted.size()] == '-' && same(value.substr(0, wanted.size()), wanted));
    case AttributeTest::prefix:
        // The operators ^=, $= and *= never match with an empty value, although an empty string is
        // a prefix of everything.
        return !wanted.empty() && value.size() >= wanted.size() && same(value.substr(0, wanted.size()), wanted);
    case AttributeTest::suffix:
        return !wanted.empty() && value.size() >= wanted.size() && same(value.substr(value.size() - wanted.size()), wanted);
    case AttributeTest::substring:
        if (wanted.empty() || value.size() < wanted.size())
            return false;
        for (size_t i = 0; i + wanted.size() <= value.size(); ++i)
            if (same(value.substr(i, wanted.size()), wanted))
                return true;
        return false;
    }
    return false;
}

// True if index = a*k + b for some whole k >= 0. With a = 2, b = 1, index 3 gives n = 2 and k = 1,
// a match. With a = -1, b = 3, index 2 gives n = -1 and k = 1, while index 4 gives n = 1 and k =
// -1, which is refused; so "-n+3" selects the first three.
bool position_matches(const NthTest& test, uint32_t index)
{
    // Widened to 64 bits because the unsigned index minus a signed offset can go below zero.
    const int64_t n = int64_t(index) - test.b;
    // Must come first, as the remainder below would divide by zero.
    if (test.a == 0)
        return n == 0;
    return n % test.a == 0 && n / test.a >= 0;
}

}  // namespace

// Looks into the negations as well, so :not(:first-child) also counts as depending on sibling
// positions.
bool Compound::uses_position() const
{
    if (!positions.empty())
        return true;
    for (const Compound& negation : negations)
        if (negation.uses_position())
            return true;
    return false;
}

bool parse_selector(std::string_view text, Selector& selector, std::string& error)
{
    Parser parser(text, error);
    return parser.list(selector);
}

// Each part must hold, so the first failure decides. Type and attribute tests run before
// positions, which are asked from the element only if the compound has any. A negation that
// matches rejects the element; :not(*) holds an empty compound and so rejects each one.
bool compound_matches(const Compound& compound, const ElementView& element)
{
    if (!compound.tag.empty() && compound.tag != element.tag_name())
        return false;
    for (const AttributeTest& test : compound.attributes) {
        std::string_view value;
        // A missing attribute fails the test, whatever the operator.
        if (!element.attribute(test.name, value) || !attribute_test_matches(test, value))
            return false;
    }
    for (const NthTest& test : compound.positions)
        if (!position_matches(test, test.of_type ? element.type_index() : element.child_index()))
            return false;
    for (const Compound& negation : compound.negations)
        if (compound_matches(negation, element))
            return false;
    return true;
}

}  // namespace kiv::html
