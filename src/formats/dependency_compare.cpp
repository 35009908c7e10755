/*
 * Compares dependency records whose texts lie in two different buffers, and orders the records of
 * a single list. Each record's buffer travels with it from the query down through its lists and
 * comparators to the text comparison, so a swapped pair of buffers would read the wrong bytes.
 */
#include "formats/dependency_compare.h"

#include <cstring>

namespace kiv::dependency_compare {

namespace {

bool tag_text_eql(const semver::ExternalString& a, std::string_view a_buffer, const semver::ExternalString& b,
    std::string_view b_buffer)
{
    // The hash test rejects most differences cheaply; the byte comparison still has to settle
    // equal hashes.
    return a.hash == b.hash && semver::String::eql(a.value, a_buffer, b.value, b_buffer);
}

bool comparator_eql(const semver::Comparator& a, std::string_view a_buffer, const semver::Comparator& b,
    std::string_view b_buffer)
{
    return a.op == b.op && a.version.major == b.version.major && a.version.minor == b.version.minor
        && a.version.patch == b.version.patch && tag_text_eql(a.version.tag.pre, a_buffer, b.version.tag.pre, b_buffer)
        && tag_text_eql(a.version.tag.build, a_buffer, b.version.tag.build, b_buffer);
}

// The first node is embedded in the list, so both walks start non-null, and position matters: the
// same ranges in another order compare unequal.
bool list_eql(const semver::QueryList& a, std::string_view a_buffer, const semver::QueryList& b, std::string_view b_buffer)
{
    const semver::Query* x = &a.head;
    const semver::Query* y = &b.head;
    for (; x != nullptr && y != nullptr; x = x->next, y = y->next) {
        if (!comparator_eql(x->range.left, a_buffer, y->range.left, b_buffer)
            || !comparator_eql(x->range.right, a_buffer, y->range.right, b_buffer))
            return false;
    }
    return x == nullptr && y == nullptr;
}

int bit(uint8_t behavior, int n) { return (behavior >> n) & 1; }

} // namespace

bool flagged_text_eql(const FlaggedText& a, std::string_view a_buffer, const FlaggedText& b, std::string_view b_buffer)
{
    if ((a.flag == 1) != ((b.flag & 1) != 0))
        return false;
    return a.text.slice(a_buffer) == b.text.slice(b_buffer);
}

bool npm_eql(const NpmVersion& a, std::string_view a_buffer, const NpmVersion& b, std::string_view b_buffer)
{
    if (!semver::String::eql(a.name, a_buffer, b.name, b_buffer))
        return false;
    // Two absent queries are equal, one absent query is not, and the heads below are never read
    // through null.
    if (a.query == nullptr || b.query == nullptr)
        return a.query == b.query;
    const semver::QueryList* x = &a.query->head;
    const semver::QueryList* y = &b.query->head;
    for (; x != nullptr && y != nullptr; x = x->next, y = y->next) {
        if (!list_eql(*x, a_buffer, *y, b_buffer))
            return false;
    }
    return x == nullptr && y == nullptr;
}

bool repository_eql(const RepositoryFields& a, std::string_view a_buffer, const RepositoryFields& b,
    std::string_view b_buffer)
{
    auto eql = [&](int i) { return semver::String::eql(a.fields[i], a_buffer, b.fields[i], b_buffer); };
    if (!eql(0) || !eql(1))
        return false;
    // When both have fields[3], a difference in fields[2] is ignored. If only one has it,
    // fields[2] decides, so a record with fields[3] filled can equal one where it is empty.
    if (!a.fields[3].is_empty_word() && !b.fields[3].is_empty_word())
        return eql(3);
    return eql(2);
}

int order(std::string_view buffer, const SortKey& a, const SortKey& b)
{
    const uint8_t x = a.behavior;
    const uint8_t y = b.behavior;
    // Example: behavior 4 against 20 agrees on bits 5 and 3, but only 4 has bit 2 without bit 4,
    // so it sorts first. Bytes that differ only in bits 0, 6 or 7 fall through to the names.
    if (x != y) {
        // Kinds first: bit 5, bit 3, bit 2 without bit 4, bit 1, bit 4.
        if (bit(x, 5) != bit(y, 5))
            return bit(x, 5) ? -1 : 1;
        if (bit(x, 3) != bit(y, 3))
            return bit(x, 3) ? -1 : 1;
        const int x_plain = bit(x, 2) && !bit(x, 4);
        const int y_plain = bit(y, 2) && !bit(y, 4);
        if (x_plain != y_plain)
            return x_plain ? -1 : 1;
        if (bit(x, 1) != bit(y, 1))
            return bit(x, 1) ? -1 : 1;
        if (bit(x, 4) != bit(y, 4))
            return bit(x, 4) ? -1 : 1;
    }
    return semver::String::order(a.name, buffer, b.name, buffer);
}

} // namespace kiv::dependency_compare
