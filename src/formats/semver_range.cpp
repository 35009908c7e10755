/*
 * Turns semver range text into a two-level structure and tests versions against it. Query::parse
 * cuts the text into operators and versions, Token::to_range rewrites each pair as at most two
 * plain comparators, and the results are stored as an OR list of AND lists. The satisfies methods
 * walk that structure, with a stricter path for pre-release versions, and the display methods
 * print it. Tags are slices, so later calls need the buffer that was given to parse. The first
 * list and the first range of each list sit inline; further ones are heap nodes that release
 * frees.
 */
#include "formats/semver_range.h"

#include <cstdlib>
#include <new>

#include "base/panic.h"

namespace kiv::semver {

namespace {

constexpr uint64_t max_number = UINT64_MAX;

// Stays at the largest number instead of wrapping: an upper bound that wrapped to 0 would shut out
// the versions it should admit.
uint64_t plus_one(uint64_t n) { return n == max_number ? n : n + 1; }

// Pairs malloc with placement new, so a node is given back by a destructor call and free, as the
// drop_chain functions do, not by delete. Callers need no null test because a failed malloc goes
// to out_of_memory.
template<typename T>
T* new_node()
{
    void* memory = std::malloc(sizeof(T));
    if (memory == nullptr)
        out_of_memory();
    return new (memory) T();
}

Comparator make(Comparator::Op op, uint64_t major, uint64_t minor, uint64_t patch, const Tag& tag = {})
{
    return {Version {major, minor, patch, tag}, op};
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool starts_version(char c) { return (c >= '0' && c <= '9') || c == '*' || c == 'x' || c == 'X'; }

// Comparator order of a version against a bound: numbers, then a pre-release before the release;
// builds never count.
int compare_for_range(const Version& v, std::string_view v_buffer, const Version& bound, std::string_view bound_buffer)
{
    if (const int n = order_numbers(v, bound); n != 0)
        return n;
    const bool v_pre = v.has_pre();
    const bool b_pre = bound.has_pre();
    if (v_pre != b_pre)
        return v_pre ? -1 : 1;
    if (!v_pre)
        return 0;
    // The two texts may live in different buffers, so each slice must be resolved against its own.
    return Tag::order_pre(v.tag.pre.slice(v_buffer), bound.tag.pre.slice(bound_buffer));
}

// Tells whether the comparator itself names a pre-release of the same release as v. Through
// satisfies_pre this lets >=1.2.3-alpha admit 1.2.3-beta but not 1.2.4-beta, although the latter
// is the higher version.
bool same_numbers_with_pre(const Comparator& c, const Version& v)
{
    return c.version.has_pre() && c.version.major == v.major && c.version.minor == v.minor
        && c.version.patch == v.patch;
}

Range hyphen_range(const Version::ParseResult& a, const Version::ParseResult& b)
{
    Range r;
    r.left = make(Comparator::Op::gte, a.major.value, a.minor.value, a.patch.value, a.tag);
    // A part left open in the upper end takes in everything under that prefix: 1.0.0 - 2.3.x
    // becomes >=1.0.0 <2.4.0, and 1.0.0 - 2.x becomes >=1.0.0 <3.0.0. An open major leaves only
    // the lower bound.
    switch (b.wildcard) {
    case Version::Wildcard::none:
        r.right = make(Comparator::Op::lte, b.major.value, b.minor.value, b.patch.value, b.tag);
        break;
    case Version::Wildcard::major:
        break;
    case Version::Wildcard::minor:
        r.right = make(Comparator::Op::lt, plus_one(b.major.value), 0, 0, b.tag);
        break;
    case Version::Wildcard::patch:
        r.right = make(Comparator::Op::lt, b.major.value, plus_one(b.minor.value), 0, b.tag);
        break;
    }
    return r;
}

} // namespace

bool Comparator::satisfies(const Version& v, std::string_view comparator_buffer, std::string_view version_buffer) const
{
    // The sign of c places v below, above or at the bound, and each case admits its own operators.
    // An unset operator is admitted by none of them, so Range tests has_left and has_right before
    // asking.
    const int c = compare_for_range(v, version_buffer, version, comparator_buffer);
    if (c < 0)
        return op == Op::lt || op == Op::lte;
    if (c > 0)
        return op == Op::gt || op == Op::gte;
    return op == Op::eql || op == Op::lte || op == Op::gte;
}

bool Range::satisfies(const Version& v, std::string_view range_buffer, std::string_view version_buffer) const
{
    // No left comparator means no limit at all. The ranges built here always fill left first, so
    // right is then absent too.
    if (!has_left())
        return true;
    return left.satisfies(v, range_buffer, version_buffer)
        && (!has_right() || right.satisfies(v, range_buffer, version_buffer));
}

// Rewrites an operator and a possibly partial version as plain comparators, with wildcard naming
// the first open part. Left is not always the lower bound: 1.2.x gives left <1.3.0 and right
// >=1.2.0.
Range Query::Token::to_range(TokenTag tag, Version::Wildcard wildcard, const Version::ParseResult& v)
{
    using Op = Comparator::Op;
    using W = Version::Wildcard;
    const uint64_t M = v.major.value;
    const uint64_t m = v.minor.value;
    const uint64_t p = v.patch.value;
    Range r;
    switch (tag) {
    case TokenTag::none:
        break;
    case TokenTag::version:
        switch (wildcard) {
        case W::none: r.left = make(Op::eql, M, m, p, v.tag); break;
        case W::major: r.left = make(Op::gte, 0, 0, 0); break;
        case W::minor:
            r.left = make(Op::lt, plus_one(M), 0, 0);
            r.right = make(Op::gte, M, 0, 0);
            break;
        case W::patch:
            r.left = make(Op::lt, M, plus_one(m), 0);
            r.right = make(Op::gte, M, m, 0);
            break;
        }
        break;
    case TokenTag::gt:
    case TokenTag::gte:
    case TokenTag::lt:
    case TokenTag::lte: {
        const Op op = tag == TokenTag::gt ? Op::gt : tag == TokenTag::gte ? Op::gte : tag == TokenTag::lt ? Op::lt : Op::lte;
        switch (wildcard) {
        case W::none: r.left = make(op, M, m, p, v.tag); break;
        case W::major:
            r.left = make(Op::gte, M, m, p, v.tag);
            r.right = make(Op::lte, max_number, max_number, max_number);
            break;
        case W::minor:
            // An open minor stands for the whole major line. So >1.x must lie above the largest
            // possible 1 version and <=1.x reaches up to it, while >=1.x and <1.x both meet at
            // 1.0.0.
            if (op == Op::gt)
                r.left = make(Op::gt, M, max_number, max_number);
            else if (op == Op::gte)
                r.left = make(Op::gte, M, 0, 0);
            else if (op == Op::lt)
                r.left = make(Op::lt, M, 0, 0);
            else
                r.left = make(Op::lte, M, max_number, max_number);
            break;
        case W::patch:
            // The same for an open patch: >1.2.x starts above the largest 1.2 patch, so 1.2.9
            // fails and 1.3.0 passes.
            if (op == Op::gt)
                r.left = make(Op::gt, M, m, max_number);
            else if (op == Op::gte)
                r.left = make(Op::gte, M, m, 0);
            else if (op == Op::lt)
                r.left = make(Op::lt, M, m, 0);
            else
                r.left = make(Op::lte, M, m, max_number);
            break;
        }
        break;
    }
    case TokenTag::tilde:
        if (!v.major.present)
            break;
        // A tilde lets the patch grow, or the minor too when none is given: ~1.2.3 is >=1.2.3
        // <1.3.0 and ~1 is >=1.0.0 <2.0.0.
        if (!v.minor.present) {
            r.left = make(Op::gte, M, 0, 0);
            r.right = make(Op::lt, plus_one(M), 0, 0);
        } else {
            if (v.patch.present)
                r.left = make(Op::gte, M, m, p, v.tag);
            else
                r.left = make(Op::gte, M, m, 0);
            r.right = make(Op::lt, M, plus_one(m), 0);
        }
        break;
    case TokenTag::caret:
        if (!v.major.present)
            break;
        if (!v.minor.present) {
            r.left = make(Op::gte, M, 0, 0);
            r.right = make(Op::lt, plus_one(M), 0, 0);
        } else if (!v.patch.present) {
            r.left = make(Op::gte, M, m, 0);
            // ^1.2 ends before 2.0.0, but ^0.2 before 0.3.0, because under major 0 the minor takes
            // the role of the major.
            r.right = M > 0 ? make(Op::lt, plus_one(M), 0, 0) : make(Op::lt, 0, plus_one(m), 0);
        } else {
            r.left = make(Op::gte, M, m, p, v.tag);
            // The upper bound raises the leftmost number that is not zero: ^1.2.3 ends before
            // 2.0.0, ^0.2.3 before 0.3.0 and ^0.0.3 before 0.0.4.
            if (M > 0)
                r.right = make(Op::lt, plus_one(M), 0, 0);
            else if (m > 0)
                r.right = make(Op::lt, 0, plus_one(m), 0);
            else
                r.right = make(Op::lt, 0, 0, plus_one(p));
        }
        break;
    }
    return r;
}

void QueryList::and_range(const Range& range)
{
    // An empty range sets no limit, so replacing it changes nothing in the AND and saves a node.
    if (!head.range.has_left() && !head.range.has_right()) {
        head.range = range;
        return;
    }
    Query* node = new_node<Query>();
    node->range = range;
    if (tail != nullptr)
        tail->next = node;
    else
        head.next = node;
    // tail is null while only the inline head is in use and otherwise points to a heap node. It
    // never points to head, which would break when the list is copied or moved.
    tail = node;
}

void QueryGroup::or_range(const Range& range)
{
    // The inline list is filled only while the group holds no range. After that each range opens a
    // list of its own, which becomes the tail that parse adds further AND ranges to.
    if (tail == nullptr && head.tail == nullptr && !head.head.range.has_left()) {
        head.head.range = range;
        return;
    }
    QueryList* list = new_node<QueryList>();
    list->head.range = range;
    if (tail != nullptr)
        tail->next = list;
    else
        head.next = list;
    tail = list;
}

QueryGroup Query::parse(std::string_view text) { return parse(text, text); }

// Each round reads an operator and a version and appends one range. For ">=1.0.0 <2.0.0 || 3.0.0"
// the first two share the inline list and the third opens a second one. Words that fit nowhere are
// skipped without a report, so the result can be an empty group.
QueryGroup Query::parse(std::string_view text, std::string_view buffer)
{
    QueryGroup group;
    group.input = text;
    const size_t n = text.size();
    size_t i = 0;
    size_t count = 0;
    bool is_or = false;
    TokenTag previous = TokenTag::none;

    auto skip_spaces = [&] {
        while (i < n && text[i] == ' ')
            i++;
    };

    while (i < n) {
        const char c = text[i];
        TokenTag tag = TokenTag::none;
        if (c == ' ') {
            skip_spaces();
            continue;
        } else if (c == '|') {
            while (i < n && text[i] == '|')
                i++;
            skip_spaces();
            if (i >= n)
                break;
            // Stays set until a range is stored, so the separator still counts when an unknown
            // word follows it.
            is_or = true;
            previous = TokenTag::none;
            continue;
        } else if (c == '>' || c == '<') {
            i++;
            const bool or_equal = i < n && text[i] == '=';
            if (or_equal)
                i++;
            tag = c == '>' ? (or_equal ? TokenTag::gte : TokenTag::gt) : (or_equal ? TokenTag::lte : TokenTag::lt);
            skip_spaces();
        } else if (c == '~') {
            tag = TokenTag::tilde;
            i++;
            if (i < n && text[i] == '>')
                i++;
            skip_spaces();
        } else if (c == '^') {
            tag = TokenTag::caret;
            i++;
            skip_spaces();
        } else if (c == '=' || c == 'v') {
            tag = TokenTag::version;
            is_or = true;
            i++;
            skip_spaces();
        } else if (starts_version(c)) {
            tag = TokenTag::version;
            // A plain version opens an alternative even without a separator: "1.0.0 2.0.0" accepts
            // either one, while ">=1.0.0 <2.0.0" demands both.
            is_or = true;
        } else if (c == '-') {
            i++;
            skip_spaces();
            // A dash that was not taken as part of a hyphen range repeats the operator before it.
            // With no such operator the tag stays none, and a single version after it adds no
            // range.
            tag = previous;
        } else {
            // A word the parser does not know (a dist-tag, "latest"...) is skipped.
            while (i < n && text[i] != ' ' && text[i] != '|')
                i++;
            previous = TokenTag::none;
            continue;
        }

        // Read a version at i and add its range.
        const Version::ParseResult first = Version::parse(buffer, text.substr(i));
        // The flags cover the whole text, so one build or pre-release tag anywhere marks the
        // group.
        if (first.tag.has_build())
            group.flags |= QueryGroup::flag_build;
        if (first.tag.has_pre())
            group.flags |= QueryGroup::flag_pre;
        const size_t after = i + first.len;

        Range range;
        bool have_range = false;
        if (after < n && (text[after] == ' ' || text[after] == '-')) {
            // Hyphen range: "A - B".
            size_t j = after;
            while (j < n && is_space(text[j]))
                j++;
            if (j < n && text[j] == '-') {
                j++;
                while (j < n && is_space(text[j]))
                    j++;
                if (j < n && (text[j] == '=' || text[j] == 'v'))
                    j++;
                while (j < n && is_space(text[j]))
                    j++;
                if (j < n && starts_version(text[j])) {
                    const Version::ParseResult second = Version::parse(buffer, text.substr(j));
                    if (second.tag.has_build())
                        group.flags |= QueryGroup::flag_build;
                    if (second.tag.has_pre())
                        group.flags |= QueryGroup::flag_pre;
                    // An operator read in front of the first version has no effect here; the lower
                    // end is always inclusive.
                    range = hyphen_range(first, second);
                    have_range = true;
                    i = j + second.len + 1;
                }
            }
        }
        if (!have_range) {
            // Steps over the version and the character behind it, so i grows even if the version
            // had length 0 and the loop must end.
            i = after + 1;
            if (tag == TokenTag::none) {
                previous = TokenTag::none;
                continue;
            }
            range = Token::to_range(tag, first.wildcard, first);
        }

        // The first range goes to the inline list even after a leading || or as a plain version;
        // without the count test it would be treated as an alternative to nothing.
        if (is_or && count > 0)
            group.or_range(range);
        else {
            QueryList* last = group.tail != nullptr ? group.tail : &group.head;
            last->and_range(range);
        }
        is_or = false;
        count++;
        previous = tag;
    }
    return group;
}

bool QueryList::satisfies(const Version& v, std::string_view list_buffer, std::string_view version_buffer) const
{
    for (const Query* q = &head; q != nullptr; q = q->next) {
        if (!q->range.satisfies(v, list_buffer, version_buffer))
            return false;
    }
    return true;
}

bool QueryList::satisfies_pre(const Version& v, std::string_view list_buffer, std::string_view version_buffer) const
{
    bool pre_matched = false;
    for (const Query* q = &head; q != nullptr; q = q->next) {
        const Range& r = q->range;
        // An empty range rejects nothing but gives no pre-release match either, so a list of only
        // such ranges refuses every pre-release.
        if (!r.has_left())
            continue;
        // One match anywhere in the list is enough, but the walk must go on because a later range
        // can still reject v.
        if (!pre_matched)
            pre_matched = same_numbers_with_pre(r.left, v) || (r.has_right() && same_numbers_with_pre(r.right, v));
        if (!r.satisfies(v, list_buffer, version_buffer))
            return false;
    }
    return pre_matched;
}

bool QueryGroup::satisfies(const Version& v, std::string_view group_buffer, std::string_view version_buffer) const
{
    // Pre-releases take the stricter path: 2.0.0-rc lies above the >=0.0.0 that * is stored as,
    // yet is refused because that comparator names no pre-release.
    if (v.has_pre())
        return satisfies_pre(v, group_buffer, version_buffer);
    for (const QueryList* list = &head; list != nullptr; list = list->next) {
        if (list->satisfies(v, group_buffer, version_buffer))
            return true;
    }
    return false;
}

bool QueryGroup::satisfies_pre(const Version& v, std::string_view group_buffer, std::string_view version_buffer) const
{
    for (const QueryList* list = &head; list != nullptr; list = list->next) {
        if (list->satisfies_pre(v, group_buffer, version_buffer))
            return true;
    }
    return false;
}

bool QueryGroup::is_star() const
{
    // More than one range can never be a star. Both * and >=0.0.0 are stored as the single
    // comparator tested below, so both count.
    if (tail != nullptr || head.next != nullptr || head.tail != nullptr || head.head.next != nullptr)
        return false;
    const Range& r = head.head.range;
    return r.left.op == Comparator::Op::gte && r.left.version.major == 0 && r.left.version.minor == 0
        && r.left.version.patch == 0 && !r.left.version.has_pre() && !r.has_right() && (flags & flag_build) == 0;
}

void Query::drop_chain(Query* first)
{
    while (first != nullptr) {
        // The link is read before the node is freed. A loop rather than recursion keeps the stack
        // flat for long chains.
        Query* next = first->next;
        first->~Query();
        std::free(first);
        first = next;
    }
}

void QueryList::drop_chain(QueryList* first)
{
    while (first != nullptr) {
        QueryList* next = first->next;
        // The list's first Query is a member, not a heap node, so only the chain behind it is
        // dropped.
        Query::drop_chain(first->head.next);
        first->~QueryList();
        std::free(first);
        first = next;
    }
}

void QueryGroup::release()
{
    Query::drop_chain(head.head.next);
    QueryList::drop_chain(head.next);
    // The reset leaves no pointer to the freed nodes, so a second release finds nothing to free.
    // input and flags keep their values.
    head = QueryList {};
    tail = nullptr;
}

// Takes over the nodes by copying the pointers, which stay valid because no tail points into the
// group itself. The source must be emptied, or both groups would free the same nodes.
QueryGroup::QueryGroup(QueryGroup&& other) noexcept
    : input(other.input)
    , tail(other.tail)
    , flags(other.flags)
    , head(other.head)
{
    other.head = QueryList {};
    other.tail = nullptr;
}

QueryGroup& QueryGroup::operator=(QueryGroup&& other) noexcept
{
    // Without this test, assigning a group to itself would free the nodes it is about to take.
    if (this != &other) {
        release();
        input = other.input;
        tail = other.tail;
        flags = other.flags;
        head = other.head;
        other.head = QueryList {};
        other.tail = nullptr;
    }
    return *this;
}

namespace {

// Copies the ranges of `from` (head and chain) into `to`, which is empty.
void copy_list(const QueryList& from, QueryList& to)
{
    to.head.range = from.head.range;
    Query* last = nullptr;
    for (const Query* q = from.head.next; q != nullptr; q = q->next) {
        Query* node = new_node<Query>();
        node->range = q->range;
        if (last != nullptr)
            last->next = node;
        else
            to.head.next = node;
        last = node;
    }
    // Null when there was no chain, so and_range on the copy still knows that only the head is
    // used.
    to.tail = last;
}

} // namespace

// Builds new nodes for both levels, so either group can be released without touching the other.
// The tags remain slices and are read through the same buffer as before.
QueryGroup QueryGroup::clone() const
{
    QueryGroup copy;
    copy.input = input;
    copy.flags = flags;
    copy_list(head, copy.head);
    QueryList* last = nullptr;
    for (const QueryList* list = head.next; list != nullptr; list = list->next) {
        QueryList* node = new_node<QueryList>();
        copy_list(*list, *node);
        if (last != nullptr)
            last->next = node;
        else
            copy.head.next = node;
        last = node;
    }
    copy.tail = last;
    return copy;
}

bool Comparator::display(std::string_view buffer, fmt::Sink& sink) const
{
    // The operator texts are slices of one literal.
    static constexpr std::string_view ops = "==<<=>>=";
    std::string_view text;
    switch (op) {
    // An unset comparator writes nothing and counts as success; false is passed up when a write
    // fails.
    case Op::unset: return true;
    case Op::eql: text = ops.substr(0, 2); break;
    case Op::lt: text = ops.substr(2, 1); break;
    case Op::lte: text = ops.substr(3, 2); break;
    case Op::gt: text = ops.substr(5, 1); break;
    case Op::gte: text = ops.substr(6, 2); break;
    }
    return sink.write(text) && version.display(buffer, sink);
}

bool Range::display(std::string_view buffer, fmt::Sink& sink) const
{
    if (!has_left() && !has_right())
        return true;
    if (!has_right())
        return left.display(buffer, sink);
    // Prints in stored order, so a range parsed from 1.x shows its upper bound first: <2.0.0
    // >=1.0.0.
    return left.display(buffer, sink) && sink.write(" ") && right.display(buffer, sink);
}

bool Query::display(std::string_view buffer, fmt::Sink& sink) const
{
    // Empty ranges are skipped, so the separator depends on whether something was printed, not on
    // the position in the chain.
    bool first = true;
    for (const Query* q = this; q != nullptr; q = q->next) {
        if (!q->range.has_left() && !q->range.has_right())
            continue;
        if (!first && !sink.write(" && "))
            return false;
        if (!q->range.display(buffer, sink))
            return false;
        first = false;
    }
    return true;
}

bool QueryList::display(std::string_view buffer, fmt::Sink& sink) const
{
    // Starts at this list and follows next, so calling it on the group's head prints all the
    // alternatives.
    for (const QueryList* list = this; list != nullptr; list = list->next) {
        if (list != this && !sink.write(" || "))
            return false;
        if (!list->head.display(buffer, sink))
            return false;
    }
    return true;
}

bool QueryGroup::display(std::string_view buffer, fmt::Sink& sink) const
{
    if (head.next == nullptr && head.head.next == nullptr && !head.head.range.has_left())
        return true;
    return head.display(buffer, sink);
}

} // namespace kiv::semver
