/*
 * Computes a shortest edit script between two strings and returns it to script as an array of {
 * kind, value } objects. The host function checks the arguments, brings both texts to one
 * character width and calls run, which splits them into lines if asked, has diff fill a list of
 * edits, and turns those into objects. A Texts value carries the inputs and the equality rule
 * through all of this. Edits hold only indices, so values are cut from the original strings at the
 * end. Failures leave an exception pending and return an empty value.
 */
#include "node/assert_myers_diff.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/StringObject.h>

#include "engine/argument_errors.h"
#include "engine/global_object.h"

namespace kiv::node_assert {

namespace {

// The frontier copies of every step are kept for the backtrack; this caps them at 64 MiB.
constexpr uint64_t trace_entry_budget = 16777216;

// The numbers reach script as the "kind" property, so renumbering them changes what callers see.
enum EditKind : uint8_t { only_actual = 0, only_expected = 1, in_both = 2 };

// For a one-sided edit the other index is set to 0 and means nothing; only in_both fills both.
struct Edit {
    uint32_t actual_index;
    uint32_t expected_index;
    EditKind kind;
};

struct Line {
    uint32_t start;
    uint32_t length;
};

// One element per line (the line feed left out; a trailing line feed gives an empty last line).
template<typename Char>
std::vector<Line> split_lines(std::span<const Char> text)
{
    std::vector<Line> lines;
    // Offsets count code units from the start of the text. For "a\nb\n" the result is {0,1},
    // {2,1}, {4,0}, and an empty text gives the single line {0,0}, so the count is never zero.
    uint32_t start = 0;
    for (uint32_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            lines.push_back({ start, i - start });
            start = i + 1;
        }
    }
    lines.push_back({ start, static_cast<uint32_t>(text.size()) - start });
    return lines;
}

// The two line vectors stay empty in code-unit mode, so the line accessors may be called only when
// lines is true.
template<typename Char>
struct Texts {
    std::span<const Char> actual, expected;
    std::vector<Line> actual_lines, expected_lines;
    bool lines = false;
    bool comma_disparity = false;

    uint32_t actual_count() const { return lines ? actual_lines.size() : actual.size(); }
    uint32_t expected_count() const { return lines ? expected_lines.size() : expected.size(); }

    std::span<const Char> actual_line(uint32_t i) const { return actual.subspan(actual_lines[i].start, actual_lines[i].length); }
    std::span<const Char> expected_line(uint32_t i) const { return expected.subspan(expected_lines[i].start, expected_lines[i].length); }

    static bool same(std::span<const Char> a, std::span<const Char> b) { return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()); }
    // The size test comes first and proves longer has at least one element, which back() needs.
    static bool with_comma(std::span<const Char> longer, std::span<const Char> shorter)
    {
        return longer.size() == shorter.size() + 1 && longer.back() == ',' && std::equal(shorter.begin(), shorter.end(), longer.begin());
    }

    bool equal(uint32_t x, uint32_t y) const
    {
        if (!lines)
            return actual[x] == expected[y];
        std::span<const Char> a = actual_line(x), b = expected_line(y);
        if (same(a, b))
            return true;
        // With the flag set, "a: 1" equals "a: 1," whichever side has the comma. The flag has no
        // effect in code-unit mode.
        return comma_disparity && (with_comma(a, b) || with_comma(b, a));
    }

    bool actual_ends_with_comma(uint32_t x) const
    {
        std::span<const Char> a = actual_line(x);
        return !a.empty() && a.back() == ',';
    }
};

enum class DiffStatus { done, too_large };

