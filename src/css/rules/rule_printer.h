#pragma once
// Rule lists back to style-sheet text, minified or laid out with two-space indents and a blank
// line between rules.

#include "css/rules/rule.h"

namespace kiv::css {

// A sink that counts what passes through it, so the printer can bound the bytes that vendor-prefix
// copies of a rule add.
class CountingSink final : public TextSink {
public:
    explicit CountingSink(TextSink& inner)
        : m_inner(inner)
    {
    }
    bool write(std::string_view bytes) override
    {
        count += bytes.size();
        return m_inner.write(bytes);
    }
    size_t count = 0;

private:
    TextSink& m_inner;
};

// The printer must write into `sink`. With targets that lack nesting, nested rules print after
// their parent with "&" resolved.
PrintStatus print_rule_list(const CssRuleList& rules, Printer& printer, const Targets& targets, const CountingSink& sink);

}
