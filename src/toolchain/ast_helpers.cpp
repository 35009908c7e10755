// Reading, building and editing syntax-tree nodes: string-literal contents, object literals used as
// data trees (configuration files, package.json, lockfiles, TOML tables), small builders and
// conversions, and the loader names.

#include <cmath>
#include <limits>

#include "base/identifier.h"
#include "base/panic.h"
#include "base/simdutf.h"
#include "base/text_convert.h"
#include "base/wyhash.h"
#include "sys/stack_check.h"
#include "toolchain/ast.h"

namespace kiv::ast {

namespace {

// A zero-size request is raised to one byte, so an empty string still asks the heap for real
// storage; alignment 1 is enough for text.
char* heap_bytes(mi_heap_t* heap, size_t size)
{
    return static_cast<char*>(ast_stores::allocate_from_heap(heap, size == 0 ? 1 : size, 1));
}

// UTF-16 units as UTF-8 in `heap`; lone surrogates become U+FFFD.
std::string_view utf16_to_heap(mi_heap_t* heap, const char16_t* units, size_t count, bool terminate)
{
    // The length is counted under the same replacement rule that the conversion uses, so the
    // buffer fits exactly. The returned view leaves out the terminator that the extra byte holds.
    size_t length = simdutf::utf8_length_from_utf16_with_replacement(units, count);
    char* out = heap_bytes(heap, length + (terminate ? 1 : 0));
    size_t written = count == 0 ? 0 : simdutf::convert_utf16_to_utf8_with_replacement(units, count, out);
    if (terminate)
        out[written] = '\0';
    return std::string_view(out, written);
}

Expr new_string(std::string_view bytes, int32_t loc) { return append_string(EString::from_utf8(bytes), loc); }

// Only string keys can match, so a numeric key 1 is not found by asking for "1".
bool key_is(const Expr& key, std::string_view bytes)
{
    return key.is(ExprTag::e_string) && key.as<EString>()->eql_bytes(bytes);
}

EObject* object_of(const Expr& e) { return e.is(ExprTag::e_object) ? e.as<EObject>() : nullptr; }

} // namespace

// ---- string literals ----

std::string_view EString::slice(mi_heap_t* heap) const
{
    if (utf16())
        return utf16_to_heap(heap, units(), len, false);
    return bytes();
}

// Flattens a rope into one buffer owned by the heap. Parts "ab", "cd" and "e" total 5 bytes and
// are written at offsets 0, 2 and 4. Only this head record changes; the later part records keep
// their contents, as other ropes may still link to them. A literal without later parts, or one in
// UTF-16, is left as it is.
void EString::resolve_rope(mi_heap_t* heap)
{
    if (!next || utf16())
        return;
    size_t total = len;
    for (const EString* part = next; part; part = part->next)
        total += part->len;
    char* out = heap_bytes(heap, total);
    size_t at = 0;
    std::memcpy(out, data, len);
    at += len;
    for (const EString* part = next; part; part = part->next) {
        std::memcpy(out + at, part->data, part->len);
        at += part->len;
    }
    data = out;
    len = static_cast<uint32_t>(total);
    // Clearing next marks the text as whole, but end is not touched and may still point at an old
    // part, which is why push checks next before it relies on end.
    next = nullptr;
}

std::string_view EString::resolve_and_slice(mi_heap_t* heap)
{
    resolve_rope(heap);
    return slice(heap);
}

// Unlike slice, this copies UTF-8 text too, so the result does not depend on the storage of the
// literal. It also covers the head part alone.
std::string_view EString::to_owned_utf8(mi_heap_t* heap) const
{
    if (utf16())
        return utf16_to_heap(heap, units(), len, false);
    char* out = heap_bytes(heap, len);
    std::memcpy(out, data, len);
    return std::string_view(out, len);
}

// The view's size excludes the final zero byte, yet its data pointer can be handed to code that
// expects a C string.
std::string_view EString::to_owned_utf8_z(mi_heap_t* heap) const
{
    if (utf16())
        return utf16_to_heap(heap, units(), len, true);
    char* out = heap_bytes(heap, size_t(len) + 1);
    std::memcpy(out, data, len);
    out[len] = '\0';
    return std::string_view(out, len);
}

// Changes the record in place. Here len goes from counting 16-bit units to counting bytes, so a
// single U+00E9 turns from len 1 into len 2; data, len and is_utf16 must change together.
void EString::to_utf8_if_utf16(mi_heap_t* heap)
{
    if (is_utf16 != 1)
        return;
    std::string_view converted = utf16_to_heap(heap, units(), len, false);
    data = converted.data();
    len = static_cast<uint32_t>(converted.size());
    is_utf16 = 0;
}

bool EString::eql_bytes(std::string_view other) const
{
    if (utf16()) {
        if (len != other.size())
            return false;
        for (uint32_t i = 0; i < len; ++i) {
            // The cast keeps bytes of 0x80 and above from being sign-extended before they are
            // compared with a 16-bit unit.
            if (units()[i] != static_cast<unsigned char>(other[i]))
                return false;
        }
        return true;
    }
    if (!next)
        return bytes() == other;
    // Comparing the stored total first rejects a wrong length without walking the chain.
    if (rope_len != other.size())
        return false;
    size_t at = 0;
    for (const EString* part = this; part; part = part->next) {
        // The bound is tested before the text, so a part that would run past the end of other
        // fails at once. For "foo" then "bar" against "foobar", the comparisons start at 0 and 3
        // and the walk ends at 6, which the final check requires.
        if (at + part->len > other.size() || part->bytes() != other.substr(at, part->len))
            return false;
        at += part->len;
    }
    return at == other.size();
}

// With one shared encoding the stored text is compared directly; with mixed encodings the UTF-16
// side is compared against the UTF-8 side without building a converted copy. Rope parts after the
// head are not visited.
bool EString::eql(const EString& other) const
{
    if (!utf16() && !other.utf16())
        return bytes() == other.bytes();
    if (utf16() && other.utf16())
        return len == other.len && std::memcmp(data, other.data, size_t(len) * 2) == 0;
    const EString& wide = utf16() ? *this : other;
    const EString& narrow = utf16() ? other : *this;
    return strings::utf16_eql_utf8(std::u16string_view(wide.units(), wide.len), narrow.bytes());
}

// The hash runs over the stored bytes, so the same non-empty text held as UTF-16 and as UTF-8
// feeds different input to it. Hashes are comparable only between literals of one encoding.
uint64_t EString::hash() const
{
    if (utf16())
        return Wyhash::hash(std::string_view(static_cast<const char*>(data), size_t(len) * 2));
    return Wyhash::hash(bytes());
}

// Not const, because a rope is flattened first; otherwise only the head part would be tested.
bool EString::is_identifier(mi_heap_t* heap)
{
    if (utf16())
        return is_identifier_utf16(std::u16string_view(units(), len));
    resolve_rope(heap);
    return kiv::is_identifier(bytes());
}

// Joins left and right by linking records, without copying any text. With copy set, both sides'
// later parts are duplicated. Without it, a left side that is already a rope has its last shared
// record linked to the right side, so anything else holding that chain sees the added text as
// well.
void EString::push(EString& target, const EString& left, const EString& right, bool copy)
{
    // The result is built in a local and written to target only after the last read of left and
    // right, so target may be the same object as either of them.
    EString result = left;
    // With the copy flag the left side's later parts get records of their own.
    if (copy && left.next) {
        EString* previous = nullptr;
        for (const EString* part = left.next; part; part = part->next) {
            EString* copied = ExprStore::append(*part);
            // The duplicate still carries the original's link, so it is cut here and set again
            // when the next part is copied; the last copy thus ends the chain.
            copied->next = nullptr;
            if (previous)
                previous->next = copied;
            else
                result.next = copied;
            previous = copied;
        }
        result.end = previous;
    }
    EString* right_first = ExprStore::append(right);
    if (copy && right.next) {
        EString* previous = right_first;
        for (const EString* part = right.next; part; part = part->next) {
            EString* copied = ExprStore::append(*part);
            copied->next = nullptr;
            previous->next = copied;
            previous = copied;
        }
    }
    result.rope_len = left.total_length() + right.total_length();
    // The flag ends up set if either side had it.
    if (!left.prefer_template)
        result.prefer_template = right.prefer_template;
    target = result;
    // The end pointer is only a starting point. It may be stale on a record with no next, in which
    // case the head itself is the last part. It may also stop short, because a right side that was
    // a rope leaves end at its first record; the loop below walks on to the true last part.
    EString* last = target.end ? target.end : &target;
    if (!target.next)
        last = &target;
    while (last->next)
        last = last->next;
    last->next = right_first;
    target.end = right_first;
}

// Accepts ASCII names only: "a1" and "$x" pass, while "1a", an empty string and any unit beyond
// ASCII fail.
bool is_ascii_identifier_utf16(std::u16string_view units)
{
    if (units.empty())
        return false;
    auto letter = [](char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; };
    if (!letter(units[0]))
        return false;
    for (char16_t c : units.substr(1)) {
        if (!letter(c) && !(c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

// Places the string record in the caller's heap, so the node is valid only as long as that heap.
// The record alone is copied: its text pointer and rope links still refer to the original storage.
Expr Expr::init_string(const EString& string, int32_t loc, mi_heap_t* heap)
{
    auto* place = static_cast<EString*>(ast_stores::allocate_from_heap(heap, sizeof(EString), alignof(EString)));
    *place = string;
    Expr e = init_tag(ExprTag::e_string, loc);
    e.data.payload = place;
    return e;
}

// ---- object literals ----

std::optional<Query> EObject::get(std::string_view key) const
{
    for (uint32_t i = 0; i < properties.len; ++i) {
        const Property& property = properties[i];
        if (property.value.is_present() && key_is(property.key, key))
            return Query { property.value, property.key.loc, i };
    }
    return std::nullopt;
}

// Tests the key alone, so a property without a value counts here although get passes over it.
bool EObject::has(std::string_view key) const
{
    for (const Property& property : properties) {
        if (key_is(property.key, key))
            return true;
    }
    return false;
}

// An existing value is replaced in position, which keeps the property order; a new key goes to the
// end. Since the search uses get, a property with the key but no value is not reused and a second
// one is appended.
void EObject::put(std::string_view key, Expr value)
{
    if (auto found = get(key)) {
        properties[found->index].value = value;
        return;
    }
    Property property;
    property.key = new_string(key, value.loc);
    property.value = value;
    properties.append(property);
}

void EObject::put_string(std::string_view key, std::string_view value) { put(key, new_string(value, -1)); }

// Differs from put in matching on the key alone, so a property that lacks a value is filled in.
// Calling it on anything but an object is a programming error, not a failure the caller can
// handle.
void Expr::set_property(std::string_view key, Expr value) const
{
    EObject* object = object_of(*this);
    if (!object)
        ast_stores::unreachable();
    for (Property& property : object->properties) {
        if (key_is(property.key, key)) {
            property.value = value;
            return;
        }
    }
    Property property;
    property.key = new_string(key, -1);
    property.value = value;
    object->properties.append(property);
}

void Expr::set_string_property(std::string_view key, std::string_view value) const
{
    set_property(key, new_string(value, -1));
}

namespace {

enum class LastKey { object, array };

// Walks the rope one key per call, creating missing objects, and returns the container at its end.
// For the keys a, b on an empty object with LastKey::array, it makes an object for a, recurses to
// put an empty array under b, then attaches the object under a. An existing value of the wrong
// kind gives nullopt and is never replaced.
std::optional<Expr> get_or_put(EObject& object, const Rope& rope, LastKey last_kind)
{
    if (!rope.head.is(ExprTag::e_string))
        return std::nullopt;
    std::string_view key = rope.head.as<EString>()->bytes();
    auto found = object.get(key);
    auto attach = [&](Expr value) {
        Property property;
        property.key = rope.head;
        property.value = value;
        object.properties.append(property);
    };
    if (!found) {
        if (rope.next) {
            Expr inner = append_object(EObject {}, rope.head.loc);
            // The inner object is completed before it is attached, so a failure further down
            // leaves this object unchanged.
            auto result = get_or_put(*inner.as<EObject>(), *rope.next, last_kind);
            if (!result)
                return std::nullopt;
            attach(inner);
            return result;
        }
        Expr fresh = last_kind == LastKey::object ? append_object(EObject {}, rope.head.loc)
                                                  : append_array(EArray {}, rope.head.loc);
        attach(fresh);
        return fresh;
    }
    Expr value = found->expr;
    if (value.is(ExprTag::e_object)) {
        if (rope.next)
            return get_or_put(*value.as<EObject>(), *rope.next, last_kind);
        if (last_kind == LastKey::object)
            return value;
        return std::nullopt;
    }
    if (value.is(ExprTag::e_array)) {
        if (rope.next) {
            EArray* array = value.as<EArray>();
            // A path that continues through an array goes into its last element, as a TOML header
            // [a.b] after [[a]] extends the newest a. An empty array, or a last element that is
            // not an object, has nowhere to continue.
            if (array->items.empty() || !array->items.last().is(ExprTag::e_object))
                return std::nullopt;
            return get_or_put(*array->items.last().as<EObject>(), *rope.next, last_kind);
        }
        if (last_kind == LastKey::array)
            return value;
    }
    return std::nullopt;
}

} // namespace

std::optional<Expr> EObject::get_or_put_object(const Rope& rope) { return get_or_put(*this, rope, LastKey::object); }

std::optional<Expr> EObject::get_or_put_array(const Rope& rope) { return get_or_put(*this, rope, LastKey::array); }

bool EObject::set_rope(const Rope& rope, Expr value, mi_heap_t* heap)
{
    if (!rope.head.is(ExprTag::e_string))
        return false;
    auto found = get(rope.head.as<EString>()->bytes());
    if (!found) {
        Property property;
        property.key = rope.head;
        if (rope.next) {
            Expr inner = append_object(EObject {}, rope.head.loc);
            if (!inner.as<EObject>()->set_rope(*rope.next, value, heap))
                return false;
            property.value = inner;
        } else {
            property.value = value;
        }
        properties.append(property);
        return true;
    }
    Expr existing = found->expr;
    // A rope that ends on an existing object fails, so a whole table is not overwritten by a
    // single value.
    if (existing.is(ExprTag::e_object))
        return rope.next && existing.as<EObject>()->set_rope(*rope.next, value, heap);
    if (existing.is(ExprTag::e_array)) {
        EArray* array = existing.as<EArray>();
        if (rope.next) {
            if (array->items.empty() || !array->items.last().is(ExprTag::e_object))
                return false;
            return array->items.last().as<EObject>()->set_rope(*rope.next, value, heap);
        }
        // A rope that ends on an array adds value as a new element instead of replacing the array.
        array->items.append(value);
        return true;
    }
    return false;
}

// ---- expression access ----

std::optional<Query> Expr::get(std::string_view key) const
{
    EObject* object = object_of(*this);
    if (!object || object->properties.empty())
        return std::nullopt;
    return object->get(key);
}

std::optional<Query> Expr::get_object(std::string_view key) const
{
    auto found = get(key);
    if (!found || !found->expr.is(ExprTag::e_object))
        return std::nullopt;
    return found;
}

std::optional<std::pair<double, int32_t>> Expr::get_number(std::string_view key) const
{
    auto found = get(key);
    if (!found || !found->expr.is(ExprTag::e_number))
        return std::nullopt;
    return std::pair { found->expr.number_value(), found->expr.loc };
}

// The view may point into the node's own text or into heap, depending on the encoding, so it must
// not outlive either. get_string_cloned returns a std::string for callers that need to keep the
// text.
std::optional<std::pair<std::string_view, int32_t>> Expr::get_string(mi_heap_t* heap, std::string_view key) const
{
    auto found = get(key);
    if (!found || !found->expr.is(ExprTag::e_string))
        return std::nullopt;
    return std::pair { found->expr.as<EString>()->slice(heap), found->expr.loc };
}

std::optional<std::string> Expr::get_string_cloned(mi_heap_t* heap, std::string_view key) const
{
    auto found = get(key);
    if (!found || !found->expr.is(ExprTag::e_string))
        return std::nullopt;
    return std::string(found->expr.as<EString>()->slice(heap));
}

// An empty array is reported as nullptr, just like a missing key or a value of another type, so a
// non-null result has at least one element.
EArray* Expr::get_array(std::string_view key) const
{
    auto found = get(key);
    if (!found || !found->expr.is(ExprTag::e_array) || found->expr.as<EArray>()->items.empty())
        return nullptr;
    return found->expr.as<EArray>();
}

namespace {

// Digits with single "_" between them, below 2^32.
std::optional<uint32_t> parse_index(std::string_view text)
{
    if (text.empty() || text.front() == '_' || text.back() == '_')
        return std::nullopt;
    uint64_t value = 0;
    char previous = 0;
    for (char c : text) {
        if (c == '_') {
            if (previous == '_')
                return std::nullopt;
        } else if (c >= '0' && c <= '9') {
            value = value * 10 + uint64_t(c - '0');
            // Checking after each digit keeps value below 2^32 before the next multiplication, so
            // the 64-bit sum cannot wrap. "1_000" gives 1000, while "1__0", "_1" and "4294967296"
            // are refused.
            if (value > std::numeric_limits<uint32_t>::max())
                return std::nullopt;
        } else {
            return std::nullopt;
        }
        previous = c;
    }
    return static_cast<uint32_t>(value);
}

} // namespace

// Takes one step per call and recurses on the rest. For "a.b[2]", the dot selects a, then "b[2]"
// selects b and takes its item 2. A path with neither separator is a plain key lookup, and any
// step that finds nothing ends the whole search with nullopt.
std::optional<Expr> Expr::get_path(mi_heap_t* heap, std::string_view path) const
{
    size_t split = path.find_first_of(".[");
    if (split == std::string_view::npos) {
        auto found = get(path);
        return found ? std::optional<Expr>(found->expr) : std::nullopt;
    }
    if (path[split] == '.') {
        auto found = get(path.substr(0, split));
        if (!found)
            return std::nullopt;
        std::string_view rest = path.substr(split + 1);
        // A trailing dot is accepted: "a." yields the same value as "a".
        if (rest.empty())
            return found->expr;
        return found->expr.get_path(heap, rest);
    }
    Expr target = *this;
    // A path that begins with a bracket indexes the current expression itself, which is how
    // "a[0][1]" goes on with "[1]" after the first item.
    if (split > 0) {
        auto found = get(path.substr(0, split));
        if (!found)
            return std::nullopt;
        target = found->expr;
    }
    size_t close = path.find(']', split);
    if (close == std::string_view::npos)
        return std::nullopt;
    std::string_view key_text = path.substr(split + 1, close - split - 1);
    // Only unsigned indexes are allowed between brackets; a quoted or named key there ends the
    // search.
    auto index = parse_index(key_text);
    if (!index)
        return std::nullopt;
    auto item = target.get_index(*index, key_text, heap);
    if (!item)
        return std::nullopt;
    std::string_view rest = path.substr(close + 1);
    if (rest.empty())
        return item;
    return item->get_path(heap, rest);
}

// Takes the index both as a number and as written, because object keys may be of either kind. With
// "1_0" in the brackets, the numeric key 10 matches by value, but a string key matches only if it
// is spelled "1_0".
std::optional<Expr> Expr::get_index(uint32_t index, std::string_view key_text, mi_heap_t* heap) const
{
    switch (tag) {
    case ExprTag::e_array: {
        EArray* array = as<EArray>();
        if (index < array->items.len)
            return array->items[index];
        return std::nullopt;
    }
    case ExprTag::e_object: {
        for (const Property& property : as<EObject>()->properties) {
            bool matches = false;
            if (property.key.is(ExprTag::e_number)) {
                // The key is cut to a whole number and clamped before the cast, since converting
                // an out-of-range double to uint32_t is undefined. A key of 2.7 answers to index
                // 2; the negated comparison also catches NaN, which becomes 0 as negative keys do.
                double number = std::trunc(property.key.number_value());
                if (!(number >= 0))
                    number = 0;
                if (number > double(std::numeric_limits<uint32_t>::max()))
                    number = double(std::numeric_limits<uint32_t>::max());
                matches = static_cast<uint32_t>(number) == index;
            } else if (property.key.is(ExprTag::e_string)) {
                matches = property.key.as<EString>()->eql_bytes(key_text);
            }
            // The first matching key settles the result, even when its property has no value.
            if (matches)
                return property.value.is_present() ? std::optional<Expr>(property.value) : std::nullopt;
        }
        return std::nullopt;
    }
    case ExprTag::e_string: {
        EString* string = as<EString>();
        if (index >= string->total_length())
            return std::nullopt;
        // slice reads only the head part, so the rope is flattened first, which changes the string
        // node in place. Indexing is then by UTF-8 byte: index 1 of "abc" gives a new one-byte
        // string "b".
        string->resolve_rope(heap);
        std::string_view utf8 = string->slice(heap);
        if (index >= utf8.size())
            return std::nullopt;
        char* byte = heap_bytes(heap, 1);
        *byte = utf8[index];
        return new_string(std::string_view(byte, 1), loc);
    }
    default:
        return std::nullopt;
    }
}

// ---- builders ----

Stmt Stmt::assign(Expr a, Expr b)
{
    Expr assignment = append_binary(OpCode::bin_assign, a, b, a.loc);
    return Stmt::init(StmtTag::s_expr, SExpr { assignment, false }, a.loc);
}

// The statement's record is placed in the caller's heap, so the statement must not be used after
// that heap is gone.
Stmt Stmt::from_expr_in(mi_heap_t* heap, Expr value)
{
    auto* place = static_cast<SExpr*>(ast_stores::allocate_from_heap(heap, sizeof(SExpr), alignof(SExpr)));
    *place = SExpr { value, false };
    Stmt s = init_tag(StmtTag::s_expr, value.loc);
    s.payload = place;
    return s;
}

// An absent side counts as nothing, so a list can be built up starting from an absent expression.
// If both are absent, the result is absent too.
Expr Expr::join_with_comma(Expr a, Expr b)
{
    if (a.is_absent())
        return b;
    if (b.is_absent())
        return a;
    return append_binary(OpCode::bin_comma, a, b, a.loc);
}

// Nests to the left: x, y, z becomes (x, y), z, which keeps the evaluation order. At least one
// item is required, and zero items panics.
Expr Expr::join_all_with_comma(const Expr* items, size_t count)
{
    if (count == 0)
        panic_with_message("index out of bounds: joining an empty expression list with commas");
    if (count == 1)
        return items[0];
    Expr result = join_with_comma(items[0], items[1]);
    for (size_t i = 2; i < count; ++i)
        result = join_with_comma(result, items[i]);
    return result;
}

// Regroups the operands so that the tree leans left. This suits only operators whose value does
// not depend on grouping, such as logical and/or. Nodes of a may be changed in place, so the
// caller should go on with the returned expression.
Expr Expr::join_with_left_associative_op(OpCode op, Expr a, Expr b)
{
    // When the stack runs low, the regrouping is skipped and a plain node is built. The tree is
    // then less regular but has the same operands in the same order.
    if (StackCheck::is_safe_to_recurse()) {
        if (a.is(ExprTag::e_binary) && a.as<EBinary>()->op == OpCode::bin_comma) {
            EBinary* comma = a.as<EBinary>();
            // Turns (x, y) op b into x, (y op b); x is still evaluated first, and its value was
            // discarded anyway.
            comma->right = join_with_left_associative_op(op, comma->right, b);
            return a;
        }
        if (b.is(ExprTag::e_binary) && b.as<EBinary>()->op == op) {
            EBinary* right = b.as<EBinary>();
            // Turns a op (x op y) into (a op x) op y. The inner join runs first, so a chain nested
            // inside x is flattened as well.
            return join_with_left_associative_op(op, join_with_left_associative_op(op, a, right->left), right->right);
        }
    }
    return append_binary(op, a, b, a.loc);
}

// Rebuilds a destructuring pattern as the matching array or object expression. Each name goes
// through the identifier callback, which receives wrapper_context unchanged. Array and object
// patterns need a non-null context and panic without one, while a lone identifier passes it on
// unchecked.
Expr Binding::to_expr(void* wrapper_context, IdentifierCallback identifier) const
{
    switch (tag) {
    case BindingTag::b_identifier:
        return identifier(wrapper_context, loc, as<BIdentifier>()->ref);
    case BindingTag::b_array: {
        if (!wrapper_context)
            panic_with_message("ToExprWrapper not wired (prepare_for_visit_pass)");
        const BArray* array = as<BArray>();
        EArray result;
        result.is_single_line = array->is_single_line;
        if (array->items.len != 0) {
            // Storage is allocated once at its final size, with len set in advance, so the loop
            // must fill every slot.
            result.items.ptr = AstAllocator::alloc<Expr>(array->items.len);
            result.items.len = result.items.cap = array->items.len;
        }
        for (uint32_t i = 0; i < array->items.len; ++i) {
            const ArrayBindingItem& item = array->items[i];
            Expr value = item.binding.to_expr(wrapper_context, identifier);
            // In an array a default becomes an assignment node, so the pattern [x = 1] yields an
            // element x = 1. The object branch keeps its defaults in the property's initializer
            // instead.
            if (item.default_value.is_present())
                value = append_binary(OpCode::bin_assign, value, item.default_value, value.loc);
            // Only the last element can be the rest element, and the spread wraps whatever was
            // built for it.
            if (array->has_spread && i + 1 == array->items.len)
                value = append_spread(ESpread { value }, value.loc);
            result.items[i] = value;
        }
        return append_array(result, loc);
    }
    case BindingTag::b_object: {
        if (!wrapper_context)
            panic_with_message("ToExprWrapper not wired (prepare_for_visit_pass)");
        const BObject* object = as<BObject>();
        EObject result;
        result.is_single_line = object->is_single_line;
        if (object->properties.len != 0) {
            result.properties.ptr = AstAllocator::alloc<Property>(object->properties.len);
            result.properties.len = result.properties.cap = object->properties.len;
        }
        for (uint32_t i = 0; i < object->properties.len; ++i) {
            const PropertyBinding& binding = object->properties[i];
            Property property;
            property.key = binding.key;
            property.value = binding.value.to_expr(wrapper_context, identifier);
            property.initializer = binding.default_value;
            property.kind = (binding.flags & PropertyBinding::is_spread) ? Property::spread : Property::normal;
            property.flags = binding.flags;
            result.properties[i] = property;
        }
        return append_object(result, loc);
    }
    default:
        return Expr::init_tag(ExprTag::e_missing, loc);
    }
}

// Gives the exported value as an expression. A class or function statement has its definition
// moved into a new expression and its record reset to empty, so the definition is not held in two
// places; a second call would therefore find an empty record. Any other statement kind panics with
// its tag name.
Expr SExportDefault::to_expr()
{
    if (expr.is_present())
        return expr;
    if (stmt.is(StmtTag::s_class)) {
        SClass* record = stmt.as<SClass>();
        Expr result = append_class(EClass { record->class_def }, stmt.loc);
        *record = SClass {};
        return result;
    }
    if (stmt.is(StmtTag::s_function)) {
        SFunction* record = stmt.as<SFunction>();
        Expr result = append_function(EFunction { record->func }, stmt.loc);
        *record = SFunction {};
        return result;
    }
    std::string message = "Unexpected statement type in default export: ";
    message.append(tag_name(stmt.tag));
    panic_with_message(message);
}

// ---- loaders ----

namespace {

struct LoaderName {
    std::string_view name;
    Loader loader;
};
// Several names may share one loader. Entries must be lower case, because the second lookup in
// loader_from_name lowers the input before comparing.
constexpr LoaderName loader_names[] = {
    {"jsx", Loader::jsx},         {"js", Loader::js},
    {"mjs", Loader::js},          {"cjs", Loader::js},
    {"ts", Loader::ts},           {"mts", Loader::ts},
    {"cts", Loader::ts},          {"tsx", Loader::tsx},
    {"css", Loader::css},         {"file", Loader::file},
    {"json", Loader::json},       {"jsonc", Loader::jsonc},
    {"toml", Loader::toml},       {"wasm", Loader::wasm},
    {"napi", Loader::napi},       {"node", Loader::napi},
    {"base64", Loader::base64},   {"dataurl", Loader::dataurl},
    {"text", Loader::text},       {"txt", Loader::text},
    {"sh", Loader::kivsh},        {"sqlite", Loader::sqlite},
    {"sqlite_embedded", Loader::sqlite_embedded},
    {"html", Loader::html},       {"yaml", Loader::yaml},
    {"json5", Loader::json5},     {"md", Loader::md},
    {"markdown", Loader::md},
};

Loader exact_loader(std::string_view name)
{
    for (const LoaderName& entry : loader_names) {
        if (entry.name == name)
            return entry.loader;
    }
    return Loader::none;
}

} // namespace

// Accepts a name or a file extension in any ASCII case: ".TS" loses its dot, fails the exact
// lookup, is lowered to "ts" and then matches. Unknown and empty names give Loader::none.
Loader loader_from_name(std::string_view name)
{
    if (name.empty())
        return Loader::none;
    if (name.front() == '.')
        name.remove_prefix(1);
    Loader found = exact_loader(name);
    // The bounds follow the table: its shortest name is "js" with 2 characters and its longest is
    // "sqlite_embedded" with 15. The upper bound also protects the lowered buffer, so a longer
    // table entry needs both numbers raised.
    if (found != Loader::none || name.size() < 2 || name.size() > 15)
        return found;
    char lowered[15];
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        lowered[i] = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    }
    return exact_loader(std::string_view(lowered, name.size()));
}

// Reads an options object such as { with: { type: "sqlite", embed: "true" } }, which gives
// Loader::sqlite_embedded. "assert" is consulted only when "with" has no value, so a "with" that
// is not an object ends in Loader::none even if "assert" is usable.
Loader loader_from_import_attributes(Expr options)
{
    EObject* object = object_of(options);
    if (!object)
        return Loader::none;
    auto attributes = object->get("with");
    if (!attributes)
        attributes = object->get("assert");
    if (!attributes || !attributes->expr.is(ExprTag::e_object))
        return Loader::none;
    EObject* inner = attributes->expr.as<EObject>();
    auto type = inner->get("type");
    if (!type || !type->expr.is(ExprTag::e_string) || type->expr.as<EString>()->utf16())
        return Loader::none;
    Loader loader = loader_from_name(type->expr.as<EString>()->bytes());
    if (loader == Loader::sqlite) {
        auto embed = inner->get("embed");
        // The value has to be the string "true"; a boolean true leaves the plain sqlite loader in
        // place.
        if (embed && embed->expr.is(ExprTag::e_string) && embed->expr.as<EString>()->eql_bytes("true"))
            return Loader::sqlite_embedded;
    }
    return loader;
}

} // namespace kiv::ast