// Myers' O(ND) search keeping a frontier copy per step, then the backtrack from the end of both
// texts: the edits come out last first.
template<typename Char>
DiffStatus diff(const Texts<Char>& texts, std::vector<Edit>& edits)
{
    // Needs n + m of at least 1: step 0 reads diagonal 1, which lies outside the one-entry
    // frontier of two empty texts. The signed 64-bit types let diagonals and previous_y go
    // negative.
    const int64_t n = texts.actual_count(), m = texts.expected_count();
    const int64_t max = n + m;
    const uint64_t width = 2 * uint64_t(max) + 1;
    std::vector<uint32_t> frontier(width, 0);
    std::vector<uint32_t> trace;
    auto at = [&](std::vector<uint32_t>& v, int64_t k) -> uint32_t& { return v[size_t(k + max)]; };
    int64_t last_step = -1;
    for (int64_t d = 0; d <= max && last_step < 0; ++d) {
        // Step d needs d + 1 stored copies. With 5,000 units on each side the width is 20,001, so
        // 838 copies fit and a script of more than 837 edits is refused.
        if (uint64_t(d + 1) * width > trace_entry_budget)
            return DiffStatus::too_large;
        // Copied before the step changes anything, so copy d is the frontier that step d started
        // from, which is what the backtrack needs.
        trace.insert(trace.end(), frontier.begin(), frontier.end());
        // Step d writes diagonals of its own parity and reads neighbours of the other, so updating
        // the frontier in place never overwrites a value still needed.
        for (int64_t k = -d; k <= d; k += 2) {
            // Takes the neighbour that got further in actual. A move from k + 1 consumes a unit of
            // expected, one from k - 1 a unit of actual, and a tie goes to k - 1. The edge
            // diagonals have one usable neighbour.
            int64_t x = (k == -d || (k != d && at(frontier, k - 1) < at(frontier, k + 1))) ? at(frontier, k + 1) : int64_t(at(frontier, k - 1)) + 1;
            int64_t y = x - k;
            while (x < n && y < m && texts.equal(uint32_t(x), uint32_t(y))) {
                ++x;
                ++y;
            }
            at(frontier, k) = uint32_t(x);
            if (x >= n && y >= m) {
                last_step = d;
                break;
            }
        }
    }
    int64_t x = n, y = m;
    for (int64_t d = last_step; d >= 0; --d) {
        std::span<uint32_t> v(trace.data() + size_t(d) * width, width);
        auto get = [&](int64_t k) { return int64_t(v[size_t(k + max)]); };
        int64_t k = x - y;
        // Must stay the same choice as in the forward loop, ties included, or the walk leaves the
        // path that was found. For "a" against "b" it emits only_expected, then only_actual.
        int64_t previous = (k == -d || (k != d && get(k - 1) < get(k + 1))) ? k + 1 : k - 1;
        int64_t previous_x = get(previous);
        int64_t previous_y = previous_x - previous;
        while (x > previous_x && y > previous_y) {
            edits.push_back({ uint32_t(x - 1), uint32_t(y - 1), in_both });
            --x;
            --y;
        }
        // Step 0 is just the common prefix, so no insertion or removal precedes it.
        if (d > 0) {
            if (x > previous_x) {
                edits.push_back({ uint32_t(x - 1), 0, only_actual });
                --x;
            } else {
                edits.push_back({ 0, uint32_t(y - 1), only_expected });
                --y;
            }
        }
    }
    return DiffStatus::done;
}

template<typename Char>
JSC::JSValue run(JSC::JSGlobalObject* global, JSC::JSString* actual_string, JSC::JSString* expected_string,
    std::span<const Char> actual, std::span<const Char> expected, bool comma_disparity, bool lines)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Texts<Char> texts;
    texts.actual = actual;
    texts.expected = expected;
    texts.lines = lines;
    texts.comma_disparity = comma_disparity;
    if (lines) {
        texts.actual_lines = split_lines(actual);
        texts.expected_lines = split_lines(expected);
    }
    // Added in 64 bits so that the sum of two 32-bit counts cannot wrap.
    uint64_t total = uint64_t(texts.actual_count()) + texts.expected_count();
    constexpr std::string_view too_large = "Diffing these two values would create a string that is too large. If this was intentional, please open a bug report on GitHub.";
    // The higher limit has to be tested first, as the next check would also catch these totals.
    if (total >= (uint64_t(1) << 32)) {
        JSGlobalObject::throw_(global, "Input strings are too large to diff. Please open a bug report on GitHub.");
        return {};
    }
    if (total >= (uint64_t(1) << 31)) {
        JSGlobalObject::throw_(global, too_large);
        return {};
    }
    std::vector<Edit> edits;
    if (diff(texts, edits) == DiffStatus::too_large) {
        JSGlobalObject::throw_(global, too_large);
        return {};
    }

    JSC::JSArray* result = JSC::constructEmptyArray(global, nullptr, edits.size());
    RETURN_IF_EXCEPTION(scope, {});
    JSC::Identifier kind_name = JSC::Identifier::fromString(vm, "kind"_s);
    JSC::Identifier value_name = JSC::Identifier::fromString(vm, "value"_s);
    // Cuts from the JS strings, not the spans. The offsets fit both because widening keeps one
    // unit per character.
    auto line_string = [&](JSC::JSString* text, const Line& line) -> JSC::JSValue {
        return JSC::jsSubstring(vm, global, text, line.start, line.length);
    };
    for (size_t i = 0; i < edits.size(); ++i) {
        const Edit& edit = edits[i];
        JSC::JSValue value;
        // A matched pair may differ by a trailing comma, and the side that has it is shown: "a: 1"
        // against "a: 1," gives "a: 1,". In code-unit mode the value is a number, so "a" gives 97.
        bool from_actual = edit.kind == only_actual || (edit.kind == in_both && (!lines || !comma_disparity || texts.actual_ends_with_comma(edit.actual_index)));
        if (!lines)
            value = JSC::jsNumber(from_actual ? actual[edit.actual_index] : expected[edit.expected_index]);
        else
            value = from_actual ? line_string(actual_string, texts.actual_lines[edit.actual_index]) : line_string(expected_string, texts.expected_lines[edit.expected_index]);
        RETURN_IF_EXCEPTION(scope, {});
        JSC::JSObject* entry = JSC::constructEmptyObject(global);
        entry->putDirect(vm, kind_name, JSC::jsNumber(edit.kind));
        entry->putDirect(vm, value_name, value);
        result->putDirectIndex(global, unsigned(i), entry);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return result;
}

