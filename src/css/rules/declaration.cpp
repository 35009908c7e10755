// Declarations: reading the value region and writing "name: value !important".

#include "css/rules/declaration.h"

#include <cstring>
#include <new>
#include <type_traits>

#include "base/panic.h"
#include "css/properties/property.h"
#include "css/serialize.h"

namespace kiv::css {

// Reads what follows a declaration's name into either a typed property placed in the arena or a
// plain token list, prints it back, and gathers declarations into arena arrays for a rule's block.
// Parsing tries the typed form first and falls back to tokens; printing makes the same split by
// whether `property` is set. Collectors share two lists per thread, one for important and one for
// normal declarations, and each remembers how long they were when it was created. Nested
// collectors therefore have to finish and go away in reverse order of creation.
Result<Declaration> Declaration::parse(std::string_view name, Parser& parser, RuleLocation location)
{
    Declaration declaration;
    declaration.name = name;
    declaration.location = location;
    // A custom property may hold braces; any other value stops before one, so "a:hover{...}"
    // fails here and is read again as a nested rule.
    Delimiters stops = declaration.is_custom_property() ? bang_delimiter : bang_delimiter | curly_bracket_block_delimiter;
    PropertyId id = declaration.is_custom_property() ? PropertyId::custom_property(name) : PropertyId::from_string(name);
    auto value = parser.parse_until_before(stops, [&](Parser& region) -> Result<TokenList> {
        if (!id.is_custom()) {
            // Kept so the token fallback reads the value from its beginning, both when typed
            // parsing fails and when its result owns heap memory that nobody here would release.
            ParserState start = region.state();
            if (auto typed = Property::parse_typed(id.kind, region)) {
                Property property;
                property.id = id;
                property.value = std::move(*typed);
                // The arena never runs destructors: a value holding a calc tree that did not
                // fold is released by the sheet's owner, or keeps its tokens when there is none.
                bool owns_heap = property.owns_heap_memory();
                PropertyOwner* owner = PropertyOwner::current();
                if (!owns_heap || owner) {
                    void* memory = region.tokenizer().arena().alloc(sizeof(Property), 3);
                    if (!memory)
                        out_of_memory();
                    auto* placed = new (memory) Property(std::move(property));
                    if (owns_heap)
                        owner->adopt(placed);
                    declaration.property = placed;
                    // The empty list is deliberate: the value now lives in `declaration.property`,
                    // which is why the emptiness check after the region looks at both.
                    return TokenList {};
                }
            }
            region.reset(start);
        }
        return TokenList::parse(region);
    });
    if (!value)
        return std::unexpected(std::move(value.error()));
    declaration.value = std::move(*value);
    // "color:" with nothing after it fails here, while "--x:" passes with an empty list.
    if (declaration.value.empty() && !declaration.property && !declaration.is_custom_property())
        return std::unexpected(parser.new_error(BasicParseErrorKind::EndOfInput));
    // The value's region ends at a "!" or at a byte that stops it; only a "!" can start the mark,
    // so most declarations skip the try.
    if (parser.tokenizer().next_byte() == '!') {
        // A failed match is not returned as an error; it only leaves `important` false, and the
        // exhaustion check below decides whether leftover input rejects the declaration.
        auto important = parser.try_parse([](Parser& tail) -> Status {
            if (auto bang = tail.expect_delim('!'); !bang)
                return bang;
            return tail.expect_ident_matching("important");
        });
        declaration.important = important.has_value();
    }
    // This is where "a:hover{" fails: the value stops before the brace, which is still unread.
    if (auto end = parser.expect_exhausted(); !end)
        return std::unexpected(std::move(end.error()));
    return declaration;
}

PrintStatus Declaration::to_css(Printer& printer, const Targets& targets) const
{
    // clamp() is lowered in known properties only: a custom or unknown one is printed as written.
    bool lowering = printer.lower_clamp;
    // A typed property carries its id, so the name is looked up only for a value kept as tokens.
    printer.lower_clamp = printer.clamp_unsupported && !is_custom_property()
        && !(property ? property->id.is_custom() : PropertyId::from_string(name).is_custom());
    bool custom = printer.in_custom_property;
    printer.in_custom_property = is_custom_property();
    PrintStatus status = print_declaration(printer, targets);
    // Both flags are put back before the status is returned, so a failed print does not leak them
    // into the next declaration.
    printer.lower_clamp = lowering;
    printer.in_custom_property = custom;
    return status;
}

PrintStatus Declaration::print_declaration(Printer& printer, const Targets& targets) const
{
    // The typed property is handed `important` too, so nothing below may run for it.
    if (property)
        return property->to_css_declaration(printer, important, targets);
    if (auto status = serialize_identifier(name, printer); !status)
        return status;
    if (auto status = printer.write_char(':'); !status)
        return status;
    // An empty custom property keeps one space, so it stays a declaration when read again.
    if (!printer.minify || value.empty()) {
        if (auto status = printer.write_char(' '); !status)
            return status;
    }
    if (auto status = value.to_css(printer, targets); !status)
        return status;
    if (important)
        return printer.write_str(printer.minify ? "!important" : " !important");
    return {};
}

namespace {

std::vector<Declaration>& important_scratch()
{
    thread_local std::vector<Declaration> list;
    return list;
}

std::vector<Declaration>& normal_scratch()
{
    thread_local std::vector<Declaration> list;
    return list;
}

// Joins two ranges into one arena array, the first range in front. With nothing to copy it returns
// an empty span and allocates nothing.
DeclarationSpan copy_out(Allocator arena, const Declaration* first, size_t count, const Declaration* second = nullptr,
    size_t second_count = 0)
{
    size_t total = count + second_count;
    if (total == 0)
        return {};
    // The bytes are copied without constructors and the arena runs no destructors, so a member
    // that owns memory would break this. Copies share the same `property` pointer.
    static_assert(std::is_trivially_copyable_v<Declaration>);
    auto* memory = static_cast<Declaration*>(arena.alloc(sizeof(Declaration) * total, 3));
    if (!memory)
        out_of_memory();
    // An empty list may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (count)
        std::memcpy(static_cast<void*>(memory), first, sizeof(Declaration) * count);
    if (second_count)
        std::memcpy(static_cast<void*>(memory + count), second, sizeof(Declaration) * second_count);
    return {memory, static_cast<uint32_t>(total)};
}

}

// If the normal list holds 3 entries now, the base is 3; after two adds this collector owns
// indices 3 and 4 and leaves 0 to 2 to the outer ones.
DeclarationCollector::DeclarationCollector()
    : m_important_base(important_scratch().size())
    , m_normal_base(normal_scratch().size())
{
}

DeclarationCollector::~DeclarationCollector() { clear(); }

void DeclarationCollector::add(const Declaration& declaration)
{
    (declaration.important ? important_scratch() : normal_scratch()).push_back(declaration);
}

// Cuts both lists back to the bases, so it must not run while an inner collector still has entries
// above them.
void DeclarationCollector::clear()
{
    important_scratch().resize(m_important_base);
    normal_scratch().resize(m_normal_base);
}

bool DeclarationCollector::empty() const
{
    return important_scratch().size() == m_important_base && normal_scratch().size() == m_normal_base;
}

// Copies without removing anything: the entries stay in the lists until clear() or the destructor,
// and the block does not depend on them.
DeclarationBlock DeclarationCollector::finish(Allocator arena) const
{
    auto& important = important_scratch();
    auto& normal = normal_scratch();
    DeclarationBlock block;
    block.important = copy_out(arena, important.data() + m_important_base, important.size() - m_important_base);
    block.normal = copy_out(arena, normal.data() + m_normal_base, normal.size() - m_normal_base);
    return block;
}

// Normal declarations come first, so "a:1 !important; b:2" yields b, then a. Each keeps its own
// `important` flag, and source order holds only within each group.
DeclarationSpan DeclarationCollector::finish_as_one(Allocator arena) const
{
    auto& important = important_scratch();
    auto& normal = normal_scratch();
    return copy_out(arena, normal.data() + m_normal_base, normal.size() - m_normal_base, important.data() + m_important_base,
        important.size() - m_important_base);
}

}
