// Reading a layered shorthand into its longhands' values.

#include "css/handlers/layer_shorthand.h"

#include "css/handlers/declaration_value.h"
#include "css/properties/image_values.h"
#include "css/properties/keyword_sets.h"
#include "css/properties/values.h"

namespace kiv::css {

// Splits a layered shorthand into one comma-separated text per longhand. read_layers turns the
// tokens back into text, parses up to each comma and offers what is left of the layer to the
// grammar's readers in turn; the first one that consumes something decides which slot gets the
// matched text. Slots still empty at the end of a layer take their initial value, which keeps the
// lists in step. On false the texts may be partly filled, so a caller must not use them.
bool read_image(Parser& parser)
{
    return parser.try_parse([](Parser& p) { return p.expect_url(); }).has_value() || read_component<Image>(parser);
}

bool read_keyword_of(Parser& parser, PropertyKind kind)
{
    return parse_keyword(parser, keyword_list_set(kind)).has_value();
}

bool read_layers(const TokenList& value, const LayerGrammar& grammar, Allocator arena, std::span<std::string> texts)
{
    std::string source(value_text(value));
    ParserInput input(source, arena);
    Parser parser(input);
    for (auto& text : texts)
        text.clear();
    thread_local std::vector<std::string_view> parts;
    for (bool first = true;; first = false) {
        parts.assign(texts.size(), {});
        auto take = [&](Parser& p, int slot, bool (*read)(Parser&)) {
            // A slot is filled once per layer. With origin listed before clip, a second box
            // therefore falls through to clip, and a third is taken by neither.
            if (!parts[slot].empty())
                return false;
            size_t begin = p.position();
            if (!read(p))
                return false;
            parts[slot] = std::string_view(source).substr(begin, p.position() - begin);
            return true;
        };
        auto layer = parser.parse_until_before(comma_delimiter, [&](Parser& p) -> Status {
            for (p.skip_whitespace(); !p.is_exhausted(); p.skip_whitespace()) {
                bool read = false;
                for (const LayerComponent& component : grammar.components) {
                    if (!take(p, component.slot, component.read))
                        continue;
                    read = true;
                    if (component.slot == grammar.position && p.try_parse([](Parser& q) { return q.expect_delim('/'); })) {
                        p.skip_whitespace();
                        if (!take(p, grammar.size, read_component<BackgroundSize>))
                            return std::unexpected(p.new_error(BasicParseErrorKind::EndOfInput));
                    }
                    break;
                }
                if (!read)
                    return std::unexpected(p.new_error(BasicParseErrorKind::EndOfInput));
            }
            return {};
        });
        if (!layer)
            return false;
        bool last = !parser.try_parse([](Parser& p) { return p.expect_comma(); });
        if (grammar.last_layer_only >= 0 && !parts[grammar.last_layer_only].empty() && !last)
            return false;
        // A lone box was read as the origin and also sets the clip. This has to happen before the
        // initial values are filled in, or the clip would get its initial value instead.
        if (!parts[grammar.origin].empty() && parts[grammar.clip].empty())
            parts[grammar.clip] = parts[grammar.origin];
        for (size_t slot = 0; slot < texts.size(); slot++) {
            if (grammar.initial[slot].empty())
                continue;
            // With the mask grammar, "url(a.svg) 0 0/cover, url(b.svg)" gives the size text
            // "cover,auto" and the position text "0 0,0% 0%".
            std::string_view part = parts[slot].empty() ? grammar.initial[slot] : parts[slot];
            if (int(slot) == grammar.last_layer_only) {
                if (last)
                    texts[slot] = part;
                continue;
            }
            if (!first)
                texts[slot] += ',';
            texts[slot] += part;
        }
        if (last)
            return parser.is_exhausted();
    }
}

}