// The text of a string or a String object; null (with an error thrown) for anything else.
JSC::JSString* text_argument(JSC::JSGlobalObject* global, JSC::JSValue value, std::string_view name)
{
    if (value.isString())
        return JSC::asString(value);
    if (auto* object = JSC::jsDynamicCast<JSC::StringObject*>(value))
        return object->internalValue();
    JSGlobalObject::throw_invalid_arg_type_received(global, name, "string", JSC::JSValue::encode(value));
    return nullptr;
}

JSC_DEFINE_HOST_FUNCTION(myersDiff, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() < 2) {
        JSGlobalObject::throw_not_enough_arguments(global, "printMyersDiff", 2, frame->argumentCount());
        return {};
    }
    JSC::JSString* actual = text_argument(global, frame->uncheckedArgument(0), "actual");
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSString* expected = text_argument(global, frame->uncheckedArgument(1), "expected");
    RETURN_IF_EXCEPTION(scope, {});
    // A missing third or fourth argument reads as undefined and so counts as false.
    bool comma_disparity = frame->argument(2).toBoolean(global);
    bool lines = frame->argument(3).toBoolean(global);
    WTF::String actual_text = actual->value(global);
    RETURN_IF_EXCEPTION(scope, {});
    WTF::String expected_text = expected->value(global);
    RETURN_IF_EXCEPTION(scope, {});
    // Also applies in line mode, where diff would otherwise report one shared empty line.
    if (actual_text.isEmpty() && expected_text.isEmpty())
        RELEASE_AND_RETURN(scope, JSC::JSValue::encode(JSC::constructEmptyArray(global, nullptr, 0)));
    // Two 8-bit texts compare as bytes; a mixed pair is brought to 16-bit code units.
    if (actual_text.is8Bit() && expected_text.is8Bit())
        RELEASE_AND_RETURN(scope, JSC::JSValue::encode(run(global, actual, expected, actual_text.span8(), expected_text.span8(), comma_disparity, lines)));
    // Declared outside the lambda because the spans it returns may point into this storage until
    // run has finished.
    WTF::Vector<char16_t> wide_actual, wide_expected;
    std::span<const char16_t> actual_units, expected_units;
    auto widen = [](const WTF::String& text, WTF::Vector<char16_t>& storage) -> std::span<const char16_t> {
        if (!text.is8Bit())
            return text.span16();
        storage.reserveInitialCapacity(text.length());
        for (auto c : text.span8())
            storage.append(c);
        return storage.span();
    };
    actual_units = widen(actual_text, wide_actual);
    expected_units = widen(expected_text, wide_expected);
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(run(global, actual, expected, actual_units, expected_units, comma_disparity, lines)));
}

}  // namespace

JSC::JSValue create_myers_diff_binding(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* binding = JSC::constructEmptyObject(global);
    binding->putDirect(vm, JSC::Identifier::fromString(vm, "myersDiff"_s),
        JSC::JSFunction::create(vm, global, 2, "myersDiff"_s, myersDiff, JSC::ImplementationVisibility::Public));
    return binding;
}

}  // namespace kiv::node_assert
